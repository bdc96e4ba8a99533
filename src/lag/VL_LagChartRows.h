#pragma once
// The lag chart's rows and view maths: the chart row and its two loaders from `VLPackets`, the
// filter that keeps on-bottom drilling rows, the reduction to the newest row per whole foot, the
// window of rows that the zoom and pan values show, the axis tick step, the value ranges of the
// two traces and the per-frame drawing cap.
//
// Pure functions, except the loaders (they read the job database on the chart host's loader
// threads, each on its own connection, and throw SqliteError when it cannot be read) and the
// load filter, which asks whether the WITS feed is active.

#include "core/runtime/VL_Dates.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vl {

/// One gas packet as the lag chart sees it. Values the database holds as text that is not a
/// number are read as no value.
struct LagChartRow {
    std::optional<std::int64_t> PktNum;
    /// "YYYY/MM/DD HH:MM:SS" as the database joins packet date and time.
    std::optional<std::string> PktDateTime;
    /// Hole depth, ft; the whole foot after the reduction to one row per foot.
    std::optional<double> HoleDepth;
    std::optional<double> BitDepth;
    /// Drilling rate, minutes per foot.
    std::optional<double> ROP_Min_Ft;
    /// Total gas, units; no value when a lag depth of the row is missing.
    std::optional<double> GasUnits;
    std::optional<double> TotalStrokes;
    std::optional<double> StrokeLagDepth;
    std::optional<double> TimeLagDepth;
    /// Total pump rate, strokes per minute.
    std::optional<double> TotalSPM;
    /// The gas value as loaded, kept by the chart when rows are installed; the lag display modes
    /// draw it. Until then `GasUnits` stands for it.
    std::optional<double> GasUnitsFromDB;
    bool has_gas_from_db = false;

    /// The loaded gas value: `GasUnitsFromDB` once set, else `GasUnits`.
    std::optional<double> loaded_gas() const { return has_gas_from_db ? GasUnitsFromDB : GasUnits; }
};

using LagChartRows = std::vector<LagChartRow>;

// --- Constants shared by the lag chart ---------------------------------------------------------

/// Feet of hole, and most rows, of the initial load.
inline constexpr int LAG_CHART_LOAD_DEPTH_FT = 5000;
/// Feet (rows) that the first view after a load and the idle reset show.
inline constexpr int INITIAL_ZOOM_DEPTH_FT = 5000;
/// Feet read above the load window when the load is bounded by depth.
inline constexpr double LAG_LOAD_DEPTH_MARGIN_FT = 500.0;
/// Packets per foot assumed when the load is bounded by packet key.
inline constexpr int LAG_LOAD_PKTS_PER_FOOT_ESTIMATE = 20;
/// Largest bit-to-hole distance of a loaded row, ft; fixed, not the on-bottom setting.
inline constexpr double LAG_LOAD_ON_BOTTOM_TOLERANCE_FT = 3.0;
inline constexpr double VIEW_WINDOW_MAX_FT = 5000.0;
inline constexpr double VIEW_WINDOW_MIN_FT = 100.0;
inline constexpr double Z_SLIDER_WEB_MIN = 15.0;
inline constexpr double Z_SLIDER_WEB_MAX = 100.0;
inline constexpr double INITIAL_ZOOM_SLIDER_VALUE = 0.5;
/// Pan-slider change per wheel notch, before the zoom's factor; zoom-slider change per notch with Shift.
inline constexpr double LAG_MOUSEWHEEL_PAN_STEP = 0.02;
inline constexpr double LAG_MOUSEWHEEL_ZOOM_STEP = 0.02;
inline constexpr int MAX_SAMPLE_ROWS = 1500;
inline constexpr int POST_RELOAD_LIGHT_DRAW_FRAMES = 8;
inline constexpr int POST_RELOAD_MAX_DRAW_ROWS = 400;
/// Busy time-out of the loaders' connections, seconds.
inline constexpr double LAG_CHART_LOAD_BUSY_TIMEOUT_SEC = 5.0;

// --- Loaders (loader threads) --------------------------------------------------------------------

/// The active job database, read at the call.
std::filesystem::path get_db_path();

/// The newest stretch of hole: at most `window_ft` rows (5000 when not given), one per foot,
/// ordered by `PktNum`. Empty for a job without gas rows. Throws SqliteError when the database
/// cannot be read; the connection is closed first.
LagChartRows load_packet_data(const std::filesystem::path& db, std::optional<double> window_ft = std::nullopt);

