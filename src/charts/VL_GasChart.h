#pragma once
// The gas chart's window of packet keys: which rows of `VLPackets` a window holds, how it is
// sized (rows per day estimated from the newest timed rows, 1.5 days of them), stepped a day at
// a time, jumped to from the slider and described in the toolbar, and the fields it offers with
// their labels. The loaded window itself is `DataModel` (VL_GasChartLoad.h).
//
// Every function that reads the database resolves the active job afresh (`G_DataBaseFile`), opens
// its own short connection and reads only around the keys it is given: none walks the whole job.
//
// Threads: the arithmetic anywhere; the queries on the UI thread and the chart's loading thread.

#include "core/runtime/VL_Dates.h"
#include "core/runtime/VL_Global.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

class Database;
struct DataModel;

/// Days of rows a window reaches back; not a setting.
inline Global<double> G_GasChartWindowDays{1.5};

inline constexpr double GAS_CHART_DEFAULT_ROWS_PER_DAY = 14400.0;
inline constexpr std::int64_t GAS_CHART_MIN_WINDOW_ROWS = 50;
inline constexpr std::int64_t GAS_CHART_ESTIMATE_SAMPLE_ROWS = 2000;
/// Seconds between neighbouring rows that end a segment of the estimate.
inline constexpr double GAS_CHART_CONTIGUITY_GAP_SEC = 3600.0;
inline constexpr std::size_t GAS_CHART_MIN_SEGMENT_ROWS = 10;
/// A model needs more rows than this for a rows-per-hour average.
inline constexpr std::size_t MIN_ROWS_VISIBLE = 600;
/// Busy time-out of the chart's reads, seconds.
inline constexpr double GAS_CHART_BUSY_TIMEOUT_SEC = 5.0;

/// Never offered as traces.
inline constexpr std::array<std::string_view, 7> GAS_CHART_HIDDEN_FIELDS{
    "RSSI", "PktKey", "ErrorStr", "HobbsUse", "PacketDate", "PacketTime", "SerNumJobNum"};
/// The WITS record columns A to F, laid over every packet row.
inline constexpr std::array<std::string_view, 6> GAS_CHART_WITS_FIELD_NAMES{"WITSA", "WITSB", "WITSC",
                                                                            "WITSD", "WITSE", "WITSF"};
/// Drawn as depth labels and flag tics instead of traces.
inline constexpr std::array<std::string_view, 4> SPECIAL_DEPTH_FIELDS{"BitDepth", "DrillDepth", "TimeLagDepth",
                                                                      "StrokeLagDepth"};
inline constexpr std::array<std::string_view, 2> SPECIAL_FLAG_TIC_FIELDS{"OnBottomFlag", "PumpsOnFlag"};

// --- Fields -----------------------------------------------------------------------------------

/// The fixed hidden names and those of `G_GasChartHideFields`, read afresh.
std::set<std::string, std::less<>> get_gas_chart_hidden_fields();
/// "Gas Units" for GasUnits, the WITS record names for WITSA ... WITSF, else the name itself.
std::string gas_chart_display_label(std::string_view field);
/// The numeric packet columns not hidden, then WITSA ... WITSF: the fields of a job without rows.
std::vector<std::string> gas_chart_default_field_names();

// --- Window arithmetic (pure) -------------------------------------------------------------------

/// `G_GasChartWindowDays`, 1.5 when unset, at least 0.5.
double gas_chart_window_days();
std::int64_t gas_chart_window_row_count(double rows_per_day);
std::int64_t gas_chart_step_row_count(double rows_per_day);
/// 0 or less means the newest; others are held to the bounds; 0 for an empty job.
std::int64_t clamp_gas_chart_window_end_pkt_key(std::int64_t end_key, std::int64_t oldest, std::int64_t newest);
std::int64_t shift_gas_chart_window_end_pkt_key(std::int64_t current_end, std::int64_t days, std::int64_t oldest,
                                                std::int64_t newest, double rows_per_day);
bool can_shift_gas_chart_window_pkt_key(std::int64_t current_end, std::int64_t days, std::int64_t oldest,
                                        std::int64_t newest, double rows_per_day);
/// The jump slider runs from 0.0 (oldest key) to 1.0 (newest).
std::int64_t jump_slider_value_to_window_end_pkt_key(double value, std::int64_t oldest, std::int64_t newest);
double window_end_pkt_key_to_jump_slider_value(std::int64_t end_key, std::int64_t oldest, std::int64_t newest);

/// Rows per day from the times of consecutive rows in key order (rows without a time left out
/// of `seconds`): the newest stretch without an hour's gap, unless it is too short to judge.
double estimate_rows_per_day_from_times(const std::vector<std::int64_t>& seconds);

/// "Window: PktKey 1,201–22,800 (~1.5 days @ 14,400 rows/day, 21,600 rows)  2027/01/04 – 2027/01/05".
std::string gas_chart_window_display_text(const DataModel* model, std::int64_t start_key, std::int64_t end_key,
                                          double rows_per_day);

// --- Queries of the active job ------------------------------------------------------------------

struct GasChartKeyBounds {
    std::int64_t oldest = 0;
    std::int64_t newest = 0;
    bool operator==(const GasChartKeyBounds&) const = default;
};

/// The oldest and newest `PktKey` from the key index; zeros for a missing or empty job or a failure.
GasChartKeyBounds query_gas_chart_pkt_key_bounds();
/// Rows per day from the newest 2000 rows at or below `end_key` (the newest when 0).
double estimate_gas_chart_rows_per_day(std::int64_t end_key);

/// What a jump to `end_key` lands on.
struct LandingSummary {
    std::string depth;     ///< hole depth with one decimal, or empty
    std::string datetime;  ///< "YYYY-MM-DD HH:MM:SS", or empty
    std::int64_t pkt_key = 0;
};
LandingSummary query_landing_summary_at_window_end(std::int64_t end_key);

/// The oldest of the newest `row_count` keys at or below `end_key`, at least `oldest`. When
/// `rows_in_window` is given it receives the number of keys counted.
std::int64_t pkt_key_for_gas_chart_window_start(Database& conn, std::int64_t end_key, std::int64_t row_count,
                                                std::int64_t oldest, std::int64_t* rows_in_window = nullptr);

/// The active job's path.
std::filesystem::path gas_chart_database_path();

}  // namespace vl
