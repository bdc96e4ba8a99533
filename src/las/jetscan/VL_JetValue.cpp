#include "las/jetscan/VL_JetValue.h"

#include <array>
#include <bit>
#include <cmath>
#include <type_traits>

namespace vl::jetscan {
namespace {

void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

/// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(ByteView bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t lead = bytes.data()[i];
        std::size_t extra = 0;
        std::uint32_t code = 0;
        std::uint32_t least = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, code = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, code = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, code = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (extra >= bytes.size() - i) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            const std::uint8_t next = bytes.data()[i + k];
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

std::string latin1_text(ByteView bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const auto byte : bytes) {
        append_utf8(out, byte);
    }
    return out;
}

std::string utf8_or_latin1(ByteView bytes) {
    if (valid_utf8(bytes)) {
        return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
    }
    return latin1_text(bytes);
}

/// UTF-16 little-endian; a lone surrogate or a trailing odd byte is dropped.
std::string utf16_text(ByteView bytes) {
    std::string out;
    out.reserve(bytes.size() / 2);
    const std::size_t units = bytes.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint32_t unit = bytes.u16(2 * i);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
            const std::uint32_t low = bytes.u16(2 * (i + 1));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
            }
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            continue;
        }
        append_utf8(out, unit);
    }
    return out;
}

// ---- Dates -------------------------------------------------------------------------------------------

/// Days from 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct CivilDate {
    std::int64_t year;
    unsigned month, day;
};

CivilDate civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

std::string two_digits(unsigned value) {
    return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

// ---- Exact decimal formatting of scaled integers -----------------------------------------------------

std::uint64_t magnitude(std::int64_t value) {
    return value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

std::uint64_t power_of_ten(int exponent) {
    std::uint64_t p = 1;
    for (int i = 0; i < exponent; ++i) {
        p *= 10;
    }
    return p;
}

std::string group_thousands(const std::string& digits) {
    std::string out;
    const std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) {
            out += ',';
        }
        out += digits[i];
    }
    return out;
}

/// `count` / 10^scale written with `decimals` digits after the point (decimals <= scale), halves to even.
std::string scaled_fixed(std::int64_t count, int scale, int decimals, bool thousands) {
    const std::uint64_t divisor = power_of_ten(scale - decimals);
    const std::uint64_t mag = magnitude(count);
    std::uint64_t q = mag / divisor;
    const std::uint64_t rem = mag % divisor;
    const std::uint64_t twice = rem * 2;  // rem < 10^4, no overflow
    if (twice > divisor || (twice == divisor && q % 2 == 1)) {
        ++q;
    }
    const std::uint64_t unit = power_of_ten(decimals);
    std::string whole = std::to_string(q / unit);
    std::string text = thousands ? group_thousands(whole) : whole;
    if (decimals > 0) {
        std::string frac = std::to_string(q % unit);
        text += '.' + std::string(static_cast<std::size_t>(decimals) - frac.size(), '0') + frac;
    }
    return (count < 0 && q != 0 ? "-" : "") + text;
}

/// `count` / 10^4 in scientific form with two decimals and at least two exponent digits, halves to even.
std::string scaled_scientific(std::int64_t count) {
    const std::string digits = std::to_string(magnitude(count));
    int exponent = static_cast<int>(digits.size()) - 1 - 4;
    std::string kept = digits.substr(0, 3);
    kept.append(3 - kept.size(), '0');
    int mantissa = std::stoi(kept);
    if (digits.size() > 3) {
        const std::string rest = digits.substr(3);
        const bool half = rest[0] == '5' && rest.find_first_not_of('0', 1) == std::string::npos;
        if (rest[0] > '5' || (rest[0] == '5' && !half) || (half && mantissa % 2 == 1)) {
            ++mantissa;
        }
    }
    if (mantissa == 1000) {
        mantissa = 100;
        ++exponent;
    }
    const std::string m = std::to_string(mantissa);
    std::string text = std::string(count < 0 ? "-" : "") + m[0] + '.' + m.substr(1) + 'e';
    text += exponent < 0 ? '-' : '+';
    const std::string e = std::to_string(exponent < 0 ? -exponent : exponent);
    return text + (e.size() < 2 ? "0" : "") + e;
}

bool starts_with(const std::string& text, std::string_view prefix) {
    return text.rfind(prefix, 0) == 0;
}

