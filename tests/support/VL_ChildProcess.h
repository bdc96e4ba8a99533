#pragma once
// Another program run as a child process by the endurance runs and the start-up benchmark (the
// program itself, the simulated unit, the stand-in service), with its standard input on a pipe
// held open here and its standard output and error appended to one file. POSIX systems only.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace vl::test {

class ChildProcess {
public:
    /// Starts `program` with `args`, in `working_dir` when one is given, with this process's
    /// environment in which each `NAME=value` of `env` replaces or adds its variable. Throws when
    /// the program cannot be started. The child is killed when the thread that started it ends, so
    /// that none outlives a tool that was itself killed: start children from the main thread.
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::filesystem::path& output, const std::filesystem::path& working_dir = {},
                 const std::vector<std::string>& env = {});
    /// Ends the child as terminate() does.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    /// The moment just before the child was started, on the steady clock.
    std::chrono::steady_clock::time_point started() const { return started_; }
    /// Writes a line to the child's standard input.
    void send_line(const std::string& line);
    /// Sends `sig`; nothing once the child is reaped, so that no signal reaches a process that has
    /// taken its id since.
    void signal(int sig);
    /// Waits at most `limit` for the child to end; its exit status (as from waitpid) or nothing.
    std::optional<int> wait_for(std::chrono::milliseconds limit);
    /// SIGKILL and reap.
    void kill_and_reap();
    /// Sends `sig`, so that the child can tidy up (the stand-in deletes its certificate folder);
    /// SIGKILL when it still runs after `limit`.
    void terminate(std::chrono::milliseconds limit = std::chrono::seconds(5), int sig = SIGTERM);
    /// False once the child has ended (it is reaped here).
    bool running();

private:
    bool reap(int options);

    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    std::optional<int> status_;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace vl::test
