/*
 * Works out which packet keys a gas chart window covers and supplies the names, labels and text
 * around it. Rows per day is estimated from row times, turned into a window length and a day step
 * in rows, and those move an end key that is held between the job's oldest and newest keys. The
 * start key is then found by counting stored rows back from the end key. The arithmetic takes the
 * bounds as arguments, while the queries catch their own failures and answer with zeros, empty
 * text or a default.
 */
#include "charts/VL_GasChart.h"

#include "charts/VL_GasChartLoad.h"
#include "core/link/VL_SetTime.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Paths.h"
#include "core/store/VL_Database.h"
#include "core/store/VL_Sqlite.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

struct FieldLabel {
    std::string_view field;
    std::string_view label;
};

// Searched from the top for an exact column name. The size is written out, so a new row needs the
// 41 raised too: a surplus row does not compile, and a missing one leaves a blank entry at the
// end.
constexpr std::array<FieldLabel, 41> GAS_CHART_FIELD_DISPLAY_LABELS{{
    {"DrillDepth", "Hole Depth"},
    {"GasUnits", "Gas Units"},
    {"ROP_Min_Ft", "ROP Min/Ft"},
    {"ROP_Ft_Hr", "ROP Ft/Hr"},
    {"C1_GU", "C1"},
    {"C2_GU", "C2"},
    {"C3_GU", "C3"},
    {"IC4_GU", "IC4"},
    {"NC4_GU", "NC4"},
    {"IC5_GU", "IC5"},
    {"NC5_GU", "NC5"},
    {"TimeLagDepth", "Time Lag Depth"},
    {"StrokeLagDepth", "Stroke Lag Depth"},
    {"BitDepth", "Bit Depth"},
    {"CG_cycle_num", "CG Cycle"},
    {"CG_Vout", "CG Volts"},
    {"SamVac_mmhg", "Sample Vac"},
    {"Exh_Prs_mmhg", "Exhaust Prs"},
    {"CGPrs_mmhg", "CGmmHg"},
    {"CG_Prs_Temp", "CG Col Temp"},
    {"SampPumpSpeed", "Samp Pump %"},
    {"H2SVolts", "H2S Volts"},
    {"H2Sppm", "H2S ppm"},
    {"BdTemp", "Board Temp"},
    {"KTXTemp", "KTX Temp"},
    {"DC_Volts", "DC Volts"},
    {"GU_low_V", "GU Low V"},
    {"GU_high_V", "GU High V"},
    {"Flow_lph", "Flow LPH"},
    {"Oxygen", "Oxygen"},
    {"CO2", "CO2"},
    {"attenuation", "Attenuation"},
    {"ACVolts", "AC Volts"},
    {"ACFreq", "AC Freq"},
    {"P12VAmps", "12V Amps"},
    {"PumpsOnFlag", "Pumps On"},
    {"OnBottomFlag", "On Bottom"},
    {"Azimuth", "Azimuth"},
    {"Inclination", "Inclination"},
    {"TotalStrokes", "Total Strokes"},
    {"TotalSPM", "Total SPM"},
}};

/// Rows per day that are no number or not above 0 count as the default.
double usable_rows_per_day(double rows_per_day) {
    return std::isfinite(rows_per_day) && rows_per_day > 0 ? rows_per_day : GAS_CHART_DEFAULT_ROWS_PER_DAY;
}

// A value for which the rounding yields no integer counts as 0. The row counts built on this apply
// their own minimum afterwards, so a window or step never ends up empty.
std::int64_t round_count(double value) {
    return round_half_even_int(value).value_or(0);
}

/// 12345678 as "12,345,678".
std::string with_thousands(std::int64_t value) {
    const std::string digits = fmt::format("{}", value);
    std::string out;
    const std::size_t sign = digits.front() == '-' ? 1 : 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const std::size_t left = digits.size() - i;
        // A comma goes in wherever the digits still to come are a multiple of three: for 12345678
        // that is before the 3 (six left) and before the 6 (three left). Comparing with `sign`
        // keeps -123456 from becoming "-,123,456".
        if (i > sign && left % 3 == 0) {
            out += ',';
        }
        out += digits[i];
    }
    return out;
}

