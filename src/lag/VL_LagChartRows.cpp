/*
 * Reads packet rows from VLPackets, reduces them to one row per whole foot of hole, and computes
 * the visible window, value ranges and tick steps for drawing them. The loaders each open their
 * own connection and stream their statement through one shared filter, into a per-foot map or, for
 * the increment, a plain list. The full load needs only the database; the other two also need a
 * packet key to read after, which max_pktnum can supply from rows already loaded. No rows are kept
 * between calls, so the caller holds them and passes them back in.
 */
#include "lag/VL_LagChartRows.h"

#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Param.h"
#include "core/store/VL_Database.h"
#include "core/store/VL_Sqlite.h"
#include "core/store/VL_Wits.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <map>

namespace vl {

namespace {

// The column order is a contract with row_of, which reads by index 0 to 9, so a change here needs
// the same change there. In SQLite, joining with NULL gives NULL, so a packet without a date or a
// time has no PktDateTime. The trailing space lets the loaders append their WHERE clause.
constexpr const char* CHART_ROW_COLUMNS =
    "SELECT PktKey AS PktNum, PacketDate || ' ' || PacketTime AS PktDateTime, DrillDepth AS HoleDepth, BitDepth, "
    "ROP_Min_Ft, GasUnits, TotalStrokes, StrokeLagDepth, TimeLagDepth, TotalSPM FROM VLPackets ";

/// A stored value as a finite number: text that reads as one counts, anything else is none.
std::optional<double> number_of(const SqlValue& value) {
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
        return static_cast<double>(*i);
    }
    if (const auto* d = std::get_if<double>(&value)) {
        return std::isfinite(*d) ? std::optional<double>(*d) : std::nullopt;
    }
    if (const auto* s = std::get_if<std::string>(&value)) {
        return parse_finite(*s);
    }
    return std::nullopt;
}

// Integers are returned untouched, because a detour through double would round keys above 2^53.
// Other values count only without a fraction: 12.0 can be a key, 12.5 gives none.
std::optional<std::int64_t> whole_number_of(const SqlValue& value) {
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
        return *i;
    }
    const std::optional<double> d = number_of(value);
    if (d && std::floor(*d) == *d) {
        return checked_int(*d);
    }
    return std::nullopt;
}

// GasUnitsFromDB and its flag keep their defaults here, so loaded_gas() answers with GasUnits for
// a freshly read row.
LagChartRow row_of(const Statement& st) {
    LagChartRow row;
    row.PktNum = whole_number_of(st.column_value(0));
    row.PktDateTime = st.column_optional_text(1);
    row.HoleDepth = number_of(st.column_value(2));
    row.BitDepth = number_of(st.column_value(3));
    row.ROP_Min_Ft = number_of(st.column_value(4));
    row.GasUnits = number_of(st.column_value(5));
    row.TotalStrokes = number_of(st.column_value(6));
    row.StrokeLagDepth = number_of(st.column_value(7));
    row.TimeLagDepth = number_of(st.column_value(8));
    row.TotalSPM = number_of(st.column_value(9));
    return row;
}

/// A row with gas but without a depth to place it keeps its drilling rate and loses its gas.
void clear_unplaceable_gas(LagChartRow& row) {
    // Afterwards a present GasUnits implies a hole depth and both lag depths, the same condition
    // that row_has_gas tests.
    if (row.GasUnits && (!row.HoleDepth || !row.StrokeLagDepth || !row.TimeLagDepth)) {
        row.GasUnits.reset();
    }
}

/// Hands each row of the statement that passes the load filter to `keep`, its unplaceable gas
/// cleared, in the statement's order; returns the rows read. A row that fails is dropped as soon
/// as it is read: the off-bottom rows of a trip all share one hole depth and are most of a
/// stretch of hole, and no load needs them.
template <class Keep>
std::size_t read_passing_rows(Statement& st, Keep&& keep) {
    std::size_t read = 0;
    while (st.step()) {
        // Counted before the filter, so the debug line of the full load shows how many packets the
        // filter and the reduction removed.
        ++read;
        LagChartRow row = row_of(st);
        if (row_passes_lag_chart_load_filters(row)) {
            clear_unplaceable_gas(row);
            keep(std::move(row));
        }
    }
    return read;
}

