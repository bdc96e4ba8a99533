#pragma once
// Faults and their recovery: a full disk, a database locked by another program, the unit
// unplugged and plugged in again, a dead service and a clock that steps.

#include "endurance/VL_EnduranceKit.h"

namespace vl::endurance {

/// Every fault in turn; 0 when each was reported and logging resumed by itself.
int run_faults(const fs::path& dir, int argc, char** argv);

}  // namespace vl::endurance
