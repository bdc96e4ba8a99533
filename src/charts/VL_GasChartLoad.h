#pragma once
// One loaded window of the gas chart, held by column: the keys, the packet times and one column
// of numbers per field (NaN where a row has no value), with the WITS record values A to F laid
// over every row, carried forward from the newest `VLWits` row at or before it. The loader reads
// only the window's packet rows and the WITS rows that bear on them.
//
// Threads: a model is made on the chart's loading thread and handed whole to the UI thread,
// which only reads it (or empties it on a database switch).

#include "core/runtime/VL_Dates.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

/// A value a row does not have.
inline constexpr double GAS_CHART_NO_VALUE = std::numeric_limits<double>::quiet_NaN();

/// Called on the loading thread with a percentage 0.0 ... 100.0 (one decimal); failures ignored.
using GasChartProgress = std::function<void(double percent)>;

struct DataModel {
    /// The active job when the model was made.
    std::filesystem::path db_path;
    /// `PktKey` of the oldest and newest row; the end is the clamped requested end when the
    /// window held no row, 0 when nothing was read.
    std::int64_t window_start_pkt_key = 0;
    std::int64_t window_end_pkt_key = 0;
    std::int64_t window_row_limit = 0;
    double rows_per_day_estimate = 0;

    /// One entry per row, oldest first.
    std::vector<std::int64_t> pkt_keys;
    std::vector<std::optional<CivilTime>> times;
    /// The value columns, in order: the packet columns but the date and time (`PktKey` first),
    /// then WITSA ... WITSF. Each holds one number per row.
    std::vector<std::string> column_names;
    std::vector<std::vector<double>> columns;
    /// The names the chart may offer as traces, before the hidden names are taken out.
    std::vector<std::string> fields;

    std::size_t row_count() const { return pkt_keys.size(); }
    /// The column of a field; nullptr when the model has none.
    const std::vector<double>* column(std::string_view name) const;
    /// A row's value of a field; nothing when missing.
    std::optional<double> value(std::size_t row, std::string_view name) const;
    /// Rows and fields dropped, the window set to end at `end_key` (the host, on a database switch).
    void clear_rows(std::int64_t end_key);
};

/// Loads the window ending at `end_key` (through the end clamp) of `row_count` rows; a count or
/// estimate of 0 or less is worked out. An empty model for a missing, blocked or empty job.
DataModel load_gas_chart_model(const GasChartProgress& progress, std::int64_t end_key, std::int64_t row_count,
                               double rows_per_day);

/// Timed rows per distinct clock hour; 0.0 for MIN_ROWS_VISIBLE rows or fewer, or none timed.
double rows_per_hour_average(const DataModel& model);

struct GasChartWindowLoad {
    DataModel model;
    double rows_per_hour = 0;
    std::int64_t window_start_pkt_key = 0;
    std::int64_t window_end_pkt_key = 0;
    std::int64_t oldest_pkt_key = 0;
    std::int64_t newest_pkt_key = 0;
    double rows_per_day = 0;
};

/// What the chart's loading thread runs for every load: the window ending at `end_key` (0 for
/// the newest), sized from the rows-per-day estimate there.
GasChartWindowLoad load_window_data_in_background(std::int64_t end_key, const GasChartProgress& progress = {});

}  // namespace vl
