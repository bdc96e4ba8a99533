/*
 * Describes one row whose key is a constant and whose values are all text. The full field table
 * has 20 entries, with the memberless `KeyVal` in front; a compile-time slice of it gives the 19
 * entries that have a struct member. The store uses the full table for column names and the slice
 * for creating columns and binding values, and binds the key itself. A newly created table is
 * filled from the template row.
 */
#pragma once
// The well-information row of `VLInfoBlock`: its values, field table and template. The LAS
// headers are built from it and the Home tab edits it.

#include "core/store/VL_FieldDefs.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace vl {

/// The 19 value columns of the single well-information row, as text. Multi-line values use LF
/// between lines and no line break at the end.
struct InfoBlockValues {
    // Plain strings, not optionals, so a NULL column reads back as empty text and the two cannot
    // be told apart afterwards. The template row names its members in this order; C++ rejects
    // designated initialisers that are out of declaration order, so moving a member means moving
    // its template text too.
    std::string NullValue, CompanyName, WellName, FieldName, Location, Country, County, State, Province, LoggingCompany,
        APINumber, RigID, DossierNumber, LicenceNumber, DateLogged, UniqueWellID;
    // These three hold several lines in one column, with the line breaks inside the value.
    std::string LoggingCompanyB, LeadGeologist, LoggerContact;

    // Compares the texts exactly: a trailing space or a different line break makes two rows
    // unequal.
    bool operator==(const InfoBlockValues&) const = default;
};

using InfoBlockFieldDef = FieldDef<InfoBlockValues>;

/// The key column first (always 1, supplied by the store), then the 19 value columns.
inline constexpr std::array VL_INFO_BLOCK_FIELD_DEFS{
    keyed_field<InfoBlockValues>("KeyVal", SqlType::Integer, "PRIMARY KEY — always 1 for the single well block row"),
    field("NullValue", &InfoBlockValues::NullValue, "LAS null value (e.g. -999.25)"),
    field("CompanyName", &InfoBlockValues::CompanyName, "Company name"),
    field("WellName", &InfoBlockValues::WellName, "Well ID or well name"),
    field("FieldName", &InfoBlockValues::FieldName, "Field ID or field name"),
    field("Location", &InfoBlockValues::Location, "Location of well"),
    field("Country", &InfoBlockValues::Country, "Country"),
    field("County", &InfoBlockValues::County, "County"),
    field("State", &InfoBlockValues::State, "State (USA)"),
    field("Province", &InfoBlockValues::Province, "Province (Canada)"),
    field("LoggingCompany", &InfoBlockValues::LoggingCompany, "Logging or service company name"),
    field("APINumber", &InfoBlockValues::APINumber, "API number for the log"),
    field("RigID", &InfoBlockValues::RigID, "Rig ID or rig number"),
    field("DossierNumber", &InfoBlockValues::DossierNumber, "Well dossier number"),
    field("LicenceNumber", &InfoBlockValues::LicenceNumber, "Regulatory licence number"),
    field("DateLogged", &InfoBlockValues::DateLogged, "Date logged DD/MM/YYYY"),
    field("UniqueWellID", &InfoBlockValues::UniqueWellID, "Unique well ID"),
    field("LoggingCompanyB", &InfoBlockValues::LoggingCompanyB, "Logging company contact block (multi-line)"),
    field("LeadGeologist", &InfoBlockValues::LeadGeologist, "Lead geologist contact block (multi-line)"),
    field("LoggerContact", &InfoBlockValues::LoggerContact, "Logger contact block (multi-line)"),
};
// Includes `KeyVal` at index 0, so a value's index here is one higher than in
// `VL_INFO_BLOCK_VALUE_COLUMNS`: `NullValue` is 1 here and 0 there.
inline constexpr auto VL_INFO_BLOCK_DATA_COLUMNS = column_names(VL_INFO_BLOCK_FIELD_DEFS);

namespace detail {
// Copies `Count` consecutive entries starting at index `First`; <1, 19> takes indexes 1 to 19 and
// leaves out the key at 0.
template <std::size_t First, std::size_t Count>
constexpr auto info_block_field_slice() {
    std::array<InfoBlockFieldDef, Count> defs{};
    for (std::size_t i = 0; i < Count; ++i) {
        // The result initialises a constexpr variable, so a slice that runs past the end fails to
        // compile: <1, 20> would read index 20 of a 20-entry array.
        defs[i] = VL_INFO_BLOCK_FIELD_DEFS[First + i];
    }
    return defs;
}
}  // namespace detail

/// The 19 value columns, without `KeyVal`.
inline constexpr auto VL_INFO_BLOCK_VALUE_FIELD_DEFS = detail::info_block_field_slice<1, 19>();
inline constexpr auto VL_INFO_BLOCK_VALUE_COLUMNS = column_names(VL_INFO_BLOCK_VALUE_FIELD_DEFS);
// A slice that is too short would compile, and a new last column would be missing from the created
// table. This check fails when a field is added or removed, which is the moment to change the 19
// above as well.
static_assert(VL_INFO_BLOCK_FIELD_DEFS.size() == 20);

// The store's seeding statements contain this name as literal text, so a rename has to reach them
// too.
inline constexpr std::string_view VL_INFO_BLOCK_TABLE = "VLInfoBlock";
// The ROLLBACK applies to a statement without a conflict clause of its own. OR REPLACE and OR
// IGNORE, used when the row is seeded, take precedence over it.
inline constexpr std::string_view VL_INFO_BLOCK_KEYVAL_PK_DDL =
    "KeyVal INTEGER PRIMARY KEY NOT NULL UNIQUE ON CONFLICT ROLLBACK";
/// The key of the one row.
inline constexpr int VL_INFO_BLOCK_KEY = 1;

/// The placeholder texts a new database starts with.
inline const InfoBlockValues VL_INFO_BLOCK_TEMPLATE_ROW{
    .NullValue = "-999.25",
    .CompanyName = "LogFile Company Name",
    .WellName = "Well ID or Well Name",
    .FieldName = "Field ID or Field Name",
    .Location = "Location Of Well",
    .Country = "United States of America",
    .County = "County In The Country",
    .State = "State In The USA",
    .Province = "Province In Canada",
    .LoggingCompany = "Logging Or Service Company Name",
    .APINumber = "API Number for the Log",
    .RigID = "Rig ID or Rig Number",
    .DossierNumber = "Well Dossier Number",
    .LicenceNumber = "Regulatory Licence Number",
    .DateLogged = "Date Logged DD/MM/YYYY",
    .UniqueWellID = "1234567890123456",
    .LoggingCompanyB =
        "Logging Company Name\nLogging Company Addr.\nLogging Company State/City zip\n"
        "Logging Company phone Number\nLogging Company Email addr\nLogging Company Extra",
    .LeadGeologist =
        "Lead Geologist Company Name\nLead Geologist Name\nLead Geologist Addr.\n"
        "Lead Geologist State/City zip\nLead Geologist phone Number\nLead Geologist Email addr\n"
        "Lead Geologist Extra",
    .LoggerContact =
        "Logging Company Name\nLogging Company Logger Name\nLogging Company Addr.\n"
        "Logging Company State/City zip\nLogging Company phone Number\nLogging Company Email addr\n"
        "Logging Company Extra\n\n"
        "Logging Company Name\nLogging Company Logger Name\nLogging Company Addr.\n"
        "Logging Company State/City zip\nLogging Company phone Number\nLogging Company Email addr",
};

}  // namespace vl
