#include "endurance/VL_EnduranceKit.h"

#include "core/store/VL_Sqlite.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vl::endurance {

bool wait_real(const std::function<bool()>& done, std::chrono::milliseconds limit, std::chrono::microseconds every) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(every);
    }
    return true;
}

Child::Child(const fs::path& program, const std::vector<std::string>& args, const fs::path& output,
             const fs::path& working_dir, const std::vector<std::string>& extra_env) {
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) {
        throw std::runtime_error("no pipe");
    }
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0) {
        throw std::runtime_error("cannot write " + output.string());
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, out, 2);
    if (!working_dir.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
    }
    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(argv_text.size() + 1);
    for (auto& a : argv_text) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
        env_text.emplace_back(*e);
    }
    env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    envp.reserve(env_text.size() + 1);
    for (auto& e : env_text) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out);
    if (rc != 0) {
        ::close(in[1]);
        throw std::runtime_error(fmt::format("cannot start {}: error {}", program.string(), rc));
    }
    stdin_fd_ = in[1];
}

Child::~Child() {
    kill_and_reap();
    if (stdin_fd_ >= 0) {
        ::close(stdin_fd_);
    }
}

void Child::send_line(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] const auto n = ::write(stdin_fd_, text.data(), text.size());
}

void Child::signal(int sig) {
    if (!reaped_ && pid_ > 0) {
        ::kill(pid_, sig);
    }
}

std::optional<int> Child::wait_for(std::chrono::milliseconds limit) {
    if (reaped_) {
        return 0;
    }
    int status = 0;
    std::optional<int> result;
    wait_real(
        [&] {
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                reaped_ = true;
                result = status;
                return true;
            }
            return r < 0;
        },
        limit, std::chrono::microseconds(5000));
    return result;
}

void Child::kill_and_reap() {
    if (reaped_ || pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
}

void Child::terminate(std::chrono::milliseconds limit) {
    signal(SIGTERM);
    if (!wait_for(limit)) {
        kill_and_reap();
    }
}

bool Child::running() {
    if (reaped_) {
        return false;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return false;
    }
    return true;
}

fs::path own_bin_dir() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

fs::path make_run_dir(const std::string& prefix, bool in_memory) {
    const fs::path base = in_memory && fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a folder under " + fs::temp_directory_path().string());
    }
    return pattern;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + part.size())) {
        ++n;
    }
    return n;
}

ProcessFigures own_figures() {
    ProcessFigures f;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            f.rss_mb = std::strtod(line.c_str() + 6, nullptr) / 1024.0;
        }
    }
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) {
        ++f.threads;
    }
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) {
        ++f.fds;
    }
    return f;
}

bool port_listening(std::uint16_t port) {
    // The kernel's socket tables, as `ss -ltn` reads them: state 0A is LISTEN.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const auto colon = local.rfind(':');
            if (state == "0A" && colon != std::string::npos &&
                std::strtoul(local.c_str() + colon + 1, nullptr, 16) == port) {
                return true;
            }
        }
    }
    return false;
}

std::optional<std::string> program_ports_taken() {
    for (const std::uint16_t port : {7777, 8888}) {
        if (port_listening(port)) {
            return fmt::format("port {} is already in use: another program (or test) serves it; refusing to run", port);
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> query_db_int(const fs::path& db, const std::string& sql, double busy_sec) {
    if (!fs::exists(db)) {
        return std::nullopt;
    }
    try {
        Database conn(db, busy_sec, Database::Mode::ReadOnly);
        return conn.query_int(sql);
    } catch (const SqliteError&) {
        return std::nullopt;
    }
}

}  // namespace vl::endurance
