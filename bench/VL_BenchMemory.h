#pragma once
// Resident memory of the benchmark process (Linux; -1 elsewhere), shared by the benchmarks that
// state a memory goal beside their time goal.

#include <cstdint>
#include <fstream>
#include <string>

namespace vl::bench {

/// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when it cannot be read.
inline std::int64_t status_kb(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with(key + ":")) {
            try {
                return std::stoll(line.substr(key.size() + 1));
            } catch (...) {
                return -1;
            }
        }
    }
    return -1;
}

/// Peak resident memory since the last `reset_peak_rss`, MB.
inline double peak_rss_mb() {
    const std::int64_t kb = status_kb("VmHWM");
    return kb < 0 ? -1.0 : static_cast<double>(kb) / 1024.0;
}

/// Resident memory now, MB.
inline double rss_mb() {
    const std::int64_t kb = status_kb("VmRSS");
    return kb < 0 ? -1.0 : static_cast<double>(kb) / 1024.0;
}

/// Starts a new peak at the present resident size.
inline void reset_peak_rss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace vl::bench