// Looks for the file first, so a missing job comes back as an empty optional that callers turn
// into their default. The connection is read-only and is built in place inside the optional.
std::optional<Database> open_existing(const std::filesystem::path& db) {
    if (!database_file_exists(db)) {
        return std::nullopt;
    }
    return std::optional<Database>(std::in_place, db, GAS_CHART_BUSY_TIMEOUT_SEC, Database::Mode::ReadOnly);
}

// NULL reads as empty text, so a row lacking its date or time is handled by the date parser like
// any other unreadable one.
std::string text_of(const Statement& st, int column) {
    return st.is_null(column) ? std::string() : st.column_text(column);
}

}  // namespace

std::filesystem::path gas_chart_database_path() {
    return resolve_db_path(G_DataBaseFile.get());
}

std::set<std::string, std::less<>> get_gas_chart_hidden_fields() {
    std::set<std::string, std::less<>> hidden(GAS_CHART_HIDDEN_FIELDS.begin(), GAS_CHART_HIDDEN_FIELDS.end());
    const std::string extra = G_GasChartHideFields.get();
    std::string_view rest = extra;
    // Takes one name per pass. Without a further comma, `substr(0, npos)` yields the whole
    // remainder and the loop ends. Blank entries are dropped, so "RSSI, ,CO2," adds just RSSI and
    // CO2, and the set absorbs repeats of the fixed names.
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view name = trim(rest.substr(0, comma));
        if (!name.empty()) {
            hidden.emplace(name);
        }
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return hidden;
}

std::string gas_chart_display_label(std::string_view field) {
    // Runs parallel to `GAS_CHART_WITS_FIELD_NAMES` and `G_WITS_RECORD_AF_DEFAULTS`: one index
    // serves all three, so their order must stay the same.
    static constexpr std::array<Global<std::string>*, 6> record_names{
        &G_RecordAEntry2, &G_RecordBEntry2, &G_RecordCEntry2, &G_RecordDEntry2, &G_RecordEEntry2, &G_RecordFEntry2};
    for (std::size_t i = 0; i < GAS_CHART_WITS_FIELD_NAMES.size(); ++i) {
        if (field == GAS_CHART_WITS_FIELD_NAMES[i]) {
            // A name of nothing but blanks counts as unset and gives way to the record's default
            // label.
            const std::string name(trim(record_names[i]->get()));
            return name.empty() ? std::string(G_WITS_RECORD_AF_DEFAULTS[i].label) : name;
        }
    }
    for (const auto& entry : GAS_CHART_FIELD_DISPLAY_LABELS) {
        if (entry.field == field) {
            return std::string(entry.label);
        }
    }
    return std::string(field);
}

std::vector<std::string> gas_chart_default_field_names() {
    const auto hidden = get_gas_chart_hidden_fields();
    std::vector<std::string> names;
    for (const auto& def : VL_PACKET_ALL_FIELD_DEFS) {
        // Text columns have no value to plot. The WITS names are appended after this loop, so the
        // hidden set is applied to packet columns alone.
        if (def.type != SqlType::Text && def.column != "packet_number" && !hidden.contains(def.column)) {
            names.emplace_back(def.column);
        }
    }
    for (const auto name : GAS_CHART_WITS_FIELD_NAMES) {
        names.emplace_back(name);
    }
    return names;
}

double gas_chart_window_days() {
    const double days = G_GasChartWindowDays.get();
    // Zero and non-finite settings mean unset and give 1.5, whereas a negative one is a value like
    // any other and is raised to 0.5.
    if (!std::isfinite(days) || days == 0) {
        return 1.5;
    }
    return std::max(days, 0.5);
}

// At 14,400 rows per day and 1.5 days this is 21,600 rows. A sparse job of 20 rows per day would
// get 30, which the minimum lifts to 50.
std::int64_t gas_chart_window_row_count(double rows_per_day) {
    return std::max(GAS_CHART_MIN_WINDOW_ROWS,
                    round_count(usable_rows_per_day(rows_per_day) * gas_chart_window_days()));
}

