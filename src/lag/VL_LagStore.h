#pragma once
// The lag engine's reads and writes of `VLPackets`: the rows of a run in, the lag depths (and, for
// a full run, the renumbered stroke totals and flags) out. Thin on purpose: every decision is in
// VL_LagMath and VL_Lag. Each function works on the connection it is given; failures throw.

#include "core/runtime/VL_Progress.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vl {

class Database;

/// The values of a run's rows, each read as the rules read it (NaN: not a number).
struct LagRowSet {
    std::vector<std::int64_t> key;
    std::vector<double> drill_depth;
    std::vector<double> bit_depth;
    /// Seconds of the packet date and time on one time line (naive local time), NaN when the row
    /// has none.
    std::vector<double> seconds;
    /// Partial runs: the stored stroke totals and on-bottom flags.
    std::vector<double> total_strokes;
    std::vector<double> on_bottom_flag;
    /// Full runs: the pump rates.
    std::vector<double> total_spm;

    std::size_t size() const { return key.size(); }
};

/// Every row in ascending `PktKey` order with key, depths, time and pump rate.
LagRowSet load_all_rows_for_full_run(Database& conn);

/// The newest `count` rows, newest first, with key, depths, time, stroke total and on-bottom flag.
LagRowSet load_newest_rows(Database& conn, std::int64_t count);

/// What a full run writes for each of its rows (all spans in the row order of `keys`).
struct FullRunWrite {
    std::span<const std::int64_t> keys;
    std::span<const double> total_strokes;
    std::span<const std::uint8_t> pumps_on;
    std::span<const std::uint8_t> on_bottom;
    /// Empty when the run writes no lag depths; written rounded to 0.1.
    std::span<const double> tbl;
    std::span<const double> sbl;
    /// The renumbering's running sum after the last of these rows.
    double running_strokes = 0.0;
    double packet_interval_sec = 6.0;
};

/// Writes a full run in one transaction: every row's stroke total and flags (and lag depths when
/// given), then continues the renumbering over the rows stored since the run read the table. The
/// progress sink hears "Writing lag depths" after every batch when lag depths are written.
/// Returns the running sum after the newest row, from which the live total continues.
double write_full_run(Database& conn, const FullRunWrite& write, const ProgressCallback& progress);

/// Writes TBL and SBL (rounded to 0.1) of the given rows in one transaction, with the progress
/// report "Writing lag depths" after every batch.
void write_lag_depths(Database& conn, std::span<const std::int64_t> keys, std::span<const double> tbl,
                      std::span<const double> sbl, const ProgressCallback& progress);

/// Any row after key `after`, up to `through`, holding a positive finite `TotalStrokes` or `TotalSPM`.
bool has_stroke_source_between(Database& conn, std::int64_t after, std::int64_t through);

/// The stored date, time, stroke total and pump rate of the row with key `key`, as one text; none
/// when there is no such row. A job made anew, or renumbered by a full run, shows another text.
std::optional<std::string> stroke_source_row_mark(Database& conn, std::int64_t key);

/// MAX(`PktKey`), no value for an empty table.
std::optional<std::int64_t> newest_packet_key(Database& conn);

}  // namespace vl
