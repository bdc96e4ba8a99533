/*
 * Follows the /proc/self/exe link to the running program; on failure returns a path under the
 * working folder.
 */
#include "platform/VL_Executable.h"

#include <system_error>

namespace vl::platform {

std::filesystem::path executable_path() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() / "Vesperline" : path;
}

}  // namespace vl::platform
