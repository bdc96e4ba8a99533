#pragma once
// Where the running program's executable lies.

#include <filesystem>

namespace vl::platform {

/// Full path of the running executable (its real location, links resolved).
std::filesystem::path executable_path();

}  // namespace vl::platform
