// The lag chart's input: events, the double-click pick of a gas peak and the drilling break that
// made it, anchors, the button actions, the commit, the recalculation to an anchor, pan and zoom.
//
// Threads: the UI thread only.

#include "core/runtime/VL_Dates.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Numbers.h"
#include "lag/VL_Lag.h"
#include "lag/VL_LagChartDraw.h"
#include "lag/VL_LagChartLayout.h"

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

/// Largest squared distance in pixels between the two presses of a double click.
constexpr std::int64_t DOUBLE_CLICK_DIST2 = 225;

/// The buttons a left press tests, in order; the two value displays take no press.
constexpr std::array PRESSABLE_BUTTONS{
    LagButton::ShowDepth, LagButton::ShowStrokeLag, LagButton::ShowTimeLag,
    LagButton::Commit,    LagButton::RecalcLag,     LagButton::RecalcAll,
    LagButton::Undo,      LagButton::UndoAll,       LagButton::ReloadChart,
};

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    // A character that is not blank was found above, so the search from the end succeeds too. For
    // "  ab " the first is 2 and the last is 3, which gives a length of 2.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

// The flag, the cached surface and the cached state are dropped together, so nothing drawn for the
// old button texts or pulses is used again.
void LagOutputWindow::invalidate_button_cache() {
    buttons_dirty = true;
    button_cache_surface.reset();
    button_cache_state.reset();
}

void LagOutputWindow::request_recalc_all_flash() {
    recalc_all_pulse_active = true;
    invalidate_button_cache();
}

void LagOutputWindow::clear_recalc_all_flash() {
    recalc_all_pulse_active = false;
    invalidate_button_cache();
}

// Drops the measured values, a pick under way and a waiting anchor click. Anchors and the
// recalc-all pulse are left alone; callers that want those gone clear them separately.
void LagOutputWindow::reset_bottoms_up_display() {
    bottoms_up_strokes_value.reset();
    bottoms_up_minutes_value.reset();
    pick_phase = LagPickPhase::Idle;
    pick_gas_row.reset();
    pick_gas_xy.reset();
    clear_pending_anchor_toggle();
    bottoms_up_pulse_active = false;
    invalidate_button_cache();
}

void LagOutputWindow::do_undo_all() {
    reset_bottoms_up_display();
    reset_end_anchors();
}

void LagOutputWindow::pan_by(double delta) {
    // Both sliders hold a fraction from 0 to 1, so a step past the end stops there: 0.95 plus 0.1
    // gives 1.
    lag_up_down_slider.value = std::clamp(lag_up_down_slider.value + delta, 0.0, 1.0);
}

void LagOutputWindow::zoom_by(double delta) {
    lag_zoom_slider.value = std::clamp(lag_zoom_slider.value + delta, 0.0, 1.0);
    // The zoom is also stored in the global setting, after clamping, so the setting never gets a
    // value out of range. The pan lives in its slider alone.
    G_LagChartZoom.set(lag_zoom_slider.value);
}

void LagOutputWindow::commit_use_new_lag_values() {
    // The calibration may fail; the chart still resets and invites a full run, then the failure
    // goes on to the host's tick.
    struct Finish {
        LagOutputWindow& chart;
        // Runs on normal return and while an exception leaves the function, in both cases after
        // the calibration. A destructor is noexcept by default, so the host callback called here
        // must not throw.
        ~Finish() {
            chart.reset_bottoms_up_display();
            chart.request_recalc_all_flash();
            if (chart.on_use_new_lag_values_committed) {
                chart.on_use_new_lag_values_committed();
            }
        }
    } finish{*this};
    // Copied up front, so the calibration gets the values as they stood at the press. Either one
    // may be empty and is handed on that way.
    const auto minutes = bottoms_up_minutes_value;
    const auto strokes = bottoms_up_strokes_value;
    reset_end_anchors();
    if (apply_bottoms_up_commit) {
        apply_bottoms_up_commit(minutes, strokes);
    }
}

