/*
 * Reads a window of packet rows from the SQLite database into a column-wise model and joins to
 * each row the WITS values in force at its key. The load settles the window's end and size, finds
 * its start key, reads the WITS rows for that range, then walks both lists once in ascending key
 * order. The keys, the times and each column get one entry per packet row, so a row index means
 * the same row in all of them. A load that finds nothing or fails gives a model without rows
 * instead of an exception, and progress goes to an optional callback on the calling thread.
 */
#include "charts/VL_GasChartLoad.h"

#include "charts/VL_ChromatographHooks.h"
#include "charts/VL_GasChart.h"
#include "core/link/VL_SetTime.h"
#include "core/runtime/VL_Numbers.h"
#include "core/store/VL_Database.h"
#include "core/store/VL_Sqlite.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <unordered_set>

namespace vl {

namespace {

// One VLWits row; `values` holds WITSA to WITSF in that order, which the SELECT list and the
// model's last six columns must both follow.
struct WitsEntry {
    std::int64_t key = 0;
    std::array<double, 6> values{};
};

// SQLite types each cell by itself, so one column may hand back reals, integers or text. Nulls,
// blobs and text that does not parse become GAS_CHART_NO_VALUE, so a column still gets an entry
// for the row.
double cell_number(const Statement& st, int column) {
    const SqlValue v = st.column_value(column);
    if (const auto* d = std::get_if<double>(&v)) {
        return *d;
    }
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
        return static_cast<double>(*i);
    }
    if (const auto* s = std::get_if<std::string>(&v)) {
        return parse_double(*s).value_or(GAS_CHART_NO_VALUE);
    }
    return GAS_CHART_NO_VALUE;
}

std::string cell_text(const Statement& st, int column) {
    return st.is_null(column) ? std::string() : st.column_text(column);
}

/// The WITS rows in force over keys start ... end: the newest at or before `start`, then every
/// later one up to `end`, ascending.
std::vector<WitsEntry> read_wits_lookup(Database& conn, std::int64_t start, std::int64_t end) {
    // With WITS keys 5, 90, 120, 150 and 300, a window of 100 to 200 gives 90, 120 and 150. Key 90
    // is needed because its values still hold when the window opens.
    std::vector<WitsEntry> lookup;
    try {
        if (!conn.table_exists("VLWits")) {
            return lookup;
        }
        constexpr std::string_view columns = "PktKey, WITSA, WITSB, WITSC, WITSD, WITSE, WITSF";
        auto read = [&](Statement& st) {
            while (st.step()) {
                if (st.is_null(0)) {
                    continue;
                }
                WitsEntry e;
                e.key = st.column_int(0);
                for (int c = 0; c < 6; ++c) {
                    e.values[static_cast<std::size_t>(c)] = cell_number(st, c + 1);
                }
                lookup.push_back(e);
            }
        };
        Statement before =
            conn.prepare(fmt::format("SELECT {} FROM VLWits WHERE PktKey <= ? ORDER BY PktKey DESC LIMIT 1", columns));
        before.bind(1, start);
        read(before);
        // The strict lower bound keeps a row at exactly `start` from being read twice, and reading
        // this after the single earlier row leaves the list ascending, as the merge in
        // load_gas_chart_model requires.
        Statement within = conn.prepare(
            fmt::format("SELECT {} FROM VLWits WHERE PktKey > ? AND PktKey <= ? ORDER BY PktKey", columns));
        within.bind_all(start, end);
        read(within);
    } catch (...) {
        // A failed read drops the partial list too, so the packets load without WITS values rather
        // than with values carried on past their time.
        lookup.clear();
    }
    return lookup;
}

void report(const GasChartProgress& progress, double percent) {
    if (!progress) {
        return;
    }
    try {
        // Percentages go out with one decimal: 500 of 1200 rows is reported as 41.7.
        progress(round_half_even(percent * 10.0) / 10.0);
    } catch (...) {
        // The caller's display; the load goes on.
    }
}

bool load_blocked(const std::filesystem::path& db) {
    // The hook is optional; when it is not set, no path is blocked.
    const auto& blocked = chromatograph_hooks().mdb_import_blocks_database_path;
    return blocked && blocked(db);
}

}  // namespace

// Names and columns pair by index, and the first match wins, so a packet column hides a WITS field
// of the same name. The pointer is good only until `columns` is changed or the model goes away.
const std::vector<double>* DataModel::column(std::string_view name) const {
    for (std::size_t i = 0; i < column_names.size(); ++i) {
        if (column_names[i] == name) {
            return &columns[i];
        }
    }
    return nullptr;
}