// At least one row, so that a day step still moves the window in a very sparse job.
std::int64_t gas_chart_step_row_count(double rows_per_day) {
    return std::max<std::int64_t>(1, round_count(usable_rows_per_day(rows_per_day)));
}

std::int64_t clamp_gas_chart_window_end_pkt_key(std::int64_t end_key, std::int64_t oldest, std::int64_t newest) {
    if (newest <= 0) {
        return 0;
    }
    if (end_key <= 0) {
        return newest;
    }
    // `std::clamp` is undefined when its lower bound exceeds the upper one; taking the smaller of
    // the two keys rules that out.
    return std::clamp(end_key, std::min(oldest, newest), newest);
}

std::int64_t shift_gas_chart_window_end_pkt_key(std::int64_t current_end, std::int64_t days, std::int64_t oldest,
                                                std::int64_t newest, double rows_per_day) {
    if (newest <= 0) {
        return 0;
    }
    // Treats one key as one row. With 14,400 rows per day, going back a day (`days` = -1) from key
    // 30,000 aims at 15,600; whatever overshoots the job stops at its first or last key.
    const std::int64_t target = current_end + gas_chart_step_row_count(rows_per_day) * days;
    return std::clamp(target, std::min(oldest, newest), newest);
}

bool can_shift_gas_chart_window_pkt_key(std::int64_t current_end, std::int64_t days, std::int64_t oldest,
                                        std::int64_t newest, double rows_per_day) {
    if (current_end <= 0 || newest <= 0) {
        return false;
    }
    // Tries the shift and sees whether the key moves, so the answer cannot disagree with the shift
    // itself: at the newest key a step forward is clamped back to where it began and gives false.
    return shift_gas_chart_window_end_pkt_key(current_end, days, oldest, newest, rows_per_day) != current_end;
}

std::int64_t jump_slider_value_to_window_end_pkt_key(double value, std::int64_t oldest, std::int64_t newest) {
    if (newest <= oldest) {
        return newest;
    }
    // A non-finite slider value selects the newest end. With keys 1,001 to 2,001, a value of 0.25
    // lands on 1,251.
    const double v = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 1.0;
    const std::int64_t target = oldest + round_count(v * static_cast<double>(newest - oldest));
    return clamp_gas_chart_window_end_pkt_key(target, oldest, newest);
}

double window_end_pkt_key_to_jump_slider_value(std::int64_t end_key, std::int64_t oldest, std::int64_t newest) {
    // One key or none leaves no distance to divide by, so the slider rests at its newest end.
    if (newest <= oldest) {
        return 1.0;
    }
    // An end key of 0 or less stands for the newest, as in the clamp function, and so gives 1.0.
    // For keys 1,001 to 2,001, key 1,251 gives back 0.25.
    const std::int64_t end = std::clamp(end_key <= 0 ? newest : end_key, oldest, newest);
    return std::clamp(static_cast<double>(end - oldest) / static_cast<double>(newest - oldest), 0.0, 1.0);
}

double estimate_rows_per_day_from_times(const std::vector<std::int64_t>& seconds) {
    if (seconds.size() < GAS_CHART_MIN_SEGMENT_ROWS) {
        return GAS_CHART_DEFAULT_ROWS_PER_DAY;
    }
    std::size_t start = 0;
    for (std::size_t i = 1; i < seconds.size(); ++i) {
        // The absolute difference makes a clock set back by more than an hour end a stretch just
        // as a pause does. The last such break wins, leaving `start` at the beginning of the
        // newest stretch.
        if (std::abs(static_cast<double>(seconds[i] - seconds[i - 1])) > GAS_CHART_CONTIGUITY_GAP_SEC) {
            start = i;
        }
    }
    // Fewer than 10 rows since the last break say too little about the rate, so the whole sample
    // is used, breaks included.
    if (seconds.size() - start < GAS_CHART_MIN_SEGMENT_ROWS) {
        start = 0;
    }
    const std::size_t rows = seconds.size() - start;
    if (rows < 2) {
        return GAS_CHART_DEFAULT_ROWS_PER_DAY;
    }
    const double hours = static_cast<double>(seconds.back() - seconds[start]) / 3600.0;
    // A clock set back within the stretch can make its last time no later than its first, which
    // gives no rate.
    if (hours <= 0) {
        return GAS_CHART_DEFAULT_ROWS_PER_DAY;
    }
    // Counts rows, not the intervals between them: 2,000 rows six seconds apart span 11,994
    // seconds and give about 14,407 per day instead of 14,400.
    const double estimate = static_cast<double>(rows) / hours * 24.0;
    return estimate < 1.0 ? GAS_CHART_DEFAULT_ROWS_PER_DAY : estimate;
}

