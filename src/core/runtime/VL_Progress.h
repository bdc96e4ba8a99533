#pragma once
// The progress callback of long work on a worker thread (the full lag recalculation, the legacy
// import): a message with the rows done, the rows in all and the percentage, each -1 when the
// caller does not give it. It is called on the worker; a sink that shows it posts to the UI.

#include <cstdint>
#include <functional>
#include <string_view>

namespace vl {

inline constexpr std::int64_t PROGRESS_UNSET = -1;

using ProgressCallback =
    std::function<void(std::string_view message, std::int64_t current, std::int64_t total, double percent)>;

}  // namespace vl