/// Ascending `PktNum`, rows without one last, equal keys in their given order.
void order_by_pktnum(LagChartRows& rows) {
    // Two rows without a key compare as equal, which keeps this a strict weak ordering, as the
    // standard sort requires.
    const auto before = [](const LagChartRow& a, const LagChartRow& b) {
        if (a.PktNum && b.PktNum) {
            return *a.PktNum < *b.PktNum;
        }
        return a.PktNum.has_value() && !b.PktNum.has_value();
    };
    // Rows mostly arrive in order; sorting them anyway would take a buffer as large as the rows.
    if (!std::is_sorted(rows.begin(), rows.end(), before)) {
        std::stable_sort(rows.begin(), rows.end(), before);
    }
}

// Does for rows in memory what read_passing_rows does for a statement, and sorts as well, since
// the caller's rows may come in any order.
LagChartRows filtered(LagChartRows rows) {
    std::erase_if(rows, [](const LagChartRow& row) { return !row_passes_lag_chart_load_filters(row); });
    for (LagChartRow& row : rows) {
        clear_unplaceable_gas(row);
    }
    order_by_pktnum(rows);
    return rows;
}

/// The whole foot of the row's hole depth; none without a depth that is a number of feet.
std::optional<std::int64_t> foot_of(const LagChartRow& row) {
    return row.HoleDepth ? checked_int(*row.HoleDepth) : std::nullopt;
}

/// One row per whole foot of hole depth, the one with the largest packet number (the first of
/// equal ones), its hole depth set to the foot; built one row at a time, so that a load holds
/// one row per foot however many packets it reads.
class NewestRowPerFoot {
public:
    void add(const LagChartRow& row) {
        const std::optional<std::int64_t> foot = foot_of(row);
        if (!foot) {
            return;
        }
        // A missing packet number ranks as -1, so a row with key 0 or above replaces it. Of keys
        // 40 and 57 at one foot, 57 wins whichever comes first, and a second 57 is refused by the
        // <= test.
        const std::int64_t key = row.PktNum.value_or(-1);
        auto [it, inserted] = by_foot_.try_emplace(*foot, row);
        if (!inserted) {
            if (key <= it->second.PktNum.value_or(-1)) {
                return;
            }
            it->second = row;
        }
        // Runs for a new foot and for a replacement alike, since either row may still carry a
        // fractional depth.
        it->second.HoleDepth = static_cast<double>(*foot);
    }
    /// The rows ordered by `PktNum`.
    LagChartRows take() {
        LagChartRows out;
        out.reserve(by_foot_.size());
        for (auto& [foot, row] : by_foot_) {
            out.push_back(std::move(row));
        }
        // The rows have been moved from, so the map is emptied before the sort, which is needed
        // because the map yields rows by foot and not by packet number.
        by_foot_.clear();
        order_by_pktnum(out);
        return out;
    }

private:
    std::map<std::int64_t, LagChartRow> by_foot_;
};

struct ValueRange {
    std::optional<double> low;
    std::optional<double> high;
    void add(const std::optional<double>& v) {
        if (v) {
            low = low ? std::min(*low, *v) : *v;
            high = high ? std::max(*high, *v) : *v;
        }
    }
    std::pair<double, double> result() const {
        if (!low || !high) {
            return {0.0, 1.0};
        }
        // A flat trace at 12 gives 12 to 13, which leaves x_for_value a span to divide by.
        if (*high == *low) {
            return {*low, *low + 1.0};
        }
        return {*low, *high};
    }
};

template <class Get>
std::pair<double, double> range_of(const LagChartRows& rows, Get get) {
    ValueRange range;
    for (const LagChartRow& row : rows) {
        range.add(get(row));
    }
    return range.result();
}

