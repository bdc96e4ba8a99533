#pragma once
// Whether the pumps ran and whether the bit was on bottom at one stored gas row, and so which rows
// count as drilling when the lag engine holds its drilling depth. Pure functions of a row's
// values and one setting: no state, no database.
//
// Values reach these rules already read as numbers (`rule_number`): no value, zero and empty
// text are 0.0; a finite number, or a text holding one, is that number; anything else (a text
// that is no number, a value that is not finite) is not a number, written NaN. A rule given NaN
// takes its stated fallback.

#include "core/runtime/VL_Dates.h"
#include "core/store/VL_Packets.h"
#include "core/store/VL_Sqlite.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

namespace vl {

/// Without flags and without a bit depth, a row whose hole is at least this deep is off bottom, ft.
inline constexpr double OFF_BOTTOM_BIT_ZERO_MIN_DRILL_FT = 100.0;
/// Without flags, a row whose hole is more than this deeper than its bit is off bottom, ft.
inline constexpr double OFF_BOTTOM_BIT_GAP_FT = 50.0;
/// Depth step of exported LAS files, ft; the LAS headers write it as their step.
inline constexpr double LAS_STEP_FEET = 1.0;

/// A database value as the rules read it (see the top of this file).
double rule_number(const SqlValue& value);
double rule_number(const std::optional<double>& value);

/// A flag as a whole number (truncated toward zero); NaN when it does not read as a number.
inline double rule_flag(double number) {
    return std::trunc(number);
}

/// 1 when the total pump rate is above 0; 0 otherwise, also when it is not a number.
int compute_pumps_on_flag_from_total_spm(double total_spm);

/// 1 when the bit is deeper than 0 and within `tolerance_ft` of the hole depth (equality counts);
/// 0 otherwise, also when either depth is not a number.
int compute_on_bottom_flag_from_depths(double drill_depth, double bit_depth, double tolerance_ft);
/// The same against `G_ON_BOTTOM_DEPTH_TOLERANCE_FT` as it stands (0 when it is not a number).
int compute_on_bottom_flag_from_depths(double drill_depth, double bit_depth);
double on_bottom_depth_tolerance_ft();

/// True as soon as one row's `OnBottomFlag` is the whole number 1; false for no rows.
bool database_has_on_bottom_flags(std::span<const double> on_bottom_flags);

/// The off-bottom decision of one row. `set_has_flags` is `database_has_on_bottom_flags` over the
/// whole set being processed: with flags, a row is off bottom unless its flag is a whole number
/// other than 0; without, it is judged from its depths (no bit and a hole of 100 ft or more, or a
/// hole more than 50 ft below the bit), and a depth that is not a number means on bottom.
bool row_is_off_bottom(double on_bottom_flag, double drill_depth, double bit_depth, bool set_has_flags);

/// The row's packet date and time, or no value when either is missing or malformed.
std::optional<CivilTime> row_packet_datetime(const StarPacketRow& row);
/// `DrillDepth` cut toward zero to whole feet (12.9 gives 12, -2.5 gives -2); no value when it is
/// missing or not a finite number.
std::optional<std::int64_t> row_drill_depth_int_ft(const StarPacketRow& row);

}  // namespace vl
