#pragma once
// The status record `$`: an array of the unit's housekeeping values, refreshed after every stored
// gas packet from the gas row, the latest sensor-module row and fixed values, and posted between
// the `*` and `$$` records. A slot keeps its value until a later packet sets it again, so a value
// missing from one packet repeats the last one seen.
//
// Threads: the acquisition thread alone reads and writes the array.

#include "core/runtime/VL_Global.h"
#include "core/store/VL_Packets.h"
#include "core/store/VL_Sensors.h"

#include <array>
#include <optional>
#include <string>

namespace vl {

inline constexpr std::size_t G_PERSISTENT_DATA_COUNT = 39;
/// Slots 4 to 38 go into the record, slot s as record field s + 2.
inline constexpr std::size_t PERSISTENT_FIRST_SLOT = 4;

// Named slots.
inline constexpr std::size_t PD_IR15_TEMP_DAC = 11;
inline constexpr std::size_t PD_BDTEMP = 12;
inline constexpr std::size_t PD_IR15_TEMP = 13;
inline constexpr std::size_t PD_OXYGEN_ADC = 15;
inline constexpr std::size_t PD_CG_VOLTS = 19;
inline constexpr std::size_t PD_CG_COL_T_SETPOINT = 20;
inline constexpr std::size_t PD_IR_REF_LOW = 22, PD_IR_REF_HIGH = 23, PD_IR_CO2_LOW = 24, PD_IR_CO2_HIGH = 25,
                             PD_IR_HYD_LOW = 26, PD_IR_HYD_HIGH = 27;
inline constexpr std::size_t PD_TCD_0_ADC = 28, PD_TCD_1_ADC = 29, PD_CG_ADC = 30;
inline constexpr std::size_t PD_CG_PIL_ADC = 38;

// Fixed readings written into the record as whole numbers.
inline constexpr double UPLOAD_DAC_STATIC = 35000;
inline constexpr double UPLOAD_IR_LOW_STATIC = 1000;
inline constexpr double UPLOAD_IR_HIGH_STATIC = 55000;

using PersistentData = std::array<double, G_PERSISTENT_DATA_COUNT>;
/// All 0.0 at start; not saved.
inline Global<PersistentData> G_PersistentData{PersistentData{}};

/// Step 1: the gas row's values into their slots (present values only).
void apply_star_row_to_persistent(PersistentData& values, const StarPacketRow& row);
/// Step 2: the sensor row's O2, column temperature and detector counts; true when one was taken.
bool apply_sensor_row_to_persistent(PersistentData& values, const SensorPacketRow& sensor);
/// Step 3: the board temperature slots and the fixed readings.
void apply_persistent_upload_overrides(PersistentData& values, const StarPacketRow& row);

/// Runs the three steps on `G_PersistentData` (the sensor row from the hook `latest_sensor_row`),
/// stores the result and returns the `$` record.
std::string build_persistent_upload_key(const StarPacketRow& row);

/// Builds the `$` record and queues it; a failure is logged and nothing is queued.
void upload_persistent_after_star_packet(const StarPacketRow& row);

}  // namespace vl
