#pragma once
// The gas packet: its row, the field tables of the wire layout and of the stored table
// `VLPackets`, and the unit serial ranges.

#include "core/store/VL_FieldDefs.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vl {

/// One gas packet on its way from the parser to `VLPackets`. Every value is optional: the
/// standard layout fills only some of them, and a missing value is stored as NULL.
struct StarPacketRow {
    // Wire fields, in wire order.
    std::optional<std::string> SerNumJobNum, PacketDate, PacketTime;
    std::optional<double> DrillDepth, GasUnits, Oxygen, CO2, attenuation, BdTemp, ROP_Min_Ft, ROP_Ft_Hr, Flow_lph,
        SamVac_mmhg, DC_Volts, GU_low_V, GU_high_V, CG_cycle_num;
    std::optional<std::string> CG_Vout;
    std::optional<double> H2SVolts, H2Sppm;
    std::optional<std::string> ErrorStr;
    std::optional<double> SampPumpSpeed, RSSI, ACVolts, ACFreq, P12VAmps, KTXTemp, CGPrs_mmhg;
    /// The unit's packet counter; compared with the next key, never stored.
    std::optional<std::int64_t> packet_number;
    std::optional<double> C1_GU, C2_GU, C3_GU, IC4_GU, NC4_GU, Exh_Prs_mmhg, CG_Prs_Temp;
    /// Feet. Parsed from the unit, then replaced by the program's own time-based lag depth before storing.
    std::optional<double> TimeLagDepth;
    std::optional<double> HobbsUse, IC5_GU, NC5_GU;

    // Program columns, filled from the live drilling values before storing.
    std::optional<std::int64_t> PumpsOnFlag, OnBottomFlag;
    std::optional<double> Azimuth, Inclination, TotalStrokes, TotalSPM, BitDepth, StrokeLagDepth;

    /// The stored row's key, once inserted.
    std::optional<std::int64_t> PktKey;

    bool operator==(const StarPacketRow&) const = default;
};

using PacketFieldDef = FieldDef<StarPacketRow>;

/// The 40 named fields of an enhanced gas packet in wire order; the checksum follows as field 40.
inline constexpr std::array VL_PACKET_WIRE_FIELD_DEFS{
    field("SerNumJobNum", &StarPacketRow::SerNumJobNum, "*SerialNumber_JobNumber"),
    field("PacketDate", &StarPacketRow::PacketDate, "YYYY/MM/DD"),
    field("PacketTime", &StarPacketRow::PacketTime, "HH:MM:SS"),
    field("DrillDepth", &StarPacketRow::DrillDepth, "_drill_depth"),
    field("GasUnits", &StarPacketRow::GasUnits, "_visible_gas_units"),
    field("Oxygen", &StarPacketRow::Oxygen, "_O2_percent"),
    field("CO2", &StarPacketRow::CO2, "_CO2_percent"),
    field("attenuation", &StarPacketRow::attenuation, "_attenuation"),
    field("BdTemp", &StarPacketRow::BdTemp, "_internal_temp"),
    field("ROP_Min_Ft", &StarPacketRow::ROP_Min_Ft, "_drill_rate_minft"),
    field("ROP_Ft_Hr", &StarPacketRow::ROP_Ft_Hr, "_drill_rate_fthr"),
    field("Flow_lph", &StarPacketRow::Flow_lph, "_lph"),
    field("SamVac_mmhg", &StarPacketRow::SamVac_mmhg, "_sample_vac"),
    field("DC_Volts", &StarPacketRow::DC_Volts, "_battery_voltage"),
    field("GU_low_V", &StarPacketRow::GU_low_V, "_GU_low_V"),
    field("GU_high_V", &StarPacketRow::GU_high_V, "_GU_high_V"),
    field("CG_cycle_num", &StarPacketRow::CG_cycle_num, "_CG_test_number"),
    field("CG_Vout", &StarPacketRow::CG_Vout, "_cg_peak_V_per_packet-PkCtr-Win#"),
    field("H2SVolts", &StarPacketRow::H2SVolts, "_h2s_V"),
    field("H2Sppm", &StarPacketRow::H2Sppm, "_h2s_ppm"),
    field("ErrorStr", &StarPacketRow::ErrorStr, "_error_number_string"),
    field("SampPumpSpeed", &StarPacketRow::SampPumpSpeed, "_sample_motor_percent_power"),
    field("RSSI", &StarPacketRow::RSSI, "_csq"),
    field("ACVolts", &StarPacketRow::ACVolts, "_AC_voltage"),
    field("ACFreq", &StarPacketRow::ACFreq, "_ac_freq"),
    field("P12VAmps", &StarPacketRow::P12VAmps, "_amps"),
    field("KTXTemp", &StarPacketRow::KTXTemp, "_ktx_temp"),
    field("CGPrs_mmhg", &StarPacketRow::CGPrs_mmhg, "_chrom_vac"),
    field("packet_number", &StarPacketRow::packet_number, "_packet_number"),
    field("C1_GU", &StarPacketRow::C1_GU, "_gas_C1"),
    field("C2_GU", &StarPacketRow::C2_GU, "_gas_C2"),
    field("C3_GU", &StarPacketRow::C3_GU, "_gas_C3"),
    field("IC4_GU", &StarPacketRow::IC4_GU, "_gas_IC4"),
    field("NC4_GU", &StarPacketRow::NC4_GU, "_gas_NC4"),
    field("Exh_Prs_mmhg", &StarPacketRow::Exh_Prs_mmhg, "_exhaust_prs"),
    field("CG_Prs_Temp", &StarPacketRow::CG_Prs_Temp, "_cg_col_temp"),
    field("TimeLagDepth", &StarPacketRow::TimeLagDepth, "_lag_depth"),
    field("HobbsUse", &StarPacketRow::HobbsUse, "_hobbs_meter_use"),
    field("IC5_GU", &StarPacketRow::IC5_GU, "_gas_IC5"),
    field("NC5_GU", &StarPacketRow::NC5_GU, "_gas_NC5"),
};
inline constexpr const auto& VL_PACKET_FIELD_DEFS = VL_PACKET_WIRE_FIELD_DEFS;

