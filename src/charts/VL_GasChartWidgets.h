#pragma once
// The sliders and checkboxes that the gas chart draws on its own surface beside the chart area.
// The host forwards pointer events in surface pixels. Threads: the UI thread.

#include "charts/VL_GasChartLayout.h"

#include <string>
#include <vector>

namespace vl {

struct ChartPointerEvent {
    enum class Type { Press, Release, Motion };
    Type type = Type::Motion;
    /// 1 for the left button, 3 for the right; presses and releases only.
    int button = 0;
    int x = 0, y = 0;
};

struct Slider {
    ChartRect rect;
    bool vertical = true;
    /// Its first letters choose the letter drawn above it.
    std::string label;
    /// 0.0 at the top to 1.0 at the bottom.
    double value = 0.0;
    /// From a left press on the slider until the next left release.
    bool dragging = false;

    Slider(ChartRect rect, bool vertical, std::string label, double value);
    void handle_event(const ChartPointerEvent& event);
};

struct Checkbox {
    ChartRect rect;
    std::string label;
    bool checked = false;

    Checkbox(ChartRect rect, std::string label, bool checked);
    void handle_event(const ChartPointerEvent& event);
};

/// One checkbox per field in the grid of `area`: the depth fields first (in their order among
/// `fields`), then the others; `extra_places` more places follow for the inch-per-hour boxes.
/// Only DrillDepth and GasUnits start ticked.
std::vector<Checkbox> build_checkboxes(const std::vector<std::string>& fields, const ChartRect& area,
                                       std::size_t extra_places = 3);

}  // namespace vl
