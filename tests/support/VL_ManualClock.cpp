#include "support/VL_ManualClock.h"

#include <thread>

namespace vl::test {

ManualClock::ManualClock(WallTime start) : wall_(start) {}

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
    advance(seconds > 0 ? seconds : 0.0);
    std::this_thread::yield();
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

ScopedManualClock::~ScopedManualClock() {
    set_clock(nullptr);
}

}  // namespace vl::test
