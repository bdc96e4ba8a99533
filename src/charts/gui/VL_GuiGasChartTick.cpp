// The Gas Chart host's tick and what follows a frame: the pace that follows the operator's activity,
// the pan and zoom spent a share at a time, the pointer events handed to the chart, the trace
// switches copied to the checkbox bank, the zoom kept in the settings, and the values under the
// pointer in the toolbar. UI thread throughout.

#include "charts/gui/VL_GuiGasChart.h"
#include "core/runtime/VL_Clock.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_Utf8.h"
#include "ui/kit/VL_Banks.h"
#include "ui/kit/VL_GuiParam.h"
#include "ui/kit/VL_GuiTheme.h"

#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace vl {

namespace {

/// The gas-trace switches that live in the general checkbox bank, and their slots. The WITS
/// traces have none: their state lives in ChartSettings.txt alone.
struct TraceBankSlot {
    // Compared with the checkbox's label, so the spelling must match it exactly.
    std::string_view field;
    int slot;
};

constexpr std::array<TraceBankSlot, 9> TRACE_FIELD_TO_GC{{
    {"GasUnits", GC_GAS_TRACE_GAS},
    {"C1_GU", GC_GAS_TRACE_C1},
    {"C2_GU", GC_GAS_TRACE_C2},
    {"C3_GU", GC_GAS_TRACE_C3},
    {"IC4_GU", GC_GAS_TRACE_IC4},
    {"NC4_GU", GC_GAS_TRACE_NC4},
    {"IC5_GU", GC_GAS_TRACE_IC5},
    {"NC5_GU", GC_GAS_TRACE_NC5},
    {"ROP_Ft_Hr", GC_GAS_TRACE_ROP},
}};

// No slot is an ordinary answer: callers leave such a trace out of the bank.
std::optional<int> bank_slot_of(std::string_view field) {
    for (const auto& link : TRACE_FIELD_TO_GC) {
        if (link.field == field) {
            return link.slot;
        }
    }
    return std::nullopt;
}

}  // namespace

// --- Tick ----------------------------------------------------------------------------------------------

void GasChartHost::schedule_tick(int ms) {
    if (tick_timer_) {
        tick_timer_->start(ms);
    }
}

// Each tick schedules the next one itself, so the pace can change every time. At shutdown it
// returns without doing so, and the chain ends.
void GasChartHost::tick() {
    if (shutdown_requested()) {
        return;
    }
    // The slow pace stands if tick_once fails, so a repeated error is not retried at full speed.
    int next = TICK_MS_HIDDEN;
    logged("Gas chart tick failed", [&] { next = tick_once(); });
    ++ticks_;
    schedule_tick(next);
}

// True while scroll or zoom is still to be spent, for a short time after the last input, and while
// the jump slider is held.
bool GasChartHost::moving() const {
    return embed_ && (scroll_remaining_ != 0.0 || zoom_remaining_ != 0.0 ||
                      monotonic() - last_input_ < GAS_CHART_MOVING_SEC || embed_->jump_slider.dragging);
}

bool GasChartHost::frame_can_differ() const {
    if (!embed_) {
        return false;
    }
    // The first frames after new rows are drawn with fewer of them; the full one must follow.
    if (embed_->light_frames_pending() > 0) {
        return true;
    }
    // A size or pixel ratio that the last frame was not painted for.
    return chart_box_ && drawn_canvas_.differs(*chart_box_);
}

// Tells whether a tick would have something to draw, without changing any state; was_shown_ is
// left for tick_once to update.
bool GasChartHost::frame_owed() const {
    const bool shown_again = !was_shown_ && tab_selected();
    return embed_ && !loading_ && (picture_stale_ || shown_again || !events_.empty() || moving() || frame_can_differ());
}

