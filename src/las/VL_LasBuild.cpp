/*
 * Streams stored packets through one or two reducers that keep a single entry per foot and
 * section. `collect_las_columns` chooses the passes, `run_export_pass` steps the query and offers
 * each row, and `fill_entry` copies a row's columns only when a reducer appended or replaced an
 * entry. The column list, the position constants and `fill_entry` share one column layout and must
 * change together. Rows have to arrive in key order, because a reducer remembers only its current
 * foot. A stop request ends the pass but keeps the entries gathered so far, so callers must look
 * at `cancelled`.
 */
#include "las/VL_LasBuild.h"

#include "core/runtime/VL_Clock.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Numbers.h"
#include "core/store/VL_Sqlite.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <variant>

namespace vl {

namespace {

/// The LAS values 1 to 21 of the curve table, as columns of `VLPackets` (p) and `VLWits` (w).
constexpr std::array<std::string_view, LAS_VALUE_COUNT> EXPORT_VALUE_COLUMNS{
    "p.ROP_Min_Ft", "p.GasUnits", "p.C1_GU",  "p.C2_GU", "p.C3_GU",       "p.IC4_GU",  "p.NC4_GU",
    "p.IC5_GU",     "p.NC5_GU",   "p.Oxygen", "p.CO2",   "0.0",           "w.WITSA",   "w.WITSB",
    "w.WITSC",      "w.WITSD",    "w.WITSE",  "w.WITSF", "p.Inclination", "p.Azimuth", "p.H2Sppm"};

// Result column 0 is the depth, so a value's position is also its column index. With 21 values the
// date is column 22 and the time column 23.
constexpr int ROP_POSITION = 1;
constexpr int GAS_POSITION = 2;
constexpr int DATE_COLUMN = 1 + LAS_VALUE_COUNT;
constexpr int TIME_COLUMN = DATE_COLUMN + 1;
/// Rows between two looks at the stop flag.
constexpr std::int64_t STOP_CHECK_ROWS = 1024;

/// A stored number; NULL, text, blobs and values that are not finite count as none.
std::optional<double> number_at(const Statement& st, int column) {
    const SqlValue value = st.column_value(column);
    if (const auto* d = std::get_if<double>(&value)) {
        return std::isfinite(*d) ? std::optional<double>(*d) : std::nullopt;
    }
    // SQLite types each value rather than each column, so a whole number may arrive as an integer.
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
        return static_cast<double>(*i);
    }
    return std::nullopt;
}

/// DATE and TIME from the digits of the stored date and time; none when there are too few.
std::optional<std::pair<std::array<char, 6>, std::array<char, 6>>> stored_date_time(
    std::optional<std::string_view> date, std::optional<std::string_view> time);

void fill_entry(const Statement& st, LasEntry& entry) {
    for (int position = 1; position <= LAS_VALUE_COUNT; ++position) {
        entry.set_value(position, number_at(st, position));
    }
    const std::optional<std::string> date = st.column_optional_text(DATE_COLUMN);
    const std::optional<std::string> time = st.column_optional_text(TIME_COLUMN);
    // The views point into `date` and `time` above, which must stay alive until this call returns.
    auto stored = stored_date_time(date ? std::optional<std::string_view>(*date) : std::nullopt,
                                   time ? std::optional<std::string_view>(*time) : std::nullopt);
    // The clock is read only for a row without a usable date and time.
    if (!stored) {
        // Passing no date and no time forces the clock branch, so the date and the time come from
        // the same reading.
        stored = las_yymmdd_and_hhmmss(std::nullopt, std::nullopt, local_civil_time(now()));
    }
    entry.date = stored->first;
    entry.time = stored->second;
}

// The remainder keeps each part to two digits: year 2024 gives "24" and month 3 gives "03".
std::array<char, 6> six_digits(int a, int b, int c) {
    const std::string text = fmt::format("{:02}{:02}{:02}", a % 100, b % 100, c % 100);
    std::array<char, 6> out{};
    std::copy_n(text.begin(), 6, out.begin());
    return out;
}

// The caller guarantees at least six digits from `from` on; nothing is checked here.
std::array<char, 6> slice(const std::string& digits, std::size_t from) {
    std::array<char, 6> out{};
    std::copy_n(digits.begin() + static_cast<std::ptrdiff_t>(from), 6, out.begin());
    return out;
}

void offer_row(FootReducer& reducer, const Statement& st, std::optional<double> depth, int compared_position) {
    const FootReducer::Action action = reducer.offer(depth, number_at(st, compared_position));
    // The row must be copied before the next `step()`, as the statement holds only the current
    // one. `last()` has an entry to return after Append or Replace, but may have none after Skip.
    if (action != FootReducer::Action::Skip) {
        fill_entry(st, reducer.last());
    }
}

/// One pass of the export query. Returns the rows read; `cancelled` when `stop` said so.
std::int64_t run_export_pass(Database& conn, std::string_view depth_column, FootReducer* hole, FootReducer* lag,
                             LasProgressLine* progress, const std::function<bool()>& stop, bool& cancelled) {
    Statement st = conn.prepare(corvane_las_export_sql(depth_column));
    std::int64_t rows = 0;
    while (st.step()) {
        ++rows;
        if (progress != nullptr) {
            progress->row(rows);
        }
        const std::optional<double> depth = number_at(st, 0);
        // With both reducers given, one foot may keep different rows in each set: the one with the
        // best ROP here and the one with the most gas below.
        if (hole != nullptr) {
            offer_row(*hole, st, depth, ROP_POSITION);
        }
        if (lag != nullptr) {
            offer_row(*lag, st, depth, GAS_POSITION);
        }
        // Asked after the row has been offered, so no row is left half handled. A pass of fewer
        // than 1024 rows never asks.
        if (rows % STOP_CHECK_ROWS == 0 && stop && stop()) {
            cancelled = true;
            break;
        }
    }
    return rows;
}

/// Rows the hole pass will read, for its percentage: the span of keys, found without a scan.
std::int64_t expected_rows(Database& conn) {
    // Two statements on purpose: SQLite answers a lone MIN or MAX on a key with one seek, but
    // scans when both stand in one query. Gaps in the keys make the span too large: keys 1 to 1000
    // holding 900 rows reach 90% before the final line. An empty table gives NULL, hence 0.
    const std::optional<std::int64_t> first = conn.query_int("SELECT MIN(PktKey) FROM VLPackets");
    const std::optional<std::int64_t> last = conn.query_int("SELECT MAX(PktKey) FROM VLPackets");
    return first && last ? *last - *first + 1 : 0;
}

}  // namespace

