#pragma once
// The one clock of the program. Every reading of wall or monotonic time and every sleep goes
// through it, so that tests can replace it and a 120 s time-out or a month of packets takes no
// real time.

#include <chrono>

namespace vl {

using WallTime = std::chrono::system_clock::time_point;

class Clock {
public:
    virtual ~Clock() = default;
    virtual WallTime now() = 0;
    /// Seconds since an arbitrary start; never goes back.
    virtual double monotonic() = 0;
    /// Blocks the calling thread for `seconds` of this clock's time (nothing for 0 or less).
    virtual void sleep(double seconds) = 0;
};

/// The clock in force: the system's unless a test has put another in place.
Clock& clock();

/// Puts `replacement` in force; nullptr restores the system clock. The caller keeps ownership
/// and must keep it alive while any thread may read it.
void set_clock(Clock* replacement);

inline WallTime now() {
    return clock().now();
}
inline double monotonic() {
    return clock().monotonic();
}
inline void sleep(double seconds) {
    clock().sleep(seconds);
}

}  // namespace vl
