/*
 * Reads stored values into plain doubles and judges pump and bottom state from them. Missing data
 * and unreadable data are kept apart: the first becomes 0.0, the second NaN, and each rule tests
 * for NaN or lets its comparison fail on it. The off-bottom decision has two routes, by flag or by
 * depth, and the caller picks one for the whole set with database_has_on_bottom_flags.
 */
#include "lag/VL_LagRules.h"

#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Numbers.h"

#include <limits>
#include <type_traits>

namespace vl {

namespace {

constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

double finite_or_nan(double value) {
    return std::isfinite(value) ? value : kNotANumber;
}

/// The depth inference of a row in a set that carries no on-bottom flag.
bool infer_off_bottom_without_flag(double drill_depth, double bit_depth) {
    if (std::isnan(drill_depth) || std::isnan(bit_depth)) {
        return false;
    }
    // With the bit at zero a gap means little, so the hole depth alone decides: 100 ft is off
    // bottom, 99 ft is not.
    if (bit_depth <= 0.0) {
        return drill_depth >= OFF_BOTTOM_BIT_ZERO_MIN_DRILL_FT;
    }
    // The gap must exceed the limit: a hole at 5000 ft is off bottom with the bit at 4940, but not
    // at 4950.
    return drill_depth - bit_depth > OFF_BOTTOM_BIT_GAP_FT;
}

}  // namespace

double rule_number(const SqlValue& value) {
    return std::visit(
        [](const auto& v) -> double {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
                return 0.0;
            } else if constexpr (std::is_same_v<V, std::string>) {
                // Blank text counts as no value, and so as 0.0, before parsing could make it NaN.
                if (trim(v).empty()) {
                    return 0.0;
                }
                return parse_finite(v).value_or(kNotANumber);
            } else {
                return finite_or_nan(static_cast<double>(v));
            }
        },
        value);
}

double rule_number(const std::optional<double>& value) {
    return value ? finite_or_nan(*value) : 0.0;
}

int compute_pumps_on_flag_from_total_spm(double total_spm) {
    return total_spm > 0.0 ? 1 : 0;
}

int compute_on_bottom_flag_from_depths(double drill_depth, double bit_depth, double tolerance_ft) {
    if (std::isnan(drill_depth) || std::isnan(bit_depth) || bit_depth <= 0.0) {
        return 0;
    }
    // The distance is absolute, so a bit reading slightly deeper than the hole also counts as on
    // bottom.
    return std::fabs(bit_depth - drill_depth) <= tolerance_ft ? 1 : 0;
}

double on_bottom_depth_tolerance_ft() {
    const double tolerance = G_ON_BOTTOM_DEPTH_TOLERANCE_FT.get();
    return std::isfinite(tolerance) ? tolerance : 0.0;
}

int compute_on_bottom_flag_from_depths(double drill_depth, double bit_depth) {
    return compute_on_bottom_flag_from_depths(drill_depth, bit_depth, on_bottom_depth_tolerance_ft());
}

bool database_has_on_bottom_flags(std::span<const double> on_bottom_flags) {
    for (const double flag : on_bottom_flags) {
        // Truncation lets 1.9 count as 1. A flag of 2 does not mark the set as flagged, though
        // row_is_off_bottom reads it as on bottom once another row has.
        if (rule_flag(flag) == 1.0) {
            return true;
        }
    }
    return false;
}

bool row_is_off_bottom(double on_bottom_flag, double drill_depth, double bit_depth, bool set_has_flags) {
    if (set_has_flags) {
        const double flag = rule_flag(on_bottom_flag);
        // In a flagged set a row with an unreadable flag counts as off bottom, and so does one at
        // 0.7, which truncates to 0.
        return std::isnan(flag) || flag == 0.0;
    }
    return infer_off_bottom_without_flag(drill_depth, bit_depth);
}

std::optional<CivilTime> row_packet_datetime(const StarPacketRow& row) {
    if (!row.PacketDate || !row.PacketTime) {
        return std::nullopt;
    }
    return parse_packet_date_time(*row.PacketDate, *row.PacketTime);
}

std::optional<std::int64_t> row_drill_depth_int_ft(const StarPacketRow& row) {
    if (!row.DrillDepth || !std::isfinite(*row.DrillDepth)) {
        return std::nullopt;
    }
    const double cut = std::trunc(*row.DrillDepth);
    // This is 2 to the power 63, the first value too large for the result type. The largest 64-bit
    // integer has no exact double, hence the test with >= above and < below.
    constexpr double limit = 9223372036854775808.0;
    if (cut >= limit || cut < -limit) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(cut);
}

}  // namespace vl
