#pragma once
// A clock that moves only when told to, or by the sleeps of the code under test: a 120 s
// time-out or a month of packets then takes no real time.

#include "core/runtime/VL_Clock.h"

#include <atomic>
#include <mutex>

namespace vl::test {

class ManualClock final : public Clock {
public:
    explicit ManualClock(WallTime start = WallTime(std::chrono::seconds(1'798'761'600)));  // 2027-01-01 UTC
    ~ManualClock() override;

    WallTime now() override;
    double monotonic() override;
    /// Advances the clock by `seconds` and yields, so that other threads get to run.
    void sleep(double seconds) override;

    void advance(double seconds);
    /// Steps the wall time only (a clock that is set), leaving the monotonic reading alone.
    void step_wall(double seconds);

private:
    mutable std::mutex mutex_;
    WallTime wall_;
    double mono_ = 1000.0;
};

/// Puts a manual clock in force for the life of the object.
class ScopedManualClock {
public:
    ScopedManualClock();
    ~ScopedManualClock();
    ManualClock& operator*() { return clock_; }
    ManualClock* operator->() { return &clock_; }

private:
    ManualClock clock_;
};

}  // namespace vl::test