std::string_view las_depth_column(int depth_mode) {
    switch (depth_mode) {
        case LAS_DEPTH_MODE_HOLE:
            return "DrillDepth";
        case LAS_DEPTH_MODE_TIME:
            return "TimeLagDepth";
        default:
            return "StrokeLagDepth";
    }
}

std::string corvane_las_export_sql(std::string_view depth_column) {
    if (depth_column != "DrillDepth" && depth_column != "TimeLagDepth" && depth_column != "StrokeLagDepth") {
        // A column name cannot be bound as a parameter and is pasted into the text, so this check
        // must stay ahead of the formatting.
        depth_column = "DrillDepth";
    }
    // Every column brings its own leading comma, so the list follows the depth column directly.
    // The join below is a LEFT JOIN so that packets stored before the first WITS row are still
    // exported, with NULL in the WITS columns.
    std::string values;
    for (const std::string_view column : EXPORT_VALUE_COLUMNS) {
        values += fmt::format(", {}", column);
    }
    // The WITS row of a packet is the newest one stored at or before it: one seek on the key.
    return fmt::format(
        "SELECT p.{}{}, p.PacketDate, p.PacketTime FROM VLPackets p LEFT JOIN VLWits w ON w.PktKey = "
        "(SELECT PktKey FROM VLWits WHERE PktKey <= p.PktKey ORDER BY PktKey DESC LIMIT 1) ORDER BY p.PktKey",
        depth_column, values);
}

