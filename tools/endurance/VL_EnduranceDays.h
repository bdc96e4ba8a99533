#pragma once
// Days of packets through the whole program on the driven clock: every packet stored once, and
// memory, threads and open files flat after the first day.

#include "endurance/VL_EnduranceKit.h"

#include <string>
#include <vector>

namespace vl::endurance {

/// What "flat" means: after the first day, resident memory stays within this share above the
/// first day's highest sample, threads and open files within these counts of the first day's
/// most, and memory never passes the cap.
struct FlatLimits {
    double rss_growth = 0.05;
    int thread_slack = 2;
    int fd_slack = 2;
    double max_rss_mb = 200.0;
    /// Days of warm-up whose highest figures are the baseline (the upload threads and the caches
    /// start then; on a loaded machine a short run needs more than its first day).
    double settle_days = 1.0;
};

struct DaysOptions {
    std::int64_t days = 30;
    /// When above 0, this many packets instead of whole days.
    std::int64_t packets = 0;
    int samples_per_day = 4;
    /// Packets counted as one day for the sampling and the judging: 14,400 (6 s each) unless a
    /// short form squeezes the days.
    std::int64_t day_packets = 14'400;
    fs::path dir;
    FlatLimits limits;
};

struct DaySample {
    double day = 0;
    ProcessFigures figures;
};

struct FlatVerdict {
    double rss_growth = 0;
    int thread_growth = 0;
    int fd_growth = 0;
    double peak_rss_mb = 0;
    std::vector<std::string> problems;
};

/// Judges the samples of a run, the first day's among them.
FlatVerdict judge_flat(const std::vector<DaySample>& samples, const FlatLimits& limits);

/// The run; 0 when every check passed. Prints a line per sample and the figures.
int run_days(const DaysOptions& options, int argc, char** argv);

}  // namespace vl::endurance