/// Fields of an enhanced packet, the checksum included.
inline constexpr std::size_t VL_PACKET_WIRE_FIELD_COUNT = VL_PACKET_WIRE_FIELD_DEFS.size() + 1;
inline constexpr std::size_t VL_PACKET_WIRE_PACKET_NUMBER_INDEX = 28;
inline constexpr std::size_t VL_PACKET_WIRE_TIME_LAG_DEPTH_INDEX = 36;
/// Fields of a standard packet, the bare "*" and the checksum included.
inline constexpr std::size_t VL_STANDARD_PACKET_WIRE_FIELD_COUNT = 24;

static_assert(VL_PACKET_WIRE_FIELD_COUNT == 41);
static_assert(VL_PACKET_WIRE_FIELD_DEFS[VL_PACKET_WIRE_PACKET_NUMBER_INDEX].column == "packet_number");
static_assert(VL_PACKET_WIRE_FIELD_DEFS[VL_PACKET_WIRE_TIME_LAG_DEPTH_INDEX].column == "TimeLagDepth");

/// Columns the program fills from its live drilling values.
inline constexpr std::array VL_PACKET_EXTRA_FIELD_DEFS{
    field("PumpsOnFlag", &StarPacketRow::PumpsOnFlag, "_PumpsOnFlag"),
    field("OnBottomFlag", &StarPacketRow::OnBottomFlag, "_OnBottomFlag"),
    field("Azimuth", &StarPacketRow::Azimuth, "_Azimuth"),
    field("Inclination", &StarPacketRow::Inclination, "_Inclination"),
    field("TotalStrokes", &StarPacketRow::TotalStrokes, "_TotalStrokes"),
    field("TotalSPM", &StarPacketRow::TotalSPM, "_TotalSPM"),
    field("BitDepth", &StarPacketRow::BitDepth, "_BitDepth"),
    field("StrokeLagDepth", &StarPacketRow::StrokeLagDepth, "_StrokeLagDepth"),
};

namespace detail {
/// The stored columns: the wire fields without the packet number and the unit's lag depth, then
/// the program columns, then the program's lag depth last.
constexpr auto make_packet_db_field_defs() {
    constexpr std::size_t count = VL_PACKET_WIRE_FIELD_DEFS.size() - 2 + VL_PACKET_EXTRA_FIELD_DEFS.size() + 1;
    std::array<PacketFieldDef, count> defs{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < VL_PACKET_WIRE_FIELD_DEFS.size(); ++i) {
        if (i != VL_PACKET_WIRE_PACKET_NUMBER_INDEX && i != VL_PACKET_WIRE_TIME_LAG_DEPTH_INDEX) {
            defs[n++] = VL_PACKET_WIRE_FIELD_DEFS[i];
        }
    }
    for (const auto& def : VL_PACKET_EXTRA_FIELD_DEFS) {
        defs[n++] = def;
    }
    defs[n] = VL_PACKET_WIRE_FIELD_DEFS[VL_PACKET_WIRE_TIME_LAG_DEPTH_INDEX];
    return defs;
}
}  // namespace detail

/// The 47 data columns of `VLPackets` in table order; every insert into the table binds in this order.
inline constexpr auto VL_PACKET_DB_FIELD_DEFS = detail::make_packet_db_field_defs();
inline constexpr const auto& VL_PACKET_ALL_FIELD_DEFS = VL_PACKET_DB_FIELD_DEFS;
inline constexpr auto VL_PACKET_DATA_COLUMNS = column_names(VL_PACKET_DB_FIELD_DEFS);
static_assert(VL_PACKET_DB_FIELD_DEFS.size() == 47);
static_assert(VL_PACKET_DB_FIELD_DEFS.back().column == "TimeLagDepth");

inline constexpr std::string_view VL_PACKETS_TABLE = "VLPackets";
inline constexpr std::string_view VL_PACKETS_KEY_DDL = "PktKey INTEGER PRIMARY KEY AUTOINCREMENT";

// Serial ranges: standard units send the 24-field layout, enhanced units the 41-field one.
inline constexpr int VL_STANDARD_SERIAL_MAX = 999;  // from 0
inline constexpr int VL_ENHANCED_SERIAL_MIN = 5000;
inline constexpr int VL_ENHANCED_SERIAL_MAX = 5999;

constexpr bool is_enhanced_vesperline_serial(std::int64_t serial) {
    return serial >= VL_ENHANCED_SERIAL_MIN && serial <= VL_ENHANCED_SERIAL_MAX;
}

}  // namespace vl
