#include "endurance/VL_EnduranceFaults.h"

namespace vl::endurance {

int run_faults(const fs::path&, int, char**) {
    return 1;
}

}  // namespace vl::endurance
