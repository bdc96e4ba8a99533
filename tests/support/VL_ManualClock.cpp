/*
 * Holds a wall time and a monotonic reading behind one mutex. advance moves both by the same
 * amount and step_wall only the wall time, while sleep either advances them or pauses the caller
 * for real. The scoped holder installs its clock through set_clock and passes null when it ends.
 */
#include "support/VL_ManualClock.h"

#include <algorithm>
#include <thread>

namespace vl::test {

ManualClock::ManualClock(WallTime start, Sleep sleep, double real_cap_sec)
    : wall_(start), sleep_(sleep), real_cap_sec_(real_cap_sec) {}

ManualClock::~ManualClock() = default;

WallTime ManualClock::now() {
    std::lock_guard lock(mutex_);
    return wall_;
}

double ManualClock::monotonic() {
    std::lock_guard lock(mutex_);
    return mono_;
}

void ManualClock::sleep(double seconds) {
    if (sleep_ == Sleep::advances) {
        // A negative wait counts as zero, so a sleep cannot turn time back.
        advance(seconds > 0 ? seconds : 0.0);
        std::this_thread::yield();
    } else if (seconds > 0) {
        // With the default cap, a sleep of 120 s pauses for 1 ms.
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(seconds, real_cap_sec_)));
    } else {
        std::this_thread::yield();
    }
}

void ManualClock::advance(double seconds) {
    std::lock_guard lock(mutex_);
    mono_ += seconds;
    wall_ += std::chrono::duration_cast<WallTime::duration>(std::chrono::duration<double>(seconds));
}

void ManualClock::step_wall(double seconds) {
    std::lock_guard lock(mutex_);
    wall_ += std::chrono::duration_cast<WallTime::duration>(std::chrono::duration<double>(seconds));
}

ScopedManualClock::ScopedManualClock() {
    set_clock(&clock_);
}

ScopedManualClock::ScopedManualClock(WallTime start, ManualClock::Sleep sleep) : clock_(start, sleep) {
    set_clock(&clock_);
}

ScopedManualClock::~ScopedManualClock() {
    set_clock(nullptr);
}

}  // namespace vl::test
