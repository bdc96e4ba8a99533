#pragma once
// The LAS names of the shared state: the slots of the two checkbox banks that hold the LAS
// options, their defaults, the one curve table that drives the header, the column names and the
// rows, the table of differences between LAS 2.0 and LAS 3.0, and the state of a generation.
//
// The banks themselves are widget-bound and belong to the UI thread; this module only names
// their slots. The generation copies what it needs into `LasExportOptions` (VL_LasParam.h).

#include "core/runtime/VL_Global.h"
#include "core/runtime/VL_LasSlots.h"
#include "core/runtime/VL_Thread.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace vl {

// --- The general bank G_GCkBx: LAS options ---------------------------------------------------

inline constexpr std::size_t LAS_GENERAL_BANK_SIZE = 201;
/// 1 no header, 2 LAS 2.0 header, 3 LAS 3.0 header (0 when none is ticked).
inline constexpr int GC_LAS_HEADER = 63;
/// 1: DATE and TIME columns.
inline constexpr int GC_LAS_DATE_TIME = 64;
/// 1: total gas written in ppm (gas units times 100).
inline constexpr int GC_LAS_GAS_PPM = 65;
/// 1 minutes per foot, 2 feet per hour.
inline constexpr int GC_LAS_ROP_UNIT = 66;
/// 1 gas units, 2 ppm.
inline constexpr int GC_LAS_C_UNIT = 67;
/// 1 tab, 2 comma, 3 blank.
inline constexpr int GC_LAS_DELIMITER = 68;
/// 1: only the feet between the start and end depth are written.
inline constexpr int GC_LAS_RANGE = 69;
/// Holds GC_LAS_SECOND_COPY_ON while the periodic second copy is on.
inline constexpr int GC_LAS_SECOND_COPY = 70;
inline constexpr int GC_LAS_SECOND_COPY_ON = 3;

// --- The LAS bank G_LASCkBx -------------------------------------------------------------------

inline constexpr std::size_t LAS_BANK_SIZE = 51;
inline constexpr int LAS_SLOT_TOTGAS = 1;
inline constexpr int LAS_SLOT_O2 = 2;
inline constexpr int LAS_SLOT_CO2 = 3;
inline constexpr int LAS_SLOT_ROP = 24;
inline constexpr int LAS_SLOT_C1 = 30, LAS_SLOT_C2 = 31, LAS_SLOT_C3 = 32, LAS_SLOT_IC4 = 33, LAS_SLOT_NC4 = 34;
inline constexpr int LAS_SLOT_INC = 35, LAS_SLOT_AZI = 36, LAS_SLOT_H2S = 38;
inline constexpr int LAS_SLOT_FIX_VOIDS = 39;
inline constexpr int LAS_SLOT_IC5 = 40, LAS_SLOT_NC5 = 41;

/// WITS records A to F: the export slot of record `letter` (0 = A ... 5 = F); the code and label
/// slots are in VL_LasSlots.h.
constexpr int las_wits_export_slot(int letter) {
    return 8 + 3 * letter;
}
inline constexpr int LAS_WITS_RECORD_COUNT = 6;

/// The bank values a new bank starts with.
std::array<int, LAS_GENERAL_BANK_SIZE> las_general_bank_defaults();
std::array<int, LAS_BANK_SIZE> las_bank_defaults();

// --- The curve table --------------------------------------------------------------------------

/// Which per-foot entry a column's value comes from: the hole-depth entry of the foot, or the
/// gas entry matched to it by lag depth.
enum class LasSource { Hole, Gas };

/// How a column's value is written.
enum class LasForm {
    Rop,       ///< four decimals, in the chosen ROP unit
    TotalGas,  ///< plain, or times 100 as a whole number in ppm
    CValue,    ///< plain, or times 100 as a whole number in ppm
    Plain,     ///< shortest text
    H2S,       ///< rounded to two decimals
    Date,      ///< six digits YYMMDD
    Time,      ///< six digits HHMMSS
};

/// Switch of a column that is not a LAS bank slot: DATE and TIME follow GC_LAS_DATE_TIME.
inline constexpr int LAS_SWITCH_DATE_TIME = -1;

struct LasCurve {
    /// Column name and header mnemonic (the WITS columns take their record's label instead).
    std::string_view name;
    /// Position of the value in the export row: 1 to 21, 22 for DATE and TIME.
    int position;
    /// The LAS bank slot that switches the column on, or LAS_SWITCH_DATE_TIME.
    int switch_slot;
    /// 0 to 5 for the WITS records A to F, -1 for every other column.
    int wits_letter;
    LasSource source;
    LasForm form;
    /// Header unit; empty where the unit follows an option (ROP, total gas, C values).
    std::string_view unit;
    std::string_view description;
};

