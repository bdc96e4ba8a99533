// The Gas Chart host's pointer and wheel input: the filter on the chart box and its image, the
// mapping of box pixels to the chart's surface, the presses, releases, motion and wheel turns
// queued for the tick, the click on a CG Volts trace that opens its chromatograph cycle, and the
// right-click tip of the trace switches. UI thread throughout.

#include "charts/gui/VL_GuiGasChartInput.h"

#include "charts/gui/VL_GuiChromat.h"
#include "charts/gui/VL_GuiGasChart.h"
#include "charts/gui/VL_GuiGasChartParts.h"
#include "core/runtime/VL_Clock.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Utf8.h"
#include "ui/kit/VL_GuiDialogs.h"
#include "ui/kit/VL_GuiTheme.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTextEdit>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace vl {

// --- The event filter ------------------------------------------------------------------------------------

GasChartHostEvents::GasChartHostEvents(GasChartHost& host) : QObject(&host), host_(host) {}

// Mouse and wheel input is consumed here by returning true, so the watched widget never handles it
// itself. Leave and Resize are only observed and go on to the base filter, which lets them
// through.
bool GasChartHostEvents::eventFilter(QObject* watched, QEvent* event) {
    QWidget* box = host_.chart_box();
    // Positions arrive relative to whichever widget is watched. Those from a widget inside the box
    // are mapped to box pixels, the only coordinates surface_pos() accepts.
    const auto box_pos = [&](QPointF p) {
        auto* w = qobject_cast<QWidget*>(watched);
        return w && box && w != box ? w->mapTo(box, p.toPoint()) : p.toPoint();
    };
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* e = static_cast<QMouseEvent*>(event);
            // Each mouse or wheel event stamps the time before its handler runs, so even input the
            // handler ignores counts as recent activity for GAS_CHART_MOVING_SEC. A double click
            // is handled as a press, so the release that follows it has a press to pair with.
            host_.last_input_ = monotonic();
            logged("Gas chart pointer input failed", [&] { host_.mouse_press(box_pos(e->position()), e->button()); });
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            host_.last_input_ = monotonic();
            logged("Gas chart pointer input failed", [&] { host_.mouse_release(box_pos(e->position()), e->button()); });
            return true;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            host_.last_input_ = monotonic();
            logged("Gas chart pointer input failed",
                   [&] { host_.mouse_move(box_pos(e->position()), e->globalPosition().toPoint()); });
            return true;
        }
        case QEvent::Leave:
            // The image fills the box: leaving either is leaving the chart.
            if (watched == box || watched == static_cast<QObject*>(host_.image_.get())) {
                host_.mouse_leave();
            }
            break;
        case QEvent::Wheel: {
            auto* e = static_cast<QWheelEvent*>(event);
            host_.last_input_ = monotonic();
            logged("Gas chart wheel failed", [&] {
                host_.wheel(box_pos(e->position()), e->angleDelta().y(), e->modifiers().testFlag(Qt::ShiftModifier));
            });
            return true;
        }
        case QEvent::Resize:
            if (watched == box) {
                logged("Gas chart resize failed", [&] {
                    // A box still collapsed to a pixel, or a chart not yet loaded, has nothing
                    // worth showing.
                    if (box->width() > 1 && box->height() > 1 && host_.embed() && !host_.loading()) {
                        host_.blit();
                    }
                });
            }
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

// --- Input ----------------------------------------------------------------------------------------------

std::pair<int, int> GasChartHost::surface_pos(QPoint box_pos) const {
    // With no chart there is no surface to scale to, so the box position comes back unchanged and
    // unclamped.
    if (!embed_) {
        return {box_pos.x(), box_pos.y()};
    }
    // The image is scaled down when the box is smaller than the chart's least size.
    const QSize target = target_size();
    double x = box_pos.x();
    double y = box_pos.y();
    // The zero test guards the division. Example: with a target 400 wide and a chart 800 wide, box
    // x 150 becomes 150 * 800 / 400 = 300.
    if (target.width() > 0 && target.width() != embed_->width) {
        x = x * embed_->width / target.width();
    }
    if (target.height() > 0 && target.height() != embed_->height) {
        y = y * embed_->height / target.height();
    }
    // A drag can carry the pointer outside the box, so the result is held on the surface: for a
    // chart 800 wide, -5 gives 0 and 800 gives 799.
    return {std::clamp(static_cast<int>(x), 0, embed_->width - 1),
            std::clamp(static_cast<int>(y), 0, embed_->height - 1)};
}

// Events stay in arrival order and motions are not merged, so a press, its drag and its release
// reach the chart in sequence.
void GasChartHost::queue_event(ChartPointerEvent event) {
    events_.push_back(event);
}

void GasChartHost::mouse_press(QPoint pos, Qt::MouseButton button) {
    if (!embed_) {
        return;
    }
    const auto [x, y] = surface_pos(pos);
    if (button == Qt::LeftButton) {
        if (chart_box_) {
            chart_box_->setFocus();
        }
        // Kept in surface pixels, like the release it will be compared with.
        press_pos_ = std::pair{x, y};
        queue_event({ChartPointerEvent::Type::Press, 1, x, y});
    } else if (button == Qt::RightButton) {
        // Over a trace switch the right press opens the settings pop-up and is not queued;
        // elsewhere the chart receives it as button 3. The tip is a window of its own, so it is
        // hidden before the pop-up appears.
        if (const auto field = embed_->get_field_checkbox_at(x, y)) {
            hide_tooltip();
            open_field_popup(*field);
        } else {
            queue_event({ChartPointerEvent::Type::Press, 3, x, y});
        }
    }
}

