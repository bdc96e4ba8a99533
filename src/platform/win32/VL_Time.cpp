#include "platform/VL_Time.h"

namespace vl::platform {

std::tm local_time(std::time_t t) {
    std::tm out{};
    ::localtime_s(&out, &t);
    return out;
}

std::time_t from_local_time(std::tm tm) {
    return std::mktime(&tm);
}

}  // namespace vl::platform
