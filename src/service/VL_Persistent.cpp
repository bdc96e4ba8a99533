/*
 * Builds and queues the status record from a working copy of the housekeeping array. The gas row,
 * the sensor row and the fixed readings are applied in that order, and a later step overwrites
 * what an earlier one put into the same slot. The result is stored back before the record is
 * formatted, so the next packet starts from it.
 */
#include "service/VL_Persistent.h"

#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_Logged.h"
#include "service/VL_CorvaneConvert.h"
#include "service/VL_CorvaneServer.h"

#include <fmt/format.h>

namespace vl {

namespace {

void take(PersistentData& values, std::size_t slot, const std::optional<double>& value) {
    if (value) {
        values[slot] = *value;
    }
}

// Slots 11 and 22 to 30, which the overrides fill with whole constants, so the cast at formatting
// drops nothing and the record shows 35000.
bool is_fixed_slot(std::size_t slot) {
    return slot == PD_IR15_TEMP_DAC || (slot >= PD_IR_REF_LOW && slot <= PD_CG_ADC);
}

}  // namespace

void apply_star_row_to_persistent(PersistentData& values, const StarPacketRow& row) {
    take(values, 4, row.DC_Volts);
    take(values, 7, row.RSSI);
    take(values, 8, row.P12VAmps);
    take(values, 9, row.SampPumpSpeed);
    take(values, PD_BDTEMP, row.BdTemp);
    // An empty CG_Vout counts as absent, so the last voltage stays in its slot.
    if (row.CG_Vout && !row.CG_Vout->empty()) {
        values[PD_CG_VOLTS] = cg_vout_float(row);
    }
    take(values, PD_CG_COL_T_SETPOINT, row.CG_Prs_Temp);
    take(values, 32, row.HobbsUse);
    take(values, 35, row.H2SVolts);
    take(values, 36, row.H2Sppm);
}

bool apply_sensor_row_to_persistent(PersistentData& values, const SensorPacketRow& sensor) {
    take(values, PD_OXYGEN_ADC, sensor.O2_adc);
    // Shares its slot with the gas row's CG_Prs_Temp; running second, the sensor's temperature
    // wins when both are present.
    take(values, PD_CG_COL_T_SETPOINT, sensor.CG_Temp);
    take(values, PD_CG_PIL_ADC, sensor.CG_adc);
    // Tests presence, not value: a reading of 0 still counts as taken.
    return sensor.O2_adc || sensor.CG_Temp || sensor.CG_adc;
}

void apply_persistent_upload_overrides(PersistentData& values, const StarPacketRow& row) {
    if (row.BdTemp) {
        values[PD_BDTEMP] = *row.BdTemp;
        values[PD_IR15_TEMP] = *row.BdTemp;
    } else {
        // Without a new board temperature the last one is repeated, so slots 12 and 13 are equal
        // after either branch.
        values[PD_IR15_TEMP] = values[PD_BDTEMP];
    }
    values[PD_IR15_TEMP_DAC] = UPLOAD_DAC_STATIC;
    for (const auto slot : {PD_IR_REF_LOW, PD_IR_CO2_LOW, PD_IR_HYD_LOW}) {
        values[slot] = UPLOAD_IR_LOW_STATIC;
    }
    for (const auto slot : {PD_IR_REF_HIGH, PD_IR_CO2_HIGH, PD_IR_HYD_HIGH}) {
        values[slot] = UPLOAD_IR_HIGH_STATIC;
    }
    for (const auto slot : {PD_TCD_0_ADC, PD_TCD_1_ADC, PD_CG_ADC}) {
        values[slot] = UPLOAD_DAC_STATIC;
    }
}

std::string build_persistent_upload_key(const StarPacketRow& row) {
    // Read, change and store are separate steps, so a second writer in between would lose its
    // update.
    PersistentData values = G_PersistentData.get();
    apply_star_row_to_persistent(values, row);
    const auto& hooks = corvane_hooks();
    // With no hook or no sensor row the overlay is skipped, and the sensor slots keep what they
    // held.
    if (const auto sensor = hooks.latest_sensor_row ? hooks.latest_sensor_row() : std::nullopt;
        sensor && apply_sensor_row_to_persistent(values, *sensor)) {
        write_debug(fmt::format("Persistent $ & overlay: O2={} CG_Temp={} CG_PIL={}",
                                record_real(values[PD_OXYGEN_ADC]), record_real(values[PD_CG_COL_T_SETPOINT]),
                                record_real(values[PD_CG_PIL_ADC])));
    }
    apply_persistent_upload_overrides(values, row);
    G_PersistentData.set(values);

    const std::string ser4 = unit_serial_4();
    // These are the first five fields, so slot 4 lands in field 6. A missing PktKey is written as
    // 0.
    std::string out = fmt::format("$,{},{},{},{},", ser4, row.PktKey.value_or(0), ser4, pkt_datetime_from_row(row));
    for (std::size_t slot = PERSISTENT_FIRST_SLOT; slot < G_PERSISTENT_DATA_COUNT; ++slot) {
        out +=
            is_fixed_slot(slot) ? fmt::format("{}", static_cast<long long>(values[slot])) : record_real(values[slot]);
        out += ',';
    }
    // Slot 38 was field 40, so this zero is field 41, and the record ends with a comma.
    out += "0,";
    return out;
}

void upload_persistent_after_star_packet(const StarPacketRow& row) {
    logged("upload_persistent_after_star_packet failed", [&] {
        const std::string record = build_persistent_upload_key(row);
        send_data_to_corvane(record);
        write_debug(
            fmt::format("Corvane $ persistent queued: PktKey={} SerNo={}", row.PktKey.value_or(0), unit_serial_4()));
    });
}

}  // namespace vl