std::string gas_chart_window_display_text(const DataModel* model, std::int64_t start_key, std::int64_t end_key,
                                          double rows_per_day) {
    const std::int64_t per_day = std::max<std::int64_t>(
        1,
        round_count(std::isfinite(rows_per_day) && rows_per_day != 0 ? rows_per_day : GAS_CHART_DEFAULT_ROWS_PER_DAY));
    const std::size_t rows = model ? model->row_count() : 0;
    std::string text =
        fmt::format("Window: PktKey {}\u2013{} (~{} days @ {} rows/day, {} rows)", with_thousands(start_key),
                    with_thousands(end_key), format_number(gas_chart_window_days()), with_thousands(per_day),
                    with_thousands(static_cast<std::int64_t>(rows)));
    if (model && rows > 0) {
        const auto& first = model->times.front();
        const auto& last = model->times.back();
        // The dates are added when both end rows have a time; otherwise the text stops after the
        // row count.
        if (first && last) {
            text += fmt::format("  {} \u2013 {}", format_packet_date(*first), format_packet_date(*last));
        }
    }
    return text;
}

// The two ends are asked for separately because SQLite uses its index shortcut for a lone MIN or
// MAX, while both in one SELECT would scan the table. An empty table yields NULL for each, which
// becomes 0.
GasChartKeyBounds query_gas_chart_pkt_key_bounds() {
    try {
        auto conn = open_existing(gas_chart_database_path());
        if (!conn) {
            return {};
        }
        // MIN and MAX of the integer key are each one step down the table's b-tree.
        return {conn->query_int("SELECT MIN(PktKey) FROM VLPackets").value_or(0),
                conn->query_int("SELECT MAX(PktKey) FROM VLPackets").value_or(0)};
    } catch (...) {
        return {};
    }
}

double estimate_gas_chart_rows_per_day(std::int64_t end_key) {
    const auto bounds = query_gas_chart_pkt_key_bounds();
    if (bounds.newest <= 0) {
        return GAS_CHART_DEFAULT_ROWS_PER_DAY;
    }
    const std::int64_t anchor = std::clamp(end_key <= 0 ? bounds.newest : end_key, bounds.oldest, bounds.newest);
    std::vector<std::int64_t> seconds;
    try {
        auto conn = open_existing(gas_chart_database_path());
        if (!conn) {
            return GAS_CHART_DEFAULT_ROWS_PER_DAY;
        }
        Statement st = conn->prepare(
            "SELECT PktKey, PacketDate, PacketTime FROM VLPackets WHERE PktKey <= ? ORDER BY PktKey DESC LIMIT ?");
        st.bind_all(anchor, GAS_CHART_ESTIMATE_SAMPLE_ROWS);
        std::int64_t rows = 0;
        while (st.step()) {
            // Counts rows without a readable time too, so that the second query fills a real
            // shortage of rows and not one of times. With 300 rows up to the anchor it asks for
            // 1,700 after it.
            ++rows;
            if (const auto t = parse_packet_datetime(text_of(st, 1), text_of(st, 2))) {
                seconds.push_back(civil_seconds(*t));
            }
        }
        // The rows came newest first, but the estimator needs key order: backwards, the span would
        // be negative and the default returned. This must precede the second query, whose rows
        // arrive ascending and are appended.
        std::reverse(seconds.begin(), seconds.end());
        // A window near the start of the job has few rows behind it; the rows after its end
        // complete the sample, so that a day step from there is still a day of this job's rows.
        if (rows < GAS_CHART_ESTIMATE_SAMPLE_ROWS) {
            Statement after = conn->prepare(
                "SELECT PktKey, PacketDate, PacketTime FROM VLPackets WHERE PktKey > ? ORDER BY PktKey LIMIT ?");
            after.bind_all(anchor, GAS_CHART_ESTIMATE_SAMPLE_ROWS - rows);
            while (after.step()) {
                if (const auto t = parse_packet_datetime(text_of(after, 1), text_of(after, 2))) {
                    seconds.push_back(civil_seconds(*t));
                }
            }
        }
    } catch (...) {
        return GAS_CHART_DEFAULT_ROWS_PER_DAY;
    }
    return estimate_rows_per_day_from_times(seconds);
}