/// Rows whose `PktNum` is above `after_key`, filtered and gas-cleared, ordered by `PktNum`,
/// neither reduced nor trimmed. Empty, without opening the database, when there is no key.
LagChartRows load_packet_data_incremental(const std::filesystem::path& db, std::optional<std::int64_t> after_key);

/// `held` joined with the rows of `load_packet_data_incremental(db, after_key)` and reduced to
/// the newest row per foot; none when no newer row passes the filter. `held` is what a loader
/// gave (one row per foot, none newer than `after_key`). The newer rows are folded in one by one
/// as they are read, so a reload that catches up on days of packets (after reads that found the
/// job locked) holds one row per foot, not every packet since; the held rows are copied once, into
/// the result.
std::optional<LagChartRows> load_packet_data_joined(const std::filesystem::path& db, const LagChartRows& held,
                                                    std::int64_t after_key);

// --- Row rules ----------------------------------------------------------------------------------

/// Hole depth, both lag depths and gas are all present: the row draws on the gas trace.
bool row_has_gas(const LagChartRow& row);

/// The largest `PktNum` of the rows; none for an empty list or when no row has one.
std::optional<std::int64_t> max_pktnum(const LagChartRows& rows);

/// On bottom within `tolerance_ft`, and with the WITS feed active the pumps not known to be off.
bool row_passes_lag_chart_load_filters(const LagChartRow& row, double tolerance_ft = LAG_LOAD_ON_BOTTOM_TOLERANCE_FT);

/// One row per whole foot of hole depth, the one with the largest packet number, its hole depth
/// set to the foot; ordered by `PktNum`. Rows without a hole depth are dropped.
LagChartRows reduce_to_newest_row_per_foot(const LagChartRows& rows);

/// Filter, gas clearing, order by `PktNum` (rows without one last), reduction.
LagChartRows process_lag_chart_raw_rows(LagChartRows rows);

/// The last `window_ft` rows when the list is longer; the list itself otherwise or for no window.
LagChartRows trim_lag_chart_rows_to_window(LagChartRows rows, std::optional<double> window_ft);

/// 5000 for no window or one that is not a finite number, else the window truncated, at least 100.
int lag_chart_load_depth_ft(std::optional<double> window_ft);

/// YYMMDDHHMMSS, "YYYY/MM/DD HH:MM:SS" or "YYYY/MM/DD HH:MM"; none for anything else.
std::optional<CivilTime> parse_pktdatetime(const std::optional<std::string>& text);

// --- View maths ---------------------------------------------------------------------------------

/// (low, high) of a value over the rows: (0, 1) when none has it, (low, low + 1) when all are equal.
std::pair<double, double> get_rop_range(const LagChartRows& rows);
/// Over `GasUnits` of the rows that have gas.
std::pair<double, double> get_gas_range(const LagChartRows& rows);
/// Over the loaded gas of the rows with hole depth and both lag depths.
std::pair<double, double> get_gas_range_from_db(const LagChartRows& rows);
/// The same three over the rows at the given positions (a frame's sampled rows).
std::pair<double, double> get_rop_range(const LagChartRows& rows, std::span<const std::int64_t> positions);
std::pair<double, double> get_gas_range(const LagChartRows& rows, std::span<const std::int64_t> positions);
std::pair<double, double> get_gas_range_from_db(const LagChartRows& rows, std::span<const std::int64_t> positions);

/// Half-open range of visible row positions for `count` rows, zoom scale 15 (narrowest) to 100
/// (widest) and pan scale 0 (oldest rows) to 100 (newest).
std::pair<std::int64_t, std::int64_t> view_record_bounds(std::int64_t count, double zoom_scale, double pan_scale);

/// left + (value - low) / (high - low) * width; the middle when the range is empty.
double x_for_value(double value, double low, double high, double left, double width);

/// The smallest of 1, 2, 5 and 10 times the value's power of ten that is not below it.
double nice_number(double value);

/// The axis step for a span: `nice_number` of a fifth of it.
double value_tick_step(double low, double high);

/// The most rows a frame samples with this many rows in view.
int effective_max_sample_rows(std::int64_t visible_rows);

}  // namespace vl
