/*
 * Converts wheel input into pan and zoom amounts, hands a remainder out in shrinking shares and
 * holds back zoom changes too small to save; no state is kept here, so the caller owns the
 * remainders and the last saved zoom.
 */
#include "lag/VL_LagChartPacing.h"

#include "lag/VL_LagChartRows.h"

#include <algorithm>
#include <cmath>

namespace vl {

WheelStep lag_wheel_step(std::optional<double> angle_delta, bool shift, std::optional<double> zoom) {
    const bool readable = angle_delta && std::isfinite(*angle_delta);
    const double notches = readable ? std::abs(*angle_delta) / 120.0 : 1.0;
    const double direction = readable && *angle_delta > 0 ? -1.0 : 1.0;
    WheelStep step;
    if (shift) {
        step.zoom = LAG_MOUSEWHEEL_ZOOM_STEP * direction * notches;
    } else {
        step.pan = LAG_MOUSEWHEEL_PAN_STEP * direction * notches * std::max(0.2, 1.0 - 0.8 * zoom.value_or(0.5));
    }
    return step;
}

double take_smoothed_step(double& remaining) {
    const double step = remaining * LAG_WHEEL_SMOOTHING;
    remaining -= step;
    // Each tick leaves 72% of the remainder, so this cut ends the motion; the dropped tail is not
    // part of the returned step.
    if (std::abs(remaining) < LAG_WHEEL_REST) {
        remaining = 0.0;
    }
    return step;
}

std::optional<double> lag_zoom_to_save(double zoom, double last_saved) {
    // A hair under the step, so that a change of exactly one step in decimal is saved.
    if (std::abs(zoom - last_saved) < LAG_ZOOM_SAVE_STEP - 1e-12) {
        return std::nullopt;
    }
    return std::clamp(zoom, 0.0, 1.0);
}

}  // namespace vl