/// Every column after DEPT, in file order. The header's curve lines, the column-name line and
/// every row walk this table.
inline constexpr std::array<LasCurve, 23> LAS_CURVES{{
    {"ROP", 1, LAS_SLOT_ROP, -1, LasSource::Hole, LasForm::Rop, "", "Rate Of Penetration"},
    {"TOTGAS", 2, LAS_SLOT_TOTGAS, -1, LasSource::Gas, LasForm::TotalGas, "", "Total Gas"},
    {"C1", 3, LAS_SLOT_C1, -1, LasSource::Gas, LasForm::CValue, "", "C1 Methane Gas"},
    {"C2", 4, LAS_SLOT_C2, -1, LasSource::Gas, LasForm::CValue, "", "C2 Ethane Gas"},
    {"C3", 5, LAS_SLOT_C3, -1, LasSource::Gas, LasForm::CValue, "", "C3 Propane Gas"},
    {"IC4", 6, LAS_SLOT_IC4, -1, LasSource::Gas, LasForm::CValue, "", "IC4 Iso Butane Gas"},
    {"NC4", 7, LAS_SLOT_NC4, -1, LasSource::Gas, LasForm::CValue, "", "NC4 Normal Butane"},
    {"IC5", 8, LAS_SLOT_IC5, -1, LasSource::Gas, LasForm::CValue, "", "IC5 Iso Pentane Gas"},
    {"NC5", 9, LAS_SLOT_NC5, -1, LasSource::Gas, LasForm::CValue, "", "NC5 Normal Pentane Gas"},
    {"O2", 10, LAS_SLOT_O2, -1, LasSource::Gas, LasForm::Plain, "percent", "Oxygen Gas"},
    {"CO2", 11, LAS_SLOT_CO2, -1, LasSource::Gas, LasForm::Plain, "percent", "CO2 Carbon Dioxide Gas"},
    {"HE", 12, LAS_SLOT_HELIUM, -1, LasSource::Gas, LasForm::Plain, "ppm", "Helium"},
    {"WITSA", 13, las_wits_export_slot(0), 0, LasSource::Hole, LasForm::Plain, "unit", "WITS CHANNEL "},
    {"WITSB", 14, las_wits_export_slot(1), 1, LasSource::Hole, LasForm::Plain, "unit", "WITS CHANNEL "},
    {"WITSC", 15, las_wits_export_slot(2), 2, LasSource::Hole, LasForm::Plain, "unit", "WITS CHANNEL "},
    {"WITSD", 16, las_wits_export_slot(3), 3, LasSource::Hole, LasForm::Plain, "unit", "WITS CHANNEL "},
    {"WITSE", 17, las_wits_export_slot(4), 4, LasSource::Hole, LasForm::Plain, "unit", "WITS CHANNEL "},
    {"WITSF", 18, las_wits_export_slot(5), 5, LasSource::Hole, LasForm::Plain, "unit", "WITS CHANNEL "},
    {"INC", 19, LAS_SLOT_INC, -1, LasSource::Hole, LasForm::Plain, "degrees", "Inclination"},
    {"AZI", 20, LAS_SLOT_AZI, -1, LasSource::Hole, LasForm::Plain, "degrees", "Azimuth"},
    {"H2S", 21, LAS_SLOT_H2S, -1, LasSource::Hole, LasForm::H2S, "ppm", "H2S"},
    {"DATE", 22, LAS_SWITCH_DATE_TIME, -1, LasSource::Hole, LasForm::Date, "yymmdd", "YearMonthDay"},
    {"TIME", 22, LAS_SWITCH_DATE_TIME, -1, LasSource::Hole, LasForm::Time, "hhmmss", "HoursMinutesSeconds"},
}};

/// Values 1 to 21 of the export row are kept per foot; DATE and TIME beside them.
inline constexpr int LAS_VALUE_COUNT = 21;

// --- LAS 2.0 and LAS 3.0: one writer, this table of differences -----------------------------

