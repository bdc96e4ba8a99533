/*
 * Holds the stop flag's operations and a sleep cut into short slices, so a stop request ends a
 * long wait without any wake-up signal.
 */
#include "core/runtime/VL_Shutdown.h"

#include "core/runtime/VL_Clock.h"
#include "core/runtime/VL_Log.h"

#include <algorithm>
#include <string>

namespace vl {

bool shutdown_requested() {
    return G_StopAllThreads.get();
}

void request_program_shutdown(std::string_view reason) {
    // exchange makes the first of two racing callers the one that logs.
    if (G_StopAllThreads.exchange(true)) {
        return;
    }
    log_info(reason.empty() ? std::string("Program shutdown requested")
                            : "Program shutdown requested: " + std::string(reason));
}

bool sleep_interruptible(double seconds) {
    const double deadline = monotonic() + std::max(0.0, seconds);
    for (;;) {
        // Looked at before the deadline, so even a wait of zero seconds returns false once the
        // flag is set.
        if (shutdown_requested()) {
            return false;
        }
        const double left = deadline - monotonic();
        if (left <= 0) {
            return true;
        }
        sleep(std::min(0.25, left));
    }
}

}  // namespace vl
