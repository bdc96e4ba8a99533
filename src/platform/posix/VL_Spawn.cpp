/*
 * Finds programs and starts them without a shell, so arguments reach the program exactly as given.
 * One way waits for the child and reports its exit code or signal. The other forks twice and
 * leaves the program running on its own, learning through a pipe only whether exec worked. Both
 * reset signal handling and normally point the standard streams at /dev/null.
 */
#include "platform/posix/VL_Spawn.h"
#include "platform/VL_ErrorText.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

extern char** environ;

namespace vl::platform::posix {

namespace {

bool is_executable_file(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// argv for exec: the program, then the arguments; the strings must outlive the call.
std::vector<char*> make_argv(const std::string& program, const std::vector<std::string>& arguments) {
    // exec wants char* but does not modify the strings, hence the const_cast. The closing null
    // pointer marks the end of the list.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

std::filesystem::path find_program(const std::string& program) {
    if (program.empty()) {
        return {};
    }
    // A name with a slash is a path already, so PATH is not searched for it.
    if (program.find('/') != std::string::npos) {
        return is_executable_file(program) ? std::filesystem::path(program) : std::filesystem::path();
    }
    const char* path = std::getenv("PATH");  // NOLINT(concurrency-mt-unsafe): nothing here changes the environment
    std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!folders.empty()) {
        const auto colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        // With "/a::/b" the passes see "/a", then an empty entry, then "/b"; after the last entry
        // the view is empty and the loop ends.
        folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
        if (folder.empty()) {
            continue;  // an empty entry would mean the working folder: never searched
        }
        auto candidate = std::filesystem::path(folder) / program;
        if (is_executable_file(candidate)) {
            return candidate;
        }
    }
    return {};
}

// Blocks until the child ends. `started` separates a spawn that failed from a program that ran and
// then failed.
ChildResult run_and_wait(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    ChildResult result;
    const std::string program_text = program.string();
    std::vector<char*> argv = make_argv(program_text, arguments);

    posix_spawn_file_actions_t files;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&files);
    ::posix_spawnattr_init(&attributes);
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        ::posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    }
    // The child starts with no signal blocked and every signal at its default action.
    sigset_t none;
    sigset_t all;
    ::sigemptyset(&none);
    ::sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program_text.c_str(), &files, &attributes, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&files);
    ::posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        // posix_spawn returns the error number itself rather than setting errno.
        result.error = errno_text(spawned);
        return result;
    }
    result.started = true;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        // A signal can interrupt the wait while the child still runs, so EINTR retries. On other
        // errors `started` stays true and `error` is filled in.
        if (errno != EINTR) {
            result.error = errno_text(errno);
            return result;
        }
    }
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

bool start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    const std::filesystem::path& working_folder, std::string& error) {
    std::error_code ec;
    // Made absolute because the new process changes folder before exec: "bin/view" with working
    // folder /tmp would otherwise be looked up as /tmp/bin/view.
    const std::string program_text = std::filesystem::absolute(program, ec).string();
    const std::string folder_text = working_folder.string();
    // Built before the fork, since allocating memory afterwards is not async-signal-safe.
    std::vector<char*> argv = make_argv(program_text, arguments);
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    // Upper bound for the fallback close loop: a limit of 1024 covers descriptors 3 to 1023, and
    // an unlimited one is capped at 65536.
    const int max_fd =
        files.rlim_cur == RLIM_INFINITY || files.rlim_cur > 65536 ? 65536 : static_cast<int>(files.rlim_cur);

    // The grandchild reports a failed exec through this pipe; a successful exec closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        error = errno_text(errno);
        return false;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        error = errno_text(errno);
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        // Between fork and exec only async-signal-safe calls.
        auto fail = [&](int code) {
            [[maybe_unused]] const ssize_t n = ::write(report[1], &code, sizeof code);
            ::_exit(127);
        };
        ::setsid();
        // The first child exits at once, so the grandchild is adopted by another process and
        // leaves no zombie here. Not being the session leader, it also cannot acquire a
        // controlling terminal by opening one.
        const pid_t grandchild = ::fork();
        if (grandchild < 0) {
            fail(errno);
        }
        if (grandchild > 0) {
            ::_exit(0);
        }
        // A blocked mask and ignored signals survive exec, so both are reset here. The loop
        // ignores failures because SIGKILL and SIGSTOP cannot be changed.
        sigset_t none;
        ::sigemptyset(&none);
        ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig) {
            ::sigaction(sig, &defaults, nullptr);
        }
        if (!folder_text.empty() && ::chdir(folder_text.c_str()) != 0) {
            fail(errno);
        }
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        // None of our descriptors (the log, the serial port, sockets) goes along. The report
        // pipe is close-on-exec already.
        if (::syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
            for (int fd = STDERR_FILENO + 1; fd < max_fd; ++fd) {
                if (fd != report[1]) {
                    ::close(fd);
                }
            }
        }
        ::execv(program_text.c_str(), argv.data());
        fail(errno);
    }
    ::close(report[1]);
    // Reaps the first child, which exits right after its fork, so this wait does not last as long
    // as the program.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The parent's write end is already closed; otherwise the read below would not see end of file
    // after a successful exec. It then returns 0 bytes, while a failed step delivers a whole int
    // holding its errno.
    int code = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &code, sizeof code);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof code)) {
        error = "cannot start " + program_text + ": " + errno_text(code);
        return false;
    }
    return true;
}

}  // namespace vl::platform::posix