LandingSummary query_landing_summary_at_window_end(std::int64_t end_key) {
    if (end_key <= 0) {
        return {};
    }
    try {
        auto conn = open_existing(gas_chart_database_path());
        if (!conn) {
            return {};
        }
        // Takes the nearest stored row at or below the key, so a key that falls in a gap lands on
        // the row before it and `pkt_key` may be lower than the one asked for.
        Statement st = conn->prepare(
            "SELECT PktKey, DrillDepth, PacketDate, PacketTime FROM VLPackets WHERE PktKey <= ? ORDER BY PktKey DESC "
            "LIMIT 1");
        st.bind(1, end_key);
        if (!st.step()) {
            return {};
        }
        LandingSummary out;
        out.pkt_key = st.column_int(0);
        // SQLite types values by row, not by column, so a depth may be stored as a real, an
        // integer or text. NULL matches none of the branches and leaves the depth empty.
        const SqlValue depth = st.column_value(1);
        std::optional<double> feet;
        if (const auto* d = std::get_if<double>(&depth)) {
            feet = *d;
        } else if (const auto* i = std::get_if<std::int64_t>(&depth)) {
            feet = static_cast<double>(*i);
        } else if (const auto* s = std::get_if<std::string>(&depth)) {
            feet = parse_double(*s);
        }
        if (feet && std::isfinite(*feet)) {
            out.depth = format_fixed(*feet, 1);
        }
        // Independent of the depth: a row with an unreadable time still reports its depth, and the
        // other way round.
        if (const auto t = parse_packet_datetime(text_of(st, 2), text_of(st, 3))) {
            out.datetime = format_iso(*t);
        }
        return out;
    } catch (...) {
        return {};
    }
}

std::int64_t pkt_key_for_gas_chart_window_start(Database& conn, std::int64_t end_key, std::int64_t row_count,
                                                std::int64_t oldest, std::int64_t* rows_in_window) {
    // Keeps the offset below from going negative.
    row_count = std::max<std::int64_t>(1, row_count);
    if (rows_in_window) {
        *rows_in_window = 0;
    }
    if (end_key <= 0) {
        return std::max<std::int64_t>(0, oldest);
    }
    try {
        // OFFSET steps over the keys without handing each one back.
        Statement st =
            conn.prepare("SELECT PktKey FROM VLPackets WHERE PktKey <= ? ORDER BY PktKey DESC LIMIT 1 OFFSET ?");
        // The end row itself is the first of the window, hence one less: 21,600 rows back from key
        // 30,000 without gaps skips 21,599 keys and starts at 8,401.
        st.bind_all(end_key, row_count - 1);
        if (st.step()) {
            if (rows_in_window) {
                *rows_in_window = row_count;
            }
            return std::max(oldest, st.column_int(0));
        }
        // Fewer rows than asked: the window starts at the job's first row.
        Statement first = conn.prepare(
            "SELECT MIN(PktKey), COUNT(*) FROM (SELECT PktKey FROM VLPackets WHERE PktKey <= ? "
            "ORDER BY PktKey DESC LIMIT ?)");
        first.bind_all(end_key, row_count);
        // An aggregate returns a row even over no rows, so it is the NULL minimum that shows there
        // is no key at or below `end_key`.
        if (first.step() && !first.is_null(0)) {
            if (rows_in_window) {
                *rows_in_window = first.column_int(1);
            }
            return std::max(oldest, first.column_int(0));
        }
    } catch (...) {
    }
    // Reached when no row was found or a query failed: the window shrinks to its end key instead
    // of passing the error on.
    return std::max(oldest, end_key);
}

}  // namespace vl