// An unknown field, a row past the end and a NaN cell all come back as no value, so callers need
// no check of their own.
std::optional<double> DataModel::value(std::size_t row, std::string_view name) const {
    const auto* c = column(name);
    if (c == nullptr || row >= c->size() || std::isnan((*c)[row])) {
        return std::nullopt;
    }
    return (*c)[row];
}

// The database path, row limit and rows-per-day estimate stay as they are; only the rows, the
// field lists and the window keys are reset.
void DataModel::clear_rows(std::int64_t end_key) {
    pkt_keys.clear();
    times.clear();
    column_names.clear();
    columns.clear();
    fields.clear();
    window_start_pkt_key = 0;
    window_end_pkt_key = end_key;
}

DataModel load_gas_chart_model(const GasChartProgress& progress, std::int64_t end_key, std::int64_t row_count,
                               double rows_per_day) {
    DataModel model;
    model.db_path = gas_chart_database_path();
    const auto empty = [&] {
        model.clear_rows(model.window_end_pkt_key);
        report(progress, 0.0);
        return model;
    };
    try {
        if (!database_file_exists(model.db_path) || load_blocked(model.db_path)) {
            return empty();
        }
        Database conn(model.db_path, GAS_CHART_BUSY_TIMEOUT_SEC, Database::Mode::ReadOnly);
        if (!conn.table_exists(VL_PACKETS_TABLE)) {
            return empty();
        }
        const auto bounds = query_gas_chart_pkt_key_bounds();
        if (bounds.newest <= 0) {
            return empty();
        }
        const std::int64_t end = clamp_gas_chart_window_end_pkt_key(end_key, bounds.oldest, bounds.newest);
        // The rate must be settled before the row count, which is derived from it. Zero or less in
        // either argument asks for the estimate.
        if (rows_per_day <= 0) {
            rows_per_day = estimate_gas_chart_rows_per_day(end);
        }
        if (row_count <= 0) {
            row_count = gas_chart_window_row_count(rows_per_day);
        }
        model.window_end_pkt_key = end;
        model.window_row_limit = row_count;
        model.rows_per_day_estimate = rows_per_day;

        // Filled in by the call below; it sizes the columns and is the 100 percent of the progress
        // reports.
        std::int64_t expected = 0;
        const std::int64_t start = pkt_key_for_gas_chart_window_start(conn, end, row_count, bounds.oldest, &expected);
        report(progress, 0.0);
        const std::vector<WitsEntry> wits = read_wits_lookup(conn, start, end);

        // `start` is the oldest of the newest `row_count` keys at or below `end`, so the range
        // holds exactly those rows (new rows only ever come above it) and is read in key order.
        Statement st =
            conn.prepare("SELECT * FROM VLPackets WHERE PktKey >= ? AND PktKey <= ? ORDER BY PktKey LIMIT ?");
        st.bind_all(start, end, row_count);
        const int column_count = st.column_count();
        // The query takes whatever columns the table has, so positions are found by name and -1
        // marks an absent one. Date and time are merged into `times` and do not become value
        // columns.
        int date_column = -1;
        int time_column = -1;
        int key_column = -1;
        std::vector<int> value_columns;
        for (int c = 0; c < column_count; ++c) {
            const std::string name = st.column_name(c);
            if (name == "PacketDate") {
                date_column = c;
            } else if (name == "PacketTime") {
                time_column = c;
            } else {
                if (name == "PktKey") {
                    // The key is also kept as a value column, where it is a double; `pkt_keys`
                    // holds the exact integer.
                    key_column = c;
                }
                value_columns.push_back(c);
                model.column_names.push_back(name);
            }
        }
        // The WITS names go in after the packet columns, so `wits_first` below is the index of the
        // first of them.
        for (const auto name : GAS_CHART_WITS_FIELD_NAMES) {
            model.column_names.emplace_back(name);
        }
        model.columns.assign(model.column_names.size(), {});
        for (auto& column : model.columns) {
            // The lower bound matters: a negative count cast to size_t would become an enormous
            // reservation.
            column.reserve(static_cast<std::size_t>(std::max<std::int64_t>(expected, 0)));
        }
        const std::size_t wits_first = value_columns.size();

        std::size_t w = 0;
        std::int64_t done = 0;
        while (st.step()) {
            const std::int64_t key = key_column >= 0 && !st.is_null(key_column) ? st.column_int(key_column) : 0;
            model.pkt_keys.push_back(key);
            // A row without a usable date still gets an empty entry, which keeps `times` in step
            // with the other lists.
            model.times.push_back(date_column >= 0 && time_column >= 0
                                      ? parse_packet_datetime(cell_text(st, date_column), cell_text(st, time_column))
                                      : std::nullopt);
            for (std::size_t v = 0; v < value_columns.size(); ++v) {
                model.columns[v].push_back(cell_number(st, value_columns[v]));
            }
            // `w` only moves forward, as both lists ascend. With WITS keys 90, 120 and 150, packet
            // 119 stays on 90 and packet 130 moves to 120.
            while (w + 1 < wits.size() && wits[w + 1].key <= key) {
                ++w;
            }
            // The last test covers a window that opens before the first WITS row: with a first
            // WITS key of 120, packet 110 gets no values. Rows whose key was null, stored as 0,
            // get none either.
            const bool carried = key > 0 && !wits.empty() && wits[w].key <= key;
            for (std::size_t k = 0; k < 6; ++k) {
                model.columns[wits_first + k].push_back(carried ? wits[w].values[k] : GAS_CHART_NO_VALUE);
            }
            ++done;
            // For 1200 expected rows this reports at rows 1, 500, 1000 and 1200, so the callback
            // is not run for every row.
            if (expected > 0 && (done == 1 || done == expected || done % 500 == 0)) {
                report(progress, static_cast<double>(done) * 100.0 / static_cast<double>(expected));
            }
        }
        if (!model.pkt_keys.empty()) {
            // The window now takes the keys of the rows actually read in place of the computed
            // ones.
            model.window_start_pkt_key = model.pkt_keys.front();
            model.window_end_pkt_key = model.pkt_keys.back();
            model.fields = model.column_names;
        } else {
            model.column_names.clear();
            model.columns.clear();
            // Without rows the default names are still listed as fields, but they have no columns
            // behind them, so column() gives null for them.
            model.fields = gas_chart_default_field_names();
        }
        report(progress, 100.0);
    } catch (...) {
        // An exception can strike halfway through a row and leave the lists at different lengths,
        // so the rows are dropped as a whole. The window's end and limits stay if they were
        // already set.
        model.pkt_keys.clear();
        model.times.clear();
        model.column_names.clear();
        model.columns.clear();
        model.fields.clear();
    }
    return model;
}

