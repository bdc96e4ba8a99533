// The lag chart host's input: mouse presses, releases and motion on the chart box and its image
// as canvas pixels, Escape, and the wheel's pan and zoom, all queued for the tick; and the box's
// resize, which places the overlays and draws the chart at its new size. UI thread.

#include "lag/gui/VL_GuiLagChart.h"

#include "core/runtime/VL_Clock.h"
#include "lag/VL_LagChartPacing.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace vl {

// --- Input ---------------------------------------------------------------------------------------

std::pair<int, int> LagChartEmbed::canvas_point(double x, double y) const {
    const int w =
        std::max(1, canvas_.isNull() ? SCREEN_WIDTH : static_cast<int>(canvas_.deviceIndependentSize().width()));
    const int h =
        std::max(1, canvas_.isNull() ? SCREEN_HEIGHT : static_cast<int>(canvas_.deviceIndependentSize().height()));
    const auto clamp = [](double v, int size) {
        return std::isfinite(v) ? std::clamp(static_cast<int>(std::lround(v)), 0, size - 1) : 0;
    };
    return {clamp(x, w), clamp(y, h)};
}

void LagChartEmbed::queue_event(const LagChartEvent& e) {
    last_pan_zoom_ = monotonic();
    // What the tick cannot take now would only pile up.
    if (draining()) {
        pending_events_.push_back(e);
        hurry_tick();
    }
}

void LagChartEmbed::wheel(std::optional<double> delta, bool shift) {
    last_pan_zoom_ = monotonic();
    if (!draining()) {
        return;
    }
    const WheelStep step = lag_wheel_step(delta, shift, chart_.lag_zoom_slider.value);
    scroll_remaining_ += step.pan;
    zoom_remaining_ += step.zoom;
    hurry_tick();
}

bool LagChartEmbed::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:  // the chart tells a double click apart itself
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            QPointF pos = mouse->position();
            if (watched != label_ && label_) {
                pos -= label_->pos();
            }
            const auto [x, y] = canvas_point(pos.x(), pos.y());
            LagChartEvent e;
            e.x = x;
            e.y = y;
            if (event->type() == QEvent::MouseMove) {
                e.kind = LagChartEvent::Kind::Motion;
            } else {
                const Qt::MouseButton button = mouse->button();
                if (button != Qt::LeftButton && button != Qt::RightButton) {
                    return false;
                }
                e.button = button == Qt::LeftButton ? 1 : 3;
                e.kind = event->type() == QEvent::MouseButtonRelease ? LagChartEvent::Kind::Release
                                                                     : LagChartEvent::Kind::Press;
                if (e.kind == LagChartEvent::Kind::Press && e.button == 1 && box_) {
                    box_->setFocus(Qt::MouseFocusReason);
                }
            }
            queue_event(e);
            return true;
        }
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                queue_event(LagChartEvent{LagChartEvent::Kind::Escape});
                return true;
            }
            break;
        case QEvent::Wheel: {
            auto* w = static_cast<QWheelEvent*>(event);
            const QPoint angle = w->angleDelta();
            // Shift may turn a vertical wheel into a horizontal one on some systems.
            const int delta = angle.y() != 0 ? angle.y() : angle.x();
            wheel(static_cast<double>(delta), (w->modifiers() & Qt::ShiftModifier) != 0);
            event->accept();
            return true;
        }
        case QEvent::Resize:
            if (watched == box_) {
                const QSize size = box_->size();
                if (size.width() > 1 && size.height() > 1) {
                    place_overlay(loading_label_);
                    place_overlay(recalc_label_);
                    if (!loading_ && !busy()) {
                        redraw_now();
                    } else if (label_) {
                        label_->setGeometry(0, 0, size.width(), size.height());
                    }
                }
            }
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace vl
