#include "platform/VL_ConsoleWindow.h"

#include "platform/VL_Threads.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

namespace vl::platform {

namespace {

// The signal handler only writes the signal's number into a pipe; a thread of its own reads it
// and calls the program's handler outside signal context.
int g_signal_pipe[2] = {-1, -1};

void on_console_signal(int signal_number) {
    const int saved = errno;
    const char byte = static_cast<char>(signal_number);
    [[maybe_unused]] const ssize_t n = ::write(g_signal_pipe[1], &byte, 1);
    errno = saved;
}

struct ConsoleEvents {
    std::mutex mutex;
    std::function<void(ConsoleEvent)> handler;
};

ConsoleEvents& console_events() {
    static ConsoleEvents events;
    return events;
}

void watch_console_signals() {
    set_current_thread_name("vl-console-ctrl");
    for (;;) {
        char byte = 0;
        const ssize_t n = ::read(g_signal_pipe[0], &byte, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        std::function<void(ConsoleEvent)> handler;
        {
            std::lock_guard lock(console_events().mutex);
            handler = console_events().handler;
        }
        if (handler) {
            handler(byte == SIGINT ? ConsoleEvent::Interrupt : ConsoleEvent::Closed);
            continue;
        }
        // No handler (any more): the signal does what it would have done without us.
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        ::sigemptyset(&defaults.sa_mask);
        ::sigaction(byte, &defaults, nullptr);
        ::raise(byte);
    }
}

}  // namespace

bool prepare_console_output() {
    return ::isatty(STDOUT_FILENO) == 1;
}

bool set_console_title(const std::string& title) {
    if (::isatty(STDOUT_FILENO) != 1) {
        return false;
    }
    // A control character would end the sequence early and let the rest reach the screen.
    std::string clean;
    for (const char c : title) {
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) {
            clean.push_back(c);
        }
    }
    std::fputs(("\x1b]0;" + clean + "\a").c_str(), stdout);
    std::fflush(stdout);
    return true;
}

std::uintptr_t console_window_id() {
    return 0;
}

ConsoleIconResult set_console_icon(const std::filesystem::path& /*ico_file*/) {
    return ConsoleIconResult::NoWindow;
}

bool show_console_window() {
    return false;
}

bool hide_console_window() {
    return false;
}

bool set_console_close_button_enabled(bool /*enabled*/) {
    return false;
}

void set_console_event_handler(std::function<void(ConsoleEvent)> handler) {
    {
        std::lock_guard lock(console_events().mutex);
        console_events().handler = std::move(handler);
    }
    static std::once_flag installed;
    std::call_once(installed, [] {
        if (::pipe2(g_signal_pipe, O_CLOEXEC) != 0) {
            return;
        }
        std::thread(watch_console_signals).detach();
        struct sigaction action {};
        action.sa_handler = on_console_signal;
        action.sa_flags = SA_RESTART;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, nullptr);
        ::sigaction(SIGHUP, &action, nullptr);
    });
}

}  // namespace vl::platform