// Divides by the distinct clock hours that hold a timed row, so gaps do not lower the rate: 900
// rows in two hours with three empty hours between them give 450.
double rows_per_hour_average(const DataModel& model) {
    if (model.row_count() <= MIN_ROWS_VISIBLE) {
        return 0.0;
    }
    std::unordered_set<std::int64_t> hours;
    std::size_t timed = 0;
    for (const auto& t : model.times) {
        if (t) {
            ++timed;
            // Packs the hour into one number: 14h on 5 March 2024 becomes 24030514.
            hours.insert(((static_cast<std::int64_t>(t->year % 100) * 100 + t->month) * 100 + t->day) * 100 + t->hour);
        }
    }
    return timed == 0 ? 0.0 : static_cast<double>(timed) / static_cast<double>(hours.size());
}

// Starts no thread itself; the work runs on the caller's. An end key of zero or less means the
// newest packet.
GasChartWindowLoad load_window_data_in_background(std::int64_t end_key, const GasChartProgress& progress) {
    GasChartWindowLoad out;
    const auto bounds = query_gas_chart_pkt_key_bounds();
    out.oldest_pkt_key = bounds.oldest;
    out.newest_pkt_key = bounds.newest;
    const std::int64_t end =
        clamp_gas_chart_window_end_pkt_key(end_key <= 0 ? bounds.newest : end_key, bounds.oldest, bounds.newest);
    out.rows_per_day = estimate_gas_chart_rows_per_day(end);
    // Passing the rate along spares the loader a second estimate when it is above zero.
    out.model = load_gas_chart_model(progress, end, gas_chart_window_row_count(out.rows_per_day), out.rows_per_day);
    out.rows_per_hour = rows_per_hour_average(out.model);
    out.window_start_pkt_key = out.model.window_start_pkt_key;
    // A model that came back with no end key gets the requested one, clamped to the stored keys.
    out.window_end_pkt_key = out.model.window_end_pkt_key != 0 ? out.model.window_end_pkt_key : end;
    return out;
}

}  // namespace vl
