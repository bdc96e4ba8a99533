#pragma once
// Kills of the program at seeded random moments while it stores packets, saves its settings,
// generates LAS, recalculates lag and swaps in an import; after each kill the installation is
// checked and the program started again.

#include "endurance/VL_EnduranceKit.h"

namespace vl::endurance {

struct KillOptions {
    int count = 200;
    std::uint64_t seed = 1;
    fs::path dir;
};

/// The driver; 0 when every check after every kill passed.
int run_kills(const KillOptions& options);

/// The process that is killed: the program on the installation folder `dir`, with a thread that
/// keeps saving settings, generating LAS, recalculating lag and swapping in an import.
int run_kill_target(const fs::path& dir, int argc, char** argv);

}  // namespace vl::endurance
