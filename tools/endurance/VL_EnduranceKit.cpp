/*
 * Helpers that let the endurance runs wait on, measure and inspect the program from outside its
 * own logic. Figures and port states come from parsing Linux's /proc, so nothing here needs the
 * program's cooperation. The functions share no state and can be called in any order. Failures
 * mostly come back as a value (false, empty text or nothing), but a run folder that cannot be made
 * throws.
 */
#include "endurance/VL_EnduranceKit.h"

#include "core/store/VL_Sqlite.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <malloc.h>

namespace vl::endurance {

bool wait_real(const std::function<bool()>& done, std::chrono::milliseconds limit, std::chrono::microseconds every) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so it is looked at once even with a zero limit,
    // and once more after the last sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(every);
    }
    return true;
}

fs::path own_bin_dir() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

fs::path make_run_dir(const std::string& prefix, bool in_memory) {
    const fs::path base = in_memory && fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    // mkdtemp writes the unique name over the six X's in place, so `pattern` holds the real path
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a folder under " + fs::temp_directory_path().string());
    }
    return pattern;
}

// A file that cannot be opened gives empty text, which lets callers poll for output not yet
// written.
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
    // Matches do not overlap: "aa" is counted twice in "aaaa".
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
            // The kernel gives this in kB, so 51200 becomes 50 MB; strtod skips the padding and
            // stops at the unit.
            f.rss_mb = std::strtod(line.c_str() + 6, nullptr) / 1024.0;
        }
    }
    const struct mallinfo2 heap = ::mallinfo2();
    // Large blocks mapped on their own are not part of `uordblks`, so they are added.
    f.heap_used_mb = static_cast<double>(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0);
    f.heap_free_mb = static_cast<double>(heap.fordblks) / (1024.0 * 1024.0);
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) {
        ++f.threads;
    }
    // The count includes the handles opened to take it, `status` and this listing, the same at
    // each call.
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
            // The port is the hex after the last colon: 0100007F:1E61 is port 7777.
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
