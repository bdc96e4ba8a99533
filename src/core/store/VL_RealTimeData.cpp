/*
 * Holds the newest gas row, sensor row and WITS channels in one locked snapshot, and turns row
 * values into the texts, colours and borders the views show. Packet updates and the database
 * refresh replace parts of the snapshot; readers take copies and work on those outside the lock.
 * The merged row is a copy of the gas row with the live drilling globals written over it at the
 * time of the call. Most display rules first pass a value through the same number reading, which
 * settles how missing, blank and unreadable input counts.
 */
#include "core/store/VL_RealTimeData.h"

#include "core/link/VL_PacketStore.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Param.h"
#include "core/store/VL_Database.h"
#include "core/store/VL_Wits.h"
#include "core/wits/VL_WitsDisplay.h"

#include <fmt/format.h>

#include <cmath>
#include <type_traits>
#include <variant>

namespace vl {

namespace {

/// The live-values lock and what it guards.
Guarded<LiveDataSnapshot> g_live;

/// The newest stored gas row, read on a connection of its own.
std::optional<StarPacketRow> read_newest_packet_row(const std::filesystem::path& db) {
    // PktKey is an autoincrement key, so the highest one is the row inserted last. It takes result
    // column 0, which is why the packet fields are read from column 1.
    static const std::string sql = fmt::format("SELECT PktKey,{} FROM {} ORDER BY PktKey DESC LIMIT 1",
                                               column_list<StarPacketRow>(VL_PACKET_DB_FIELD_DEFS), VL_PACKETS_TABLE);
    Database conn = open_job_database(db, VL_INFO_BUSY_TIMEOUT_SEC);
    Statement st = conn.prepare(sql);
    // An empty table is a normal result here; database errors leave as exceptions and are caught
    // by refresh_from_database.
    if (!st.step()) {
        return std::nullopt;
    }
    StarPacketRow row;
    row.PktKey = st.column_optional_int(0);
    read_fields<StarPacketRow>(st, 1, VL_PACKET_DB_FIELD_DEFS, row);
    return row;
}

/// A number of a text as the rules read it, or of a finite number.
std::optional<double> finite_number(const DisplayValue& value) {
    return std::visit(
        [](const auto& v) -> std::optional<double> {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
                return std::nullopt;
            } else if constexpr (std::is_same_v<V, std::string>) {
                return parse_finite(v);
            } else {
                const auto d = static_cast<double>(v);
                return std::isfinite(d) ? std::optional(d) : std::nullopt;
            }
        },
        value);
}

/// Whole feet toward zero.
double cut_to_feet(double value) {
    return std::trunc(value);
}

}  // namespace

// --- The store --------------------------------------------------------------------------------

void update_from_star_packet(const StarPacketRow& row) {
    // Comparing with a default row covers all fields, so a single filled one, even just PktKey, is
    // enough for the row to be taken.
    if (row == StarPacketRow{}) {
        return;
    }
    // The whole row is replaced, not merged: a field absent from the new packet does not keep its
    // previous value.
    g_live.with([&](LiveDataSnapshot& live) { live.star_row = row; });
}

void update_from_sensor_packet(const SensorPacketRow& row) {
    if (row == SensorPacketRow{}) {
        return;
    }
    g_live.with([&](LiveDataSnapshot& live) { live.sensor_row = row; });
}

void update_wits_channels(std::string_view witsdata) {
    // Parsed before the lock is taken, so readers wait only for the move. The new map replaces the
    // old one, and channels missing from the new text disappear.
    WitsChannelMap channels = parse_wits_channel_csv(witsdata);
    g_live.with([&](LiveDataSnapshot& live) { live.wits_channels = std::move(channels); });
}

void refresh_from_database() {
    try {
        std::optional<StarPacketRow> row = read_newest_packet_row(get_database_path());
        if (!row) {
            return;
        }
        // The database read and the overlay are finished before the lock is taken. With an empty
        // table the function has already returned and the held row stays.
        MergedDisplayRow merged = lay_live_values_over(std::move(*row));
        g_live.with([&](LiveDataSnapshot& live) { live.star_row = std::move(merged); });
    } catch (...) {
        log_exception("Real Time Data refresh_from_database failed");
    }
}

