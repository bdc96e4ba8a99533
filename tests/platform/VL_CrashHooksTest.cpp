#include "platform/VL_CrashHooks.h"
#include "platform/VL_Threads.h"
#include "support/VL_TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#ifndef _WIN32
#include <poll.h>

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <cerrno>
#endif

#ifndef _WIN32
// The functions a report must name. They have external linkage, as the program's own functions
// do, so that the symbol tables know them.
namespace vl::test {

volatile int* g_unmapped_target = nullptr;  // a page that may not be touched
volatile int g_depth_limit = INT_MAX;

[[gnu::noinline]] int blocked_in_known_function(int fd) {
    pollfd readable{fd, POLLIN, 0};
    int n = 0;
    while ((n = ::poll(&readable, 1, -1)) < 0 && errno == EINTR) {
        // a stack capture interrupted the wait
    }
    return n + readable.revents;  // keeps the wait from being a tail call
}

[[gnu::noinline]] void faulting_function() {
    *g_unmapped_target = 42;
}

[[gnu::noinline]] void aborting_function() {
    std::abort();
}

[[gnu::noinline]] int recursing_function(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    return depth < g_depth_limit ? recursing_function(depth + 1) + frame[0] : 0;
}

}  // namespace vl::test
#endif

namespace vl::platform {
namespace {

using namespace std::chrono_literals;

#ifndef _WIN32

// A named thread asleep in `blocked_in_known_function` until the object goes.
class BlockedThread {
public:
    explicit BlockedThread(const char* name, bool block_all_signals = false) {
        EXPECT_EQ(::pipe(pipe_), 0);
        thread_ = std::thread([this, name, block_all_signals] {
            set_current_thread_name(name);
            if (block_all_signals) {
                sigset_t all;
                sigfillset(&all);
                pthread_sigmask(SIG_BLOCK, &all, nullptr);
            }
            tid_ = current_native_thread_id();
            vl::test::blocked_in_known_function(pipe_[0]);
        });
        while (tid_ == 0 || !asleep()) {
            std::this_thread::sleep_for(1ms);
        }
    }
    ~BlockedThread() {
        [[maybe_unused]] const auto n = ::write(pipe_[1], "x", 1);
        thread_.join();
        ::close(pipe_[0]);
        ::close(pipe_[1]);
    }
    std::uint64_t tid() const { return tid_; }

private:
    bool asleep() const {
        std::ifstream in("/proc/self/task/" + std::to_string(tid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), {});
        const auto paren = text.rfind(')');
        return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'S';
    }

    int pipe_[2] = {-1, -1};
    std::atomic<std::uint64_t> tid_{0};
    std::thread thread_;
};

const ThreadStack* stack_of(const std::vector<ThreadStack>& stacks, std::uint64_t tid) {
    const auto it = std::find_if(stacks.begin(), stacks.end(), [&](const auto& s) { return s.native_id == tid; });
    return it == stacks.end() ? nullptr : &*it;
}

}  // namespace

// The tests themselves have external linkage: a capture must find this one's name.
TEST(CrashHooks, CaptureShowsEveryThreadWhereItWaitsWithDemangledNames) {
    BlockedThread helper("vl-blocked");
    const auto stacks = capture_thread_stacks();
    EXPECT_TRUE(std::is_sorted(stacks.begin(), stacks.end(),
                               [](const auto& a, const auto& b) { return a.native_id < b.native_id; }));

    const ThreadStack* blocked = stack_of(stacks, helper.tid());
    ASSERT_NE(blocked, nullptr);
    EXPECT_NE(blocked->frames.find("vl::test::blocked_in_known_function(int)"), std::string::npos) << blocked->frames;
    EXPECT_EQ(blocked->frames.rfind("#0 0x", 0), 0u) << blocked->frames;

    const ThreadStack* self = stack_of(stacks, current_native_thread_id());
    ASSERT_NE(self, nullptr);
    EXPECT_NE(self->frames.find("CaptureShowsEveryThreadWhereItWaits"), std::string::npos) << self->frames;

    // A second capture right after reuses the slots cleanly.
    const auto again = capture_thread_stacks();
    ASSERT_NE(stack_of(again, helper.tid()), nullptr);
    EXPECT_EQ(stack_of(again, helper.tid())->frames, blocked->frames);
}

TEST(CrashHooks, AThreadThatBlocksSignalsIsListedWithoutAnswerWithinTheTimeLimit) {
    BlockedThread deaf("vl-deaf", true);
    const auto start = std::chrono::steady_clock::now();
    const auto stacks = capture_thread_stacks(0.2);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    const ThreadStack* stack = stack_of(stacks, deaf.tid());
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->frames, "(no answer)");
}

