#pragma once
// Numbers read from and written to text, independent of the locale: every conversion of the
// program goes through these (Qt sets the C locale from the environment, so strtod and printf
// could read or write a decimal comma).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vl {

/// Blanks, tabs, CR and LF removed from both ends.
std::string_view trim(std::string_view text);

/// A real number written in full ("12", "-3.5", "+4e2", ".5"); surrounding blanks allowed, anything
/// else after the number refused. "nan" and "inf" are read as such: use `parse_finite` to refuse them.
std::optional<double> parse_double(std::string_view text);

/// As `parse_double`, but a value that is not finite is no number.
std::optional<double> parse_finite(std::string_view text);

/// A whole number in decimal, optional sign, surrounding blanks allowed.
std::optional<std::int64_t> parse_int(std::string_view text);

/// The whole number nearest below or at a finite real, when it fits in 64 bits.
std::optional<std::int64_t> checked_int(double value);

/// Rounds to the nearest whole number, halves to the even neighbour, on the exact binary value.
double round_half_even(double value);

/// `round_half_even` as an integer; nothing when the value is not finite or does not fit.
std::optional<std::int64_t> round_half_even_int(double value);

/// The double nearest to `value` rounded to `decimals` places (0 to 15): halves to the even
/// neighbour on the exact binary value, the number that `format_fixed` writes. Not finite: as is.
double round_to_decimals(double value, int decimals);

/// Shortest text that reads back as the same double, always with a decimal point or exponent
/// ("120.0", "0.1", "1e+20", "nan", "inf").
std::string format_number(double value);

/// Shortest text that reads back as the same double, without a forced ".0" ("120", "0.1").
std::string format_shortest(double value);

/// Fixed-point text with `decimals` digits after the point, rounded on the exact binary value.
std::string format_fixed(double value, int decimals);

/// Division and remainder that round towards minus infinity; `divisor` must not be 0.
std::int64_t floor_div(std::int64_t value, std::int64_t divisor);
std::int64_t floor_mod(std::int64_t value, std::int64_t divisor);

}  // namespace vl
