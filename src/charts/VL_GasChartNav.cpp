/*
 * Turns window bounds, clock readings and flags into the chart's next move, and readout values
 * into coloured text, without reading a clock or touching a widget. The target functions answer
 * nothing when the window would stay put. GasChartReloadSchedule is the one part that keeps state:
 * arm sets its due time, and decide_periodic_reload only names an action, leaving the arming to
 * the caller.
 */
#include "charts/VL_GasChartNav.h"

#include "charts/VL_GasChartLayout.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace vl {

// The check and the shift get the same bounds and rows_per_day, so both judge the same step;
// change the arguments in both together.
std::optional<std::int64_t> gas_chart_day_step_target(const GasChartWindowState& w, std::int64_t days) {
    if (!can_shift_gas_chart_window_pkt_key(w.window_end, days, w.oldest, w.newest, w.rows_per_day)) {
        return std::nullopt;
    }
    return shift_gas_chart_window_end_pkt_key(w.window_end, days, w.oldest, w.newest, w.rows_per_day);
}

std::optional<std::int64_t> gas_chart_jump_target(const GasChartWindowState& w, std::int64_t key) {
    if (key <= 0) {
        return std::nullopt;
    }
    const std::int64_t target = clamp_gas_chart_window_end_pkt_key(key, w.oldest, w.newest);
    // Different keys can clamp to the same end, so the comparison uses the clamped target; a test
    // on the raw key would report a move that changes nothing.
    if (target <= 0 || target == w.window_end) {
        return std::nullopt;
    }
    return target;
}

bool GasChartReloadSchedule::arm(double now, int delay_ms) {
    // Dropped before the pause test, so a call while paused also clears a pending reload.
    // last_due_ keeps its old value in that case.
    due_.reset();
    if (paused_) {
        return false;
    }
    due_ = now + delay_ms / 1000.0;
    last_due_ = due_;
    return true;
}

bool GasChartReloadSchedule::toggle_pause(double now, int full_interval_ms) {
    paused_ = !paused_;
    if (paused_) {
        due_.reset();
    } else {
        arm(now, full_interval_ms);
    }
    return paused_;
}

long long GasChartReloadSchedule::seconds_left(double now) const {
    // After cancel or a pause the last armed time stands in, so the count runs on towards 0
    // instead of dropping there at once. The cast below cuts fractions: 12.9 seconds left reads
    // 12.
    const std::optional<double> due = due_ ? due_ : last_due_;
    if (!due) {
        return 0;
    }
    const double left = *due - now;
    return left > 0 ? static_cast<long long>(left) : 0;
}

std::string GasChartReloadSchedule::label_text(double now) const {
    if (paused_) {
        return "Reload Paused";
    }
    return fmt::format("Reload In: {}s", seconds_left(now));
}

// The order decides. An import is tested before the pause, so a paused chart still gets RetrySoon
// while one runs and Nothing once it is over; a stop request outranks both.
PeriodicReload decide_periodic_reload(const PeriodicReloadInputs& in) {
    if (in.stop_requested) {
        return PeriodicReload::RearmFull;
    }
    if (in.import_running) {
        return PeriodicReload::RetrySoon;
    }
    if (in.paused) {
        return PeriodicReload::Nothing;
    }
    if (!in.chart_ready || in.reload_running) {
        return PeriodicReload::RetrySoon;
    }
    return in.tab_selected ? PeriodicReload::ShowNow : PeriodicReload::RearmFull;
}

std::string hex_colour(const Rgb& c) {
    return fmt::format("#{:02x}{:02x}{:02x}", std::clamp(c.r, 0, 255), std::clamp(c.g, 0, 255),
                       std::clamp(c.b, 0, 255));
}

std::vector<InfoBarPiece> gas_chart_readout_pieces(const GasChartReadout& readout, const NamedTable<Rgb>& colors,
                                                   std::string_view muted_colour) {
    std::vector<InfoBarPiece> out;
    const auto add = [&](std::string text, std::string colour) {
        out.push_back({std::move(text) + "  ", std::move(colour)});
    };
    if (readout.datetime && !readout.datetime->empty()) {
        add(*readout.datetime, std::string(muted_colour));
    }
    if (readout.depth && !readout.depth->empty()) {
        const std::string field = readout.depth_field.value_or("DrillDepth");
        // Without a depth_field the label is plain "Depth", while the colour is still looked up
        // under DrillDepth.
        const std::string label = readout.depth_field ? gas_chart_display_label(field) : "Depth";
        add(fmt::format("{}: {}", label, *readout.depth), hex_colour(gas_chart_trace_color_rgb(colors, field)));
    }
    if (readout.gas_units && !readout.gas_units->empty()) {
        add(fmt::format("Gas Units: {}", *readout.gas_units),
            hex_colour(gas_chart_trace_color_rgb(colors, "GasUnits")));
    }
    for (const auto& [field, value] : readout.values) {
        add(fmt::format("{}: {}", gas_chart_display_label(field), value),
            hex_colour(gas_chart_trace_color_rgb(colors, field)));
    }
    return out;
}

std::vector<InfoBarPiece> gas_chart_jump_preview_pieces(const std::string& depth, const std::string& datetime,
                                                        std::string_view muted_colour) {
    std::vector<InfoBarPiece> out;
    if (!datetime.empty()) {
        out.push_back({datetime + "  ", std::string(muted_colour)});
    }
    out.push_back({(depth.empty() ? std::string("Jump to selected database position")
                                  : fmt::format("Jump to Hole Depth: {} ft", depth)) +
                       "  ",
                   "#ffff78"});
    return out;
}

}  // namespace vl
