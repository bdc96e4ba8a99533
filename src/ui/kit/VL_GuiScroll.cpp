/*
 * Builds scrolling areas whose visible vertical bar is a separate widget beside the view, tied in
 * both directions to the view's hidden built-in bar. The built-in bar holds the range and
 * position: wheel turns move it, and the outer bar follows through signals. The outer bar is also
 * stored as a property on the view, which is how `shown_vertical_scrollbar` finds it later.
 */
#include "ui/kit/VL_GuiScroll.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QWheelEvent>

#include <cstdlib>

namespace vl {

namespace {

constexpr int kWheelStep = 120;
constexpr const char* kWheelRemainder = "vlWheelRemainder";
constexpr const char* kExternalBar = "vlExternalVerticalBar";

/// A scroll bar of its own, beside the view, that mirrors the view's built-in one. The built-in
/// bar cannot be given gaps, and the theme's bar is always shown, as on a panel.
QScrollBar* external_vertical_bar(QAbstractScrollArea* view, QWidget* parent) {
    // The hidden bar still keeps its range and value, so the view scrolls as usual and the outer
    // bar can copy from it.
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QScrollBar* inner = view->verticalScrollBar();
    auto* bar = new QScrollBar(Qt::Vertical, parent);
    bar->setObjectName(QStringLiteral("vlLightBlueVertical"));
    bar->setProperty(VL_STYLE_PROPERTY, QStringLiteral("Vesperline.LightBlue.Vertical.TScrollbar"));
    // The step sizes have no change signal of their own, so they are copied with the range and
    // again at each value change.
    const auto sync_range = [bar, inner] {
        bar->setRange(inner->minimum(), inner->maximum());
        bar->setPageStep(inner->pageStep());
        bar->setSingleStep(inner->singleStep());
    };
    sync_range();
    bar->setValue(inner->value());
    QObject::connect(inner, &QScrollBar::rangeChanged, bar, sync_range);
    // The range goes first because `setValue` clamps to it: with an old maximum of 100, a new
    // value of 150 would stop at 100. The two bars do not loop, since `setValue` emits nothing for
    // an unchanged value.
    QObject::connect(inner, &QScrollBar::valueChanged, bar, [bar, sync_range](int value) {
        sync_range();
        bar->setValue(value);
    });
    QObject::connect(bar, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    view->setProperty(kExternalBar, QVariant::fromValue(static_cast<QObject*>(bar)));
    return bar;
}

/// The bar itself, or a holder that shows the panel beside it.
QWidget* with_gaps(QScrollBar* bar, ScrollbarGaps gaps, QWidget* parent) {
    if (gaps.left == 0 && gaps.right == 0) {
        return bar;
    }
    auto* holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("vlScrollbarGap"));
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(gaps.left, 0, gaps.right, 0);
    row->setSpacing(0);
    bar->setParent(holder);
    row->addWidget(bar);
    return holder;
}

void set_parent_layout_margins_zero(QLayout* layout) {
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

/// Scrolls `bar` by whole wheel units of `unit` pixels; a turn finer than one step is kept and
/// added to the next one in the same direction (touch pads send many small turns).
void wheel_scroll(QObject* state, QScrollBar* bar, int delta, int unit) {
    int total = state->property(kWheelRemainder).toInt();
    // A reversal drops the remainder, so turning back does not first have to cancel what was left
    // over.
    if ((total < 0 && delta > 0) || (total > 0 && delta < 0)) {
        total = 0;
    }
    // With 90 kept and a turn of 60 the total is 150: `units` is -1, the bar moves up one `unit`,
    // and 30 stays for the next turn.
    total += delta;
    const int units = wheel_scroll_units(total);
    total += units * kWheelStep;  // what is left after the whole units (units has delta's other sign)
    state->setProperty(kWheelRemainder, total);
    if (units != 0) {
        bar->setValue(bar->value() + units * unit);
    }
}

}  // namespace

int wheel_scroll_units(int delta) {
    return -delta / kWheelStep;  // C++ division truncates toward zero
}

WheelScrollArea::WheelScrollArea(QWidget* parent, bool fill_width, ScrollbarGaps gaps)
    : QScrollArea(parent), fill_width_(fill_width) {
    setObjectName(QStringLiteral("vlScrollArea"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(fill_width);
    setHorizontalScrollBarPolicy(fill_width ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    horizontalScrollBar()->setProperty(VL_STYLE_PROPERTY, QStringLiteral("Vesperline.LightBlue.Horizontal.TScrollbar"));
    auto* inner = new QWidget;
    inner->setObjectName(QStringLiteral("vlScrollContent"));
    setWidget(inner);
    // Layout changes inside the content reach the content widget, not this area, so the filter is
    // what triggers `fit_content` for them.
    inner->installEventFilter(this);

    auto* grid = new QGridLayout(parent);
    set_parent_layout_margins_zero(grid);
    grid->addWidget(this, 0, 0);
    grid->addWidget(with_gaps(external_vertical_bar(this, parent), gaps, parent), 0, 1);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(0, 1);
}

int WheelScrollArea::unit_pixels() const {
    // A viewport 300 high gives 30 pixels, so a delta of -240 scrolls down by 60. The minimum of 1
    // keeps the wheel working when the height is under 10.
    return std::max(1, viewport()->height() / 10);
}

void WheelScrollArea::wheelEvent(QWheelEvent* event) {
    event->accept();
    wheel_scroll(this, verticalScrollBar(), event->angleDelta().y(), unit_pixels());
}

void WheelScrollArea::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    fit_content();
}

bool WheelScrollArea::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
        fit_content();
    }
    return QScrollArea::eventFilter(watched, event);
}

void WheelScrollArea::fit_content() {
    QWidget* inner = widget();
    // With `fill_width_` QScrollArea sizes the content itself through `setWidgetResizable`.
    if (fill_width_ || inner == nullptr) {
        return;
    }
    // The content gets the size it asks for but never less than the viewport: wanting 600x200 in a
    // 400x300 viewport gives 600x300, which scrolls sideways only.
    const QSize wanted = inner->sizeHint().expandedTo(inner->minimumSizeHint());
    inner->resize(wanted.expandedTo(viewport()->size()));
}

QWidget* vertical_scroll_area(QWidget* parent, ScrollbarGaps gaps) {
    return (new WheelScrollArea(parent, true, gaps))->content();
}

QWidget* vertical_horizontal_scroll_area(QWidget* parent, ScrollbarGaps gaps) {
    return (new WheelScrollArea(parent, false, gaps))->content();
}

WheelScrollArea* scroll_area_of(QWidget* content) {
    // The content sits inside the area's viewport, so the search climbs the parents. The first
    // area met decides: a widget nested deeper in the content yields nullptr.
    for (QWidget* w = content; w != nullptr; w = w->parentWidget()) {
        if (auto* area = qobject_cast<WheelScrollArea*>(w)) {
            return area->content() == content ? area : nullptr;
        }
    }
    return nullptr;
}

void place_with_light_blue_scrollbar(QWidget* parent, QAbstractScrollArea* view, ScrollbarGaps gaps) {
    auto* row = new QHBoxLayout(parent);
    set_parent_layout_margins_zero(row);
    view->setParent(parent);
    row->addWidget(view, 1);
    row->addWidget(with_gaps(external_vertical_bar(view, parent), gaps, parent));
}

QPlainTextEdit* build_light_blue_scrolled_text(QWidget* parent, ScrollbarGaps gaps, const TextViewOptions& options) {
    auto* view = new QPlainTextEdit(parent);
    apply_text_view_options(view, options);
    place_with_light_blue_scrollbar(parent, view, gaps);
    return view;
}

QScrollBar* shown_vertical_scrollbar(QAbstractScrollArea* view) {
    if (view == nullptr) {
        return nullptr;
    }
    if (auto* bar = qobject_cast<QScrollBar*>(view->property(kExternalBar).value<QObject*>())) {
        return bar;
    }
    return view->verticalScrollBar();
}

}  // namespace vl
