#pragma once
// The sensor-module (`&`) packet: its row and the field table of `VLSensors`.

#include "core/store/VL_FieldDefs.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace vl {

/// Raw readings of the KTX sensor module (converter counts and detector outputs).
struct SensorPacketRow {
    std::optional<double> IR1CO2ADC, IR1RefADC, IR2C1ADC, IR2RefADC, CG_adc, CG_Temp, O2_adc, H2S_adc;

    bool operator==(const SensorPacketRow&) const = default;
};

/// Fields 1 to 8 of a `&` packet, in wire and table order.
inline constexpr std::array VL_SENSOR_FIELD_DEFS{
    field("IR1CO2ADC", &SensorPacketRow::IR1CO2ADC, "_ir1_ave_adc"),
    field("IR1RefADC", &SensorPacketRow::IR1RefADC, "_ir1_ref_ave_adc"),
    field("IR2C1ADC", &SensorPacketRow::IR2C1ADC, "_ir2_ave_adc"),
    field("IR2RefADC", &SensorPacketRow::IR2RefADC, "_ir2_ref_ave_adc"),
    field("CG_adc", &SensorPacketRow::CG_adc, "_vq_out"),
    field("CG_Temp", &SensorPacketRow::CG_Temp, "_col_temp_out"),
    field("O2_adc", &SensorPacketRow::O2_adc, "_O2_out"),
    field("H2S_adc", &SensorPacketRow::H2S_adc, "_H2S_out"),
};
inline constexpr auto VL_SENSOR_DATA_COLUMNS = column_names(VL_SENSOR_FIELD_DEFS);

/// Fields of a `&` packet: the leading field, the eight values and the checksum.
inline constexpr std::size_t VL_SENSOR_WIRE_FIELD_COUNT = VL_SENSOR_FIELD_DEFS.size() + 2;
static_assert(VL_SENSOR_WIRE_FIELD_COUNT == 10);

inline constexpr std::string_view VL_SENSORS_TABLE = "VLSensors";
/// Keyed by the `PktKey` of the newest gas row when the packet arrived.
inline constexpr std::string_view VL_SENSORS_KEY_DDL = "PktKey INTEGER PRIMARY KEY";

}  // namespace vl