template <class Get>
std::pair<double, double> range_at(const LagChartRows& rows, std::span<const std::int64_t> positions, Get get) {
    ValueRange range;
    for (const std::int64_t i : positions) {
        // Positions outside the list are skipped, so those sampled from a longer list do not index
        // past the end of this one.
        if (i >= 0 && i < static_cast<std::int64_t>(rows.size())) {
            range.add(get(rows[static_cast<std::size_t>(i)]));
        }
    }
    return range.result();
}

std::optional<double> rop_of(const LagChartRow& r) {
    return r.ROP_Min_Ft;
}
std::optional<double> gas_of(const LagChartRow& r) {
    return row_has_gas(r) ? r.GasUnits : std::nullopt;
}
// GasUnits is deliberately not tested, unlike in gas_of: once GasUnitsFromDB is set, it can hold a
// value while GasUnits is empty, and the reverse.
std::optional<double> loaded_gas_of(const LagChartRow& r) {
    return r.HoleDepth && r.StrokeLagDepth && r.TimeLagDepth ? r.loaded_gas() : std::nullopt;
}

/// "YYYY/MM/DD HH:MM:SS" in its 19 characters.
std::optional<CivilTime> parse_slashed(std::string_view text, bool with_seconds) {
    const std::size_t length = with_seconds ? 19 : 16;
    // Only the length and the space are checked here; the date and time fields are left to
    // parse_packet_date_time. Text past the needed length is ignored, such as the ".5" of
    // "14:07:31.5".
    if (text.size() < length || text[10] != ' ') {
        return std::nullopt;
    }
    const std::string time = with_seconds ? std::string(text.substr(11, 8)) : std::string(text.substr(11, 5)) + ":00";
    return parse_packet_date_time(text.substr(0, 10), time);
}

}  // namespace

std::filesystem::path get_db_path() {
    return get_database_path();
}

LagChartRows load_packet_data(const std::filesystem::path& db, std::optional<double> window_ft) {
    const int window = lag_chart_load_depth_ft(window_ft);
    Database conn = open_job_database(db, LAG_CHART_LOAD_BUSY_TIMEOUT_SEC);
    std::int64_t max_key = 0;
    double max_depth = 0.0;
    {
        // The depth decides whether the load can be bounded by feet, and the key serves as the
        // bound otherwise.
        Statement st = conn.prepare("SELECT MAX(PktKey), MAX(DrillDepth) FROM VLPackets");
        if (st.step()) {
            max_key = whole_number_of(st.column_value(0)).value_or(0);
            max_depth = number_of(st.column_value(1)).value_or(0.0);
        }
    }
    // MAX over an empty table gives one row of NULLs, which arrives here as key 0.
    if (max_key <= 0) {
        return {};
    }
    double lowest_depth = 0.0;
    // With a 5000 ft window and a deepest packet at 12000 ft, reading starts at 6500 ft. At 5400
    // ft the margin brings the limit to 0, and the key bound below is used instead.
    if (max_depth > window) {
        lowest_depth = std::max(0.0, max_depth - window - LAG_LOAD_DEPTH_MARGIN_FT);
    }
    NewestRowPerFoot feet;
    const auto keep = [&feet](const LagChartRow& row) { feet.add(row); };
    std::size_t fetched = 0;
    std::string mode;
    if (lowest_depth > 0.0) {
        Statement st = conn.prepare(std::string(CHART_ROW_COLUMNS) + "WHERE DrillDepth >= ? ORDER BY PktKey");
        st.bind(1, lowest_depth);
        fetched = read_passing_rows(st, keep);
        mode = fmt::format("DrillDepth>={:.1f}", lowest_depth);
    } else {
        // A 5000 ft window spans 100000 keys, so with a newest key of 250000 the load reads from
        // 150001 on. The product is taken in 64 bits because a window near 1e9 times 20 would
        // overflow int.
        const std::int64_t span =
            std::max<std::int64_t>(std::int64_t{window} * LAG_LOAD_PKTS_PER_FOOT_ESTIMATE, window);
        const std::int64_t start_key = std::max<std::int64_t>(0, max_key - span);
        Statement st = conn.prepare(std::string(CHART_ROW_COLUMNS) + "WHERE PktKey > ? ORDER BY PktKey");
        st.bind(1, start_key);
        fetched = read_passing_rows(st, keep);
        mode = fmt::format("PktKey>{}/span~{}", start_key, span);
    }
    // Either bound can read more hole than was asked for. After the reduction one row stands for
    // one foot, which is why a row count can be used as a window in feet.
    LagChartRows rows = trim_lag_chart_rows_to_window(feet.take(), window);
    write_debug(fmt::format("Lag chart DB load: {} raw rows -> {} chart rows (window ~{} ft, {})", fetched, rows.size(),
                            window, mode));
    return rows;
}

