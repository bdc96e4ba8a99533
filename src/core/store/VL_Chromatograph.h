/*
 * Pairs each member of one row struct with a column name and SQL type at compile time, so that the
 * CREATE TABLE text, the INSERT text and the parameter binding in the store follow one order. The
 * first entry is the key and is treated apart: table creation declares it from its own DDL string
 * and takes the other 26 columns from the table, while the insert walks all 27. Reordering entries
 * is harmless to the insert as long as the key stays in front.
 */
#pragma once
// One finished chromatograph cycle: its record and the field table of `VLChromatograph`, whose
// columns are those of the remote service's chromatograph table.

#include "core/store/VL_FieldDefs.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vl {

// An empty member is stored as NULL. Only `PktNum` is required: the insert rejects a record
// without it. The packet time is 64-bit because a twelve-digit number does not fit in 32 bits.
struct ChromatographRecord {
    /// `PktKey` of the cycle's last gas packet; the table's key.
    std::optional<std::int64_t> PktNum, SerNo;
    /// Injection date and time as the digits YYMMDDHHMMSS.
    std::optional<std::int64_t> PktDateTime;
    std::optional<double> CG_Cycle_Counter, CG_Temp_f, CG_Prs_mmHg, Gas_Units, He_PPM, O2_Percent, CO2_Percent;
    std::optional<double> C1_GU, C2_GU, C3_GU, IC4_GU, NC4_GU, IC5_GU, NC5_GU;
    /// Seconds from injection to each component's peak.
    std::optional<double> HEPeakTime, C1PeakTime, C2PeakTime, C3PeakTime, IC4PeakTime, NC4PeakTime, IC5PeakTime,
        NC5PeakTime;
    // Held as a double although it is a count, so its column becomes REAL: the SQL type follows
    // from the member's type.
    std::optional<double> PeakCount;
    /// The cycle's detector samples, comma-separated.
    std::optional<std::string> BlockData;

    // Two empty members compare equal, but a NaN in a double member makes a record unequal even to
    // its own copy.
    bool operator==(const ChromatographRecord&) const = default;
};

// A column added here reaches newly created tables only, since an existing table is left as it is.
// The INSERT names every column, so it would fail on a table that lacks one.
inline constexpr std::array VL_CHROMATOGRAPH_FIELD_DEFS{
    field("PktNum", &ChromatographRecord::PktNum, "PRIMARY KEY — Corvane gas packet number (PktNum)"),
    field("SerNo", &ChromatographRecord::SerNo, "Unit serial number"),
    field("PktDateTime", &ChromatographRecord::PktDateTime, "Packet date/time YYMMDDHHMMSS"),
    field("CG_Cycle_Counter", &ChromatographRecord::CG_Cycle_Counter, "Chromatograph cycle counter"),
    field("CG_Temp_f", &ChromatographRecord::CG_Temp_f, "Chromatograph column temperature (F)"),
    field("CG_Prs_mmHg", &ChromatographRecord::CG_Prs_mmHg, "Chromatograph pressure (mmHg)"),
    field("Gas_Units", &ChromatographRecord::Gas_Units, "Visible gas units"),
    field("He_PPM", &ChromatographRecord::He_PPM, "Helium PPM"),
    field("O2_Percent", &ChromatographRecord::O2_Percent, "Oxygen percent"),
    field("CO2_Percent", &ChromatographRecord::CO2_Percent, "CO2 percent"),
    field("C1_GU", &ChromatographRecord::C1_GU, "Methane gas units"),
    field("C2_GU", &ChromatographRecord::C2_GU, "Ethane gas units"),
    field("C3_GU", &ChromatographRecord::C3_GU, "Propane gas units"),
    field("IC4_GU", &ChromatographRecord::IC4_GU, "Iso-butane gas units"),
    field("NC4_GU", &ChromatographRecord::NC4_GU, "Normal-butane gas units"),
    field("IC5_GU", &ChromatographRecord::IC5_GU, "Iso-pentane gas units"),
    field("NC5_GU", &ChromatographRecord::NC5_GU, "Normal-pentane gas units"),
    field("HEPeakTime", &ChromatographRecord::HEPeakTime, "Helium peak time"),
    field("C1PeakTime", &ChromatographRecord::C1PeakTime, "C1 peak time"),
    field("C2PeakTime", &ChromatographRecord::C2PeakTime, "C2 peak time"),
    field("C3PeakTime", &ChromatographRecord::C3PeakTime, "C3 peak time"),
    field("IC4PeakTime", &ChromatographRecord::IC4PeakTime, "IC4 peak time"),
    field("NC4PeakTime", &ChromatographRecord::NC4PeakTime, "NC4 peak time"),
    field("IC5PeakTime", &ChromatographRecord::IC5PeakTime, "IC5 peak time"),
    field("NC5PeakTime", &ChromatographRecord::NC5PeakTime, "NC5 peak time"),
    field("PeakCount", &ChromatographRecord::PeakCount, "Peak count"),
    field("BlockData", &ChromatographRecord::BlockData, "Chromatograph block data (comma-separated text)"),
};
inline constexpr auto VL_CHROMATOGRAPH_DATA_COLUMNS = column_names(VL_CHROMATOGRAPH_FIELD_DEFS);
// `ensure_vl_chromatograph_table` drops entry 0 by position. With another column in front,
// `PktNum` would be declared twice and that column not at all.
static_assert(VL_CHROMATOGRAPH_FIELD_DEFS.size() == 27 && VL_CHROMATOGRAPH_DATA_COLUMNS.front() == "PktNum");

// The insert statement spells this name out in its own text, so a rename has to reach both.
inline constexpr std::string_view VL_CHROMATOGRAPH_TABLE = "VLChromatograph";
/// A duplicate key rolls back the whole open transaction of the connection.
inline constexpr std::string_view VL_CHROMATOGRAPH_PKT_NUM_PK_DDL =
    "PktNum INTEGER PRIMARY KEY NOT NULL UNIQUE ON CONFLICT ROLLBACK";

}  // namespace vl