template <class T>
T read_as(ByteView bytes) {
    static_assert(sizeof(T) <= 8);
    const std::uint64_t raw = bytes.uint(0, sizeof(T));
    if constexpr (std::is_floating_point_v<T>) {
        using Int = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
        return std::bit_cast<T>(static_cast<Int>(raw));
    } else {
        using Unsigned = std::make_unsigned_t<T>;
        return static_cast<T>(static_cast<Unsigned>(raw));
    }
}

}  // namespace

std::size_t natural_width(ColumnType type) {
    switch (type) {
        case ColumnType::boolean:
        case ColumnType::byte:
            return 1;
        case ColumnType::integer:
            return 2;
        case ColumnType::long_integer:
        case ColumnType::single:
        case ColumnType::complex:
            return 4;
        case ColumnType::currency:
        case ColumnType::double_:
        case ColumnType::date_time:
            return 8;
        case ColumnType::guid:
            return 16;
        default:
            return 0;
    }
}

std::string decode_text(ByteView bytes, int version, const Diagnostics* diagnostics) {
    std::string text;
    if (version <= 3) {
        text = utf8_or_latin1(bytes);
    } else if (bytes.starts_with({0xFF, 0xFE}) || bytes.starts_with({0xFE, 0xFF})) {
        // Compressed Unicode keeps only the low byte of each character.
        text = latin1_text(bytes.from(2));
    } else {
        text = utf16_text(bytes);
    }
    if (text.find('\0') != std::string::npos) {
        if (diagnostics != nullptr) {
            (*diagnostics)(Severity::debug, "Parsed string contains NUL (0x00) characters: " + text);
        }
        std::erase(text, '\0');
    }
    return text;
}

std::string date_text(double days) {
    // Years 1 to 9999 lie well within +-3.7 million days of 1899; anything further is no date.
    if (!std::isfinite(days) || std::fabs(days) > 4.0e6) {
        return "(Invalid Date)";
    }
    constexpr std::int64_t us_per_day = 86'400'000'000;
    const double whole = std::trunc(days);
    const auto fraction_us =
        static_cast<std::int64_t>(std::nearbyint((days - whole) * static_cast<double>(us_per_day)));
    const std::int64_t offset_us = static_cast<std::int64_t>(whole) * us_per_day + fraction_us;
    if (offset_us == 0) {
        return "(Empty Date)";
    }
    const std::int64_t epoch_us = days_from_civil(1899, 12, 30) * us_per_day;
    const std::int64_t total_us = epoch_us + offset_us;
    std::int64_t day = total_us / us_per_day;
    std::int64_t in_day = total_us % us_per_day;
    if (in_day < 0) {
        in_day += us_per_day;
        --day;
    }
    const CivilDate date = civil_from_days(day);
    if (date.year < 1 || date.year > 9999) {
        return "(Invalid Date)";
    }
    const auto seconds = static_cast<unsigned>(in_day / 1'000'000);
    const auto micro = static_cast<unsigned>(in_day % 1'000'000);
    std::string year = std::to_string(date.year);
    std::string text = std::string(4 - year.size(), '0') + year + '-' + two_digits(date.month) + '-' +
                       two_digits(date.day) + ' ' + two_digits(seconds / 3600) + ':' + two_digits(seconds / 60 % 60) +
                       ':' + two_digits(seconds % 60);
    if (micro != 0) {
        const std::string us = std::to_string(micro);
        text += '.' + std::string(6 - us.size(), '0') + us;
    }
    return text;
}

std::string currency_text(std::int64_t count, const std::string& format, const Diagnostics* diagnostics) {
    auto note = [&](Severity severity, const std::string& text) {
        if (diagnostics != nullptr) {
            (*diagnostics)(severity, text);
        }
    };
    if (count == 0) {
        static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> zero_texts{{
            {"$", "$0.00"},
            {"Standard", "0.00"},
            {"Fixed", "0.00"},
            {"Percent", "0.00%"},
            {"\u20AC", "\u20AC0.00"},
            {"General Number", "0"},
            {"Scientific", "0.00E+00"},
        }};
        for (const auto& [prefix, text] : zero_texts) {
            if (starts_with(format, prefix)) {
                return std::string(text);
            }
        }
        note(Severity::warning, "parse_type got unknown format while parsing money field " + format);
        return {};
    }
    if (format == "Percent") {
        return scaled_fixed(count, 2, 2, false) + '%';
    }
    if (starts_with(format, "$")) {
        return '$' + scaled_fixed(count, 4, 2, true);
    }
    if (starts_with(format, "\u20AC")) {
        return "\u20AC" + scaled_fixed(count, 4, 2, true);
    }
    if (format == "General Number") {
        return scaled_fixed(count, 4, 1, true);
    }
    if (format == "Scientific") {
        return scaled_scientific(count);
    }
    if (format == "Fixed" || format == "Standard") {
        return scaled_fixed(count, 4, 2, true);
    }
    note(Severity::warning,
         "parse_money_type - unsupported format: " + format + " value " + std::to_string(count) + " may be wrong");
    return std::to_string(count);
}

