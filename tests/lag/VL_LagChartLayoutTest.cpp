// The lag chart's layout and geometry: panels, the embedded column, sliders, rows to pixels and back.
#include "lag/VL_LagChartLayout.h"

#include <gtest/gtest.h>

namespace vl {

namespace {

// Depth grows by one foot per row, so depth spans can be read off row numbers: rows 10 to 19 cover
// 1010 to 1019. Strokes and times stay unset, and gas is set in every row so that any row can
// carry an anchor.
LagChartRows rows_of(int count, double first_depth = 1000.0) {
    LagChartRows rows(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        LagChartRow& r = rows[static_cast<std::size_t>(i)];
        r.PktNum = i + 1;
        r.HoleDepth = first_depth + i;
        r.BitDepth = r.HoleDepth;
        r.GasUnits = 10.0;
        r.StrokeLagDepth = *r.HoleDepth - 50.0;
        r.TimeLagDepth = *r.HoleDepth - 60.0;
    }
    return rows;
}

}  // namespace

TEST(LagChartLayout, PanelsOfTheChartWidth) {
    const LagOutputWindow chart;
    const PanelBounds b = chart.panel_x_bounds();
    // The fixed parts are a 50-pixel depth panel and gaps of 2 and 30. The remaining 700 - 82 =
    // 618 pixels are shared equally, 309 each for ROP and gas.
    EXPECT_EQ((std::array{b.depth_left, b.depth_right, b.rop_left, b.rop_right, b.gas_left, b.gas_right}),
              (std::array{0, 50, 52, 361, 391, 700}));
    EXPECT_EQ(chart.plot_top, 48);
    EXPECT_EQ(chart.plot_height, 700 - 56);
    // The zoom slider starts 8 pixels right of the chart and is inset 20 pixels at top and bottom,
    // so 700 - 40 = 660. The second slider follows 12 pixels after it: 708 + 16 + 12 = 736.
    EXPECT_EQ(chart.lag_zoom_slider.rect, (PixelRect{708, 20, 16, 660}));
    EXPECT_EQ(chart.lag_up_down_slider.rect.x, 736);
    EXPECT_EQ(chart.lag_zoom_slider.r, 8);

    const LagOutputWindow narrow(0, 0, 200);
    // The same split on a narrow chart: (200 - 82) / 2 = 59.
    EXPECT_EQ(narrow.rop_panel_w, 59);
    EXPECT_EQ(narrow.gas_panel_w, 59);
}

TEST(LagChartLayout, EmbeddedColumnAndResize) {
    struct Case {
        int total_w, chart_w, column_x, button_w;
    };
    // The column takes a 60-pixel gap, 160-pixel buttons and an 8-pixel margin, so 1200 leaves 972
    // for the chart. At 400 the chart stops at its least width of 200 and the buttons shrink to
    // 400 - 260 - 8 = 132. At 320 only 52 would remain, and the button width is held at 72.
    for (const Case c : {Case{1200, 972, 1032, 160}, Case{400, 200, 260, 132}, Case{320, 200, 260, 72}}) {
        const ButtonColumnLayout l = embed_button_column_layout(c.total_w);
        EXPECT_EQ(l.chart_w, c.chart_w) << c.total_w;
        EXPECT_EQ(l.column_x, c.column_x) << c.total_w;
        EXPECT_EQ(l.button_w, c.button_w) << c.total_w;
    }
    LagOutputWindow chart;
    // The result tells whether the size changed, so a repeat of the same size returns false.
    EXPECT_TRUE(chart.resize_embed(1200, 800));
    EXPECT_FALSE(chart.resize_embed(1200, 800));
    EXPECT_EQ(chart.rect, (PixelRect{0, 0, 972, 800}));
    EXPECT_EQ(chart.plot_height, 744);
    EXPECT_EQ(chart.lag_zoom_slider.rect, (PixelRect{980, 20, 16, 760}));
    EXPECT_EQ(chart.lag_up_down_slider.rect.x, 1008);
    // Sizes below 320 by 200 are raised to that minimum before they are stored and compared.
    EXPECT_TRUE(chart.resize_embed(100, 100));
    EXPECT_EQ(chart.embed_total_w, 320);
    EXPECT_EQ(chart.embed_total_h, 200);
    EXPECT_FALSE(chart.resize_embed(320, 150));  // the same size once clamped
}

TEST(LagChartLayout, EmbeddedButtonsFillTheColumn) {
    LagOutputWindow chart;
    chart.resize_embed(1200, 700);
    const ButtonLayoutResult tall = chart.layout_embed_button_rects(1200, 700);
    EXPECT_EQ(chart.button_rects[0], (PixelRect{1032, 8, 160, 65}));
    const PixelRect reload = *chart.button_rects[static_cast<std::size_t>(LagButton::ReloadChart)];
    EXPECT_EQ(reload.h, 33);
    // The last button ends 5 pixels above the bottom of the cache rectangle, which reaches 8 + 684
    // = 692.
    EXPECT_EQ(reload.y + reload.h + 6, 687 + 6);  // the column ends at y 687
    EXPECT_EQ(tall.cache_rect, (PixelRect{1032, 8, 160, 684}));
    EXPECT_EQ(tall.font.pixelSize(), 12);

    // A crowded column closes its gaps, then steps the font down to 8; buttons keep their least heights.
    const ButtonLayoutResult crowded = chart.layout_embed_button_rects(1200, 150);
    EXPECT_EQ(crowded.font.pixelSize(), 8);
    EXPECT_EQ(chart.button_rects[0]->h, LAG_EMBED_MIN_TOP_BTN_H);
    EXPECT_EQ(chart.button_rects[10]->h, LAG_EMBED_MIN_BTN_H);
    // Neighbouring tops are 16 pixels apart, a 14-pixel button and a 2-pixel gap.
    EXPECT_EQ(chart.button_rects[1]->y - chart.button_rects[0]->y, 14 + 2);
}

TEST(LagChartLayout, StandaloneButtonsHangFromTheTopAndStandOnTheBottom) {
    LagOutputWindow chart;
    const ButtonLayoutResult l = chart.layout_standalone_button_rects(900, 700);
    const PixelRect first = *chart.button_rects[0];
    const PixelRect reload = *chart.button_rects[static_cast<std::size_t>(LagButton::ReloadChart)];
    EXPECT_EQ(first.y, 8);
    EXPECT_EQ(first.x + first.w, 900 - 18);
    // Counting up from y 692, there is an empty slot as high as the button, then a 6-pixel gap,
    // then the reload button itself.
    EXPECT_EQ(reload.y + reload.h + 6, 700 - 8 - reload.h);  // one short slot stays empty below it
    // The cached area includes the 18-pixel right margin, so it reaches the window's edge at x 900
    // and its bottom at y 700.
    EXPECT_EQ(l.cache_rect, (PixelRect{first.x, 8, first.w + 18, 692}));
}

TEST(LagChartLayout, SlidersDragOverTheirTrack) {
    LagOutputWindow chart;
    chart.resize_embed(1200, 800);
    LagSlider& zoom = chart.lag_zoom_slider;
    // Any button drags; motion follows wherever the pointer goes; the release is left to the chart.
    EXPECT_TRUE(zoom.handle_event({LagChartEvent::Kind::Press, 985, 20 + 190, 3}));
    EXPECT_DOUBLE_EQ(zoom.value, 0.25);
    EXPECT_TRUE(zoom.handle_event({LagChartEvent::Kind::Motion, 400, 2000, 0}));
    EXPECT_DOUBLE_EQ(zoom.value, 1.0);
    // The slider ends its drag but reports the release as not taken, so the chart still gets to
    // handle it. The following motion finds no drag and leaves the value alone.
    EXPECT_FALSE(zoom.handle_event({LagChartEvent::Kind::Release, 400, 2000, 3}));
    EXPECT_FALSE(zoom.dragging);
    EXPECT_FALSE(zoom.handle_event({LagChartEvent::Kind::Motion, 985, 30, 0}));
    EXPECT_FALSE(zoom.handle_event({LagChartEvent::Kind::Press, 1100, 300, 1}));
    EXPECT_DOUBLE_EQ(zoom.value, 1.0);
}

TEST(LagChartLayout, VisibleRowsAndTheirPixels) {
    LagOutputWindow chart;
    chart.resize_embed(1200, 800);
    chart.set_data(rows_of(10000));
    chart.lag_zoom_slider.value = 0.0;
    chart.lag_up_down_slider.value = 1.0;
    using Range = std::pair<std::int64_t, std::int64_t>;
    // Ranges are half open. With 10,000 rows, zoom 0 shows 5,000 of them and zoom 1 shows 100; the
    // up/down value moves the start between 0 and the last start that still fills the view.
    EXPECT_EQ(chart.get_view_record_range(), Range(5000, 10000));
    chart.lag_up_down_slider.value = 0.99995;
    // 0.99995 of the last start is 4999.75, which must still reach the final row. 0.9998 gives
    // 4999 and shows the view one row higher.
    EXPECT_EQ(chart.get_view_record_range(), Range(5000, 10000));
    chart.lag_up_down_slider.value = 0.9998;
    EXPECT_EQ(chart.get_view_record_range(), Range(4999, 9999));
    chart.lag_zoom_slider.value = 1.0;
    chart.lag_up_down_slider.value = 0.0;
    EXPECT_EQ(chart.get_view_record_range(), Range(0, 100));

    const int top = chart.plot_top;
    const int h = chart.plot_height;
    EXPECT_EQ(chart.pktnum_position_to_screen_y(5000, 5000, 10000), top);
    // The end of the range maps to the plot's bottom edge, one pixel past the last row that can be
    // hit.
    EXPECT_EQ(chart.pktnum_position_to_screen_y(10000, 5000, 10000), top + h);
    // An empty range has no scale to divide by, so the middle of the plot is returned.
    EXPECT_EQ(chart.pktnum_position_to_screen_y(3, 7, 7), top + h / 2);
    EXPECT_EQ(chart.screen_y_to_row_index(top, 5000, 10000), 5000);
    // The last pixel inside the plot is 743 of 744, and 743 * 5000 / 744 is about 4993.3, cut to
    // 4993 and added to 5000.
    EXPECT_EQ(chart.screen_y_to_row_index(top + h - 1, 5000, 10000), 9993);
    EXPECT_FALSE(chart.screen_y_to_row_index(top + h, 5000, 10000));
    EXPECT_FALSE(chart.screen_y_to_row_index(top - 1, 5000, 10000));
    // A range that runs past the data is cut at the 10,000 rows, so only two indices remain.
    EXPECT_EQ(chart.visible_indices_for_record_range(9998, 10005), (std::vector<std::int64_t>{9998, 9999}));
    EXPECT_TRUE(chart.visible_indices_for_record_range(5, 5).empty());
    EXPECT_EQ(chart.hole_depth_range(10, 20), (std::pair{1010.0, 1019.0}));
    // With no rows in the range the answer is a span of one, not zero.
    EXPECT_EQ(chart.hole_depth_range(20000, 20010), (std::pair{0.0, 1.0}));

    const LagOutputWindow empty;
    EXPECT_EQ(empty.get_view_record_range(), Range(0, 0));
    EXPECT_FALSE(empty.screen_y_to_row_index(300, 0, 0));
}

TEST(LagChartLayout, GasIsLiftedByItsLagDistance) {
    LagOutputWindow chart(0, 0, 656);  // a plot of 600 pixels
    ASSERT_EQ(chart.plot_height, 600);
    LagChartRows rows = rows_of(11, 5000.0);
    rows[5].StrokeLagDepth = *rows[5].HoleDepth - 200.0;
    chart.set_data(rows);
    const std::pair<double, double> span{5000.0, 6000.0};  // 1,000 ft over 600 pixels
    const int row_y = chart.pktnum_position_to_screen_y(5, 0, 11);
    // 200 ft of lag at 600 pixels per 1,000 ft lifts the point by 120 pixels; a smaller y is
    // higher on the screen.
    EXPECT_EQ(chart.gas_lag_offset_screen_y(5, 0, 11, &LagChartRow::StrokeLagDepth, span), row_y - 120);
    EXPECT_EQ(chart.gas_lag_offset_screen_y(5, 0, 11, nullptr, span), row_y);
    // Far above the view: held one plot height above it, unless asked not to clamp.
    rows[5].StrokeLagDepth = *rows[5].HoleDepth - 5000.0;
    // The first set_data does not tie the chart to the test's vector, so edited rows are installed
    // again.
    chart.set_data(rows);
    EXPECT_EQ(chart.gas_lag_offset_screen_y(5, 0, 11, &LagChartRow::StrokeLagDepth, span), chart.plot_top - 600);
    // 5,000 ft at the same scale is 3,000 pixels, the unclamped lift.
    EXPECT_EQ(chart.gas_lag_offset_screen_y(5, 0, 11, &LagChartRow::StrokeLagDepth, span, false), row_y - 3000);
    rows[5].StrokeLagDepth = -1e300;  // nonsense from outside stays a whole pixel far off the canvas
    chart.set_data(rows);
    // The raw result would not fit an int, and C++ leaves such a conversion undefined. This bound
    // therefore holds even when the clamp to the plot is switched off.
    EXPECT_EQ(chart.gas_lag_offset_screen_y(5, 0, 11, &LagChartRow::StrokeLagDepth, span, false), -1'000'000'000);
    // The span defaults to the visible hole depths; one depth throughout lifts nothing.
    EXPECT_EQ(chart.gas_trace_screen_y(5, 0, 11), row_y);  // 'depth' mode
    chart.set_depth_display_mode(LagDisplayMode::TimeLag);
    // The time lag is 60 ft and the eleven rows span 5000 to 5010, so the lift would be 60 / 10 *
    // 600 = 3,600 pixels and is held at one plot height.
    EXPECT_EQ(chart.gas_trace_screen_y(5, 0, 11), chart.plot_top - 600);  // 60 ft over a 10 ft view
    for (LagChartRow& r : chart.data) {
        r.HoleDepth = 5000.0;
    }
    EXPECT_EQ(chart.gas_trace_screen_y(5, 0, 11), row_y);
}

TEST(LagChartLayout, DisplayModeChangeCancelsAPickOnlyWhenItChanges) {
    LagOutputWindow chart;
    chart.set_data(rows_of(20));
    chart.pick_phase = LagPickPhase::Rubber;
    chart.pick_gas_row = 7;
    chart.pending_anchor_row = 3;
    chart.bottoms_up_pulse_active = true;
    chart.bottoms_up_strokes_value = 1000;
    // Cleared by hand so that the flag shows whether a mode change marked the buttons for
    // redrawing.
    chart.buttons_dirty = false;
    // A new chart is already in depth mode, so this call must leave a running pick untouched.
    chart.set_depth_display_mode(LagDisplayMode::Depth);
    EXPECT_EQ(chart.pick_phase, LagPickPhase::Rubber);
    EXPECT_FALSE(chart.buttons_dirty);
    chart.set_depth_display_mode(LagDisplayMode::StrokeLag);
    EXPECT_EQ(chart.pick_phase, LagPickPhase::Idle);
    EXPECT_FALSE(chart.pick_gas_row);
    EXPECT_FALSE(chart.pending_anchor_row);
    EXPECT_FALSE(chart.bottoms_up_pulse_active);
    EXPECT_EQ(chart.bottoms_up_strokes_value, 1000);  // the picked values stay
    EXPECT_TRUE(chart.buttons_dirty);
}

TEST(LagChartLayout, RowsInstalledWithEndAnchorsAndTheFirstView) {
    LagOutputWindow chart;
    LagChartRows rows = rows_of(80);
    rows.front().GasUnits.reset();
    rows.back().TimeLagDepth.reset();
    chart.set_data(rows);
    // The end anchors go to the outermost rows with the values they need. Row 0 has no gas and row
    // 79 no time lag depth, so rows 1 and 78 are taken.
    EXPECT_EQ(chart.gas_anchors, (std::set<std::int64_t>{1, 78}));
    EXPECT_EQ(chart.post_reload_light_draw_frames, POST_RELOAD_LIGHT_DRAW_FRAMES);
    // The 80 rows cover only 79 ft, less than the 5,000 asked for, so the whole set is shown with
    // the view at the bottom.
    chart.set_initial_view_to_bottom_last_ft(5000);
    EXPECT_DOUBLE_EQ(chart.lag_zoom_slider.value, 0.0);
    EXPECT_DOUBLE_EQ(chart.lag_up_down_slider.value, 1.0);
    EXPECT_EQ(chart.get_view_record_range(), (std::pair<std::int64_t, std::int64_t>(0, 80)));

    for (LagChartRow& r : rows) {
        r.GasUnits.reset();
    }
    // With no gas in any row there is nothing to anchor. Passing false also sets the light-draw
    // count left by the first load back to 0.
    chart.set_data(rows, false);
    EXPECT_TRUE(chart.gas_anchors.empty());
    EXPECT_EQ(chart.post_reload_light_draw_frames, 0);
}

}  // namespace vl
