/*
 * Turns packet values and live state into alarms once a condition has held for several evaluations
 * in a row. `check_on_star_packet` takes its inputs from the live-values store,
 * `evaluate_packet_conditions` runs the switched-on entries of the packet table over them, and
 * each verdict goes to `confirm_alarm`; `check_live_conditions` feeds the live table into the same
 * function. `confirm_alarm` counts per stable key in a shared, locked table and calls `add_alarm`
 * with that key as the source. A verdict that has not tripped matters too, since it sets the count
 * back to 0.
 */
#include "service/VL_AlarmsMonitor.h"

#include "core/link/VL_SerialLink.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Numbers.h"
#include "core/store/VL_RealTimeData.h"
#include "service/VL_Alarms.h"
#include "service/VL_AlarmsConditions.h"
#include "service/VL_CorvaneConvert.h"
#include "service/VL_CorvaneEndpoints.h"
#include "service/VL_CorvaneServer.h"

#include <fmt/format.h>

#include <cmath>
#include <functional>
#include <map>
#include <mutex>

namespace vl {

namespace {

// The lock is needed because packet and live conditions count from different threads.
// `std::less<>` lets a string_view be looked up without building a string.
struct StreakTable {
    std::mutex lock;
    std::map<std::string, int, std::less<>> streaks;
};

StreakTable& streak_table() {
    static StreakTable table;
    return table;
}

/// What a packet condition reads: the merged row, the sensor row and the set point.
struct PacketInputs {
    // Both rows are held by reference, so the inputs are valid only while the caller's objects
    // live, which covers the one evaluation.
    const StarPacketRow& row;
    const std::optional<SensorPacketRow>& sensor_row;
    std::optional<double> cg_setpoint;
};

/// The display-cell warning rule of `cell_key` gives a warning outline for `value`; a missing
/// value never trips.
bool range_trips(std::string_view cell_key, std::optional<double> value) {
    if (!value) {
        return false;
    }
    const WarningBorder border = rtdv_warning_border(cell_key, DisplayValue(*value));
    return rtdv_border_is_warning(border.colour, border.width);
}

using Verdicts = std::vector<ConditionTrip>;

// The caller has often formatted `text` before the verdict is known, so it must be buildable from
// missing values; it is dropped when nothing tripped.
ConditionTrip one(std::string_view key, bool tripped, std::string text) {
    return {key, tripped, tripped ? std::move(text) : std::string{}};
}

/// A range condition on one optional field: "{prefix}{value}".
template <auto Field>
Verdicts range_condition(std::string_view key, std::string_view cell, std::string_view prefix, const PacketInputs& in) {
    // `Field` is a member pointer fixed at compile time, so the lambdas below need no capture and
    // convert to the plain function pointer in `PacketCondition`.
    const std::optional<double> value = in.row.*Field;
    return {one(key, range_trips(cell, value), fmt::format("{}{}", prefix, alarm_value_text(value)))};
}

// `key` must match an entry of `ALARM_CONDITIONS`: `is_enabled` answers true for an unknown key,
// so a misspelt one would give a condition that no switch can turn off.
struct PacketCondition {
    std::string_view key;
    Verdicts (*evaluate)(const PacketInputs& in);
};

std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The packet conditions in evaluation order (table order of ALARM_CONDITIONS, 0-17).
constexpr std::array<PacketCondition, ALARM_FIRST_LIVE_CONDITION> PACKET_CONDITIONS{{
    {"gas_units",
     [](const PacketInputs& in) -> Verdicts {
         const auto gas = in.row.GasUnits;
         // Both verdicts are returned each time and at most one trips. Exactly 1000 trips neither,
         // 5000 is still a warning, and 6000 is an alert only, which sets the warning's streak
         // back to 0.
         const bool alert = gas && *gas > 5000.0;
         const bool warn = gas && *gas > 1000.0 && !alert;
         return {one("gas_units_alert", alert, "ALERT Gas Units over 5000"),
                 one("gas_units_warn", warn, "WARNING Gas Units over 1000")};
     }},
    {"h2s",
     [](const PacketInputs& in) -> Verdicts {
         const auto h2s = in.row.H2Sppm;
         return {one("h2s", h2s && *h2s > 25.0, fmt::format("WARNING H2S is detected {}ppm", alarm_value_text(h2s)))};
     }},
    {"o2_adc",
     [](const PacketInputs& in) -> Verdicts {
         const std::optional<double> o2 = in.sensor_row ? in.sensor_row->O2_adc : std::nullopt;
         const bool tripped = o2 && (*o2 < 2000.0 || *o2 > 58000.0);
         // The text is built only after a trip because `*o2` needs a value. Truncating first makes
         // 1999.7 read 1999; rounding alone would show 2000, which is inside the bounds.
         return {one("o2_adc", tripped,
                     tripped ? fmt::format("WARNING ADC Oxygen level is out of bounds: {:.0f}", std::trunc(*o2)) : "")};
     }},
    {"co2",
     [](const PacketInputs& in) -> Verdicts {
         const auto co2 = in.row.CO2;
         return {one("co2", co2 && *co2 > 2.0,
                     fmt::format("WARNING Carbon Dioxide level is out of bounds: {}", alarm_value_text(co2)))};
     }},
    {"lph",
     [](const PacketInputs& in) {
         return range_condition<&StarPacketRow::Flow_lph>("lph", "lph", "WARNING Sample Flow is out of bounds: ", in);
     }},
    {"vac",
     [](const PacketInputs& in) {
         return range_condition<&StarPacketRow::SamVac_mmhg>("vac", "vac",
                                                             "WARNING Sample Vacuum is out of bounds: ", in);
     }},
    {"dc",
     [](const PacketInputs& in) {
         return range_condition<&StarPacketRow::DC_Volts>("dc", "dc",
                                                          "WARNING 12VDC power supply is out of bounds: ", in);
     }},
    {"cg_v",
     [](const PacketInputs& in) -> Verdicts {
         const double volts = cg_vout_float(in.row);
         // A plain double cannot say "missing", so 0.0 counts as a reading only when the field
         // holds some text; a 0 from a missing or empty field does not trip.
         const bool has_text = in.row.CG_Vout && !in.row.CG_Vout->empty();
         const bool tripped = (volts != 0.0 || has_text) && range_trips("cg_v", volts);
         return {one("cg_v", tripped, fmt::format("WARNING CG voltage is out of bounds: {}", alarm_value_text(volts)))};
     }},
    {"cg_prs",
     [](const PacketInputs& in) -> Verdicts {
         const auto prs = in.row.CGPrs_mmhg;
         return {
             one("cg_prs", prs && *prs < 900.0, fmt::format("WARNING CG pressure is low: {}", alarm_value_text(prs)))};
     }},
    {"cg_temp",
     [](const PacketInputs& in) -> Verdicts {
         const auto temp = in.row.CG_Prs_Temp;
         const bool tripped =
             temp && in.cg_setpoint && cg_col_temp_outside_setpt_window(DisplayValue(*temp), in.cg_setpoint);
         return {one("cg_temp", tripped,
                     fmt::format("WARNING CG column temperature is more than 10 F from CG Setpt: temp={} setpt={}",
                                 alarm_value_text(temp), alarm_value_text(in.cg_setpoint)))};
     }},
    {"packet",
     [](const PacketInputs& in) -> Verdicts {
         const std::optional<double> key =
             in.row.PktKey ? std::optional<double>(static_cast<double>(*in.row.PktKey)) : std::nullopt;
         return {one("packet", range_trips("packet", key),
                     fmt::format("WARNING Packet number is out of bounds {}", alarm_value_text(key)))};
     }},
    {"bd_temp",
     [](const PacketInputs& in) {
         return range_condition<&StarPacketRow::BdTemp>("bd_temp", "bd_temp",
                                                        "WARNING Internal temperature is out of bounds: ", in);
     }},
    {"ktx_temp",
     [](const PacketInputs& in) {
         return range_condition<&StarPacketRow::KTXTemp>("ktx_temp", "ktx_temp",
                                                         "WARNING KTX temperature is out of bounds: ", in);
     }},
    {"atten",
     [](const PacketInputs& in) {
         return range_condition<&StarPacketRow::attenuation>("atten", "atten",
                                                             "WARNING Attenuation is out of bounds: ", in);
     }},
    {"motor",
     [](const PacketInputs& in) {
         return range_condition<&StarPacketRow::SampPumpSpeed>("motor", "motor",
                                                               "WARNING Sample motor percent is out of bounds: ", in);
     }},
    {"amps",
     [](const PacketInputs& in) {
         return range_condition<&StarPacketRow::P12VAmps>("amps", "amps", "WARNING Amps are out of bounds: ", in);
     }},
    {"acf",
     [](const PacketInputs& in) {
         return range_condition<&StarPacketRow::ACFreq>("acf", "acf", "WARNING AC frequency is out of bounds: ", in);
     }},
    {"vesperline_status",
     [](const PacketInputs& in) -> Verdicts {
         const std::string_view code = in.row.ErrorStr ? trim(*in.row.ErrorStr) : std::string_view{};
         bool tripped = false;
         std::string description;
         // A blank code, "0" or "0.0" means no error and skips the lookup. Any other code trips
         // only if its description is neither empty nor the no-errors text.
         if (!code.empty() && code != "0" && code != "0.0") {
             description = error_description_for_row(in.row);
             tripped = !description.empty() && description != NO_ERRORS_TEXT;
         }
         return {one("vesperline_status", tripped, fmt::format("ERROR Vesperline status: {}", description))};
     }},
}};

// A live condition has a single verdict, so `key` serves both as the switch key and as the stable
// key of the streak. `text` is called only after `trips` has returned true.
struct LiveCondition {
    std::string_view key;
    bool (*trips)();
    std::string (*text)();
};

bool serial_port_closed() {
    // One copy of the handle is taken, so the null test and `is_open` look at the same port even
    // if the global is replaced in between.
    const SerialPortPtr port = G_serial_handle.get();
    return !port || !port->is_open();
}

// The live conditions in evaluation order (table order of ALARM_CONDITIONS, 18-21).
const std::array<LiveCondition, ALARM_CONDITION_COUNT - ALARM_FIRST_LIVE_CONDITION> LIVE_CONDITIONS{{
    {"wits_edr", [] { return G_WitsSerialIn.get() && !G_WitsFeedActive.get(); },
     [] { return std::string("ERROR There is no WITS data coming in from the EDR"); }},
    // Only before the first packet number: a link that drops later is the serial link's to report.
    {"serial_timeout",
     [] {
         bool closed = false;
         logged("serial timeout test failed", [&] { closed = serial_port_closed(); });
         return closed && G_LastVesperlinePacketNumber.get() < 1;
     },
     [] { return std::string("ERROR Serial Port Timeout - Finding Vesperline port"); }},
    {"service_inspection", [] { return G_ServiceInspectionDue.get(); },
     [] { return std::string("WARNING Vesperline has been in service for over 4000 hours - service requested"); }},
    {"bad_internet", [] { return corvane_collect_connection_lost(); },
     [] {
         return fmt::format("WARNING Bad Internet connection to {} (no server response for 5 minutes)",
                            corvane_host_text());
     }},
}};

}  // namespace

std::string alarm_value_text(std::optional<double> value) {
    return value ? format_number(*value) : std::string{};
}

std::vector<ConditionTrip> evaluate_packet_conditions(const StarPacketRow& row,
                                                      const std::optional<SensorPacketRow>& sensor_row,
                                                      std::optional<double> cg_setpoint) {
    const PacketInputs inputs{row, sensor_row, cg_setpoint};
    std::vector<ConditionTrip> verdicts;
    for (const PacketCondition& condition : PACKET_CONDITIONS) {
        // A switched-off condition gives no verdict at all, so its streak is neither raised nor
        // set back while the switch is off.
        if (!is_enabled(condition.key)) {
            continue;
        }
        for (ConditionTrip& trip : condition.evaluate(inputs)) {
            verdicts.push_back(std::move(trip));
        }
    }
    return verdicts;
}

// Verdicts of trip, trip, trip, no trip, trip count 1, 2, 3, 0, 1 and raise nothing; four trips in
// a row reach 4 and raise the alarm, and a fifth renews it. As the key is the alarm's source, a
// text whose value changes from packet to packet renews the listed alarm in its place and does not
// add a second one.
void confirm_alarm(std::string_view stable_key, const std::string& text, bool tripped) {
    int streak = 0;
    {
        StreakTable& table = streak_table();
        const std::lock_guard guard(table.lock);
        auto it = table.streaks.find(stable_key);
        if (it == table.streaks.end()) {
            it = table.streaks.emplace(std::string(stable_key), 0).first;
        }
        it->second = tripped ? it->second + 1 : 0;
        streak = it->second;
    }
    // The streak lock is released by now: `add_alarm` takes the alarm lock, and the two are not to
    // be held together.
    if (tripped && streak >= ALARM_CONFIRM_PACKETS) {
        add_alarm(text, stable_key);
    }
}

void check_on_star_packet() {
    if (!has_star_row()) {
        return;
    }
    const MergedDisplayRow row = get_merged_display_row();
    const LiveDataSnapshot snapshot = get_snapshot();
    for (const ConditionTrip& trip : evaluate_packet_conditions(row, snapshot.sensor_row, latest_cg_setpt_f())) {
        confirm_alarm(trip.stable_key, trip.text, trip.tripped);
    }
}

void check_live_conditions() {
    for (const LiveCondition& condition : LIVE_CONDITIONS) {
        // The switch is tested first, so a condition that is off is not evaluated and counts as
        // not tripped. Its streak drops to 0, and once switched on it needs four trips in a row
        // again.
        const bool tripped = is_enabled(condition.key) && condition.trips();
        confirm_alarm(condition.key, tripped ? condition.text() : std::string{}, tripped);
    }
}

void reset_alarm_confirm_streaks() {
    StreakTable& table = streak_table();
    const std::lock_guard guard(table.lock);
    // A condition that still holds after this must trip four more times before it is listed again,
    // which for a live condition takes about four seconds.
    table.streaks.clear();
}

int alarm_confirm_streak(std::string_view stable_key) {
    StreakTable& table = streak_table();
    const std::lock_guard guard(table.lock);
    const auto it = table.streaks.find(stable_key);
    return it == table.streaks.end() ? 0 : it->second;
}

}  // namespace vl
