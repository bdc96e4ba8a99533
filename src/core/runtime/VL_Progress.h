#pragma once
// The progress report of the long jobs (legacy import, chromatograph backfill, full lag
// recalculation): one sink, the import's progress window, takes them all.

#include <cstdint>
#include <functional>
#include <string_view>

namespace vl {

/// A number that is not given is -1.
struct ProgressReport {
    std::string_view message;
    std::int64_t current = -1;
    std::int64_t total = -1;
    double percent = -1;

    /// A percent tick, as opposed to a line of text.
    bool is_tick() const { return (current >= 0 && total > 0) || percent >= 0; }
};

/// Called on the working thread; must not wait for the UI thread.
using ProgressCallback = std::function<void(const ProgressReport& report)>;

/// Reports a line of text (no numbers); nothing without a callback.
inline void report_progress_line(const ProgressCallback& progress, std::string_view message) {
    if (progress) {
        progress(ProgressReport{message});
    }
}

}  // namespace vl