namespace {

struct FaultCase {
    const char* what;
    int signal;
    void (*crash)();
    const char* function;
};

const FaultCase kFaults[] = {
    {"access violation", SIGSEGV, [] { vl::test::faulting_function(); }, "faulting_function"},
    {"abort", SIGABRT, [] { vl::test::aborting_function(); }, "aborting_function"},
    {"stack overflow", SIGSEGV, [] { vl::test::recursing_function(0); }, "recursing_function"},
};

[[noreturn]] void crash_with_report(const std::filesystem::path& report, void (*crash)()) {
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    vl::test::g_unmapped_target = static_cast<volatile int*>(page);
    if (install_fatal_fault_handler(report) != FaultReportTarget::ReportFile) {
        std::_Exit(3);
    }
    BlockedThread helper("vl-blocked");
    crash();
    std::_Exit(4);
}

}  // namespace

TEST(CrashHooks, AFatalFaultAppendsEveryThreadsStackAndTheProcessDiesOfIt) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer cannot start threads in a forked child";
#endif
    GTEST_FLAG_SET(death_test_style, "fast");  // the child must share the report's path with us
    for (const auto& fault : kFaults) {
        SCOPED_TRACE(fault.what);
        vl::test::TempDir dir;
        const auto report = dir / "vesperline.log";
        vl::test::write_text(report, "earlier record\n");

        EXPECT_EXIT(crash_with_report(report, fault.crash), ::testing::KilledBySignal(fault.signal), "");

        const std::string text = vl::test::read_text(report);
        EXPECT_EQ(text.rfind("earlier record\n", 0), 0u);
        EXPECT_NE(
            text.find(std::string("VESPERLINE FATAL FAULT: ") + (fault.signal == SIGSEGV ? "SIGSEGV" : "SIGABRT")),
            std::string::npos);
        EXPECT_NE(text.find(" UTC pid="), std::string::npos);
        const auto faulting = text.find("(faulting) ---");
        const auto named = text.find(fault.function, faulting);
        EXPECT_NE(faulting, std::string::npos);
        EXPECT_NE(named, std::string::npos);
        const auto helper = text.find("'vl-blocked' ---");
        EXPECT_NE(helper, std::string::npos);
        EXPECT_NE(text.find("blocked_in_known_function", helper), std::string::npos);
        EXPECT_TRUE(text.ends_with("\n" + std::string(72, '=') + "\n"));
        if (::testing::Test::HasFailure()) {
            std::cerr << text;
        }
    }
}

#else

}  // namespace

TEST(CrashHooks, CaptureListsAWaitingThreadWithItsFrames) {
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    std::atomic<std::uint64_t> tid{0};
    std::thread waiter([&] {
        tid = current_native_thread_id();
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return done; });
    });
    while (tid == 0) {
        std::this_thread::sleep_for(1ms);
    }
    const auto stacks = capture_thread_stacks();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    wake.notify_all();
    waiter.join();
    const auto it = std::find_if(stacks.begin(), stacks.end(), [&](const auto& s) { return s.native_id == tid; });
    ASSERT_NE(it, stacks.end());
    EXPECT_EQ(it->frames.rfind("#0 0x", 0), 0u) << it->frames;
}

#endif

}  // namespace vl::platform
