#pragma once
// A clock that moves only when told to, or by the sleeps of the code under test: a 120 s
// time-out or a month of packets then takes no real time. The tests and the endurance runs of
// the whole program both drive time with it.

#include "core/runtime/VL_Clock.h"

#include <mutex>

namespace vl::test {

class ManualClock final : public Clock {
public:
    /// What a sleep of the code that reads the clock does.
    enum class Sleep {
        /// Advances the clock by the time asked and yields, so that other threads get to run.
        advances,
        /// Waits a little real time (at most `real_cap_sec`) and leaves the clock alone: only the
        /// driver moves it, and a loop that waits for a deadline keeps polling until it has.
        waits,
    };

    explicit ManualClock(WallTime start = WallTime(std::chrono::seconds(1'798'761'600)),  // 2027-01-01 UTC
                         Sleep sleep = Sleep::advances, double real_cap_sec = 0.001);
    ~ManualClock() override;

    WallTime now() override;
    double monotonic() override;
    void sleep(double seconds) override;

    void advance(double seconds);
    /// Steps the wall time only (a clock that is set), leaving the monotonic reading alone.
    void step_wall(double seconds);

private:
    mutable std::mutex mutex_;
    WallTime wall_;
    double mono_ = 1000.0;
    Sleep sleep_;
    double real_cap_sec_;
};

/// Puts a manual clock in force for the life of the object.
class ScopedManualClock {
public:
    ScopedManualClock();
    ScopedManualClock(WallTime start, ManualClock::Sleep sleep);
    ~ScopedManualClock();
    ManualClock& operator*() { return clock_; }
    ManualClock* operator->() { return &clock_; }

private:
    ManualClock clock_;
};

}  // namespace vl::test
