// VesperlineMakeJob: writes a ready-made job database of the simulated well.
//
//   VesperlineMakeJob --out DB/demo.db [--rows N] [--seed N] [--serial N] [--job TEXT]
//                     [--start "YYYY-MM-DD HH:MM:SS"]
//
// Prints the number of rows and the simulated time of the last one, so that the simulated unit
// can carry on drilling from there (`VesperlineSimUnit --skip N --seed N`).
#include "core/runtime/VL_Dates.h"
#include "core/runtime/VL_Numbers.h"
#include "simunit/VL_SimJob.h"

#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
    vl::sim::JobConfig config;
    std::string out;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view key = argv[i];
        const std::string value = argv[i + 1];
        const auto number = vl::parse_int(value);
        if (key == "--out") {
            out = value;
        } else if (key == "--rows" && number && *number >= 0) {
            config.rows = *number;
        } else if (key == "--seed" && number && *number >= 0) {
            config.well.seed = static_cast<std::uint64_t>(*number);
        } else if (key == "--serial" && number) {
            config.serial = static_cast<int>(*number);
        } else if (key == "--job") {
            config.job = value;
        } else if (key == "--start" && vl::parse_date_time(value)) {
            config.well.start = *vl::parse_date_time(value);
        } else {
            fmt::print(stderr, "unknown or bad option {} {}\n", key, value);
            return 2;
        }
    }
    if (out.empty()) {
        fmt::print(
            stderr,
            "usage: VesperlineMakeJob --out PATH [--rows N] [--seed N] [--serial N] [--job TEXT] [--start TIME]\n");
        return 2;
    }
    try {
        const vl::sim::JobSummary summary = vl::sim::write_ready_made_job(out, config);
        fmt::print("{} rows written to {}; last packet {} {} at {} ft\n", summary.rows, out,
                   summary.last.gas.PacketDate, summary.last.gas.PacketTime,
                   vl::format_fixed(summary.last.gas.DrillDepth, 1));
        return 0;
    } catch (const std::exception& e) {
        fmt::print(stderr, "VesperlineMakeJob: {}\n", e.what());
        return 1;
    }
}
