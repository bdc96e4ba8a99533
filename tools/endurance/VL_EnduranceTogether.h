#pragma once
// Everything at once, for the thread checker: acquisition and uploads run on while another thread
// generates LAS, recalculates the whole lag and switches the job database away and back.

#include "endurance/VL_EnduranceKit.h"

namespace vl::endurance {

/// `rounds` rounds of LAS, recalculation and two switches under a stream of packets; 0 when each
/// step succeeded and packets were stored in both databases.
int run_together(const fs::path& dir, int rounds, int argc, char** argv);

}  // namespace vl::endurance
