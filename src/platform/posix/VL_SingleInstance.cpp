/*
 * Claims nothing: each call reports NotSupported, and the name is ignored.
 */
#include "platform/VL_SingleInstance.h"

namespace vl::platform {

SingleInstanceResult claim_single_instance(const std::string& /*mutex_name*/) {
    return {SingleInstanceResult::Outcome::NotSupported, 0};
}

}  // namespace vl::platform
