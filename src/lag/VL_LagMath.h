#pragma once
// The arithmetic of lag depth, over plain vectors of values: strokes per packet, the renumbered
// stroke total, the held drilling depth, hole sections, row times, the time-based (TBL) and
// stroke-based (SBL) walk-backs and their smoothing. No database, no shared state: VL_Lag loads
// the rows, calls these and writes the results.
//
// Rows are indexed newest first (index 0 is the newest row, higher indexes are older) unless a
// name says otherwise. Depths are feet. A value that is not a number is NaN (see VL_LagRules.h).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vl {

/// Rows a partial run loads, before its walk-back buffer, when the caller gives no count.
inline constexpr double G_LAG_DEFAULT_PARTIAL_RECORDS = 400.0;
/// Rows a partial run rewrites at most; also the fewest it loads before the buffer.
inline constexpr std::int64_t LAG_PARTIAL_UPDATE_LIMIT = 50;
/// A full run computes lag only over at least this many rows.
inline constexpr std::int64_t LAG_MIN_RECORDS_TO_PROCESS = 1000;
/// A depth more than this below the last good one starts a new hole section, ft.
inline constexpr double LAG_SECTION_PULLBACK_FT = 200.0;
/// Fewest extra rows a partial run loads for its walk-backs.
inline constexpr std::int64_t LAG_WALKBACK_BUFFER_PACKETS = 2000;
/// Packets added to the bottoms-up packets of the deepest loaded row for the walk-back buffer.
inline constexpr std::int64_t LAG_WALKBACK_EXTRA_PACKETS = 200;
/// Rows per write batch and progress report.
inline constexpr std::int64_t LAG_UPDATE_BATCH = 5000;
/// When the newest row has no time, the row at this index gives the reference time.
inline constexpr std::size_t LAG_REFERENCE_TIME_FALLBACK_INDEX = 10;
/// Seconds between packets where the setting is 0 or no usable number.
inline constexpr double LAG_FALLBACK_PACKET_INTERVAL_SEC = 6.0;

/// The packet interval of the lag walk-backs: the setting, or 6 s when it is not above 0.
double lag_packet_interval(double packet_interval_sec);

/// Whole strokes: rounded down; 0 for NaN.
double whole_strokes(double value);

/// The renumbered stroke totals, oldest first: each row holds the whole strokes of the increments
/// (`strokes_increment_from_spm`, the store pipeline's rule) of all earlier rows (the first holds 0). `running` is the
/// sum before the first of these rows; returns the sum after the last, to continue with rows stored later.
double renumber_total_strokes(std::span<const double> total_spm_oldest_first, double packet_interval_sec,
                              std::span<double> totals_out, double running = 0.0);

/// The held drilling depth of every row: on bottom it follows the hole depth down and up, off
/// bottom it keeps the last drilling depth, and a drop of more than 200 ft is taken at once.
/// Whether the set carries on-bottom flags is decided once over all of `on_bottom_flag`.
std::vector<double> build_lag_drill_depths(std::span<const double> drill_depth, std::span<const double> bit_depth,
                                           std::span<const double> on_bottom_flag);

/// For every row the index of its hole section's oldest row: a positive held depth more than
/// 200 ft below the last positive one starts a section.
std::vector<std::uint32_t> build_section_limits_newest_first(std::span<const double> held);

/// The pull-back that limits a partial run: the index of the oldest row whose held depth lies
/// more than 200 ft below the running maximum of the older positive ones; none without.
std::optional<std::size_t> section_start_ptr_newest_first(std::span<const double> held);

/// Fills the rows without a time of their own (NaN) from the reference, the newest row's time
/// (else that of index 10): reference - index x packet interval. Without a reference they stay NaN.
void fill_row_seconds(std::span<double> seconds, double packet_interval_sec);

/// What a run works with: the calibration, read once per run.
struct LagCalibration {
    /// Lag rate, ft per minute; 0 when not set (no lag).
    double ft_per_min = 0.0;
    /// Ft of hole per pump stroke; 0 makes SBL equal TBL.
    double ft_per_stroke = 0.0;
    /// Seconds between packets, as `lag_packet_interval` gives it.
    double packet_interval_sec = LAG_FALLBACK_PACKET_INTERVAL_SEC;
    /// SBL is set equal to TBL (by the operator, or for want of a stroke source).
    bool mirror = false;
};

struct LagDepths {
    std::vector<double> tbl;
    std::vector<double> sbl;
};

/// TBL and SBL of every row, before smoothing. TBL walks back the bottoms-up minutes (held depth / ft per
/// min) on the rows' times, SBL the bottoms-up strokes (held depth / ft per stroke) on the stroke
/// totals; both within the row's section, reaching at most its oldest row. A held depth of 0 or
/// less gives 0.
LagDepths compute_lag_depths(std::span<const double> held, std::span<const std::uint32_t> section_limits,
                             std::span<const double> total_strokes, std::span<const double> seconds,
                             const LagCalibration& calibration);

/// Smooths TBL and SBL against the next older row: on a standing hole a jump of more than 5 ft
/// is undone; while drilling a lag may advance at most 0.5 ft more than the hole did and never
/// falls. Pairs with a hole drop of more than 50 ft are left alone.
void enforce_lag_smoothness(std::span<const double> held, std::span<double> tbl, std::span<double> sbl);

/// Extra rows a partial run loads so that the deepest loaded row can walk back its bottoms-up time.
std::int64_t walkback_buffer_packets(double max_drill_depth, double ft_per_min, double packet_interval_sec);

/// Newest rows a partial run rewrites: at most 50, and no row older than a pull-back.
std::size_t partial_rows_to_write(std::size_t rows, std::optional<std::size_t> section_start);

}  // namespace vl