struct LasDialect {
    /// 2 or 3.
    int version;
    std::string_view thread_name;
    /// "LAS 2.0" in the box's collection line.
    std::string_view name;
    /// Pull-backs of more than 200 ft in hole depth open a new data section; gaps of more than
    /// 200 missing feet are left unfilled and open one too.
    bool sections;
    /// The header is written for every header option (3.0), or only for "Add LAS 2.0 Header".
    bool header_always;
    /// Progress dots: one per this many feet and more.
    int dot_feet;
    /// A line end after this many dots; 0 for none.
    int dots_per_line;
    std::string_view rows_text;
    std::string_view aborted_log;
    /// Six fields: column and foot position, where, the failure's type and text, the file.
    std::string_view write_failure;

    // Header.
    std::string_view version_section;
    std::string_view vers_line;
    /// The DLM line of the delimiter option is written.
    bool delimiter_line;
    /// Well and parameter values are written by the LAS 3.0 rule of `las3_header_value`, else as
    /// typed (LAS 2.0 ends a value at the line's last colon).
    bool quoted_values;
    /// The section line of the well block, and whether the heading pair comes after it (2.0) or
    /// before it (3.0).
    std::string_view well_section;
    bool well_heading_after_section;
    /// Order of the well lines (indices into the well-line table of VL_LasFiles).
    std::array<int, 19> well_order;
    /// LATI, LONG and GDAT follow the well lines, and the ~Log_Parameter section follows them.
    bool location_and_parameters;
    /// The curve section: lines before the dashed heading line, and the line after it.
    std::string_view curve_section;
    std::string_view curve_heading;
    std::string_view curve_definition;
};

inline constexpr LasDialect LAS_20{
    .version = 2,
    .thread_name = "vl-las-2r0",
    .name = "LAS 2.0",
    .sections = false,
    .header_always = false,
    .dot_feet = 301,
    .dots_per_line = 0,
    .rows_text = "Writing lines\n",
    .aborted_log = "Generate_2R0_LAS aborted (shutdown)",
    .write_failure = "Failed to generate LAS 2.0 X {}\r\nY {}\r\n{}\r\n{}\r\n{}\r\n{}\r\n",
    .version_section = "~VERSION INFORMATION",
    .vers_line = "VERS.                                          2.0:    CWLS LOG ASCII STANDARD - VERSION 2.0",
    .delimiter_line = false,
    .quoted_values = false,
    .well_section = "~WELL INFORMATION BLOCK",
    .well_heading_after_section = true,
    .well_order = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18},
    .location_and_parameters = false,
    .curve_section = "~CURVE INFORMATION",
    .curve_heading = "#MNEM.UNIT                 API CODE                      CURVE DESCRIPTION",
    .curve_definition = "",
};

inline constexpr LasDialect LAS_30{
    .version = 3,
    .thread_name = "vl-las-3r0",
    .name = "LAS 3.0",
    .sections = true,
    .header_always = true,
    .dot_feet = 51,
    .dots_per_line = 51,
    .rows_text = "Insert LAS lines\n",
    .aborted_log = "Generate_3R0_LAS aborted (shutdown)",
    .write_failure = "Failed to create LAS 3.0: X {} Y {} {}\r\n{}\r\n{}\r\n{}\r\n",
    .version_section = "~Version",
    .vers_line = "VERS.                                          3.0:    CWLS LOG ASCII STANDARD - VERSION 3.0",
    .delimiter_line = true,
    .quoted_values = true,
    .well_section = "~Well",
    .well_heading_after_section = false,
    .well_order = {0, 1, 2, 3, 4, 5, 6, 7, 12, 8, 11, 18, 16, 17, 10, 9, 13, 14, 15},
    .location_and_parameters = true,
    .curve_section = "",
    .curve_heading = "#MNEM.UNIT                 API CODE                      COLUMN DEFINITION",
    .curve_definition = "~Log_Definition[1]",
};

/// The dialect of a header option: 3 or more is LAS 3.0, anything below LAS 2.0.
constexpr const LasDialect& las_dialect_for(int header_option) {
    return header_option >= 3 ? LAS_30 : LAS_20;
}

/// More missing feet than this between two feet, or a pull-back of more than this, opens a new
/// LAS 3.0 data section (and, in LAS 3.0, leaves the gap unfilled).
inline constexpr double LAS_SECTION_GAP_FEET = 200.0;

// --- State of a generation --------------------------------------------------------------------

/// The running generation thread; empty or ended when none runs. Readers test `running()`.
inline Global<ThreadHandle> G_RegenerateLasThread{ThreadHandle{}};
/// False from a request on; true once that generation has put a complete, non-empty primary file
/// in place. The second copy is made only when it is true.
inline Global<bool> G_LASLastRegenProducedPrimaryFile{false};

}  // namespace vl
