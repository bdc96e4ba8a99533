#pragma once
// The one progress report of the long database jobs (the legacy import, the database activation,
// the chromatograph backfill, the full lag recalculation).

#include <cstdint>
#include <functional>
#include <string>

namespace vl {

/// A progress report: the message, the current and total counts, and a percentage; -1 for any
/// number not given. A report with `current` >= 0 and `total` > 0, or with `percent` >= 0, is a
/// percent tick; any other report is a line. Called on the thread doing the work.
using ProgressCallback =
    std::function<void(const std::string& message, std::int64_t current, std::int64_t total, double percent)>;

/// Reports a line (no numbers); nothing without a callback.
inline void report_progress_line(const ProgressCallback& progress, const std::string& message) {
    if (progress) {
        progress(message, -1, -1, -1.0);
    }
}

}  // namespace vl
