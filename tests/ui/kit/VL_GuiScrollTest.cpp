/*
 * Checks how wheel turns become scroll steps and how the scroll bars shown beside an area or text
 * stay tied to the widget's own. A wheel event sent to a label inside an area is turned into whole
 * units of 120, and each unit moves that area's bar by unit_pixels(). Scroll ranges exist only
 * after the window has been shown and laid out, so the tests wait for a maximum above 0 before
 * they rely on one.
 */
#include "ui/kit/VL_GuiScroll.h"

#include "ui/kit/VL_KitFixture.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <memory>

namespace vl {

TEST(WheelRule, WholeStepsOf120ScrollOneUnitEachTowardZero) {
    struct Case {
        int delta;
        int units;
    };
    // The sign flips, since a negative delta scrolls down. Fractions are cut toward zero: 239
    // gives one unit, and -119 gives none, where rounding down would already give a step.
    for (const Case c : {Case{120, -1}, {-240, 2}, {-360, 3}, {60, 0}, {-119, 0}, {239, -1}, {0, 0}}) {
        EXPECT_EQ(wheel_scroll_units(c.delta), c.units) << c.delta;
    }
}

namespace {

/// A window with two tall scroll areas side by side.
class ScrollAreasTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = std::make_unique<QWidget>();
        auto* row = new QHBoxLayout(window_.get());
        for (int i = 0; i < 2; ++i) {
            auto* holder = new QWidget(window_.get());
            row->addWidget(holder);
            QWidget* inner = vertical_scroll_area(holder);
            auto* column = new QVBoxLayout(inner);
            // Eighty rows are far taller than the 300-pixel window, so there is room for every
            // scroll the tests make.
            for (int line = 0; line < 80; ++line) {
                column->addWidget(new QLabel(QStringLiteral("row %1").arg(line), inner));
            }
            content_[i] = inner;
            area_[i] = scroll_area_of(inner);
        }
        window_->resize(600, 300);
        window_->show();
        // Until the layout has run the maximum is 0, and a wheel turn could not move the bar.
        ASSERT_TRUE(test::process_events_until([this] { return area_[0]->verticalScrollBar()->maximum() > 0; }));
    }

    /// A wheel turn with the pointer over a label inside area `i`.
    void wheel_over(int i, int delta) { test::send_wheel(content_[i]->findChildren<QLabel*>().at(3), delta); }

    int value(int i) const { return area_[i]->verticalScrollBar()->value(); }

    std::unique_ptr<QWidget> window_;
    QWidget* content_[2] = {};
    WheelScrollArea* area_[2] = {};
};

}  // namespace

TEST_F(ScrollAreasTest, TheWheelScrollsTheAreaUnderThePointerByWholeUnits) {
    // Read from the area instead of written as a number, so the expectations do not depend on the
    // size of a unit.
    const int unit = area_[1]->unit_pixels();
    wheel_over(1, -360);
    EXPECT_EQ(value(1), 3 * unit);
    EXPECT_EQ(value(0), 0);

    wheel_over(1, 120);
    EXPECT_EQ(value(1), 2 * unit);

    wheel_over(0, -120);
    EXPECT_EQ(value(0), unit);
    EXPECT_EQ(value(1), 2 * unit);
}

TEST_F(ScrollAreasTest, AFineTurnScrollsNothingUntilItAddsUpToAStep) {
    wheel_over(0, -60);
    EXPECT_EQ(value(0), 0);
    wheel_over(0, -60);
    // Two turns of -60 add up to -120, which is one whole step.
    EXPECT_EQ(value(0), area_[0]->unit_pixels());
    wheel_over(0, 60);  // a turn back starts afresh
    wheel_over(0, -60);
    EXPECT_EQ(value(0), area_[0]->unit_pixels());
}

TEST_F(ScrollAreasTest, AVerticalAreaFillsItsWidthAndNeverScrollsSideways) {
    EXPECT_EQ(content_[0]->width(), area_[0]->viewport()->width());
    EXPECT_EQ(area_[0]->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The light-blue bar beside the area follows the area's own.
    QScrollBar* shown = shown_vertical_scrollbar(area_[0]);
    // The shown bar must be a separate widget, or the checks below would compare a bar with
    // itself. They cover both directions: the wheel moves the shown bar, and the shown bar moves
    // the area.
    ASSERT_NE(shown, area_[0]->verticalScrollBar());
    wheel_over(0, -240);
    EXPECT_EQ(shown->value(), value(0));
    shown->setValue(0);
    EXPECT_EQ(value(0), 0);
}

TEST(ScrollAreas, WideContentScrollsSidewaysInTheTwoWayArea) {
    QWidget window;
    QWidget* inner = vertical_horizontal_scroll_area(&window);
    // A label does not wrap by default, so 400 wide letters cannot fit in 300 pixels and force a
    // horizontal range.
    auto* wide = new QLabel(QString(400, QLatin1Char('W')), inner);
    (new QVBoxLayout(inner))->addWidget(wide);
    window.resize(300, 200);
    window.show();
    WheelScrollArea* area = scroll_area_of(inner);
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(test::process_events_until([&] { return area->horizontalScrollBar()->maximum() > 0; }));
    EXPECT_GT(inner->width(), area->viewport()->width());
}

TEST(ScrollAreas, TheScrolledTextTakesItsOptionsAndItsBarDrivesIt) {
    QWidget window;
    QPlainTextEdit* text = build_light_blue_scrolled_text(&window, {4, 2}, terminal_text_options());
    for (int i = 0; i < 200; ++i) {
        text->appendPlainText(QStringLiteral("line %1").arg(i));
    }
    window.resize(300, 200);
    window.show();
    QScrollBar* bar = shown_vertical_scrollbar(text);
    // Were both the same bar, setting one and reading the other would prove nothing.
    ASSERT_NE(bar, text->verticalScrollBar());
    EXPECT_TRUE(test::process_events_until([&] { return bar->maximum() > 0; }));
    bar->setValue(10);
    EXPECT_EQ(text->verticalScrollBar()->value(), 10);
    // Black is the terminal options' background, so finding it in the style sheet shows that the
    // options passed in were applied.
    EXPECT_TRUE(text->styleSheet().contains(QStringLiteral("#000000")));
}

}  // namespace vl