// Returns an empty string on success and otherwise the message to show; press_button relies on
// this to choose between clearing the chart and reporting.
std::string LagOutputWindow::try_recalc_lag_from_bottom_up_to_anchor() {
    const auto first = first_gas_row();
    const auto last = last_gas_row();
    if (!first || data.empty()) {
        return "Recalculate lag from bottom up to anchor could not run.\n\n"
               "There is no valid gas trace data loaded in the chart.";
    }
    std::optional<std::int64_t> anchor;
    for (const std::int64_t a : gas_anchors) {
        // The first and last gas rows are the end anchors and do not count. With anchors 10, 250
        // and 900 on a trace from 10 to 900, 250 is used; among several inner anchors the last one
        // visited wins.
        if (a != first && a != last) {
            anchor = a;
        }
    }
    if (!anchor) {
        return "Recalculate lag from bottom up to anchor could not run.\n\n"
               "Add at least one interior anchor first (yellow dot on the gas trace).\n"
               "Use SHOW HOLE DEPTH mode and single-click on the gas trace to add an anchor.";
    }
    const auto bottom = data[static_cast<std::size_t>(*last)].TotalStrokes;
    const auto at_anchor = data[static_cast<std::size_t>(*anchor)].TotalStrokes;
    if (!bottom || !at_anchor) {
        return "Recalculate lag failed.\n\nTotalStrokes is missing for the bottom-of-hole row or the anchor row.";
    }
    // Checked before the subtraction, because an infinite count would pass the test for a positive
    // difference.
    if (!std::isfinite(*bottom) || !std::isfinite(*at_anchor)) {
        return "Recalculate lag failed.\n\nCould not read stroke counts for the bottom of the hole and the anchor.";
    }
    // The distance counts whichever row has the higher total: 9000 at the bottom and 7500 at the
    // anchor give 1500 strokes.
    const double strokes = std::abs(*bottom - *at_anchor);
    if (!(strokes > 0.0)) {
        return "Recalculate lag failed.\n\nStroke count from bottom of hole to the anchor is zero.";
    }
    // Starts as Failed, so a call that ends before it assigns a result cannot be taken for a saved
    // run.
    LagRunResult result = LagRunResult::Failed;
    if (!logged("_try_recalc_lag_from_bottom_up_to_anchor failed",
                [&] { result = calculate_and_save_lag(get_db_path(), strokes); })) {
        return "Recalculate lag failed.\n\nSee vesperline.log for details.";
    }
    if (result == LagRunResult::Skipped) {
        // Turned away by a full run: nothing was written, so this is no success (and the reason
        // text still tells of an earlier run).
        return "Recalculate lag failed.\n\n" + std::string(LAG_SKIPPED_TEXT);
    }
    // Read after the run and before the result is judged: a reason left in the global makes this a
    // failure even if the run reports Saved, and it gives a fuller message than the general one
    // below.
    const std::string reason = trimmed(G_LagUnavailableReason.get());
    if (!reason.empty()) {
        return "Recalculate lag failed.\n\n" + reason;
    }
    if (result != LagRunResult::Saved) {
        return "Recalculate lag failed.\n\nSee vesperline.log for details.";
    }
    return {};
}

void LagOutputWindow::press_button(LagButton button) {
    switch (button) {
        case LagButton::ShowDepth:
            set_depth_display_mode(LagDisplayMode::Depth);
            break;
        case LagButton::ShowStrokeLag:
            set_depth_display_mode(LagDisplayMode::StrokeLag);
            break;
        case LagButton::ShowTimeLag:
            set_depth_display_mode(LagDisplayMode::TimeLag);
            break;
        case LagButton::Commit:
            commit_use_new_lag_values();
            break;
        case LagButton::RecalcLag: {
            const std::string message = try_recalc_lag_from_bottom_up_to_anchor();
            // Only a successful run clears the anchors and the measured values. After a failure
            // they stay, so the user can correct the anchor and press again.
            if (message.empty()) {
                do_undo_all();
            } else if (on_recalc_lag_to_anchor_failed) {
                on_recalc_lag_to_anchor_failed(message);
            }
            break;
        }
        case LagButton::RecalcAll:
            if (on_recalc_all_lag) {
                on_recalc_all_lag();
            }
            break;
        case LagButton::UndoAll:
            do_undo_all();
            break;
        case LagButton::ReloadChart:
            if (on_reload_chart_requested) {
                on_reload_chart_requested();
            }
            break;
        case LagButton::Undo:
        case LagButton::BottomsUpStrokes:
        case LagButton::BottomsUpMinutes:
            break;
    }
}

