#include "charts/VL_GasChartWidgets.h"

#include <algorithm>
#include <cmath>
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
        return clamp_unit(static_cast<double>(y - rect.top) / static_cast<double>(std::max(1, rect.height)));
    };
    if (is_left(event, ChartPointerEvent::Type::Press) && rect.contains(event.x, event.y)) {
        dragging = true;
        value = value_at(event.y);
    } else if (is_left(event, ChartPointerEvent::Type::Release)) {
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

}  // namespace vl
