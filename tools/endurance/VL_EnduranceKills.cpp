#include "endurance/VL_EnduranceKills.h"

namespace vl::endurance {

int run_kills(const KillOptions&) {
    return 1;
}

int run_kill_target(const fs::path&, int, char**) {
    return 1;
}

}  // namespace vl::endurance
