#pragma once
// The lag chart host's pure rules: wheel smoothing, the share of a remainder each tick applies,
// and when a zoom change is worth a settings save.
//
// Threads: the UI thread only.

#include <optional>

namespace vl {

/// Share of the remaining pan or zoom that one tick applies.
inline constexpr double LAG_WHEEL_SMOOTHING = 0.28;
/// A remainder smaller than this is dropped.
inline constexpr double LAG_WHEEL_REST = 0.001;
/// A zoom change smaller than this is not saved.
inline constexpr double LAG_ZOOM_SAVE_STEP = 0.0005;

/// What the wheel adds to the pan and zoom remainders.
struct WheelStep {
    double pan = 0.0;
    double zoom = 0.0;
};

/// One wheel input: `angle_delta` in eighths of a degree (120 a notch; none when it cannot be
/// read: one notch), positive away from the user; Shift zooms. Panning slows as the view narrows.
WheelStep lag_wheel_step(std::optional<double> angle_delta, bool shift, std::optional<double> zoom);

/// Takes this tick's share out of `remaining` and returns it.
double take_smoothed_step(double& remaining);

/// The zoom value to save, clamped to 0..1, or none when it is within the save step of the last.
std::optional<double> lag_zoom_to_save(double zoom, double last_saved);

}  // namespace vl
