#pragma once
// The system's text for an errno value, safe to call from any thread.

#include <string>
#include <system_error>

namespace vl::platform {

inline std::string errno_text(int code) {
    return std::generic_category().message(code);
}

}  // namespace vl::platform
