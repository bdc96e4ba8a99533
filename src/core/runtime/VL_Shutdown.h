#pragma once
// The process-wide stop flag. Once set it stays set; every service loop ends on it.

#include "core/runtime/VL_Global.h"

#include <string_view>

namespace vl {

inline Global<bool> G_StopAllThreads{false};

/// True once the stop flag is set.
bool shutdown_requested();

/// Sets the stop flag and logs "Program shutdown requested: {reason}" once; later calls do nothing.
void request_program_shutdown(std::string_view reason = {});

/// Sleeps `seconds` on the program clock, looking at the stop flag at least every 0.25 s. True
/// when the whole time passed with the flag clear; false as soon as it is seen set.
bool sleep_interruptible(double seconds);

}  // namespace vl