void seed_from_database_if_empty() {
    if (!has_star_row()) {
        refresh_from_database();
    }
}

MergedDisplayRow get_merged_display_row() {
    // Only the copy happens under the lock. The globals are read afterwards, so the nine live
    // values can be newer than the rest of the row.
    std::optional<StarPacketRow> row = g_live.with([](const LiveDataSnapshot& live) { return live.star_row; });
    return lay_live_values_over(row.value_or(StarPacketRow{}));
}

// The three parts are copied under one lock and so belong to the same moment.
LiveDataSnapshot get_snapshot() {
    return g_live.get();
}

bool has_star_row() {
    return g_live.with([](const LiveDataSnapshot& live) { return live.star_row.has_value(); });
}

// Afterwards has_star_row is false, so the next seed_from_database_if_empty reads the database
// again.
void clear_live_values() {
    g_live.set(LiveDataSnapshot{});
}

MergedDisplayRow lay_live_values_over(StarPacketRow row) {
    struct RealOverlay {
        std::optional<double> StarPacketRow::*member;
        const Global<double>* global;
    };
    // The table holds pointers to the globals, not their values, so being static does not freeze
    // them; each call reads them anew.
    static const std::array<RealOverlay, 7> reals{{
        {&StarPacketRow::BitDepth, &G_BitDepth},
        {&StarPacketRow::TimeLagDepth, &G_TimeLagDepth},
        {&StarPacketRow::StrokeLagDepth, &G_StrokeLagDepth},
        {&StarPacketRow::TotalStrokes, &G_TotalStrokes},
        {&StarPacketRow::TotalSPM, &G_TotalSPM},
        {&StarPacketRow::Azimuth, &G_Azimuth},
        {&StarPacketRow::Inclination, &G_Inclination},
    }};
    for (const auto& overlay : reals) {
        // Assigns unconditionally: a stored depth gives way to the live one even when the global
        // is 0.0, and a NULL column becomes a number.
        row.*overlay.member = overlay.global->get();
    }
    row.PumpsOnFlag = G_PumpsOnFlag.get();
    row.OnBottomFlag = G_OnBottomFlag.get();
    return row;
}

// --- Rules ------------------------------------------------------------------------------------

std::optional<double> read_display_number(const DisplayValue& value) {
    if (std::holds_alternative<std::monostate>(value)) {
        return 0.0;
    }
    if (const auto* text = std::get_if<std::string>(&value); text && trim(*text).empty()) {
        return 0.0;
    }
    return finite_number(value);
}

std::string error_description_for_row(const StarPacketRow& row) {
    // A named copy, because the trimmed view below points into it.
    const std::string stored = row.ErrorStr.value_or("");
    const std::string_view text = trim(stored);
    if (text.empty()) {
        return std::string(NO_ERRORS_TEXT);
    }
    if (const auto number = parse_finite(text)) {
        // The fraction is dropped before the lookup: "12.7" becomes 12, "High Gas Units"; "0.5"
        // becomes 0, no error; "99" is not in the table and gives the unknown alarm text.
        const double code = std::trunc(*number);
        if (code <= 0.0) {
            return std::string(NO_ERRORS_TEXT);
        }
        for (const auto& entry : ERROR_DESCRIPTIONS) {
            if (code == static_cast<double>(entry.code)) {
                return std::string(entry.text);
            }
        }
        return std::string(UNKNOWN_ALARM_TEXT);
    }
    std::string_view description = text;
    // For example, "Pump fault *" is shown as "Pump fault".
    if (description.ends_with(" *")) {
        description.remove_suffix(2);
        description = trim(description);
    }
    return description.empty() ? std::string(NO_ERRORS_TEXT) : std::string(description);
}

