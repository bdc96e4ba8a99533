#pragma once
// Evaluation of the alarm conditions. A condition raises its alarm only after it has tripped on
// four evaluations in a row and renews it on every further trip in a row, so one odd packet
// never raises an alarm. The packet conditions run on the acquisition thread after each stored
// gas packet; the live conditions once a second on the UI thread. The streak table is shared by
// both and each of its operations is atomic.

#include "core/store/VL_Packets.h"
#include "core/store/VL_Sensors.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

/// Trips in a row that raise an alarm.
inline constexpr int ALARM_CONFIRM_PACKETS = 4;

/// One condition's verdict on one evaluation, under its stable key (the condition key; the
/// gas-units condition gives two, `gas_units_alert` and `gas_units_warn`).
struct ConditionTrip {
    std::string_view stable_key;
    bool tripped = false;
    std::string text;
};

/// The verdicts of the packet conditions whose switch is on, in table order, for a merged
/// display row and the newest sensor row. Pure apart from the switches and the set point.
std::vector<ConditionTrip> evaluate_packet_conditions(const StarPacketRow& row,
                                                      const std::optional<SensorPacketRow>& sensor_row,
                                                      std::optional<double> cg_setpoint);

/// Counts the streak of `stable_key` and hands `text` to `add_alarm` from the 4th trip in a row.
void confirm_alarm(std::string_view stable_key, const std::string& text, bool tripped);

/// The packet conditions on the merged display row of the live-values store; nothing before
/// the first gas row. Acquisition thread (store pipeline).
void check_on_star_packet();

/// The live conditions (no WITS, serial time-out, service inspection, lost remote service).
/// UI thread, once a second after the start-up hold.
void check_live_conditions();

/// Empties the streak table (CLEAR ALARMS).
void reset_alarm_confirm_streaks();
/// Current streak of a stable key (0 when none).
int alarm_confirm_streak(std::string_view stable_key);

/// A value as an alarm text shows it: shortest form with a digit after the point ("30.0").
std::string alarm_value_text(std::optional<double> value);

}  // namespace vl