void GasChartHost::mouse_release(QPoint pos, Qt::MouseButton button) {
    if (!embed_) {
        return;
    }
    const auto [x, y] = surface_pos(pos);
    if (button == Qt::RightButton) {
        return;  // a right click goes no further
    }
    if (button != Qt::LeftButton) {
        return;
    }
    // Copied and cleared at once, so one press serves one release at most, and a release with no
    // press is never taken for a click.
    const std::optional<std::pair<int, int>> press = press_pos_;
    press_pos_.reset();
    // The slop is inclusive and measured in surface pixels: a press at (100, 50) released at (104,
    // 46) is a click, at (105, 50) a drag. Trace switches are excluded, so clicking one always
    // goes on to the chart as a release.
    if (press && !loading_ && std::abs(x - press->first) <= GAS_CHART_CLICK_SLOP_PX &&
        std::abs(y - press->second) <= GAS_CHART_CLICK_SLOP_PX && !embed_->get_field_checkbox_at(x, y)) {
        if (const auto key = embed_->pkt_key_at_cg_volts_trace_click(x, y)) {
            schedule_show_chromatograph_for_pkt_key(*key);
            return;
        }
    }
    queue_event({ChartPointerEvent::Type::Release, 1, x, y});
}

void GasChartHost::mouse_move(QPoint pos, QPoint global) {
    if (!embed_) {
        return;
    }
    const auto [x, y] = surface_pos(pos);
    queue_event({ChartPointerEvent::Type::Motion, 0, x, y});
    // Must be set before update_tooltip(), which looks for a switch under pointer_.
    pointer_ = std::pair{x, y};
    pointer_global_ = global;
    update_tooltip(global);
}

void GasChartHost::mouse_leave() {
    hide_tooltip();
    // Forgotten even when there is no chart, so no old position outlives the pointer's stay.
    pointer_.reset();
    pointer_global_.reset();
    if (!embed_) {
        return;
    }
    logged("Gas chart hover line clear failed", [this] {
        embed_->clear_chart_hover_line();
        // Marked before the frame below, which is skipped during a load or reload; the mark then
        // leaves the redraw without the hover line to a later tick.
        picture_stale_ = true;
        if (!loading_ && !reload_running_) {
            draw_frame();
            blit();
        }
        // While the jump slider is previewing, the toolbar text is left alone.
        if (info_bar_ && !jump_preview_) {
            info_bar_->clear();
        }
    });
}

void GasChartHost::wheel(QPoint pos, int delta, bool shift) {
    if (!embed_ || delta == 0) {
        return;
    }
    const auto [x, y] = surface_pos(pos);
    if (!embed_->output_rect.contains(x, y)) {
        return;
    }
    // Qt reports 120 units for one notch of an ordinary wheel; finer devices send less, so a delta
    // of 30 counts as 0.25 notch. The sign is applied separately below.
    const double notches = std::abs(delta) / 120.0;
    if (shift) {
        // Turns add to what is still unspent, so quick notches build up and opposite ones cancel.
        // Nothing moves here; the tick spends the remainder in shares.
        zoom_remaining_ += (delta > 0 ? -1.0 : 1.0) * GAS_CHART_MOUSEWHEEL_ZOOM_STEP * notches;
    } else {
        // Turning the wheel down (negative delta) adds to the pan. A delta of -240 adds two steps,
        // each scaled by the zoom in force at the time of the turn.
        scroll_remaining_ += (delta < 0 ? 1.0 : -1.0) * GAS_CHART_MOUSEWHEEL_PAN_STEP * notches *
                             mousewheel_pan_step_factor(embed_->zoom_slider.value);
    }
    note_user_navigation();
}

void GasChartHost::update_tooltip(QPoint global) {
    if (!embed_ || loading_ || !pointer_ || !embed_->get_field_checkbox_at(pointer_->first, pointer_->second)) {
        hide_tooltip();
        return;
    }
    // One label serves as long as the pointer stays over switches; further motion only moves it.
    if (!tooltip_) {
        // It has no parent widget to delete it, so hide_tooltip() has to.
        tooltip_ = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
        tooltip_->setObjectName(RT_CLICK_TIP_OBJECT_NAME);
        tooltip_->setTextFormat(Qt::PlainText);
        tooltip_->setText(to_qstring(RT_CLICK_SETTINGS_TOOLTIP_TEXT));
        tooltip_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        tooltip_->setFont(ui_font(8));
        tooltip_->setStyleSheet(
            "QLabel { color: #000000; background-color: #ffffe0; border: 1px solid #000000; padding: 2px 4px; }");
        skip_screen_center(tooltip_);
    }
    tooltip_->move(global + QPoint(12, 12));
    tooltip_->show();
}

void GasChartHost::hide_tooltip() {
    if (tooltip_) {
        tooltip_->deleteLater();
        // deleteLater() acts only once control is back in the event loop. Clearing the pointer now
        // makes the next update_tooltip() build a new label instead of showing one about to be
        // deleted.
        tooltip_.clear();
    }
}

}  // namespace vl