LagChartRows load_packet_data_incremental(const std::filesystem::path& db, std::optional<std::int64_t> after_key) {
    if (!after_key) {
        return {};
    }
    Database conn = open_job_database(db, LAG_CHART_LOAD_BUSY_TIMEOUT_SEC);
    Statement st = conn.prepare(std::string(CHART_ROW_COLUMNS) + "WHERE PktKey > ? ORDER BY PktKey");
    st.bind(1, *after_key);
    LagChartRows rows;
    // No reduction happens here, so several rows may share a foot and their depths keep their
    // fractions.
    read_passing_rows(st, [&rows](LagChartRow row) { rows.push_back(std::move(row)); });
    order_by_pktnum(rows);
    return rows;
}

std::optional<LagChartRows> load_packet_data_joined(const std::filesystem::path& db, const LagChartRows& held,
                                                    std::int64_t after_key) {
    // Declared outside the block so that the gathered rows outlive the connection, which is not
    // held during the join.
    NewestRowPerFoot feet;
    {
        Database conn = open_job_database(db, LAG_CHART_LOAD_BUSY_TIMEOUT_SEC);
        Statement st = conn.prepare(std::string(CHART_ROW_COLUMNS) + "WHERE PktKey > ? ORDER BY PktKey");
        st.bind(1, after_key);
        read_passing_rows(st, [&](const LagChartRow& row) { feet.add(row); });
    }
    LagChartRows newer = feet.take();
    // None tells the caller that its held rows still stand, without copying them.
    if (newer.empty()) {
        return std::nullopt;
    }
    // The held rows are one per foot already and older than every newer row: a held foot that a
    // newer row reached gives way to it, the others stay as they are.
    std::vector<std::int64_t> reached;
    reached.reserve(newer.size());
    for (const LagChartRow& row : newer) {
        // The dereference relies on NewestRowPerFoot having refused rows without a foot and stored
        // the others at their whole foot.
        reached.push_back(*foot_of(row));
    }
    // The newer rows are ordered by packet number, while the binary search below needs ascending
    // feet.
    std::sort(reached.begin(), reached.end());
    LagChartRows joined;
    joined.reserve(held.size() + newer.size());
    for (const LagChartRow& row : held) {
        const std::optional<std::int64_t> foot = foot_of(row);
        // With feet 100 to 102 held and 102 and 103 newly read, 100 and 101 are copied and the new
        // 102 replaces the old. Packet numbers are not compared, so the result is right only if
        // `held` has nothing newer than `after_key`. A held row without a foot is dropped.
        if (foot && !std::binary_search(reached.begin(), reached.end(), *foot)) {
            joined.push_back(row);
        }
    }
    std::move(newer.begin(), newer.end(), std::back_inserter(joined));
    order_by_pktnum(joined);
    // The result is not trimmed, so it can grow beyond the load window;
    // trim_lag_chart_rows_to_window applies that limit.
    return joined;
}

bool row_has_gas(const LagChartRow& row) {
    return row.HoleDepth && row.StrokeLagDepth && row.TimeLagDepth && row.GasUnits;
}