int GasChartHost::tick_once() {
    int next = TICK_MS_HIDDEN;
    const bool selected = tab_selected();
    if (selected && !was_shown_) {
        picture_stale_ = true;  // the frame on show may predate what changed while hidden
    }
    was_shown_ = selected;
    if (selected && embed_ && !loading_) {
        // While a reload runs the chart is left alone: pointer events stay queued, and scroll and
        // zoom amounts stay unspent.
        if (reload_running_) {
            next = TICK_MS_LOAD_BUSY;
        } else {
            const auto spend = [this](double& remaining, auto&& move) {
                if (remaining == 0.0) {
                    return;
                }
                // Each tick spends a fixed share of what is left, so the movement starts fast and
                // eases out. With a share of one half, 8 would go as 4, 2, 1 and so on.
                const double part = remaining * GAS_CHART_SPEND_SHARE;
                move(part);
                picture_stale_ = true;
                remaining -= part;
                // Shares alone would take very long to reach zero, and moving() would hold the
                // fast pace until then, so a tiny rest is dropped.
                if (std::abs(remaining) < 0.001) {
                    remaining = 0.0;
                }
                note_user_navigation();
            };
            spend(scroll_remaining_, [this](double d) { embed_->scroll_updown_slider(d); });
            spend(zoom_remaining_, [this](double d) { embed_->scroll_zoom_slider(d); });

            std::vector<ChartPointerEvent> events = std::move(events_);
            // A moved-from vector is valid but its content is unspecified; clearing it makes the
            // queue surely empty for the next events.
            events_.clear();
            const auto motions = std::count_if(events.begin(), events.end(), [](const ChartPointerEvent& e) {
                return e.type == ChartPointerEvent::Type::Motion;
            });
            // Only the latest of several motions is passed on, which saves the chart work for
            // positions already left behind. The other events keep their order and come before it.
            if (motions > 1) {
                ChartPointerEvent last_motion;
                std::vector<ChartPointerEvent> kept;
                for (const auto& e : events) {
                    if (e.type == ChartPointerEvent::Type::Motion) {
                        last_motion = e;
                    } else {
                        kept.push_back(e);
                    }
                }
                kept.push_back(last_motion);
                events = std::move(kept);
            }
            // Read after the spending above. If that used up the last of the movement,
            // picture_stale_ is already set and an idle tick draws the final position.
            const bool is_moving = moving();
            if (is_moving || !events.empty() || frame_can_differ()) {
                picture_stale_ = true;
            }
            // While moving every tick draws; at rest every 4th, and only a picture that changed.
            bool draw = is_moving || motions > 0;
            if (!draw) {
                idle_counter_ = (idle_counter_ + 1) % 4;
                draw = idle_counter_ == 0 && picture_stale_;
            }
            if (draw) {
                draw_frame(events);
            } else if (!events.empty()) {
                // Events without a drawing are still handled now, so a click need not wait for the
                // next idle frame. The size is matched first because pointer positions refer to
                // the present chart box, and the stale mark gets the result drawn later.
                match_chart_size();
                embed_->tick(events, false);
            }
            // The chart may have moved its sliders or switches while handling the events, so the
            // results are compared and stored only after that.
            if (draw || !events.empty()) {
                note_slider_movement();
                copy_switches_to_bank();
                copy_zoom_to_settings();
            }
            if (draw) {
                logged("Gas chart blit failed", [this] {
                    blit();
                    update_readout();
                });
            }
            next = is_moving ? TICK_MS_VISIBLE : TICK_MS_IDLE;
        }
    }
    return next;
}

// Takes the present states as the baseline against which copy_switches_to_bank finds later
// changes.
void GasChartHost::remember_switch_states() {
    switch_states_.clear();
    if (!embed_) {
        return;
    }
    for (const auto& box : embed_->checkboxes) {
        switch_states_.emplace_back(box.label, box.checked);
    }
}

void GasChartHost::apply_bank_defaults() {
    if (!embed_ || !G_GCkBx.exists()) {
        return;
    }
    const NamedTable<bool> saved = load_checkbox_settings(embed_->settings_path);
    for (auto& box : embed_->checkboxes) {
        const auto slot = bank_slot_of(box.label);
        // A saved setting wins over the bank; the bank fills in only for traces that the settings
        // file does not mention and that have a slot there.
        if (slot && !saved.contains(box.label) && G_GCkBx.contains(*slot)) {
            box.checked = G_GCkBx.value(*slot) != 0;
        }
    }
}

