#include "core/runtime/VL_Dates.h"

#include "core/runtime/VL_Numbers.h"
#include "platform/VL_Time.h"

#include <fmt/format.h>

namespace vl {

namespace {

bool is_leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

/// Exactly `width` decimal digits.
std::optional<int> fixed_digits(std::string_view text, size_t width) {
    if (text.size() != width) {
        return std::nullopt;
    }
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

/// Three numbers of the given widths separated by `sep`.
bool split3(std::string_view text, char sep, size_t w0, size_t w1, size_t w2, int& a, int& b, int& c) {
    if (text.size() != w0 + w1 + w2 + 2 || text[w0] != sep || text[w0 + 1 + w1] != sep) {
        return false;
    }
    const auto x = fixed_digits(text.substr(0, w0), w0);
    const auto y = fixed_digits(text.substr(w0 + 1, w1), w1);
    const auto z = fixed_digits(text.substr(w0 + w1 + 2, w2), w2);
    if (!x || !y || !z) {
        return false;
    }
    a = *x;
    b = *y;
    c = *z;
    return true;
}

}  // namespace

std::int64_t days_from_civil(int year, int month, int day) {
    // Howard Hinnant's algorithm, exact for every proleptic Gregorian date.
    const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (month + 9) % 12;
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civil_from_days(std::int64_t days, int& year, int& month, int& day) {
    const std::int64_t z = days + 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

std::int64_t civil_seconds(const CivilTime& t) {
    return days_from_civil(t.year, t.month, t.day) * 86400 + std::int64_t{t.hour} * 3600 + std::int64_t{t.minute} * 60 +
           t.second;
}

CivilTime civil_from_seconds(std::int64_t seconds) {
    CivilTime t;
    civil_from_days(floor_div(seconds, 86400), t.year, t.month, t.day);
    const std::int64_t rest = floor_mod(seconds, 86400);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest % 3600 / 60);
    t.second = static_cast<int>(rest % 60);
    return t;
}

bool is_valid(const CivilTime& t) {
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= days_in_month(t.year, t.month) && t.hour >= 0 &&
           t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

std::optional<CivilTime> parse_packet_date_time(std::string_view date, std::string_view time) {
    CivilTime t;
    if (!split3(trim(date), '/', 4, 2, 2, t.year, t.month, t.day) ||
        !split3(trim(time), ':', 2, 2, 2, t.hour, t.minute, t.second) || !is_valid(t)) {
        return std::nullopt;
    }
    return t;
}

std::optional<CivilTime> parse_date_time(std::string_view text) {
    text = trim(text);
    if (text.size() != 19 || text[10] != ' ') {
        return std::nullopt;
    }
    const char sep = text[4];
    if (sep != '-' && sep != '/') {
        return std::nullopt;
    }
    CivilTime t;
    if (!split3(text.substr(0, 10), sep, 4, 2, 2, t.year, t.month, t.day) ||
        !split3(text.substr(11), ':', 2, 2, 2, t.hour, t.minute, t.second) || !is_valid(t)) {
        return std::nullopt;
    }
    return t;
}

std::int64_t to_yymmddhhmmss(const CivilTime& t) {
    return ((((static_cast<std::int64_t>(t.year % 100) * 100 + t.month) * 100 + t.day) * 100 + t.hour) * 100 +
            t.minute) *
               100 +
           t.second;
}

std::optional<CivilTime> from_yymmddhhmmss(std::int64_t value) {
    if (value < 0 || value > 991231235959) {
        return std::nullopt;
    }
    CivilTime t;
    t.second = static_cast<int>(value % 100);
    t.minute = static_cast<int>(value / 100 % 100);
    t.hour = static_cast<int>(value / 10000 % 100);
    t.day = static_cast<int>(value / 1000000 % 100);
    t.month = static_cast<int>(value / 100000000 % 100);
    t.year = 2000 + static_cast<int>(value / 10000000000);
    if (!is_valid(t)) {
        return std::nullopt;
    }
    return t;
}

CivilTime local_civil_time(WallTime moment) {
    const std::tm tm = platform::local_time(std::chrono::system_clock::to_time_t(moment));
    return CivilTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

WallTime wall_time_from_local(const CivilTime& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(platform::from_local_time(tm));
}

std::string format_iso(const CivilTime& t) {
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

std::string format_packet_date(const CivilTime& t) {
    return fmt::format("{:04}/{:02}/{:02}", t.year, t.month, t.day);
}

std::string format_packet_time(const CivilTime& t) {
    return fmt::format("{:02}:{:02}:{:02}", t.hour, t.minute, t.second);
}

std::string format_log_stamp(WallTime moment) {
    using namespace std::chrono;
    const auto millis = duration_cast<milliseconds>(moment.time_since_epoch()).count();
    const auto whole = WallTime(seconds(floor_div(millis, 1000)));
    return fmt::format("{}.{:03}", format_iso(local_civil_time(whole)), floor_mod(millis, 1000));
}

}  // namespace vl