// Every row is looked at because the last one may have no key: the ordering used here puts such
// rows at the end.
std::optional<std::int64_t> max_pktnum(const LagChartRows& rows) {
    std::optional<std::int64_t> best;
    for (const LagChartRow& row : rows) {
        if (row.PktNum && (!best || *row.PktNum > *best)) {
            best = row.PktNum;
        }
    }
    return best;
}

bool row_passes_lag_chart_load_filters(const LagChartRow& row, double tolerance_ft) {
    // A distance of exactly the tolerance passes; a row missing either depth does not.
    if (!row.HoleDepth || !row.BitDepth || std::abs(*row.HoleDepth - *row.BitDepth) > tolerance_ft) {
        return false;
    }
    if (!wits_feed_available()) {
        return true;
    }
    // Only a recorded rate of exactly zero drops the row; a missing rate passes. The feed is asked
    // on each call, so the same row can pass at one time and fail at another.
    return !(row.TotalSPM && *row.TotalSPM == 0.0);
}

LagChartRows reduce_to_newest_row_per_foot(const LagChartRows& rows) {
    NewestRowPerFoot feet;
    for (const LagChartRow& row : rows) {
        feet.add(row);
    }
    return feet.take();
}

LagChartRows process_lag_chart_raw_rows(LagChartRows rows) {
    // The filter has to come before the reduction. Otherwise a newer off-bottom row could win its
    // foot and then be filtered out, leaving that foot empty although an older on-bottom row
    // existed.
    return reduce_to_newest_row_per_foot(filtered(std::move(rows)));
}

LagChartRows trim_lag_chart_rows_to_window(LagChartRows rows, std::optional<double> window_ft) {
    if (!window_ft || !std::isfinite(*window_ft) || *window_ft <= 0.0) {
        return rows;
    }
    // The cap keeps the conversion to an integer in range. A fraction is cut off, so 250.7 keeps
    // 250 rows and a window below 1 keeps none. Rows leave from the front, which means the oldest
    // only if the list is ordered by packet number.
    const auto keep = static_cast<std::size_t>(std::min(*window_ft, 1e15));
    if (rows.size() > keep) {
        rows.erase(rows.begin(), rows.end() - static_cast<std::ptrdiff_t>(keep));
    }
    return rows;
}

int lag_chart_load_depth_ft(std::optional<double> window_ft) {
    // The limit of 1e9 keeps the cast to int below in range; a larger window gets the default
    // instead of being clamped. In range, 250.9 gives 250, while 40 or a negative window gives
    // 100.
    if (!window_ft || !std::isfinite(*window_ft) || std::abs(*window_ft) > 1e9) {
        return LAG_CHART_LOAD_DEPTH_FT;
    }
    return std::max(static_cast<int>(VIEW_WINDOW_MIN_FT), static_cast<int>(std::trunc(*window_ft)));
}

std::optional<CivilTime> parse_pktdatetime(const std::optional<std::string>& value) {
    if (!value) {
        return std::nullopt;
    }
    const std::string_view text = trim(*value);
    // Twelve characters are too few for either slashed form, so this branch can return none
    // without trying them.
    if (text.size() == 12 &&
        std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        const std::optional<std::int64_t> stamp = parse_int(text);
        const std::optional<CivilTime> t = stamp ? from_yymmddhhmmss(*stamp) : std::nullopt;
        return t && is_valid(*t) ? t : std::nullopt;
    }
    // The longer form must be tried first: the shorter one also accepts a 19-character text and
    // would read 14:07:31 as 14:07:00.
    if (std::optional<CivilTime> t = parse_slashed(text, true)) {
        return t;
    }
    return parse_slashed(text, false);
}

std::pair<double, double> get_rop_range(const LagChartRows& rows) {
    return range_of(rows, rop_of);
}

std::pair<double, double> get_gas_range(const LagChartRows& rows) {
    return range_of(rows, gas_of);
}

std::pair<double, double> get_gas_range_from_db(const LagChartRows& rows) {
    return range_of(rows, loaded_gas_of);
}

