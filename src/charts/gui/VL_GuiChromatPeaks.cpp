// The Chromatograph tab's peak times: the seconds under the pointer over the trace, the armed peak
// button's blink and hint, the double-click that sends WRITEETIME, the time-out of the arming and the
// "TIMING HAS BEEN SET" notice. UI thread.

#include "charts/gui/VL_GuiChromatPeaks.h"

#include "charts/VL_Chromat.h"
#include "charts/VL_WriteETime.h"
#include "charts/gui/VL_GuiChromat.h"
#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Utf8.h"
#include "ui/kit/VL_GuiTheme.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <fmt/format.h>

namespace vl {

// Replaces the label's whole style sheet, so the white ground and the padding have to be repeated
// with the colour.
void set_label_colour(QLabel* label, std::string_view colour) {
    label->setStyleSheet(
        QString("QLabel { background-color: #ffffff; color: %1; padding: 1px 3px; }").arg(to_qstring(colour)));
}

// --- Pointer seconds -----------------------------------------------------------------------------

int ChromatographTab::image_x(int label_x) const {
    // Scales from the label's pixels to the picture's: x = 250 on a label 500 wide gives half of
    // TRACE_WIDTH. The label's width must not be 0, which both callers check beforehand.
    return static_cast<int>(static_cast<double>(label_x) * TRACE_WIDTH / trace_label_->width());
}

// The opposite scaling, from picture to label: on a label half as high as TRACE_HEIGHT, an image_y
// of 28 lands 14 pixels down. The trace's own position is added because the overlays are children
// of the box. The size is adjusted first, as the text may have changed.
void ChromatographTab::place_label(QLabel* label, int image_y) {
    const double w = trace_label_->width();
    const double h = trace_label_->height();
    label->adjustSize();
    label->move(trace_label_->x() + static_cast<int>(10.0 * w / TRACE_WIDTH),
                trace_label_->y() + static_cast<int>(image_y * h / TRACE_HEIGHT));
    label->show();
    label->raise();
}

void ChromatographTab::trace_pointer_moved(int x) {
    if (!has_image_ || trace_label_->width() <= 1 || trace_label_->height() <= 1) {
        return;
    }
    // Without a cycle duration a position has no time, so an earlier reading is removed, not left
    // standing.
    if (cycle_duration_seconds() <= 0) {
        seconds_label_->clear();
        seconds_label_->hide();
        return;
    }
    const double seconds = seconds_at_trace_x(image_x(x));
    seconds_label_->setText(to_qstring(fmt::format("{:.1f} seconds", seconds)));
    place_label(seconds_label_, 28);
}

void ChromatographTab::trace_pointer_left() {
    seconds_label_->clear();
    seconds_label_->hide();
}

// --- Peak times ----------------------------------------------------------------------------------

void ChromatographTab::press_peak_button(std::string_view label) {
    // A second press on the armed button cancels it. This comes before the block check, so
    // cancelling works even while WRITEETIME is blocked. A blocked press on another button leaves
    // the current arming as it is.
    if (!armed_label_.empty() && armed_label_ == label) {
        disarm_peak_mode();
        return;
    }
    if (const std::string reason = writeetime_block_reason(); !reason.empty()) {
        write("warning", reason);
        return;
    }
    arm(std::string(label));
}

void ChromatographTab::arm(const std::string& label) {
    // Clears armed_label_, so `label` must not refer to that member; press_peak_button() passes a
    // fresh string.
    disarm_peak_mode();
    armed_label_ = label;
    blink_on_ = true;
    update_peak_styles();
    // disarm_peak_mode() can leave a notice's timer running, and its time-out would hide the new
    // hint.
    notice_timer_->stop();
    hint_label_->setText(
        to_qstring(fmt::format("Double-click trace to set {} peak time", peak_token_from_button_label(label))));
    set_label_colour(hint_label_, HINT_BLACK);
    place_hint();
    blink_timer_->start();
    arm_timer_->start();
}

void ChromatographTab::place_hint() {
    place_label(hint_label_, 44);
}

void ChromatographTab::blink_tick() {
    if (armed_label_.empty()) {
        return;
    }
    blink_on_ = !blink_on_;
    update_peak_styles();
    if (hint_label_->isVisible()) {
        hint_label_->hide();
    } else {
        place_hint();
    }
}

void ChromatographTab::update_peak_styles() {
    for (std::size_t i = 0; i < peak_buttons_.size(); ++i) {
        const bool active = blink_on_ && armed_label_ == CG_PEAK_BUTTON_LABELS[i];
        const std::string_view style = active ? PEAK_ACTIVE_STYLE : PEAK_STYLE;
        // Skips buttons that already have the right style, so a blink tick restyles just the one
        // that changes.
        if (named_style(peak_buttons_[i]) != style) {
            set_named_style(peak_buttons_[i], style);
        }
    }
}

void ChromatographTab::disarm_peak_mode() {
    blink_timer_->stop();
    arm_timer_->stop();
    // Read before the label is cleared: it tells below whether the hint on show belonged to the
    // arming.
    const bool was_armed = !armed_label_.empty();
    armed_label_.clear();
    blink_on_ = false;
    update_peak_styles();
    // A timing-set notice that is showing keeps the hint label until its own four seconds end.
    if (was_armed || !notice_timer_->isActive()) {
        hint_label_->clear();
        hint_label_->hide();
    }
}

void ChromatographTab::trace_double_click(int x) {
    if (armed_label_.empty()) {
        return;
    }
    const std::string token = peak_token_from_button_label(armed_label_);
    if (trace_label_->width() > 1) {
        const double seconds = seconds_at_trace_x(image_x(x));
        // Whole seconds are sent, with halves going to the even number: 12.5 becomes 12 and 13.5
        // becomes 14. If rounding yields no value, 0 is sent.
        send_writeetime(token, static_cast<double>(round_half_even_int(seconds).value_or(0)));
    }
    disarm_peak_mode();
}

void ChromatographTab::arming_timed_out() {
    if (armed_label_.empty()) {
        return;
    }
    write("warning", "WRITEETIME timed out — select a peak button again to set timing.");
    disarm_peak_mode();
}

void ChromatographTab::show_timing_set_confirmation() {
    // Stopped and started again, so that a second confirmation gets its full time.
    notice_timer_->stop();
    hint_label_->setText("TIMING HAS BEEN SET");
    set_label_colour(hint_label_, HINT_BLUE);
    place_hint();
    notice_timer_->start();
}

}  // namespace vl
