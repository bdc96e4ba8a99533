#pragma once
// The latest live values: the newest gas row, sensor row and WITS channel map, kept for the views
// that show live values (All Data tab, Real-Time Data window) and for the alarm checks, so that
// none of them reads the database or the acquisition thread's working data. Beside the store
// live the rules those readers share: the merged display row, the unit's error texts, the
// warning borders of the display cells, the chromatograph set-point window, the gas-units colour,
// the off-bottom caption, value formatting, the window title and the WITS list lines.
//
// Threads: any. One lock guards the three stored parts and is held only while a part is copied
// in or out; laying the live values over a copy, formatting and every rule run outside it. No
// other lock is taken, no database read, console write or post to the UI happens under it, so
// the acquisition thread never waits on the UI thread here.

#include "core/store/VL_Packets.h"
#include "core/store/VL_Sensors.h"
#include "core/store/VL_Sqlite.h"
#include "core/wits/VL_WitsParse.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vl {

// --- The store --------------------------------------------------------------------------------

/// Locked copies of the three stored parts; a part not yet received is no value (no channels).
struct LiveDataSnapshot {
    std::optional<StarPacketRow> star_row;
    std::optional<SensorPacketRow> sensor_row;
    WitsChannelMap wits_channels;
};

/// The newest gas row with the nine live drilling values laid over it (`BitDepth`, `TimeLagDepth`,
/// `StrokeLagDepth`, `TotalStrokes`, `TotalSPM`, `Azimuth`, `Inclination`, `PumpsOnFlag`,
/// `OnBottomFlag` from their globals at the moment of the call). It holds those nine also when no
/// gas row is held.
using MergedDisplayRow = StarPacketRow;

/// Replaces the gas row with a copy; a row without any value is ignored. Acquisition thread,
/// before the insert and again with `PktKey` set after it.
void update_from_star_packet(const StarPacketRow& row);
/// Replaces the sensor row; a row without any value is ignored. After a stored sensor packet.
void update_from_sensor_packet(const SensorPacketRow& row);
/// Replaces the WITS channels with the channel map of a `witsdata` text. Every valid `^` line.
void update_wits_channels(std::string_view witsdata);

/// Reads the newest `VLPackets` row of the active job database (own connection, 5 s busy
/// time-out) and stores it, with the live values laid over it, as the gas row. A failure is
/// logged and changes nothing. The Real-Time Data window, each time it is shown.
void refresh_from_database();
/// `refresh_from_database` only while no gas row is held. The All Data tab, when it is built.
void seed_from_database_if_empty();

MergedDisplayRow get_merged_display_row();
LiveDataSnapshot get_snapshot();
/// A gas row is held (the alarm checks do nothing before the first one).
bool has_star_row();

/// Empties the store (tests; a new process starts empty).
void clear_live_values();

/// The nine live values laid over a copy of `row`.
MergedDisplayRow lay_live_values_over(StarPacketRow row);

// --- Rules ------------------------------------------------------------------------------------

/// A value as a view hands it to the rules: no value, a number or a text.
using DisplayValue = SqlValue;

template <class T>
DisplayValue display_value(const std::optional<T>& value) {
    return value ? DisplayValue(*value) : DisplayValue{};
}

/// How the border and colour rules read a value: no value, empty text and zero count as 0.0; a
/// finite number, or a text holding one, is that number; any other text, and a value that is not
/// finite, reads as nothing (no warning).
std::optional<double> read_display_number(const DisplayValue& value);

/// The unit's error codes (the gas row's `ErrorStr`) and their texts.
struct UnitErrorCode {
    int code;
    std::string_view text;
};
inline constexpr std::array<UnitErrorCode, 19> ERROR_DESCRIPTIONS{{
    {1, "High Pressure"},
    {2, "Blocked Sample Line"},
    {3, "Detector High Voltage"},
    {4, "Detector Low Voltage"},
    {5, "High Sample Flow Rate"},
    {6, "Low Sample Flow Rate"},
    {7, "Low Power Supply Voltage"},
    {8, "High Power Supply Voltage"},
    {9, "High Extractor Amperage"},
    {10, "High Equipment Temp"},
    {11, "Low Equipment Temp"},
    {12, "High Gas Units"},
    {13, "KTX Warming up"},
    {14, "UNIT IN SHUTDOWN MODE"},
    {15, "NOISY GEOLOGRAPH"},
    {16, "Low Chromatograph Pressure"},
    {17, "HIGH H2S"},
    {18, "BLOCKED EXHAUST"},
    {255, "Unit is due for 5000 Hr Maintenance"},
}};
inline constexpr std::string_view NO_ERRORS_TEXT = "No Errors";
inline constexpr std::string_view UNKNOWN_ALARM_TEXT = "Unknown Vesperline Alarm";

/// The text of the row's `ErrorStr`: a number is a code (its whole part; 0 or less: "No
/// Errors"; outside the table: "Unknown Vesperline Alarm"), any other text is its own
/// description without a trailing " *"; empty is "No Errors".
std::string error_description_for_row(const StarPacketRow& row);

inline constexpr std::string_view RTDV_YELLOW = "#ffff00";
inline constexpr std::string_view RTDV_RED = "#ff0000";
inline constexpr std::string_view RTDV_GREEN = "#00ff00";
inline constexpr int RTDV_WARNING_WIDTH = 4;

/// A cell's outline: a warning colour at width 4, or the empty colour at width 1.
struct WarningBorder {
    std::string_view colour;
    int width = 1;
    friend bool operator==(const WarningBorder&, const WarningBorder&) = default;
};
inline constexpr WarningBorder NO_WARNING_BORDER{"", 1};