std::string decimal_text(ByteView bytes, int scale) {
    // The magnitude as four 32-bit words, most significant first, divided down by ten for its digits.
    std::array<std::uint32_t, 4> words{bytes.u32(1), bytes.u32(5), bytes.u32(9), bytes.u32(13)};
    std::string digits;
    auto nonzero = [&] { return words[0] != 0 || words[1] != 0 || words[2] != 0 || words[3] != 0; };
    const bool negative = bytes.u8(0) != 0 && nonzero();
    while (nonzero()) {
        std::uint64_t remainder = 0;
        for (auto& word : words) {
            const std::uint64_t current = (remainder << 32) | word;
            word = static_cast<std::uint32_t>(current / 10);
            remainder = current % 10;
        }
        digits.insert(digits.begin(), static_cast<char>('0' + remainder));
    }
    const auto places = static_cast<std::size_t>(scale < 0 ? 0 : scale);
    if (digits.size() < places + 1) {
        digits.insert(0, places + 1 - digits.size(), '0');
    }
    if (places > 0) {
        digits.insert(digits.size() - places, 1, '.');
    }
    return (negative ? "-" : "") + digits;
}

std::string guid_text(ByteView bytes) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        const std::uint8_t byte = bytes.u8(i);
        text += hex[byte >> 4];
        text += hex[byte & 0x0F];
    }
    return text;
}

Value decode_value(ColumnType type, ByteView bytes, const ValueContext& context) {
    auto note = [&](Severity severity, const std::string& text) {
        if (context.diagnostics != nullptr) {
            (*context.diagnostics)(severity, text);
        }
    };
    const std::size_t width = natural_width(type);
    if (bytes.size() < width) {
        note(Severity::warning, "Value of type " + std::to_string(static_cast<int>(type)) + " has " +
                                    std::to_string(bytes.size()) + " of " + std::to_string(width) +
                                    " bytes; using data as bytes");
        return bytes.copy();
    }
    switch (type) {
        case ColumnType::boolean:
            return bytes.u8(0) != 0;
        case ColumnType::byte:
            return std::int64_t{bytes.u8(0)};
        case ColumnType::integer:
            return std::int64_t{read_as<std::int16_t>(bytes)};
        case ColumnType::long_integer:
        case ColumnType::complex:
            return std::int64_t{read_as<std::int32_t>(bytes)};
        case ColumnType::currency: {
            const auto count = read_as<std::int64_t>(bytes);
            if (context.properties != nullptr) {
                const auto format = context.properties->find("Format");
                if (format != context.properties->end() && std::holds_alternative<std::string>(format->second)) {
                    return currency_text(count, std::get<std::string>(format->second), context.diagnostics);
                }
            }
            return count;
        }
        case ColumnType::single:
            return double{read_as<float>(bytes)};
        case ColumnType::double_:
            return read_as<double>(bytes);
        case ColumnType::date_time:
            return date_text(read_as<double>(bytes));
        case ColumnType::binary:
        case ColumnType::ole:
            return bytes.copy();
        case ColumnType::text:
        case ColumnType::memo:
            return decode_text(bytes, context.version, context.diagnostics);
        case ColumnType::guid:
            return guid_text(bytes);
        case ColumnType::decimal:
            if (bytes.size() != 17) {
                note(Severity::warning,
                     "Relative numeric field has invalid length " + std::to_string(bytes.size()) + ", expected 17");
                return bytes.copy();
            }
            return decimal_text(bytes, context.scale);
    }
    note(Severity::debug, "parse_type - unsupported data type: " + std::to_string(static_cast<int>(type)));
    return std::string{};
}

}  // namespace vl::jetscan