void GasChartHost::copy_switches_to_bank() {
    if (!embed_ || !G_GCkBx.exists()) {
        return;
    }
    bool changed = false;
    for (const auto& box : embed_->checkboxes) {
        const auto slot = bank_slot_of(box.label);
        if (!slot || !G_GCkBx.contains(*slot)) {
            continue;
        }
        auto seen = std::find_if(switch_states_.begin(), switch_states_.end(),
                                 [&](const auto& s) { return s.first == box.label; });
        // A box seen for the first time is only recorded. Its state is a starting value and no
        // change by the operator, so the bank is not touched.
        if (seen == switch_states_.end()) {
            switch_states_.emplace_back(box.label, box.checked);
            continue;
        }
        if (seen->second != box.checked) {
            seen->second = box.checked;
            set_if_changed(G_GCkBx.at(*slot), box.checked ? 1 : 0);
            changed = true;
        }
    }
    // One save covers all switches changed in this pass.
    if (changed) {
        schedule_param_save();
    }
}

void GasChartHost::copy_zoom_to_settings() {
    if (!embed_) {
        return;
    }
    const double z = embed_->zoom_slider.value;
    // Small steps are measured from the last saved value, not from the last tick, so a slow zoom
    // still adds up: from 0.5000, a move to 0.5003 is not saved, but one to 0.5006 is.
    if (std::abs(z - last_saved_zoom_) >= 0.0005) {
        G_GasChartZoom.set(std::clamp(z, 0.0, 1.0));
        last_saved_zoom_ = z;
        schedule_param_save();
    }
}

void GasChartHost::note_slider_movement() {
    if (!embed_) {
        return;
    }
    const double z = embed_->zoom_slider.value;
    const double p = embed_->updown_slider.value;
    const double j = embed_->jump_slider.value;
    // A negative last_z_ marks that there is no earlier reading; the first call then only records
    // the positions and does not count as navigation.
    if (last_z_ >= 0) {
        const bool moved =
            std::abs(z - last_z_) >= 1e-6 || std::abs(p - last_p_) >= 1e-6 || std::abs(j - last_j_) >= 1e-6;
        // A jump slider held still counts as navigation too, so no automatic reload comes due
        // during the drag.
        if (moved || embed_->jump_slider.dragging) {
            note_user_navigation();
        }
    }
    last_z_ = z;
    last_p_ = p;
    last_j_ = j;
}

void GasChartHost::set_info_bar(const std::vector<InfoBarPiece>& pieces) {
    if (!info_bar_) {
        return;
    }
    info_bar_->clear();
    QTextCursor cursor(info_bar_->document());
    for (const auto& piece : pieces) {
        const QColor colour(to_qstring(piece.colour));
        QTextCharFormat format;
        format.setForeground(colour);
        // A dark trace colour stands on the light ground its switch label has.
        if (checkbox_label_is_dark(Rgb{colour.red(), colour.green(), colour.blue()})) {
            format.setBackground(to_qcolor(CHECKBOX_LABEL_DARK_BG_COLOR));
        }
        // The format goes with each piece, so the ground set for a dark colour does not carry over
        // to the next one.
        cursor.insertText(to_qstring(piece.text), format);
    }
}

std::string GasChartHost::info_bar_text() const {
    return info_bar_ ? info_bar_->toPlainText().toStdString() : std::string();
}

void GasChartHost::update_readout() {
    // During a jump preview the info bar belongs to jump_preview, and the values under the pointer
    // wait until the jump is committed.
    if (!embed_ || !pointer_ || jump_preview_) {
        return;
    }
    // Outside the plot area no depth lies under the pointer, so the bar is emptied instead of
    // keeping the last values.
    if (!embed_->output_rect.contains(pointer_->first, pointer_->second)) {
        if (info_bar_) {
            info_bar_->clear();
        }
        return;
    }
    set_info_bar(gas_chart_readout_pieces(embed_->get_depth_at_position(pointer_->first, pointer_->second),
                                          embed_->field_colors_override, G_UI_FG_MUTED));
}

}  // namespace vl
