/*
 * Checks single-instance claims on every platform and, outside Windows, the console's title,
 * window calls and events. Standard output is swapped at descriptor level for a pseudo-terminal or
 * /dev/null, so the code under test sees a real terminal or a redirection. That output, the signal
 * handling and the event handler belong to the whole process, so each test must undo its swap or
 * clear its handler before it ends.
 */
#include "platform/VL_ConsoleWindow.h"
#include "platform/VL_SingleInstance.h"
#include "platform/VL_Threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#endif

namespace vl::platform {
namespace {

using namespace std::chrono_literals;

TEST(SingleInstance, ASecondClaimOfTheSameNameFindsTheFirst) {
    // The process id keeps test runs that go on at the same time from claiming each other's name.
    const std::string name = "Local\\Vesperline_Test_" + std::to_string(current_process_id());
    // Both results live to the end of the test, so the first claim is still held when the second
    // is made.
    const auto first = claim_single_instance(name);
    const auto second = claim_single_instance(name);
#ifdef _WIN32
    EXPECT_EQ(first.outcome, SingleInstanceResult::Outcome::Only);
    EXPECT_EQ(second.outcome, SingleInstanceResult::Outcome::AlreadyRunning);
    EXPECT_EQ(second.error, 183u);
#else
    EXPECT_EQ(first.outcome, SingleInstanceResult::Outcome::NotSupported);
    EXPECT_EQ(second.outcome, SingleInstanceResult::Outcome::NotSupported);
#endif
}

#ifndef _WIN32

// Puts a pseudo-terminal in place of standard output for the life of the object.
class TerminalAsStdout {
public:
    TerminalAsStdout() {
        int slave = -1;
        EXPECT_EQ(::openpty(&master_, &slave, nullptr, nullptr, nullptr), 0);
        // Text already buffered belongs to the old output and has to leave before the descriptor
        // changes.
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        ::dup2(slave, STDOUT_FILENO);
        ::close(slave);
        ::fcntl(master_, F_SETFL, O_NONBLOCK);
    }
    ~TerminalAsStdout() {
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        ::close(master_);
    }
    std::string written() {
        std::string text;
        char buffer[256];
        // The master is non-blocking, so read() fails once nothing is left instead of waiting.
        // Text still in the stdio buffer is not seen, so the title must have been flushed by the
        // call that wrote it.
        for (ssize_t n; (n = ::read(master_, buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

private:
    int master_ = -1;
    int saved_ = -1;
};

TEST(ConsoleWindow, TheTitleGoesToATerminalAsItsEscapeSequence) {
    TerminalAsStdout terminal;
    EXPECT_TRUE(prepare_console_output());
    // The BEL and ESC in the title must be removed, as a BEL inside it would end the escape
    // sequence early.
    EXPECT_TRUE(set_console_title("Vesperline 11.700\a\x1b"));
    EXPECT_EQ(terminal.written(), "\x1b]0;Vesperline 11.700\a");
}

TEST(ConsoleWindow, RedirectedOutputGetsNoTitleAndTheWindowCallsDoNothing) {
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    // The results are kept and checked only after standard output is back, or the failure messages
    // would go to /dev/null.
    const bool interactive = prepare_console_output();
    const bool titled = set_console_title("Vesperline 11.700");
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(null);
    EXPECT_FALSE(interactive);
    EXPECT_FALSE(titled);
    EXPECT_EQ(console_window_id(), 0u);
    EXPECT_EQ(set_console_icon("tarvo.ico"), ConsoleIconResult::NoWindow);
    EXPECT_FALSE(show_console_window());
    EXPECT_FALSE(set_console_close_button_enabled(false));
}

TEST(ConsoleWindow, InterruptAndHangUpReachTheHandlerOutsideSignalContext) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ConsoleEvent> events;
    // Must be set before the signals are raised, since by default either of them ends the process.
    set_console_event_handler([&](ConsoleEvent e) {
        std::lock_guard lock(mutex);
        events.push_back(e);
        changed.notify_all();
    });
    ::raise(SIGINT);
    ::raise(SIGHUP);
    std::unique_lock lock(mutex);
    // The predicate also covers events that arrived before the wait began, and the time limit
    // turns a lost event into a failure instead of a hang.
    ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return events.size() == 2; }));
    EXPECT_EQ(events, (std::vector{ConsoleEvent::Interrupt, ConsoleEvent::Closed}));
    lock.unlock();
    set_console_event_handler({});  // the handler refers to this test's locals
}

#endif

}  // namespace
}  // namespace vl::platform
