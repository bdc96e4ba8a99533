#pragma once
// Only one copy of the program may read the unit: a second copy would take the serial port away
// from the first, or share its database. On Windows the first copy holds a named mutex for the
// life of its process; other systems have no such check.

#include <string>

namespace vl::platform {

/// The mutex that marks a running copy, one per Windows session.
inline constexpr const char* VL_SINGLE_INSTANCE_MUTEX = "Local\\Vesperline_GasDetector_SingleInstance";

struct SingleInstanceResult {
    enum class Outcome {
        Only,            // this is the only copy; the mutex stays held until the process ends
        AlreadyRunning,  // another copy holds the mutex (error 183); nothing is held
        CreateFailed,    // the mutex could not be made; go on as the only copy
        NotSupported,    // not Windows: no check was made
    };
    Outcome outcome = Outcome::NotSupported;
    /// The system's error number when the mutex could not be made.
    unsigned long error = 0;
};

/// Makes the check once at start-up (main thread). The mutex handle of the first copy is never
/// closed: the system releases it when the process ends.
SingleInstanceResult claim_single_instance(const std::string& mutex_name = VL_SINGLE_INSTANCE_MUTEX);

}  // namespace vl::platform
