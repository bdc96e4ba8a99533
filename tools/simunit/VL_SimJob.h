#pragma once
// Ready-made job databases: the simulated well written straight into the program's own tables,
// as if the unit had sent every row. For the demo, tests and benchmarks of large jobs.

#include "core/store/VL_Packets.h"
#include "simunit/VL_SimWell.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace vl::sim {

struct JobConfig {
    WellConfig well;
    int serial = 5123;
    std::string job = "DEMO1";
    /// Gas packets to write; each gets its sensor and WITS row.
    std::int64_t rows = 2000;
    bool with_sensor_rows = true;
    bool with_wits_rows = true;
};

/// What was written: the generator's last row (to carry on drilling from it) and the row count.
struct JobSummary {
    std::int64_t rows = 0;
    PacketRow last;
};

/// A generated packet as the program stores it: the unit's values, and the lag depths and program
/// columns taken from the well's truth.
StarPacketRow stored_gas_row(const PacketRow& row, const std::string& ser_num_job_num);

/// Creates the job database at `path` (the five tables) and appends the rows in one transaction,
/// the stored lag depths and program columns taken from the well's truth. Throws on failure.
JobSummary write_ready_made_job(const std::filesystem::path& path, const JobConfig& config);

}  // namespace vl::sim
