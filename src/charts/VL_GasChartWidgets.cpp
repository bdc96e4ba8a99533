/*
 * Turns pointer events into slider values and ticks, and builds the trace boxes of the gas chart's
 * panel. Both widgets take a left press only inside their own rectangle; a slider then follows the
 * pointer wherever it moves until the left button is released. Nothing here calls back, so the
 * owner reads the values after passing the events on.
 */
#include "charts/VL_GasChartWidgets.h"

#include "charts/VL_GasChart.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace vl {

namespace {

double clamp_unit(double v) {
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}

bool is_left(const ChartPointerEvent& e, ChartPointerEvent::Type type) {
    return e.type == type && e.button == 1;
}

}  // namespace

Slider::Slider(ChartRect r, bool v, std::string l, double initial)
    : rect(r), vertical(v), label(std::move(l)), value(clamp_unit(initial)) {}

void Slider::handle_event(const ChartPointerEvent& event) {
    const auto value_at = [this](int y) {
        // With the top at 30 and a height of 400, y = 130 gives 0.25; a pointer above or below the
        // slider gives 0.0 or 1.0, and a height of 0 divides by 1.
        return clamp_unit(static_cast<double>(y - rect.top) / static_cast<double>(std::max(1, rect.height)));
    };
    if (is_left(event, ChartPointerEvent::Type::Press) && rect.contains(event.x, event.y)) {
        dragging = true;
        value = value_at(event.y);
    } else if (is_left(event, ChartPointerEvent::Type::Release)) {
        // A release has no hit test, so a drag that ends outside the slider still ends.
        dragging = false;
    } else if (event.type == ChartPointerEvent::Type::Motion && dragging) {
        value = value_at(event.y);
    }
}

Checkbox::Checkbox(ChartRect r, std::string l, bool c) : rect(r), label(std::move(l)), checked(c) {}

void Checkbox::handle_event(const ChartPointerEvent& event) {
    if (is_left(event, ChartPointerEvent::Type::Press) && rect.contains(event.x, event.y)) {
        checked = !checked;
    }
}

std::vector<Checkbox> build_checkboxes(const std::vector<std::string>& fields, const ChartRect& area,
                                       std::size_t extra_places) {
    const auto is_depth = [](const std::string& f) {
        return std::find(SPECIAL_DEPTH_FIELDS.begin(), SPECIAL_DEPTH_FIELDS.end(), f) != SPECIAL_DEPTH_FIELDS.end();
    };
    std::vector<std::string> ordered;
    std::copy_if(fields.begin(), fields.end(), std::back_inserter(ordered), is_depth);
    std::copy_if(fields.begin(), fields.end(), std::back_inserter(ordered),
                 [&](const std::string& f) { return !is_depth(f); });
    // The extra places count towards the grid's total, so whoever fills them later must pass this
    // same total.
    const std::size_t items = ordered.size() + extra_places;
    std::vector<Checkbox> out;
    out.reserve(ordered.size());
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        const bool ticked = ordered[i] == "DrillDepth" || ordered[i] == "GasUnits";
        out.emplace_back(checkbox_rect_for_grid_index(area, i, items), ordered[i], ticked);
    }
    return out;
}

}  // namespace vl
