#pragma once
// Local time as the operating system's time-zone rules give it.

#include <ctime>

namespace vl::platform {

/// The broken-down local time of a moment; thread-safe.
std::tm local_time(std::time_t t);

/// The moment of a broken-down local time (`tm_isdst` -1 lets the system decide); thread-safe.
std::time_t from_local_time(std::tm tm);

}  // namespace vl::platform
