/*
 * Draws check box and radio button indicators in the theme's colours and leaves nearly everything
 * else to the proxied style. A widget can override the fill and mark colours through dynamic
 * properties; otherwise the palette supplies them. `pixelMetric` fixes the indicator size, and the
 * shapes in `drawPrimitive` are fractions of the rectangle they are given.
 */
#include "ui/kit/VL_GuiStyle.h"

#include "ui/kit/VL_GuiTheme.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>
#include <QTabBar>
#include <QWidget>

namespace vl {

namespace {

// The fallback is used for a null widget, an unset property and text that is no valid colour.
QColor property_colour(const QWidget* widget, const char* name, const QColor& fallback) {
    if (widget == nullptr) {
        return fallback;
    }
    const QVariant value = widget->property(name);
    if (!value.isValid()) {
        return fallback;
    }
    const QColor colour(value.toString());
    return colour.isValid() ? colour : fallback;
}

}  // namespace

void VesperlineStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const {
    if (element == PE_FrameFocusRect && qobject_cast<const QTabBar*>(widget) != nullptr) {
        return;  // tabs show no dotted focus frame
    }
    if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const bool enabled = (option->state & State_Enabled) != 0;
    QColor fill = property_colour(widget, VL_INDICATOR_FILL_PROPERTY, option->palette.color(QPalette::Base));
    QColor mark = property_colour(widget, VL_INDICATOR_MARK_PROPERTY, option->palette.color(QPalette::Text));
    const QColor border = ui_colour(G_UI_BORDER);
    // Disabled replaces even a mark colour set by property, and the hover lightening below is
    // skipped for it.
    if (!enabled) {
        mark = ui_colour(G_UI_FG_MUTED);
        fill = fill.darker(115);
    }
    if ((option->state & State_MouseOver) != 0 && enabled) {
        fill = fill.lighter(112);
    }

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // Insetting by half a pixel centres the 1-pixel border on whole pixels, so it stays sharp with
    // antialiasing. A 14-pixel indicator gives a box 13 wide.
    const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->setPen(QPen(border, 1.0));
    painter->setBrush(fill);
    if (element == PE_IndicatorRadioButton) {
        painter->drawEllipse(box);
        if ((option->state & State_On) != 0) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(mark);
            // For a box 13 wide the inset is 3.64, leaving a dot 5.72 across.
            const qreal inset = box.width() * 0.28;
            painter->drawEllipse(box.adjusted(inset, inset, -inset, -inset));
        }
    } else {
        painter->drawRect(box);
        if ((option->state & State_On) != 0) {
            QPainterPath tick;
            tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
            tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
            tick.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.28);
            // The stroke grows with the box, 1.82 at a width of 13, and stays at 1.5 for widths
            // below about 10.7.
            painter->setPen(
                QPen(mark, std::max<qreal>(1.5, box.width() * 0.14), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(tick);
        } else if ((option->state & State_NoChange) != 0) {
            // The partly checked state is a flat bar across the middle, half the box wide and 16%
            // of its height: 6.5 by 2.08 in a 13-pixel box.
            painter->setPen(Qt::NoPen);
            painter->setBrush(mark);
            painter->drawRect(
                box.adjusted(box.width() * 0.25, box.height() * 0.42, -box.width() * 0.25, -box.height() * 0.42));
        }
    }
    painter->restore();
}

int VesperlineStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    // Both indicator kinds get the same square size, so check boxes and radio buttons line up.
    if (metric == PM_IndicatorWidth || metric == PM_IndicatorHeight || metric == PM_ExclusiveIndicatorWidth ||
        metric == PM_ExclusiveIndicatorHeight) {
        return 14;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

}  // namespace vl
