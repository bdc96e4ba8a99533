/*
 * Checks the chart's layout arithmetic, its colour choices and the two controls of its panel,
 * without drawing anything. The layout functions get plain numbers and return sizes, so the
 * expected values can be worked out by hand, with limits and empty input among the cases. The
 * slider and the checkbox are driven by made-up pointer events, and their state is read after each
 * step or group of steps. The order of those events matters, since a drag lives from its press to
 * its release.
 */
#include "charts/VL_GasChartLayout.h"
#include "charts/VL_GasChartWidgets.h"

#include <gtest/gtest.h>

namespace vl::test {

TEST(GasChartLayout, DarkLabelColoursByLuma) {
    struct Case {
        Rgb color;
        bool dark;
    };
    // Luma weighs green with 0.587 and blue with 0.114, so the border of 80 falls between green
    // 136 and 137. Red 256 counts as 0 and leaves 29, which is dark; clamped to 255 it would give
    // about 105 and a light label.
    const Case cases[] = {
        {{0, 0, 255}, true},        // luma about 29.1
        {{128, 128, 128}, false},   //
        {{0, 136, 0}, true},        // 79.8
        {{0, 137, 0}, false},       // 80.4
        {{256 + 0, 0, 255}, true},  // components taken modulo 256
        {{256 + 200, 200, 200}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(checkbox_label_is_dark(c.color), c.dark) << c.color.r << "," << c.color.g << "," << c.color.b;
    }
}

TEST(GasChartLayout, PanelWidensWhenOneColumnNoLongerFits) {
    // (700 - 40) div 16 = 41 rows in one column.
    EXPECT_EQ(gas_chart_panel_width(41, 700), PANEL_WIDTH_SINGLE_COLUMN);
    EXPECT_EQ(gas_chart_panel_width(42, 700), PANEL_WIDTH_TWO_COLUMN);
    // A height of 10 is less than the 40 px set aside, yet one row is still assumed, so a single
    // switch fits one column and two do not.
    EXPECT_EQ(gas_chart_panel_width(1, 10), PANEL_WIDTH_SINGLE_COLUMN);
    EXPECT_EQ(gas_chart_panel_width(2, 10), PANEL_WIDTH_TWO_COLUMN);
}

TEST(GasChartLayout, GridFillsEachColumnFromTheTop) {
    const ChartRect area{800, 0, 390, 200};  // (200 - 40) div 16 = 10 rows available
    // No switches still give a grid of one by one, so later divisions by rows or columns have no
    // zero to meet. The width of 370 is the area less 20 px.
    EXPECT_EQ(checkbox_grid_layout(area, 0), (CheckboxGrid{1, 1, 370}));
    EXPECT_EQ(checkbox_grid_layout(area, 10), (CheckboxGrid{1, 10, 370}));
    // Eleven switches exceed ten rows, so two columns share them: 11 / 2 rounded up is 6 rows, and
    // 370 / 2 = 185 px each.
    EXPECT_EQ(checkbox_grid_layout(area, 11), (CheckboxGrid{2, 6, 185}));
    EXPECT_EQ(checkbox_grid_layout(area, 25), (CheckboxGrid{3, 9, 123}));

    EXPECT_EQ(checkbox_rect_for_grid_index(area, 0, 11), (ChartRect{810, 40, 181, 16}));
    EXPECT_EQ(checkbox_rect_for_grid_index(area, 5, 11), (ChartRect{810, 120, 181, 16}));
    // Index 6 opens the second column at 810 + 185 = 995. A box is 4 px narrower than its column.
    EXPECT_EQ(checkbox_rect_for_grid_index(area, 6, 11), (ChartRect{995, 40, 181, 16}));
    // A place past the grid stays in the last column.
    EXPECT_EQ(checkbox_rect_for_grid_index(area, 13, 11).left, 995);
    // Narrow columns keep a usable width.
    EXPECT_EQ(checkbox_rect_for_grid_index(ChartRect{0, 0, 30, 56}, 0, 5).width, 20);
}

TEST(GasChartLayout, ZoomMapsToRowsShownAndBack) {
    struct Case {
        double zoom;
        long long rows, shown;
    };
    // The rows shown run in a straight line from all of them, at most 30000, down to 200: half
    // zoom over 21600 gives 21600 - 0.5 * 21400 = 10900. Zoom values outside 0 to 1 are clamped,
    // and a short job is always shown whole.
    const Case cases[] = {
        {0.0, 150, 150},     {1.0, 150, 150},     {0.0, 21600, 21600},  {1.0, 21600, 200},
        {0.0, 50000, 30000}, {0.5, 21600, 10900}, {-1.0, 21600, 21600}, {2.0, 21600, 200},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(visible_rows_for_zoom(c.zoom, c.rows), c.shown) << c.zoom << " over " << c.rows;
    }
    EXPECT_NEAR(zoom_value_for_visible_rows(10937, 21600), 0.498, 0.001);
    EXPECT_DOUBLE_EQ(zoom_value_for_visible_rows(50, 21600), 1.0);
    EXPECT_DOUBLE_EQ(zoom_value_for_visible_rows(40000, 21600), 0.0);
    // With 150 rows there is no span between all and the minimum of 200, so the answer is fixed at
    // 1.
    EXPECT_DOUBLE_EQ(zoom_value_for_visible_rows(500, 150), 1.0);
}

TEST(GasChartLayout, WheelPanSlowsWhenZoomedIn) {
    EXPECT_DOUBLE_EQ(mousewheel_pan_step_factor(0.0), 1.0);
    EXPECT_DOUBLE_EQ(mousewheel_pan_step_factor(0.5), 0.25);
    // The factor has a floor, so the wheel still moves the view when it is zoomed in far.
    EXPECT_DOUBLE_EQ(mousewheel_pan_step_factor(0.9), GAS_CHART_MOUSEWHEEL_PAN_MIN_FACTOR);
    EXPECT_DOUBLE_EQ(mousewheel_pan_step_factor(-3.0), 1.0);
}

TEST(GasChartLayout, TraceColourFromTableElseDepthElseGrey) {
    NamedTable<Rgb> colors;
    colors.put("GasUnits", Rgb{255, 0, 0});
    colors.put("BitDepth", Rgb{1, 2, 3});
    EXPECT_EQ(gas_chart_trace_color_rgb(colors, "GasUnits"), (Rgb{255, 0, 0}));
    // A colour in the table wins even for a depth field; DrillDepth has none and takes the common
    // depth colour.
    EXPECT_EQ(gas_chart_trace_color_rgb(colors, "BitDepth"), (Rgb{1, 2, 3}));
    EXPECT_EQ(gas_chart_trace_color_rgb(colors, "DrillDepth"), DEPTH_COLOR);
    EXPECT_EQ(gas_chart_trace_color_rgb(colors, "Oxygen"), (Rgb{200, 200, 200}));
}

}  // namespace vl::test

namespace vl::test {

namespace {

ChartPointerEvent press(int x, int y, int button = 1) {
    return {ChartPointerEvent::Type::Press, button, x, y};
}
ChartPointerEvent release(int x, int y) {
    return {ChartPointerEvent::Type::Release, 1, x, y};
}
ChartPointerEvent motion(int x, int y) {
    return {ChartPointerEvent::Type::Motion, 0, x, y};
}

}  // namespace

TEST(GasChartWidgets, SliderFollowsALeftDragStartedOnIt) {
    // The starting value of 7 is clamped to 1. A press at y 150 is 50 px down a body of 200, which
    // gives 0.25.
    Slider s(ChartRect{10, 100, 20, 200}, true, "Zoom", 7.0);
    EXPECT_DOUBLE_EQ(s.value, 1.0);
    s.handle_event(press(50, 150));  // outside
    EXPECT_FALSE(s.dragging);
    s.handle_event(press(15, 150, 3));  // right button
    EXPECT_FALSE(s.dragging);
    s.handle_event(press(15, 150));
    EXPECT_TRUE(s.dragging);
    EXPECT_DOUBLE_EQ(s.value, 0.25);
    s.handle_event(motion(500, 0));  // dragging holds outside the body, clamped
    EXPECT_DOUBLE_EQ(s.value, 0.0);
    // The release ends the drag although it lies outside, and its own position does not move the
    // value, which is still 0 at the end.
    s.handle_event(release(500, 500));
    EXPECT_FALSE(s.dragging);
    s.handle_event(motion(15, 200));
    EXPECT_DOUBLE_EQ(s.value, 0.0);
}

TEST(GasChartWidgets, CheckboxFlipsOnALeftPressInside) {
    Checkbox c(ChartRect{0, 0, 100, 16}, "GasUnits", false);
    // The last pixel inside is 99, 15, as the right and bottom edges do not belong to the box.
    c.handle_event(press(99, 15));
    EXPECT_TRUE(c.checked);
    c.handle_event(press(100, 5));  // right edge is outside
    c.handle_event(press(5, 5, 3));
    c.handle_event(release(5, 5));
    EXPECT_TRUE(c.checked);
    c.handle_event(press(0, 0));
    EXPECT_FALSE(c.checked);
}

}  // namespace vl::test
