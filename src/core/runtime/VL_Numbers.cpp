/*
 * Converts between numbers and text and rounds without consulting the locale, on top of
 * std::from_chars and fmt. The parsers trim first, then accept a text only when the number uses up
 * all of it, so an empty result means refused input, not zero. The rounding functions feed into
 * one another: integers pass through the range check, and decimal rounding falls back on
 * formatting and parsing again when arithmetic cannot settle a tie.
 */
#include "core/runtime/VL_Numbers.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace vl {

std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::optional<double> parse_double(std::string_view text) {
    text = trim(text);
    // from_chars accepts no leading plus, so one is removed here; a second sign is then refused,
    // which stops "+-5" from being read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
            return std::nullopt;
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both tests are needed: "12abc" parses without an error but stops early, and an out-of-range
    // "1e999" uses up the text but reports an error.
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parse_finite(std::string_view text) {
    const auto value = parse_double(text);
    if (!value || !std::isfinite(*value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> parse_int(std::string_view text) {
    text = trim(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> checked_int(double value) {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    const double floored = std::floor(value);
    // 2^63 is exactly representable; anything at or above it does not fit.
    constexpr double limit = 9223372036854775808.0;
    // The upper bound is exclusive and the lower inclusive, because -2^63 itself fits. Checking
    // before the cast matters, since casting a double that does not fit is undefined behaviour.
    // Flooring makes -2.5 become -3.
    if (floored >= limit || floored < -limit) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(floored);
}

double round_half_even(double value) {
    // nearbyint follows the current rounding mode, which is round-to-nearest-even unless changed.
    return std::nearbyint(value);
}

std::optional<std::int64_t> round_half_even_int(double value) {
    return checked_int(round_half_even(value));
}

double round_to_decimals(double value, int decimals) {
    static constexpr std::array<double, 16> kScale{1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    if (!std::isfinite(value) || decimals < 0 || decimals >= static_cast<int>(kScale.size())) {
        return value;
    }
    const double scale = kScale[static_cast<std::size_t>(decimals)];
    const double scaled = value * scale;
    // With 1.26 and one decimal, scaled is 12.6, below is 12 and the fraction 0.6, so 13 / 10
    // gives 1.3. With 0.125 and two decimals the fraction is exactly 0.5, so the text route
    // decides. Products too large for this test, infinity included, take that route too.
    if (std::fabs(scaled) < 4.0e15) {
        // The product is off by at most half a unit in its last place: away from a half, the
        // direction of the rounding is certain, and an exact integer over an exact power of ten
        // gives the double nearest to the decimal. Near a half the text decides.
        const double below = std::floor(scaled);
        const double fraction = scaled - below;
        const double margin = 4.0 * std::numeric_limits<double>::epsilon() * std::fabs(scaled);
        if (std::fabs(fraction - 0.5) > margin) {
            return (fraction < 0.5 ? below : below + 1.0) / scale;
        }
    }
    return parse_double(format_fixed(value, decimals)).value_or(value);
}

std::string format_shortest(double value) {
    return fmt::format("{}", value);
}

std::string format_number(double value) {
    std::string text = fmt::format("{}", value);
    // The letters catch exponents as well as "nan" and "inf", which must not gain a ".0"; "120"
    // becomes "120.0".
    if (text.find_first_of(".eEni") == std::string::npos) {
        text += ".0";
    }
    return text;
}

std::string format_fixed(double value, int decimals) {
    return fmt::format("{:.{}f}", value, decimals);
}

std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
    std::int64_t q = value / divisor;
    // C++ division truncates towards zero, so an inexact quotient with differing signs is one too
    // high: -7 / 2 gives -3 and is lowered to -4.
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) {
        --q;
    }
    return q;
}

std::int64_t floor_mod(std::int64_t value, std::int64_t divisor) {
    // The result takes the divisor's sign: -7 and 2 give -7 + 8 = 1.
    return value - floor_div(value, divisor) * divisor;
}

}  // namespace vl