FootReducer::Action FootReducer::offer(std::optional<double> depth, std::optional<double> compared) {
    if (!depth || !std::isfinite(*depth)) {
        return Action::Skip;
    }
    // Foot 1234 covers depths from 1234.0 up to, but not including, 1235.0.
    const double foot = std::trunc(*depth);
    const double value = compared.value_or(0.0);
    // Before the first entry there is nothing to pull back from: rows at foot 0 or below wait.
    if (pull_backs_ && !entries_.empty() && foot < temp_depth_ - LAS_SECTION_GAP_FEET) {
        // Only the first pull-back is recorded; later ones open sections but leave this value
        // alone.
        if (!first_max_depth_) {
            first_max_depth_ = temp_depth_;
        }
        // One foot above the new position, so the test below appends this very row. Going from
        // 5000 to 4700 sets 4699, and 4700 opens the section. A smaller pull-back, to 4900,
        // changes nothing, and rows are skipped until the depth is back at 5000.
        temp_depth_ = foot - 1.0;
        best_ = 0.0;
    }
    if (foot > temp_depth_) {
        entries_.emplace_back().foot = foot;
        temp_depth_ = foot;
        best_ = value;
        return Action::Append;
    }
    if (foot == temp_depth_ && temp_depth_ > 0.0 && value > best_) {
        // Compared values 10, 12, 11 on one foot keep the second row. Values 0, 5, 7 keep the
        // third: 5 only raises the best, then 7 replaces the first row.
        const bool replace = best_ != 0.0;
        best_ = value;
        if (replace) {
            // Resets the values to missing, so nothing of the replaced row survives if the caller
            // finds gaps in the new one.
            entries_.back() = LasEntry{};
            entries_.back().foot = foot;
            return Action::Replace;
        }
    }
    return Action::Skip;
}

namespace {

std::optional<std::pair<std::array<char, 6>, std::array<char, 6>>> stored_date_time(
    std::optional<std::string_view> date, std::optional<std::string_view> time) {
    if (!date || !time) {
        return std::nullopt;
    }
    std::string digits;
    for (const std::string_view part : {*date, *time}) {
        for (const char c : part) {
            if (c >= '0' && c <= '9') {
                digits += c;
            }
        }
    }
    // "2024-03-05" and "14:07:09" give 20240305140709; skipping the century leaves 240305 and
    // 140709. Digits after the fourteenth, such as fractions of a second, are ignored.
    if (digits.size() >= 14) {
        return std::pair{slice(digits, 2), slice(digits, 8)};
    }
    if (digits.size() >= 12) {
        return std::pair{slice(digits, 0), slice(digits, 6)};
    }
    return std::nullopt;
}

}  // namespace

std::pair<std::array<char, 6>, std::array<char, 6>> las_yymmdd_and_hhmmss(std::optional<std::string_view> date,
                                                                          std::optional<std::string_view> time,
                                                                          const CivilTime& clock_now) {
    if (auto stored = stored_date_time(date, time)) {
        return *stored;
    }
    return {six_digits(clock_now.year, clock_now.month, clock_now.day),
            six_digits(clock_now.hour, clock_now.minute, clock_now.second)};
}

double las_round(double value, int decimals) {
    // Rounds through decimal text, so 0.25 to one place gives 0.2. If the text cannot be parsed,
    // the value comes back unrounded.
    return parse_double(format_fixed(value, decimals)).value_or(value);
}

// Keeps a reference to `hooks`, which must outlive this object. The total is at least 1, so an
// empty table does not divide by zero.
LasProgressLine::LasProgressLine(const LasBoxHooks& hooks, std::int64_t expected_rows)
    : hooks_(hooks), total_(std::max<std::int64_t>(expected_rows, 1)) {
    if (hooks_.progress) {
        hooks_.progress(text(0, total_), false);
    }
}

