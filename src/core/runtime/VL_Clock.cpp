/*
 * Holds the system clock and the pointer by which another can replace it.
 */
#include "core/runtime/VL_Clock.h"

#include <atomic>
#include <thread>

namespace vl {

namespace {

class SystemClock final : public Clock {
public:
    WallTime now() override { return std::chrono::system_clock::now(); }

    double monotonic() override {
        using namespace std::chrono;
        // The steady clock does not jump when the computer's time is set.
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }

    void sleep(double seconds) override {
        if (seconds > 0) {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        }
    }
};

SystemClock g_system_clock;
std::atomic<Clock*> g_clock{&g_system_clock};

}  // namespace

Clock& clock() {
    return *g_clock.load(std::memory_order_acquire);
}

// The release store pairs with the acquire load in `clock`, so readers see a fully built
// replacement.
void set_clock(Clock* replacement) {
    g_clock.store(replacement != nullptr ? replacement : &g_system_clock, std::memory_order_release);
}

}  // namespace vl
