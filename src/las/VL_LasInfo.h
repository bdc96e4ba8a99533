#pragma once
// The texts around a LAS header: the well-information fields of the active job database, the
// country code, the WITS record codes and labels, and the path and label of the primary file.
//
// Threads: any. The well information comes through the info-block store and its cache.

#include "core/store/VL_InfoBlock.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace vl {

/// Fields of the well information by the index the header uses: 0 NullValue, 1 CompanyName,
/// 2 WellName, 3 FieldName, 4 Location, 5 Country, 6 County, 7 State, 8 Province,
/// 9 LoggingCompany, 10 APINumber, 11 RigID, 12 DossierNumber, 13 LicenceNumber, 14 DateLogged,
/// 15 UniqueWellID.
inline constexpr int LAS_ENTRY_COUNT = 16;

/// The well information of the active database; the template values when it cannot be read, so
/// that a header is still written.
InfoBlockValues las_well_information();

/// The field of that index; empty for an index outside the map.
std::string entry_get(const InfoBlockValues& values, int index);
/// The same from the active database.
std::string entry_get(int index);

/// The NULL value of the rows: the stored NullValue as a number, -999.25 when it is empty or no
/// finite number.
double las_null_value(const InfoBlockValues& values);
inline constexpr double LAS_DEFAULT_NULL_VALUE = -999.25;

/// A well-information value as one header line holds it: each line break becomes one blank.
std::string las_header_value(std::string_view value);

/// The same for a LAS 3.0 header, whose file delimits its columns with `delimiter` (a comma, a tab
/// or a blank). A LAS 3.0 reader splits a value at a comma or tab delimiter, ends it at a colon,
/// and takes "{" to "}" as a format and "|" as the start of associations; a blank delimiter splits
/// no header value, whose field runs to its colon. A value that holds any of these is therefore
/// written in double quotes, inside which they are plain text; the blanks at its ends, which a
/// reader drops anyway, stay outside. A double quote in the value would end the quoted
/// text early, so it is written as two apostrophes (12" reads 12''), quoted or not. Every other
/// value is written as typed.
std::string las3_header_value(std::string_view value, char delimiter);

/// A two-letter country code from the Country field, or empty: two letters are taken as they
/// are (upper-cased); the United States, Canada and Mexico are recognised in their usual spellings.
std::string las_ctry_code(std::string_view raw);
std::string ctry_for_las_header(const InfoBlockValues& values);

/// Code and label of WITS record `letter` (A to F, either case): `slot_text` (the bank's text
/// slot, which only the UI thread may read) when not blank, else the record's setting when not
/// blank, else the record's default.
std::string record_entry1_text(char letter, std::string_view slot_text = {});
std::string record_entry2_text(char letter, std::string_view slot_text = {});

/// The primary LAS file: the LAS folder joined with the last component of the name, so that a
/// name from the settings file can never leave the LAS folder. A name without a file name ("..") gives
/// the default file name.
std::filesystem::path primary_las_path(std::string_view file_name);
/// The same for `G_LASFilename`.
std::filesystem::path primary_las_path();

/// "Current LAS File Name:\r" and the primary path, for the tab's label.
std::string las_filename_label_text();

}  // namespace vl
