#pragma once
// The 22 alarm conditions: their keys, the labels of their switches on the Alarms tab and the
// switches' values. Indices 0-17 are the packet conditions (evaluated on each stored gas packet),
// 18-21 the live conditions (evaluated once a second by the Alarms tab).
//
// The switches themselves are widget-bound values of the Alarms tab, on the UI thread. This module
// keeps a plain copy of their 22 values, written whenever a switch changes, and the acquisition
// thread reads only that copy. Settings lines read before the switches exist wait here.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

inline constexpr int ALARM_CONDITION_COUNT = 22;
/// Conditions at this index and above are the live conditions.
inline constexpr int ALARM_FIRST_LIVE_CONDITION = 18;
inline constexpr std::string_view ALARM_CONDITION_BANK_KEY = "G_AlarmConditionCkBx";

struct AlarmCondition {
    std::string_view key;
    std::string_view label;
};

inline constexpr std::array<AlarmCondition, ALARM_CONDITION_COUNT> ALARM_CONDITIONS{{
    {"gas_units", "Gas Units (1000 / 5000)"},
    {"h2s", "H2S detected"},
    {"o2_adc", "Oxygen ADC level"},
    {"co2", "Carbon Dioxide"},
    {"lph", "Sample Flow"},
    {"vac", "Sample Vacuum"},
    {"dc", "12VDC power supply"},
    {"cg_v", "CG voltage"},
    {"cg_prs", "CG pressure low"},
    {"cg_temp", "CG column temperature (±10 F vs Setpt)"},
    {"packet", "Packet number"},
    {"bd_temp", "Internal temperature"},
    {"ktx_temp", "KTX temperature"},
    {"atten", "Attenuation"},
    {"motor", "Sample motor percent"},
    {"amps", "Amps"},
    {"acf", "AC frequency"},
    {"vesperline_status", "Vesperline status (ERROR)"},
    {"wits_edr", "No WITS from EDR (ERROR)"},
    {"serial_timeout", "Serial port timeout (ERROR)"},
    {"service_inspection", "Service inspection 4000 hr"},
    {"bad_internet", "Bad Internet conn"},
}};

/// Index of a condition key, or nothing for a key not in the table.
std::optional<int> alarm_condition_index(std::string_view key);

/// True when the key's switch is on; also for a key not in the table and before the switches
/// exist. Any thread (reads the plain copy).
bool is_enabled(std::string_view key);

/// Sets switch `index` (0-21) from a settings value: on when not 0. Updates the copy and, once
/// the switches exist, the widget-bound switch through the installed setter. UI thread.
void set_alarm_condition_switch(int index, int value);
/// Records the operator's change of switch `index` in the copy (the switch already shows it).
void note_alarm_condition_switch(int index, int value);
/// The copy of the 22 values.
std::array<int, ALARM_CONDITION_COUNT> alarm_condition_switch_values();

/// The Alarms tab's switches are created (all on); applies the settings values read before,
/// in the order read, and forgets them. `set_switch` sets the widget-bound switch of an index.
/// Later calls only replace the setter. UI thread.
void alarm_condition_switches_created(std::function<void(int index, int value)> set_switch);
bool alarm_condition_switches_exist();

/// Takes the value part of one "G_AlarmConditionCkBx" settings line ("12 0"); false when it is
/// not two whole numbers. An index outside 0-21 is ignored but the line counts as taken.
bool apply_alarm_condition_param_line(std::string_view value);
/// Appends "G_AlarmConditionCkBx {index} {value}" for each switch, in index order.
void append_alarm_condition_param_lines(std::vector<std::string>& lines);

/// All switches on, none created, nothing pending (tests).
void reset_alarm_condition_switches();

}  // namespace vl