// Each call also records the press as the latest one, so call it at most once per press. A pair
// needs the same target, which keeps a press on the gas trace followed by one on the ROP trace
// from counting as a double click.
bool LagOutputWindow::is_double_click(ClickTarget target, int x, int y) {
    const double t = lag_chart_tick_ms();
    bool result = false;
    // The limit is included here, while draw waits until more than the same time has passed, so a
    // single click is not carried out while a second press can still complete the pair.
    if (target == last_click_target && last_click_pos && t - last_click_time <= DOUBLE_CLICK_MS) {
        const std::int64_t dx = x - last_click_pos->first;
        const std::int64_t dy = y - last_click_pos->second;
        // The bound of 225 is a radius of 15 px: a shift of 9 and 12 gives exactly 225 and counts,
        // one of 11 and 11 gives 242 and does not.
        result = dx * dx + dy * dy <= DOUBLE_CLICK_DIST2;
    }
    last_click_time = t;
    last_click_pos = {x, y};
    last_click_target = target;
    return result;
}

// Both rows must be valid indices into data, as they are used unchecked. Strokes and minutes are
// worked out separately, so one can be set while the other has nothing to go on.
void LagOutputWindow::measure(std::int64_t gas_row, std::int64_t rop_row) {
    const LagChartRow& g = data[static_cast<std::size_t>(gas_row)];
    const LagChartRow& r = data[static_cast<std::size_t>(rop_row)];
    const double g_strokes = g.TotalStrokes.value_or(0.0);
    const double r_strokes = r.TotalStrokes.value_or(0.0);
    // Only a gas row with more strokes than the ROP row yields a value; equal or reversed counts
    // store nothing, where the hover hint would show 0.
    if (std::isfinite(g_strokes) && std::isfinite(r_strokes) && g_strokes > r_strokes) {
        if (const auto s = round_half_even_int(g_strokes - r_strokes)) {
            bottoms_up_strokes_value = *s;
        }
    }
    const auto g_time = parse_pktdatetime(g.PktDateTime);
    const auto r_time = parse_pktdatetime(r.PktDateTime);
    if (g_time && r_time) {
        const std::int64_t seconds = civil_seconds(*g_time) - civil_seconds(*r_time);
        if (seconds > 0) {
            if (const auto m = round_half_even_int(static_cast<double>(seconds) / 60.0)) {
                bottoms_up_minutes_value = *m;
            }
        }
    }
    // The pulse starts only when both values are present. With one of them the buttons are merely
    // marked for redrawing, so that the new value appears.
    if (bottoms_up_strokes_value && bottoms_up_minutes_value) {
        bottoms_up_pulse_active = true;
        invalidate_button_cache();
    } else {
        buttons_dirty = true;
    }
}

// Tells a double click on the gas trace, the second half of a pick and a plain click apart, in
// that order. True means the press is used up; outside Depth mode the plot takes no presses.
bool LagOutputWindow::plot_press(int x, int y) {
    if (depth_display_mode != LagDisplayMode::Depth) {
        return false;
    }
    const PanelBounds b = panel_x_bounds();
    const bool in_gas = x >= b.gas_left && x <= b.gas_right;
    const bool in_rop = x >= b.rop_left && x <= b.rop_right;
    const auto gas_hit = in_gas ? closest_polyline_hit(x, y, last_gas_hit, PICK_HIT_PX) : std::nullopt;
    const auto rop_hit = closest_polyline_hit(x, y, last_rop_hit, PICK_HIT_PX);

    // Tested before the pick phase, so a double click on another gas peak restarts a pick already
    // under way. is_double_click stands last in the condition, so presses that miss the gas trace
    // are not recorded as gas clicks.
    if (in_gas && gas_hit && is_double_click(ClickTarget::Gas, x, y)) {
        // The first press of the pair was noted as a single click and would otherwise still toggle
        // an anchor in a later frame.
        clear_pending_anchor_toggle();
        pick_phase = LagPickPhase::Rubber;
        pick_gas_row = *gas_hit;
        pick_gas_xy.reset();
        for (const TracePoint& p : last_gas_hit) {
            if (p.row == *gas_hit) {
                pick_gas_xy = {p.x, p.y};
            }
        }
        return true;
    }
    // While a pick is open each press is used up here, hit or miss, so none of them changes an
    // anchor. The phase ends only with a double click on the ROP trace.
    if (pick_phase == LagPickPhase::Rubber) {
        clear_pending_anchor_toggle();
        if (in_rop && rop_hit && is_double_click(ClickTarget::Rop, x, y) && pick_gas_row) {
            measure(*pick_gas_row, *rop_hit);
            pick_phase = LagPickPhase::Idle;
            pick_gas_row.reset();
            pick_gas_xy.reset();
        }
        return true;
    }
    // Nothing is changed yet: the click is noted with its time, and draw carries it out once the
    // double-click time is over. A hit stores the row; a miss stores the position, from which the
    // closest anchor is removed.
    pending_anchor_time = lag_chart_tick_ms();
    pending_anchor_row = gas_hit;
    pending_anchor_remove_closest = !gas_hit;
    pending_anchor_click_xy = gas_hit ? std::nullopt : std::optional<std::pair<int, int>>{{x, y}};
    return true;
}

