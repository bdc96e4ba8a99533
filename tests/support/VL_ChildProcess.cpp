/*
 * Starts a program with fork and exec, then signals and reaps it on request. The constructor
 * prepares every string and descriptor before the fork and then blocks on a report pipe, so it
 * returns only when the exec has happened and throws when it has not. From then on reap() is the
 * one caller of waitpid and keeps the result in status_, which the other methods consult. Once
 * status_ is set, neither kill nor waitpid is called for that process id again.
 */
#include "support/VL_ChildProcess.h"

#include "support/VL_WaitUntil.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vl::test {

namespace {

namespace fs = std::filesystem;

// The view points into `entry`, which must outlive it. `PATH=/bin` gives `PATH`; an entry without
// `=` is a name as a whole.
std::string_view variable_name(std::string_view entry) {
    return entry.substr(0, entry.find('='));
}

/// This process's environment with `env` in force: each of its entries replaces the inherited
/// variable of the same name (a second entry would be ignored by getenv, which takes the first).
std::vector<std::string> child_environment(const std::vector<std::string>& env) {
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view name = variable_name(*e);
        bool replaced = false;
        for (const auto& entry : env) {
            replaced = replaced || variable_name(entry) == name;
        }
        if (!replaced) {
            out.emplace_back(*e);
        }
    }
    out.insert(out.end(), env.begin(), env.end());
    return out;
}

// The pointers lead into the strings of `texts`, which must stay alive and unchanged until the
// exec. The closing null is how execve finds the end of either list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& t : texts) {
        out.push_back(t.data());
    }
    out.push_back(nullptr);
    return out;
}

/// In the child between fork and exec, where only async-signal-safe calls may be made: tells the
/// parent why the program could not be started, and ends.
[[noreturn]] void fail_in_child(int report_fd) {
    // Saved first, since the write below may change errno.
    const int error = errno;
    [[maybe_unused]] const auto n = ::write(report_fd, &error, sizeof error);
    ::_exit(127);
}

}  // namespace

ChildProcess::ChildProcess(const fs::path& program, const std::vector<std::string>& args, const fs::path& output,
                           const fs::path& working_dir, const std::vector<std::string>& env) {
    // Everything that allocates is done before the fork, as the child may not. The first argument
    // is also the path given to execve, so PATH is not searched.
    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv = pointers(argv_text);
    std::vector<std::string> env_text = child_environment(env);
    std::vector<char*> envp = pointers(env_text);

    int in[2];
    // Without O_CLOEXEC the program would inherit the write end of its own input pipe and never
    // see its end. The copies dup2 makes in the child do not carry the flag, so they survive the
    // exec.
    if (::pipe2(in, O_CLOEXEC) != 0) {
        throw std::runtime_error("no pipe");
    }
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // Written by the child when it cannot start the program; closed unwritten by its exec.
    int report[2] = {-1, -1};
    if (out < 0 || ::pipe2(report, O_CLOEXEC) != 0) {
        const std::string why = out < 0 ? "cannot write " + output.string() : "no pipe";
        for (const int fd : {in[0], in[1], out}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        throw std::runtime_error(why);
    }
    // Taken before the fork for the child to compare: a parent that ended before prctl took effect
    // sends no death signal, but getppid() then gives another id.
    const pid_t parent = ::getpid();
    started_ = std::chrono::steady_clock::now();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(127);  // the parent ended before the line above
        }
        if (::dup2(in[0], STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(out, STDERR_FILENO) < 0 ||
            (!working_dir.empty() && ::chdir(working_dir.c_str()) != 0)) {
            fail_in_child(report[1]);
        }
        ::execve(argv[0], argv.data(), envp.data());
        fail_in_child(report[1]);
    }
    // Kept before the closes, which may change errno. The parent's copy of report[1] has to be
    // closed before the read below, or that read would never see the end of the pipe.
    const int fork_error = errno;
    ::close(in[0]);
    ::close(out);
    ::close(report[1]);
    stdin_fd_ = in[1];
    int error = 0;
    ssize_t got = -1;
    if (pid_ > 0) {
        // A successful exec closes the last write end and the read gives 0; a failed start
        // delivers a whole errno value.
        do {
            got = ::read(report[0], &error, sizeof error);
        } while (got < 0 && errno == EINTR);
    } else {
        error = fork_error;
    }
    ::close(report[0]);
    if (pid_ < 0 || got == static_cast<ssize_t>(sizeof error)) {
        // The child is past its report and about to exit, so this blocking wait is short and
        // leaves no zombie. The pipe is closed here because the destructor does not run when a
        // constructor throws.
        if (pid_ > 0) {
            reap(0);
        }
        ::close(stdin_fd_);
        stdin_fd_ = -1;
        throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(error));
    }
}

ChildProcess::~ChildProcess() {
    terminate();
    if (stdin_fd_ >= 0) {
        ::close(stdin_fd_);
    }
}

void ChildProcess::send_line(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] const auto n = ::write(stdin_fd_, text.data(), text.size());
}

// Passing 0 blocks until the child ends, WNOHANG only looks. Waitpid gives 0 for a child that
// still runs, which leaves status_ empty and the result false.
bool ChildProcess::reap(int options) {
    if (status_) {
        return true;
    }
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, options);
    if (r == pid_) {
        status_ = status;
    } else if (r < 0 && errno == ECHILD) {
        status_ = -1;  // not this process's child any more: nothing to signal or wait for
    }
    return status_.has_value();
}

void ChildProcess::signal(int sig) {
    if (!status_ && pid_ > 0) {
        ::kill(pid_, sig);
    }
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds limit) {
    // The polling fills status_ through reap(), so status_ is the answer whether the wait
    // succeeded or ran out of time.
    wait_until([&] { return reap(WNOHANG); }, limit);
    return status_;
}

void ChildProcess::kill_and_reap() {
    signal(SIGKILL);
    if (pid_ > 0) {
        reap(0);
    }
}

void ChildProcess::terminate(std::chrono::milliseconds limit, int sig) {
    signal(sig);
    if (pid_ > 0 && !wait_for(limit)) {
        kill_and_reap();
    }
}

bool ChildProcess::running() {
    return pid_ > 0 && !reap(WNOHANG);
}

}  // namespace vl::test
