#pragma once
// The three scrollable areas of the theme: a page that scrolls vertically and fills the width,
// one that scrolls both ways, and a text view with its light-blue scroll bar. The mouse wheel
// scrolls whichever area the pointer is over, by whole steps of 120 (a finer turn does nothing).
// UI thread only.

#include "ui/kit/VL_GuiTheme.h"

#include <QScrollArea>

class QAbstractScrollArea;
class QPlainTextEdit;
class QScrollBar;
class QWheelEvent;

namespace vl {

/// Gaps left and right of the vertical scroll bar, pixels.
struct ScrollbarGaps {
    int left = 0;
    int right = 0;
};

/// Scroll units for a wheel delta: the integer part, toward zero, of -delta / 120 (120 is one
/// unit up, -240 two units down, anything smaller than 120 in size nothing).
int wheel_scroll_units(int delta);

/// A scroll area that scrolls by whole units with the wheel and always scrolls vertically with
/// it. Its content is the widget to fill (`content()`).
class WheelScrollArea final : public QScrollArea {
    Q_OBJECT
public:
    /// `fill_width`: the content is stretched to the area's width and never scrolls sideways;
    /// otherwise it keeps the width it asks for and wide content scrolls sideways.
    WheelScrollArea(QWidget* parent, bool fill_width, ScrollbarGaps gaps);

    QWidget* content() const { return widget(); }
    /// Pixels of one wheel unit.
    int unit_pixels() const;

protected:
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fit_content();
    bool fill_width_;
};

/// Fills `parent` (through a layout of its own, which must not exist yet) with a vertically
/// scrolling area and returns its inner widget, as wide as the area.
QWidget* vertical_scroll_area(QWidget* parent, ScrollbarGaps gaps = {});
/// The same, scrolling both ways: the inner widget keeps its own width.
QWidget* vertical_horizontal_scroll_area(QWidget* parent, ScrollbarGaps gaps = {});
/// The scroll area around an inner widget made by one of the two above; nullptr otherwise.
WheelScrollArea* scroll_area_of(QWidget* content);

/// Fills `parent` with a read-write text view and its light-blue scroll bar (gaps around the
/// bar) and returns the view. `options` colour it (the panel options when none are given).
QPlainTextEdit* build_light_blue_scrolled_text(QWidget* parent, ScrollbarGaps gaps = {},
                                               const TextViewOptions& options = panel_text_options());

/// Fills `parent` (which must have no layout yet) with `view` and a light-blue vertical bar of its
/// own beside it, with the gaps around the bar.
void place_with_light_blue_scrollbar(QWidget* parent, QAbstractScrollArea* view, ScrollbarGaps gaps = {});

/// The vertical bar the operator sees beside `view`: the light-blue bar of the factories above,
/// else the view's own.
QScrollBar* shown_vertical_scrollbar(QAbstractScrollArea* view);

}  // namespace vl