bool LagOutputWindow::handle_event(const LagChartEvent& e) {
    if (e.has_position()) {
        // Stored before any early return, so the hints and the rubber line follow the pointer even
        // when a slider or button takes the event.
        last_mouse_pos = {e.x, e.y};
    }
    // Escape is used up only when there is something to cancel; otherwise it passes on unhandled.
    if (e.kind == LagChartEvent::Kind::Escape &&
        (pick_phase == LagPickPhase::Rubber || bottoms_up_pulse_active || bottoms_up_strokes_value ||
         bottoms_up_minutes_value || recalc_all_pulse_active)) {
        reset_bottoms_up_display();
        clear_recalc_all_flash();
        if (on_use_new_lag_values_committed) {
            on_use_new_lag_values_committed();
        }
        return true;
    }
    // The sliders see the event before the buttons and the plot, so an event they take goes no
    // further.
    if (lag_zoom_slider.handle_event(e) || lag_up_down_slider.handle_event(e)) {
        return true;
    }
    if (e.kind == LagChartEvent::Kind::Release && e.button == 1) {
        pressed_button.reset();
    }
    // Does the same as Escape, but anywhere inside the chart and without asking whether anything
    // is there to cancel.
    if (e.kind == LagChartEvent::Kind::Press && e.button == 3) {
        if (!chart_rect.contains(e.x, e.y)) {
            return false;
        }
        reset_bottoms_up_display();
        clear_recalc_all_flash();
        if (on_use_new_lag_values_committed) {
            on_use_new_lag_values_committed();
        }
        return true;
    }
    if (e.kind == LagChartEvent::Kind::Press && e.button == 1) {
        // Must come before press_button: a commit starts this very flash, and clearing it
        // afterwards would end it at once.
        clear_recalc_all_flash();
        for (const LagButton b : PRESSABLE_BUTTONS) {
            const auto& r = button_rects[static_cast<std::size_t>(b)];
            // A button without a rectangle cannot be hit. The first match ends the search, so one
            // press triggers at most one action.
            if (r && r->contains(e.x, e.y)) {
                pressed_button = b;
                press_button(b);
                return true;
            }
        }
    }
    const bool in_content = e.has_position() && chart_rect.contains(e.x, e.y) && e.y >= chart_rect.y + info_bar_height;
    if (!in_content) {
        return false;
    }
    // The lower edge is excluded: with a top of 60 and a height of 500, presses from y 60 to 559
    // count. The axis labels above the plot take none.
    if (e.kind == LagChartEvent::Kind::Press && e.button == 1 && e.y >= plot_top && e.y < plot_top + plot_height) {
        return plot_press(e.x, e.y);
    }
    // The position was already stored at the top; returning true reports the move as used, since
    // the rubber line depends on it.
    if (e.kind == LagChartEvent::Kind::Motion && pick_phase == LagPickPhase::Rubber) {
        return true;
    }
    return false;
}

}  // namespace vl