void LasProgressLine::row(std::int64_t index) {
    const double raw = static_cast<double>(index) * 100.0 / static_cast<double>(total_);
    // Runs for every row, so most rows leave here before any rounding or formatting.
    if (index != 1 && raw < next_check_) {
        return;
    }
    const double percent = las_round(raw, 1);
    // In a long job row 1 rounds to 0.0, which the constructor has already shown, so it is not
    // sent again.
    if (percent != last_ && (index == 1 || percent - last_ >= 0.5)) {
        last_ = percent;
        if (hooks_.progress) {
            hooks_.progress(text(index, total_), false);
        }
    }
    // No percentage 0.5 above the last can come before the raw value is 0.45 above it.
    next_check_ = last_ + 0.45;
}

void LasProgressLine::finish(std::int64_t rows) {
    if (hooks_.progress) {
        // The rows read serve as their own total, so the line ends at 100.0% even when the
        // estimate was too high. With no rows it shows 0.0%.
        hooks_.progress(text(rows, std::max<std::int64_t>(rows, 1)), true);
    }
}

std::string LasProgressLine::text(std::int64_t current, std::int64_t total) {
    // The cap covers more rows than estimated: 1010 of 1000 still shows 100.0%. `total` must not
    // be 0; the callers here pass at least 1.
    const double percent =
        std::min(100.0, las_round(static_cast<double>(current) * 100.0 / static_cast<double>(total), 1));
    return fmt::format("{} - {:.1f}%", "Parse and remove duplicates", percent);
}

LasCollection collect_las_columns(Database& conn, int depth_mode, bool sections, const LasBoxHooks& hooks,
                                  const std::function<bool(std::int64_t hole_rows)>& between,
                                  const std::function<bool()>& stop) {
    LasCollection out;
    // Any other mode, known or not, counts as hole depth and needs a single pass.
    out.use_lag = depth_mode == LAS_DEPTH_MODE_TIME || depth_mode == LAS_DEPTH_MODE_STROKE;
    FootReducer hole(sections);
    // Lag depth pulls back by more than 200 ft in both versions.
    FootReducer lag(true);
    {
        LasProgressLine progress(hooks, expected_rows(conn));
        // Depth mode 1: the hole rows are the lag rows too, so one pass feeds both.
        out.hole_rows = run_export_pass(conn, las_depth_column(LAS_DEPTH_MODE_HOLE), &hole,
                                        out.use_lag ? nullptr : &lag, &progress, stop, out.cancelled);
        progress.finish(out.hole_rows);
    }
    // Right as it stands when one pass fed both sets, and also the value reported when the lag
    // pass is skipped.
    out.lag_rows = out.hole_rows;
    // `between` is asked only if a second pass is due and the first was not cancelled; an empty
    // one counts as consent.
    if (!out.cancelled && out.use_lag && (!between || between(out.hole_rows))) {
        out.lag_rows = run_export_pass(conn, las_depth_column(depth_mode), nullptr, &lag, nullptr, stop, out.cancelled);
    }
    out.first_max_depth = hole.first_max_depth().value_or(0.0);
    // `take()` moves the entries out, so the counts logged below have to come from `out`, not from
    // the reducers.
    out.hole = hole.take();
    out.lag = lag.take();
    log_info(fmt::format("LAS corvane load: hole_rows={} lag_rows={} depth_mode={} use_lag={}", out.hole_rows,
                         out.lag_rows, depth_mode, out.use_lag ? "True" : "False"));
    log_info(fmt::format("LAS corvane build: hole_feet={} lag_feet={}", out.hole.size(), out.lag.size()));
    return out;
}

std::pair<double, double> las_dept_range_from_columns(const std::vector<LasEntry>& entries) {
    if (entries.empty()) {
        return {0.0, 0.0};
    }
    // First and last in order of arrival, not smallest and largest: a set that reached 5000,
    // pulled back to 4700 and ended at 4800 gives 4800 as its last foot.
    return {entries.front().foot, entries.back().foot};
}

}  // namespace vl
