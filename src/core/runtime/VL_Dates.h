#pragma once
// Dates and times as the unit, the database, the log and the LAS files write them. Parsing is
// strict: every field must be present, numeric and in range.

#include "core/runtime/VL_Clock.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vl {

/// A date and time of day with no time zone attached (the unit's and the computer's local time).
struct CivilTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;

    friend bool operator==(const CivilTime&, const CivilTime&) = default;
};

/// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t days_from_civil(int year, int month, int day);
void civil_from_days(std::int64_t days, int& year, int& month, int& day);

/// Seconds since 1970-01-01 00:00:00 of a civil time, as if it were UTC (for differences and
/// midpoints of local times), and back.
std::int64_t civil_seconds(const CivilTime& t);
CivilTime civil_from_seconds(std::int64_t seconds);

/// True when the fields name a real date and time (leap years included, no leap seconds).
bool is_valid(const CivilTime& t);

/// "YYYY/MM/DD" and "HH:MM:SS" as the unit sends them; nothing when malformed or out of range.
std::optional<CivilTime> parse_packet_date_time(std::string_view date, std::string_view time);

/// "YYYY-MM-DD HH:MM:SS" or "YYYY/MM/DD HH:MM:SS".
std::optional<CivilTime> parse_date_time(std::string_view text);

/// The integer YYMMDDHHMMSS of chromatograph records, and back (years 2000 to 2099).
std::int64_t to_yymmddhhmmss(const CivilTime& t);
std::optional<CivilTime> from_yymmddhhmmss(std::int64_t value);

/// The computer's local time of a moment, to the second.
CivilTime local_civil_time(WallTime moment);

/// The moment of a local civil time.
WallTime wall_time_from_local(const CivilTime& t);

/// "YYYY-MM-DD HH:MM:SS".
std::string format_iso(const CivilTime& t);
/// "YYYY/MM/DD" and "HH:MM:SS".
std::string format_packet_date(const CivilTime& t);
std::string format_packet_time(const CivilTime& t);

/// The log's stamp of a moment: local "YYYY-MM-DD HH:MM:SS.mmm".
std::string format_log_stamp(WallTime moment);

}  // namespace vl