std::pair<double, double> get_rop_range(const LagChartRows& rows, std::span<const std::int64_t> positions) {
    return range_at(rows, positions, rop_of);
}

std::pair<double, double> get_gas_range(const LagChartRows& rows, std::span<const std::int64_t> positions) {
    return range_at(rows, positions, gas_of);
}

std::pair<double, double> get_gas_range_from_db(const LagChartRows& rows, std::span<const std::int64_t> positions) {
    return range_at(rows, positions, loaded_gas_of);
}

// For 8000 rows, zoom 57.5 is halfway between 15 and 100, so the window is 100 + 4900 / 2 = 2550
// rows. Pan 50 then moves its end half of the remaining 5450 rows, to 5275, and the result is
// {2725, 5275}.
std::pair<std::int64_t, std::int64_t> view_record_bounds(std::int64_t count, double zoom_scale, double pan_scale) {
    if (count <= 0) {
        return {0, 0};
    }
    const std::int64_t widest = std::max<std::int64_t>(1, std::min<std::int64_t>(5000, count));
    // A list of 100 rows or fewer makes the narrowest and widest windows equal, so it shows whole
    // at any zoom.
    const std::int64_t narrowest = std::max<std::int64_t>(1, std::min<std::int64_t>(100, widest));
    const double t = std::clamp((zoom_scale - Z_SLIDER_WEB_MIN) / (Z_SLIDER_WEB_MAX - Z_SLIDER_WEB_MIN), 0.0, 1.0);
    const std::int64_t window = std::clamp<std::int64_t>(
        static_cast<std::int64_t>(
            round_half_even(static_cast<double>(narrowest) + static_cast<double>(widest - narrowest) * t)),
        1, count);
    if (count <= window) {
        return {0, count};
    }
    const double pan = std::isfinite(pan_scale) ? pan_scale : 0.0;
    std::int64_t end =
        window + static_cast<std::int64_t>(round_half_even(pan / 100.0 * static_cast<double>(count - window)));
    // A pan outside 0 to 100 stops at the first or last full window, so the window keeps its size
    // at both ends.
    end = std::clamp(end, window, count);
    const std::int64_t first = std::max<std::int64_t>(0, end - window);
    end = std::min(count, first + window);
    return {first, end};
}

double x_for_value(double value, double low, double high, double left, double width) {
    // Written as a negated comparison so that a NaN bound also takes the midpoint. Values outside
    // the range are not clamped and land outside the width.
    if (!(high > low)) {
        return left + width / 2.0;
    }
    return left + (value - low) / (high - low) * width;
}

double nice_number(double value) {
    if (!(value > 0.0)) {
        return 1.0;
    }
    const double e = std::floor(std::log10(value));
    const double power = std::pow(10.0, e);
    const double f = value / power;
    if (f <= 1.0) {
        return power;
    }
    if (f <= 2.0) {
        return 2.0 * power;
    }
    if (f <= 5.0) {
        return 5.0 * power;
    }
    return 10.0 * power;
}

// A span of 184 has a fifth of 36.8, which is 3.68 times 10 and rounds up to a step of 50. The
// lower limit of 1e-9 keeps the step from shrinking toward zero with a tiny span.
double value_tick_step(double low, double high) {
    const double span = high - low;
    if (!(span > 0.0)) {
        return 1.0;
    }
    return std::max(1e-9, nice_number(span / 5.0));
}

int effective_max_sample_rows(std::int64_t visible_rows) {
    // Up to here the cap is no smaller than the row count, so no row has to be left out. Ranges
    // from view_record_bounds hold at most 5000 rows and so get 1500 or 1200; the lower caps apply
    // to larger counts.
    if (visible_rows <= 1500) {
        return MAX_SAMPLE_ROWS;
    }
    if (visible_rows <= 6000) {
        return 1200;
    }
    if (visible_rows <= 15000) {
        return 800;
    }
    return 400;
}

}  // namespace vl