const WarningRule* rtdv_warning_rule(std::string_view key) {
    // Rules with a single key keep "" in their second slot, so without this check an empty key
    // would match the first of them, the "h2s" rule.
    if (key.empty()) {
        return nullptr;
    }
    for (const auto& rule : RTDV_WARNING_RULES) {
        if (rule.keys[0] == key || rule.keys[1] == key) {
            return &rule;
        }
    }
    return nullptr;
}

// Bounds are exclusive: for "lph", 50.0 gives no border and 49.9 a yellow one.
WarningBorder rtdv_warning_border(std::string_view key, const DisplayValue& value, std::optional<double> setpoint) {
    const WarningRule* rule = rtdv_warning_rule(key);
    const std::optional<double> v = read_display_number(value);
    if (!rule || !v) {
        return NO_WARNING_BORDER;
    }
    const WarningBorder yellow{RTDV_YELLOW, RTDV_WARNING_WIDTH};
    if (rule->setpoint_window) {
        return cg_col_temp_outside_setpt_window(*v, setpoint) ? yellow : NO_WARNING_BORDER;
    }
    // Red is tested before yellow because a gas value of 6000 exceeds both 5000 and 1000.
    if (rule->red_above && *v > *rule->red_above) {
        return {RTDV_RED, RTDV_WARNING_WIDTH};
    }
    if ((rule->yellow_below && *v < *rule->yellow_below) || (rule->yellow_above && *v > *rule->yellow_above)) {
        return yellow;
    }
    return NO_WARNING_BORDER;
}

WarningBorder rtdv_warning_border(std::string_view key, const DisplayValue& value) {
    const WarningRule* rule = rtdv_warning_rule(key);
    // The set point is looked up just for the rule that uses it, which spares the other cells the
    // lock and the global.
    return rtdv_warning_border(key, value, rule && rule->setpoint_window ? latest_cg_setpt_f() : std::nullopt);
}

bool rtdv_border_is_warning(std::string_view colour, int width) {
    return width >= RTDV_WARNING_WIDTH && (colour == RTDV_YELLOW || colour == RTDV_RED);
}

std::string_view rtdv_warning_range_tooltip(std::string_view key) {
    const WarningRule* rule = rtdv_warning_rule(key);
    return rule ? rule->tooltip : std::string_view{};
}

std::optional<double> latest_cg_setpt_f() {
    std::optional<double> setpoint = g_live.with([](const LiveDataSnapshot& live) -> std::optional<double> {
        return live.sensor_row ? live.sensor_row->CG_Temp : std::nullopt;
    });
    // Also reached when a sensor row is held but lacks CG_Temp. A held value that is not finite
    // does not fall back; it ends as no set point below.
    if (!setpoint) {
        setpoint = G_LatestSensorRow.get().CG_Temp;
    }
    if (!setpoint || !std::isfinite(*setpoint)) {
        return std::nullopt;
    }
    return setpoint;
}

bool cg_col_temp_outside_setpt_window(const DisplayValue& temperature, std::optional<double> setpoint) {
    // A missing temperature must give false here, so it is not read as 0.0.
    const std::optional<double> t = finite_number(temperature);
    if (!t || !setpoint || !std::isfinite(*setpoint)) {
        return false;
    }
    // With a set point of 150, both 140 and 160 are still inside; 160.5 is outside.
    return std::fabs(*t - *setpoint) > CG_COL_TEMP_SETPT_WINDOW_F;
}

bool cg_col_temp_outside_setpt_window(const DisplayValue& temperature) {
    return cg_col_temp_outside_setpt_window(temperature, latest_cg_setpt_f());
}

std::string_view gas_units_color(const DisplayValue& gas_units) {
    const std::optional<double> v = read_display_number(gas_units);
    if (!v) {
        return RTDV_GREEN;
    }
    if (*v > 5000.0) {
        return RTDV_RED;
    }
    return *v > 1000.0 ? RTDV_YELLOW : RTDV_GREEN;
}