/// Degrees F the column temperature may differ from the chromatograph set point.
inline constexpr double CG_COL_TEMP_SETPT_WINDOW_F = 10.0;

/// One warning rule: the display keys it serves, its exclusive bounds (no value: no bound), a
/// red bound above the yellow one, or the set-point window in place of bounds, and its tooltip.
struct WarningRule {
    std::array<std::string_view, 2> keys;
    std::optional<double> yellow_below;
    std::optional<double> yellow_above;
    std::optional<double> red_above;
    bool setpoint_window = false;
    std::string_view tooltip;
};
inline constexpr std::array<WarningRule, 17> RTDV_WARNING_RULES{{
    {{"gas", "gas_gu"}, {}, 1000.0, 5000.0, false, "Yellow if > 1000; red if > 5000"},
    {{"h2s", ""}, {}, 25.0, {}, false, "Warning if > 25 ppm"},
    {{"lph", ""}, 50.0, 70.0, {}, false, "Acceptable: 50 to 70 LPH"},
    {{"vac", ""}, -150.0, 50.0, {}, false, "Acceptable: -150 to 50 mmHg"},
    {{"dc", ""}, 12.5, 15.5, {}, false, "Acceptable: 12.5 to 15.5 V"},
    {{"ac_v", ""}, 105.0, 130.0, {}, false, "Acceptable: 105 to 130 V"},
    {{"cg_v", ""}, 0.04, 3.5, {}, false, "Acceptable: 0.04 to 3.5 V"},
    {{"cg_out", ""}, 125.0, 185.0, {}, false, "Acceptable: 125 to 185"},
    {{"cg_prs", ""}, 900.0, {}, {}, false, "Warning if < 900 mmHg"},
    {{"cg_temp", "col_temp"}, {}, {}, {}, true, "Warn if more than 10 F from CG Setpt (no warn if Setpt missing)"},
    {{"bd_temp", "bd_tmp"}, {}, 150.0, {}, false, "Warning if > 150"},
    {{"ktx_temp", "ktx_tmp"}, {}, 120.0, {}, false, "Warning if > 120"},
    {{"atten", ""}, 50.0, 120.0, {}, false, "Acceptable: 50 to 120"},
    {{"packet", "pkt_num"}, 1.0, {}, {}, false, "Warning if < 1"},
    {{"motor", ""}, {}, 75.0, {}, false, "Warning if > 75%"},
    {{"amps", ""}, -5.0, 5.0, {}, false, "Acceptable: -5.0 to 5.0"},
    {{"acf", ""}, 50.0, 70.0, {}, false, "Acceptable: 50 to 70 Hz"},
}};

/// The rule of a display key, or nullptr for a key without one.
const WarningRule* rtdv_warning_rule(std::string_view key);

/// The outline of a cell showing `value`, judged against `setpoint` for the column temperature.
WarningBorder rtdv_warning_border(std::string_view key, const DisplayValue& value, std::optional<double> setpoint);
/// The same against the current set point (`latest_cg_setpt_f`).
WarningBorder rtdv_warning_border(std::string_view key, const DisplayValue& value);
/// Width 4 or more in yellow or red.
bool rtdv_border_is_warning(std::string_view colour, int width);
/// The rule's tooltip, or empty text.
std::string_view rtdv_warning_range_tooltip(std::string_view key);

/// The chromatograph set point in degrees F: `CG_Temp` of the stored sensor row, else of
/// `G_LatestSensorRow` (the store pipeline's copy of the last stored one); no value when neither
/// holds a finite one.
std::optional<double> latest_cg_setpt_f();
/// The column temperature lies more than 10 F from the set point; false when either is missing.
bool cg_col_temp_outside_setpt_window(const DisplayValue& temperature, std::optional<double> setpoint);
bool cg_col_temp_outside_setpt_window(const DisplayValue& temperature);

/// Green up to 1000, yellow above, red above 5000; green for a value that reads as nothing.
std::string_view gas_units_color(const DisplayValue& gas_units);

struct BitDepthStyle {
    std::string_view caption;
    std::string_view background;
    std::string_view foreground;
    friend bool operator==(const BitDepthStyle&, const BitDepthStyle&) = default;
};
inline constexpr BitDepthStyle BIT_DEPTH_DEFAULT_STYLE{"Bit Depth", "#000000", "#ffffff"};
inline constexpr BitDepthStyle BIT_DEPTH_OFF_BOTTOM_STYLE{"Bit Depth  OFF BOTTOM", "#ffa500", "#ffffff"};

/// The off-bottom caption while a WITS feed is active, the bit is deeper than 10 ft and the hole,
/// cut to whole feet, is more than 2 ft deeper than the bit; otherwise the default.
BitDepthStyle bit_depth_display_style(const DisplayValue& drill_depth, const DisplayValue& bit_depth);

/// Display text: no value empty; a text trimmed; a number with `decimals` places, or with the
/// default -1 as a whole number when within 0.0005 of one and else with one decimal. Halves go to
/// the even neighbour. A number that is not finite shows as "nan", "inf" or "-inf".
std::string format_field_value(const DisplayValue& value, int decimals = -1);

/// "REAL TIME DATA" followed by the serial (the row's `SerNumJobNum`, else `G_UnitSerialNum`),
/// the packet date and time, each trimmed and only when not empty.
std::string format_window_title(const StarPacketRow& row);

/// One line per channel in code order: code, two blanks, description, two blanks, value (six
/// significant digits); without a description the code, two blanks and the value.
std::vector<std::string> format_wits_list_lines(const WitsChannelMap& channels);

}  // namespace vl
