// The small shared pieces: file replacement, UTF-8, named threads, the replaceable clock.
#include "core/runtime/VL_Clock.h"
#include "core/runtime/VL_FileReplace.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Thread.h"
#include "core/runtime/VL_Utf8.h"
#include "support/VL_ManualClock.h"
#include "support/VL_TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>

namespace vl {

TEST(FileReplace, ReplacesWholeAndLeavesNoTemporaryFile) {
    test::TempDir dir;
    const auto target = dir / "param.txt";
    test::write_text(target, "old");
    ASSERT_TRUE(write_file_replacing(target, "new contents"));
    EXPECT_EQ(test::read_text(target), "new contents");
    // The default-built iterator is the end marker, so the distance counts folder entries: 1 means
    // the target alone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(FileReplace, FailureLeavesTargetUntouched) {
    test::TempDir dir;
    // The parent folder does not exist and is not created, so nothing can be written and the
    // reason comes back through error.
    const auto target = dir / "missing-folder" / "param.txt";
    std::string error;
    EXPECT_FALSE(write_file_replacing(target, "x", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(Utf8, RepairsBadBytesAndFindsSplitCharacters) {
    EXPECT_EQ(repair_utf8("ok \xC3\xA9"), "ok \xC3\xA9");
    // The literal is split because a hex escape takes every hex digit after it, and b is one.
    EXPECT_EQ(repair_utf8("a\xFF"
                          "b"),
              "a\xEF\xBF\xBD"
              "b");
    // The three bytes would decode to U+D800, which UTF-8 forbids, so each byte is replaced on its
    // own by U+FFFD.
    EXPECT_EQ(repair_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
    const std::string euro = "\xE2\x82\xAC";
    EXPECT_EQ(complete_utf8_prefix("x" + euro), 4u);
    // The euro sign takes three bytes; with only two present the usable prefix is x alone, 1 byte,
    // against 4 when it is whole.
    EXPECT_EQ(complete_utf8_prefix("x" + euro.substr(0, 2)), 1u);
    EXPECT_EQ(complete_utf8_prefix("x" + euro.substr(0, 1)), 1u);
    EXPECT_EQ(complete_utf8_prefix("abc"), 3u);
}

TEST(Utf8, PathsKeepNonAsciiNames) {
    const std::string name =
        "J\xC3\xBCrgen Pi\xC3\xB1"
        "a";
    EXPECT_EQ(path_to_utf8(path_from_utf8(name)), name);
}

TEST(Threads, NamedThreadIsListedWhileItRunsAndCanBeJoined) {
    std::atomic<bool> release{false};
    std::atomic<bool> listed{false};
    const auto handle = start_thread("vl-test-worker", [&] {
        listed = current_thread_name() == "vl-test-worker";
        while (!release) {
            std::this_thread::yield();
        }
    });
    // The body spins until release is set, so this short join must time out. The lambda holds
    // references to release and listed, so the thread has to end before they go out of scope.
    EXPECT_FALSE(handle.join_for(0.01));
    EXPECT_TRUE(handle.running());
    release = true;
    EXPECT_TRUE(handle.join_for(10));
    EXPECT_TRUE(listed);
    for (const auto& t : running_threads()) {
        EXPECT_NE(t.name, "vl-test-worker");
    }
}

TEST(Threads, FailureEscapingABodyReachesTheHandler) {
    std::string seen;
    // The handler is process-wide and writes to the local seen, so it is removed before the test
    // returns; the join keeps seen from being read while the thread may still write it.
    set_uncaught_thread_failure_handler(
        [&](const std::string& name, std::exception_ptr failure) { seen = name + ": " + exception_text(failure); });
    start_thread("vl-test-fail", [] { throw std::runtime_error("boom"); }).join_for(10);
    set_uncaught_thread_failure_handler(nullptr);
    EXPECT_EQ(seen, "vl-test-fail: boom");
}

TEST(Logged, SwallowsAndReportsFailure) {
    EXPECT_FALSE(logged("step failed", [] { throw std::runtime_error("x"); }));
    EXPECT_TRUE(logged("step failed", [] {}));
    // The explicit int return type is needed: a body that only throws would be deduced as void,
    // which does not fit the fallback -1.
    EXPECT_EQ(logged_or("count failed", -1, []() -> int { throw std::logic_error("y"); }), -1);
}

TEST(Log, RecordLayoutNamesModuleAndFunction) {
    EXPECT_EQ(module_name_of("/x/src/app/VL_Main.cpp"), "VL_Main");
    EXPECT_EQ(function_name_of("void vl::bootstrap_application(int)"), "bootstrap_application");
    EXPECT_EQ(function_name_of("vl::{anonymous}::run_main()::<lambda()>"), "run_main");
    const std::string line = format_log_record(LogLevel::Warning, "VL_Param", "read_param", "bad line");
    // The first 23 characters hold the time, which varies: 19, a point at index 19, then 3 more.
    EXPECT_EQ(line.substr(23), " WARNING VL_Param - read_param: bad line");
    EXPECT_EQ(line[19], '.');
}

TEST(Clock, ManualClockSleepsWithoutWaiting) {
    test::ScopedManualClock manual;
    // The free functions monotonic and sleep go through the installed manual clock, so 120 s pass
    // without a real wait.
    const double start = monotonic();
    sleep(120.0);
    EXPECT_DOUBLE_EQ(monotonic() - start, 120.0);
}

TEST(Clock, AWaitingManualClockMovesOnlyWhenTheDriverMovesIt) {
    // A loop that sleeps until a deadline keeps polling in real time until the clock is moved.
    test::ManualClock clock(WallTime(std::chrono::seconds(1'798'761'600)), test::ManualClock::Sleep::waits, 0.001);
    const WallTime wall = clock.now();
    const double mono = clock.monotonic();
    const auto real_start = std::chrono::steady_clock::now();
    clock.sleep(120.0);
    EXPECT_LT(std::chrono::steady_clock::now() - real_start, std::chrono::seconds(1)) << "waits its cap only";
    EXPECT_EQ(clock.now(), wall);
    EXPECT_DOUBLE_EQ(clock.monotonic(), mono);

    clock.advance(6.0);
    EXPECT_EQ(clock.now() - wall, std::chrono::seconds(6));
    EXPECT_DOUBLE_EQ(clock.monotonic() - mono, 6.0);
    // Only wall time steps: 6 s forward, then 3600 s back leaves it 3594 s before the start.
    clock.step_wall(-3600.0);  // the system clock set back: monotonic time is unmoved
    EXPECT_EQ(clock.now() - wall, std::chrono::seconds(6 - 3600));
    EXPECT_DOUBLE_EQ(clock.monotonic() - mono, 6.0);
}

}  // namespace vl