BitDepthStyle bit_depth_display_style(const DisplayValue& drill_depth, const DisplayValue& bit_depth) {
    const std::optional<double> drill = read_display_number(drill_depth);
    const std::optional<double> bit = read_display_number(bit_depth);
    if (!drill || !bit || !wits_feed_available()) {
        return BIT_DEPTH_DEFAULT_STYLE;
    }
    // Each depth is cut before subtracting: hole 1004.0 and bit 1001.9 give 1004 - 1001 = 3, off
    // bottom, while 1003.9 and 1001.1 give 2, which is not. A missing bit depth reads as 0.0 and
    // fails the 10 ft test.
    if (*bit > 10.0 && cut_to_feet(*drill) - cut_to_feet(*bit) > 2.0) {
        return BIT_DEPTH_OFF_BOTTOM_STYLE;
    }
    return BIT_DEPTH_DEFAULT_STYLE;
}

std::string format_field_value(const DisplayValue& value, int decimals) {
    if (std::holds_alternative<std::monostate>(value)) {
        return {};
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        return std::string(trim(*text));
    }
    // Printed straight from the integer, since a double cannot hold every 64-bit whole number
    // exactly.
    if (const auto* whole = std::get_if<std::int64_t>(&value); whole && decimals <= 0) {
        return fmt::format("{}", *whole);
    }
    const double v = std::holds_alternative<double>(value) ? std::get<double>(value)
                                                           : static_cast<double>(std::get<std::int64_t>(value));
    // Must come before the rounding below, which needs a finite number.
    if (!std::isfinite(v)) {
        return fmt::format("{}", v);
    }
    if (decimals > 0) {
        return format_fixed(v, decimals);
    }
    const double nearest = round_half_even(v);
    // With the default -1, 12.0004 shows as "12" and 12.34 as "12.3". With 0 decimals every value
    // is rounded, and 12.5 becomes "12".
    if (decimals == 0 || std::fabs(v - nearest) <= 0.0005) {
        // Going through an integer also keeps a tiny negative such as -0.0003 from showing as
        // "-0". When no integer results, the number is formatted without decimals instead.
        const std::optional<std::int64_t> as_int = round_half_even_int(v);
        return as_int ? fmt::format("{}", *as_int) : format_fixed(v, 0);
    }
    return format_fixed(v, 1);
}

std::string format_window_title(const StarPacketRow& row) {
    std::string title = "REAL TIME DATA";
    // Copied into a string at once, because the trimmed view refers to a temporary that ends with
    // this statement.
    std::string serial(trim(row.SerNumJobNum.value_or("")));
    if (serial.empty()) {
        serial = std::string(trim(G_UnitSerialNum.get()));
    }
    const std::string date = row.PacketDate.value_or("");
    const std::string time = row.PacketTime.value_or("");
    // The date and time views point into the named strings above. Each part brings its own leading
    // blank, so an absent one leaves no double space: serial 5012 alone gives "REAL TIME DATA
    // 5012".
    for (const std::string_view part : {std::string_view(serial), trim(date), trim(time)}) {
        if (!part.empty()) {
            title += ' ';
            title += part;
        }
    }
    return title;
}

std::vector<std::string> format_wits_list_lines(const WitsChannelMap& channels) {
    std::vector<std::string> lines;
    if (channels.empty()) {
        return lines;
    }
    // Loaded once per call, and not at all for an empty map. Without descriptions the list still
    // appears, with codes and values only.
    const auto descriptions = load_wits_descriptions();
    lines.reserve(channels.size());
    for (const auto& [code, value] : channels) {
        const std::string* description = nullptr;
        if (descriptions) {
            if (const auto it = descriptions->find(code); it != descriptions->end()) {
                description = &it->second;
            }
        }
        // Six significant digits turn 1234.5678 into 1234.57.
        lines.push_back(description ? fmt::format("{}  {}  {:g}", code, *description, value)
                                    : fmt::format("{}  {:g}", code, value));
    }
    return lines;
}

}  // namespace vl
