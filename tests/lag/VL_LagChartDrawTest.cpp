// The lag chart's drawing: sampling, label thinning, texts, hit tests, and whole frames on an image.
#include "lag/VL_LagChartDraw.h"

#include "support/VL_ManualClock.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>

#include <numeric>
#include <tuple>

namespace vl {

namespace {

// Some tests here call the chart's sampling, text and hit-test functions directly; the others
// render whole frames into an image and count pixels by colour. Drawing does more than paint: it
// also fills the hit lists and carries out a pending click once its delay is over, so a test draws
// a frame before it reads such state. Time comes from a manual clock, which lets pulses and click
// delays be stepped exactly. The rows made here are one foot apart with every value present, and
// tests blank or overwrite what they need.
LagChartRows drilled_rows(int count) {
    LagChartRows rows(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        LagChartRow& r = rows[static_cast<std::size_t>(i)];
        r.PktNum = 100 + i;
        r.HoleDepth = 4000.0 + i;
        r.BitDepth = r.HoleDepth;
        // Rate and gas cycle through 3 and 7 values, so the traces zigzag instead of running as
        // straight lines that a grid line could hide.
        r.ROP_Min_Ft = 1.0 + (i % 3) * 0.25;
        r.GasUnits = 20.0 + (i % 7);
        r.StrokeLagDepth = *r.HoleDepth - 30.0;
        r.TimeLagDepth = *r.HoleDepth - 35.0;
        r.TotalStrokes = 1000.0 + 10.0 * i;
        r.PktDateTime = "2027/01/04 06:00:00";
    }
    return rows;
}

/// Pixels nearer to a text colour than to the background it is drawn on (text is anti-aliased).
int count_tinted(const QImage& image, QRgb colour, QRgb background, int x0, int x1, int y0, int y1) {
    auto d2 = [](QRgb a, QRgb b) {
        const int dr = qRed(a) - qRed(b), dg = qGreen(a) - qGreen(b), db = qBlue(a) - qBlue(b);
        return dr * dr + dg * dg + db * db;
    };
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const QRgb p = image.pixel(x, y);
            // The distances are squared, so the factor 4 means less than half as far from the text
            // colour as from the background. For a plain blend of the two, that takes more than
            // two thirds text colour.
            n += d2(p, colour) * 4 < d2(p, background) ? 1 : 0;
        }
    }
    return n;
}

/// Pixels of a colour inside a column band of the image.
int count_colour(const QImage& image, QRgb colour, int x0, int x1, int y0 = 0, int y1 = -1) {
    if (y1 < 0) {
        y1 = image.height();
    }
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            // The mask drops the alpha byte, so only red, green and blue are compared. The match
            // is exact: blended edge pixels do not count, which is why callers expect a minimum
            // rather than a precise number.
            n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF) ? 1 : 0;
        }
    }
    return n;
}

class LagChartFrameTest : public ::testing::Test {
protected:
    void SetUp() override { chart.resize_embed(1000, 600); }
    QImage frame(qreal scale = 1.0) {
        QImage canvas(static_cast<int>(1000 * scale), static_cast<int>(600 * scale), QImage::Format_RGB32);
        // With the ratio set, the chart keeps drawing in its 1000 x 600 logical units whatever the
        // scale. Pixel reads on the image are in device pixels, so at scale 2 a caller must double
        // the chart's coordinates.
        canvas.setDevicePixelRatio(scale);
        canvas.fill(Qt::black);
        chart.draw(canvas, lag_chart_font(14), lag_chart_font(13));
        return canvas;
    }
    // Declared before the chart, so the manual clock is in place when the chart is built and
    // outlives it.
    test::ScopedManualClock clock;
    LagOutputWindow chart;
};

}  // namespace

TEST(LagChartDraw, SamplingKeepsTheLastVisibleRow) {
    std::vector<std::int64_t> visible(3000);
    std::iota(visible.begin(), visible.end(), 0);
    const auto sampled = sample_vis_indices(visible, effective_max_sample_rows(3000));
    // Step 2 takes 0, 2, ... 2998, which is 1500 rows, and the last row 2999 is added to make
    // 1501.
    EXPECT_EQ(sampled.size(), 1501U);
    EXPECT_EQ(sampled[1], 2);
    EXPECT_EQ(sampled.back(), 2999);
    visible.resize(1000);
    EXPECT_EQ(sample_vis_indices(visible, 1500), visible);
    // The limit guides the step and is no hard ceiling: 1000 rows with a limit of 400 still give
    // 501.
    EXPECT_EQ(sample_vis_indices(visible, 400).size(), 501U);  // step 2 reaches 998, then 999
}

TEST(LagChartDraw, DepthLabelsKeepTheirDistance) {
    // Rows 5 px apart in a 600 px plot with 15 px text: labels at least 17 px apart, within 35.
    std::vector<int> ys;
    for (int y = 0; y < 600; y += 5) {
        ys.push_back(48 + y);
    }
    const auto taken = depth_strip_label_positions(ys, 600, 15);
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken.front(), 0U);
    EXPECT_LE(taken.size(), 35U);
    // The result holds indices into ys, not pixel positions. With rows 5 px apart, a distance of
    // at least 17 px means 20 px or more.
    for (std::size_t i = 1; i < taken.size(); ++i) {
        EXPECT_GE(ys[taken[i]] - ys[taken[i - 1]], 17);
    }
    EXPECT_EQ(taken.back(), ys.size() - 1);  // the last row fits below the last label
    EXPECT_TRUE(depth_strip_label_positions({}, 600, 15).empty());
}

TEST(LagChartDraw, Texts) {
    struct Case {
        double value;
        const char* text;
    };
    // Decimals shrink as the magnitude grows: two for 0.5, one for 50, none from 100. The sign
    // does not matter, so -12.25 gets one. 250.5 and -12.25 are exact ties in binary and round to
    // the even digit, giving 250 and -12.2.
    for (const Case c : {Case{0, "0.00"}, Case{0.5, "0.50"}, Case{50, "50.0"}, Case{100, "100"}, Case{250.5, "250"},
                         Case{1500, "1500"}, Case{-12.25, "-12.2"}}) {
        EXPECT_EQ(format_axis_value(c.value), c.text) << c.value;
    }
    EXPECT_EQ(info_bar_value_text(std::nullopt), "--");
    EXPECT_EQ(info_bar_value_text(4527.04), "4527.0");
    // Twelve bare digits are split after the sixth; other text is only trimmed.
    EXPECT_EQ(info_bar_date_text(std::string("250316143052")), "250316 143052");
    EXPECT_EQ(info_bar_date_text(std::string(" 2027/01/04 06:00:00 ")), "2027/01/04 06:00:00");
    EXPECT_EQ(info_bar_date_text(std::string("  ")), "--");
    EXPECT_EQ(info_bar_date_text(std::nullopt), "--");

    auto chars = [](const std::string& s) { return static_cast<int>(s.size()); };
    // Each character measures 1 here. RECALCULATE LAG is 15 wide and adding FROM would make 20,
    // over the limit of 16; FROM BOTTOM UP is 14 and adding TO would make 17.
    EXPECT_EQ(wrap_label_words("RECALCULATE LAG FROM BOTTOM UP TO ANCHOR", 16, chars),
              (std::vector<std::string>{"RECALCULATE LAG", "FROM BOTTOM UP", "TO ANCHOR"}));
    // A word wider than the limit is neither cut nor dropped but gets a line to itself.
    EXPECT_EQ(wrap_label_words("RECALCULATE ALL", 4, chars), (std::vector<std::string>{"RECALCULATE", "ALL"}));
}

TEST(LagChartDraw, TopAxisTicksAndLabels) {
    auto labels = [](double high, bool skip_last) {
        std::vector<std::string> out;
        for (const AxisTick& t : top_value_axis_ticks(0.0, high, skip_last)) {
            out.push_back(t.label.value_or("-"));
        }
        return out;
    };
    // The floors of the two axes, and a gas peak of 1234 (step 500, the last tick unlabelled).
    EXPECT_EQ(labels(2.0, false), (std::vector<std::string>{"0.00", "0.50", "1.00", "1.50", "2.00"}));
    // Skipping the last label keeps the tick itself; the "-" stands for a tick without text.
    EXPECT_EQ(labels(250.0, true), (std::vector<std::string>{"0.00", "50.0", "100", "150", "200", "-"}));
    EXPECT_EQ(labels(1234.0, true), (std::vector<std::string>{"0.00", "500", "-"}));
    const auto ticks = top_value_axis_ticks(0.3, 1.0, false);  // starts at the first multiple of the step
    EXPECT_DOUBLE_EQ(ticks.front().value, 0.4);
}

TEST(LagChartDraw, NearestTracePointWithinReach) {
    // Row numbers come first, then x and y. The points are not in x order, so the search has to
    // look at all of them. At x = 95, rows 1 and 3 are both 5 px away and row 3, later in the
    // list, wins.
    const std::vector<TracePoint> points{{1, 100, 100}, {2, 110, 100}, {3, 90, 100}};
    EXPECT_EQ(closest_polyline_hit(108, 100, points, 22), 2);
    EXPECT_EQ(closest_polyline_hit(100, 100, points, 22), 1);
    EXPECT_EQ(closest_polyline_hit(95, 100, points, 22), 3);  // a tie: the later point wins
    EXPECT_FALSE(closest_polyline_hit(100, 123, points, 22));
    EXPECT_EQ(closest_polyline_hit(100, 122, points, 22), 1);  // reach itself is within reach
}

TEST(LagChartDraw, HintLinesWhilePicking) {
    LagOutputWindow chart;
    LagChartRows rows = drilled_rows(10);
    rows[8].TotalStrokes = 10250.5;
    rows[8].PktDateTime = "2027/01/04 14:30:00";
    rows[2].TotalStrokes = 9250.0;
    rows[2].PktDateTime = "2027/01/04 14:12:30";
    chart.set_data(rows);
    EXPECT_EQ(chart.chart_hover_hint_lines(2),
              (std::vector<std::string>{"Dbl-click on the gas peak", "Click to add anchor"}));
    chart.pick_phase = LagPickPhase::Rubber;
    chart.pick_gas_row = 8;
    // Both numbers are the gas row minus the row under the pointer: 10250.5 - 9250 = 1000.5
    // strokes and 14:30:00 - 14:12:30 = 17.5 minutes. Ties go to the even number, hence 1000 and
    // 18.
    EXPECT_EQ(chart.chart_hover_hint_lines(2),
              (std::vector<std::string>{"Dbl Click On ROP", "Strokes: 1000  Minutes: 18", "Click to add anchor"}));
    chart.data[9].TotalStrokes = 20000.0;
    chart.data[9].PktDateTime = "2027/01/04 15:00:00";
    EXPECT_EQ(chart.chart_hover_hint_lines(9)[1], "Strokes: 0  Minutes: 0");  // later than the gas
    chart.set_depth_display_mode(LagDisplayMode::TimeLag);
    EXPECT_TRUE(chart.chart_hover_hint_lines(2).empty());
}

TEST_F(LagChartFrameTest, EmptyJobDrawsAxesAndThePlotOnly) {
    const QImage image = frame();
    const PanelBounds b = chart.panel_x_bounds();
    EXPECT_EQ(image.pixel(5, 5) & 0xFFFFFF, REST_BG & 0xFFFFFF);
    EXPECT_EQ(image.pixel(b.rop_left + 20, chart.plot_top + 100) & 0xFFFFFF, CHART_BG & 0xFFFFFF);
    EXPECT_GT(count_tinted(image, INFO_BAR_LABEL_COLOR, INFO_BAR_BG, 0, 300, 0, INFO_BAR_HEIGHT), 0);  // the idle hint
    EXPECT_GT(count_colour(image, CHART_ROP_STROKE, b.rop_left, b.rop_right, 0, chart.plot_top), 0);   // labels
    // Counting starts one pixel below the plot's top, so axis labels in the same colour stay out
    // and any hit would be a trace.
    EXPECT_EQ(count_colour(image, CHART_ROP_STROKE, b.rop_left, b.rop_right, chart.plot_top + 1), 0);
    EXPECT_EQ(count_colour(image, CHART_DEPTH_HGRID_10FT, b.rop_left, b.rop_right), 0);
    EXPECT_TRUE(chart.last_gas_hit.empty());
    EXPECT_TRUE(chart.last_rop_hit.empty());
}

TEST_F(LagChartFrameTest, AxisLabelsOfANarrowChartNeverRunTogether) {
    // A chart squeezed into the smallest window: a label that would touch the one before it is
    // left out, so every number on the two axes stays readable ("0.000.50" never appears).
    chart.resize_embed(560, 600);
    QImage canvas(560, 600, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    chart.draw(canvas, lag_chart_font(14), lag_chart_font(13));
    const PanelBounds b = chart.panel_x_bounds();
    const int widest_label = QFontMetrics(lag_chart_font(13)).horizontalAdvance("0.00");
    for (const auto& [ink, left, right] : {std::tuple{CHART_ROP_STROKE, b.rop_left, b.rop_right},
                                           std::tuple{chart.gas_trace_stroke_color(), b.gas_left, b.gas_right}}) {
        // Ink columns closer than 5 px belong to one label (the gaps inside "0.00" are smaller).
        int run = 0, widest_run = 0, labels = 0, blank = 5;
        // The scan reaches half a label beyond the panel on both sides, to take in whole labels
        // centred on the outermost ticks.
        for (int x = left - widest_label / 2; x < right + widest_label / 2; ++x) {
            if (count_tinted(canvas, ink, CHART_BG, x, x + 1, INFO_BAR_HEIGHT, chart.plot_top - 6) == 0) {
                ++blank;
                continue;
            }
            labels += blank >= 5 ? 1 : 0;
            // A short gap is added to the run: 7 ink columns, 2 blank ones and another ink column
            // give 7 + 2 + 1 = 10. After 5 blank columns the run restarts at 1.
            run = blank >= 5 ? 1 : run + blank + 1;
            blank = 0;
            widest_run = std::max(widest_run, run);
        }
        // Two labels at least, because a chart that drew none would pass the width check too.
        EXPECT_GE(labels, 2);
        EXPECT_LE(widest_run, widest_label + 2);
    }
}

TEST_F(LagChartFrameTest, TracesAnchorsAndTheInfoBarOfTheRowUnderThePointer) {
    chart.set_data(drilled_rows(300));
    // The rows span 299 ft, so a 5000 ft view shows all of them and both hit lists hold 300
    // points.
    chart.set_initial_view_to_bottom_last_ft(5000);
    const PanelBounds b = chart.panel_x_bounds();
    chart.last_mouse_pos = std::pair{(b.gas_left + b.gas_right) / 2, chart.plot_top + 200};
    QImage image = frame();
    EXPECT_EQ(chart.last_rop_hit.size(), 300U);
    EXPECT_EQ(chart.last_gas_hit.size(), 300U);
    EXPECT_GT(count_colour(image, CHART_ROP_STROKE, b.rop_left, b.rop_right, chart.plot_top + 1), 100);
    EXPECT_GT(count_colour(image, CHART_GAS_STROKE, b.gas_left, b.gas_right, chart.plot_top + 1), 100);
    EXPECT_GT(count_colour(image, ANCHOR_COLOR, b.gas_left, b.gas_right), 50);
    EXPECT_GT(count_tinted(image, INFO_BAR_DEP_COLOR, INFO_BAR_BG, 0, chart.rect.w, 0, INFO_BAR_HEIGHT), 0);
    EXPECT_GT(count_colour(image, CHART_AXIS_TEXT, b.gas_left, b.gas_right, chart.plot_top + 1), 0);  // hint
    // One frame has been drawn since the rows were loaded, so one of the light frames is used up.
    EXPECT_EQ(chart.post_reload_light_draw_frames, POST_RELOAD_LIGHT_DRAW_FRAMES - 1);

    // A lag mode draws in its own colour, lifted, with neither anchors nor hints.
    chart.set_depth_display_mode(LagDisplayMode::StrokeLag);
    image = frame();
    EXPECT_EQ(count_colour(image, CHART_GAS_STROKE, b.gas_left, b.gas_right, chart.plot_top + 1), 0);
    EXPECT_GT(count_colour(image, STROKE_LAG_LABEL_COLOR, b.gas_left, b.gas_right, chart.plot_top + 1), 100);
    EXPECT_EQ(count_colour(image, ANCHOR_COLOR, b.gas_left, b.gas_right), 0);
    EXPECT_EQ(count_colour(image, CHART_AXIS_TEXT, b.gas_left, b.gas_right, chart.plot_top + 1), 0);
    // Screen y grows downwards, so a smaller y lies higher. The hit list must hold the lifted
    // position, or clicks on the drawn trace would be matched against the wrong height.
    const TracePoint lifted = chart.last_gas_hit[150];
    EXPECT_EQ(lifted.y, chart.gas_trace_screen_y(150, 0, 300));
    EXPECT_LT(lifted.y, chart.row_screen_y(150, 0, 300));
}

TEST_F(LagChartFrameTest, GasWithoutLagSplitsTheTraceAndALonePointCanStillBeHit) {
    LagChartRows rows = drilled_rows(40);
    rows[10].TimeLagDepth.reset();
    rows[12].TimeLagDepth.reset();
    chart.set_data(rows, false);
    frame();
    ASSERT_EQ(chart.last_gas_hit.size(), 38U);
    // Row 10 has no point, so from there on an index no longer equals its row: index 9 is row 9,
    // index 10 is row 11, index 11 is row 13. Callers must use the row stored in the point.
    EXPECT_EQ(chart.last_gas_hit[10].row, 11);  // alone between the two gaps, in the list for hits
    EXPECT_EQ(chart.last_rop_hit.size(), 40U);  // the drilling rate is not split
}

TEST_F(LagChartFrameTest, PressedButtonAndPulsesShowInTheColumn) {
    chart.set_data(drilled_rows(50));
    frame();
    const PixelRect reload = *chart.button_rects[static_cast<std::size_t>(LagButton::ReloadChart)];
    const PixelRect commit = *chart.button_rects[static_cast<std::size_t>(LagButton::Commit)];
    chart.pressed_button = LagButton::ReloadChart;
    QImage image = frame();
    EXPECT_EQ(image.pixel(reload.x + 4, reload.y + reload.h / 2) & 0xFFFFFF, BUTTON_PRESSED_FILL & 0xFFFFFF);
    chart.pressed_button.reset();
    image = frame();
    EXPECT_EQ(image.pixel(reload.x + 4, reload.y + reload.h / 2) & 0xFFFFFF, BUTTON_FILL & 0xFFFFFF);

    // Picked values pulse 500 ms on, 500 ms off, and show in green.
    chart.bottoms_up_strokes_value = 1000;
    chart.bottoms_up_minutes_value = 18;
    chart.bottoms_up_pulse_active = true;
    EXPECT_TRUE(chart.button_animation_active());
    // This moves to the next full second plus 0.1 s wherever the clock stands: at 7.3 s it
    // advances 0.8 s to 8.1 s. The 0.5 s added later leads to 8.6 s, in the off phase.
    clock->advance(1.0 - std::fmod(lag_chart_tick_ms() / 1000.0, 1.0) + 0.1);  // early in an on phase
    image = frame();
    EXPECT_EQ(image.pixel(commit.x + 4, commit.y + commit.h / 2) & 0xFFFFFF, BOTTOMS_UP_PULSE_FILL & 0xFFFFFF);
    const PixelRect strokes = *chart.button_rects[static_cast<std::size_t>(LagButton::BottomsUpStrokes)];
    EXPECT_GT(
        count_colour(image, BUTTON_VALUE_TEXT, strokes.x, strokes.x + strokes.w, strokes.y, strokes.y + strokes.h), 0);
    clock->advance(0.5);
    image = frame();
    EXPECT_EQ(image.pixel(commit.x + 4, commit.y + commit.h / 2) & 0xFFFFFF, BUTTON_FILL & 0xFFFFFF);
}

TEST_F(LagChartFrameTest, PendingSingleClickActsAfterTheDoubleClickTime) {
    chart.set_data(drilled_rows(50));
    chart.pending_anchor_row = 20;
    chart.pending_anchor_time = lag_chart_tick_ms();
    // No time has passed, so this frame must leave the click pending, as a second click could
    // still turn it into a double click.
    frame();
    EXPECT_FALSE(chart.gas_anchors.contains(20));
    clock->advance(0.201);
    frame();
    EXPECT_TRUE(chart.gas_anchors.contains(20));
    EXPECT_FALSE(chart.pending_anchor_row);

    // A click away from the trace removes the interior anchor drawn nearest to it, however far.
    chart.pending_anchor_remove_closest = true;
    chart.pending_anchor_click_xy = std::pair{5, 5};
    chart.pending_anchor_time = lag_chart_tick_ms();
    clock->advance(0.3);
    frame();
    EXPECT_EQ(chart.gas_anchors, (std::set<std::int64_t>{0, 49}));
}

TEST_F(LagChartFrameTest, PickMarkerWithTheLineOnlyWhileThePointerIsOnThePlot) {
    chart.set_data(drilled_rows(100));
    const PanelBounds b = chart.panel_x_bounds();
    chart.pick_phase = LagPickPhase::Rubber;
    chart.pick_gas_row = 60;
    chart.pick_gas_xy = std::pair{b.gas_left + 40, chart.plot_top + 300};
    // An x beyond the chart's own width counts as off the plot: the marker at the picked peak
    // stays, but the line to the pointer is not drawn.
    chart.last_mouse_pos = std::pair{chart.rect.w + 20, 300};  // over the sliders
    QImage image = frame();
    EXPECT_GT(count_colour(image, PICK_ANCHOR_COLOR, b.gas_left, b.gas_right), 20);
    EXPECT_EQ(count_colour(image, PICK_RUBBER_COLOR, 0, chart.rect.w), 0);
    // Picking, the bar stays empty without a row under the pointer.
    EXPECT_EQ(count_tinted(image, INFO_BAR_LABEL_COLOR, INFO_BAR_BG, 0, chart.rect.w, 0, INFO_BAR_HEIGHT), 0);
    chart.last_mouse_pos = std::pair{b.rop_left + 30, chart.plot_top + 100};
    image = frame();
    EXPECT_GT(count_colour(image, PICK_RUBBER_COLOR, b.rop_left, b.gas_right), 50);
    EXPECT_GT(count_tinted(image, INFO_BAR_DEP_COLOR, INFO_BAR_BG, 0, chart.rect.w, 0, INFO_BAR_HEIGHT), 0);
}

TEST_F(LagChartFrameTest, SharpAtTwiceTheScale) {
    chart.set_data(drilled_rows(100));
    const QImage image = frame(2.0);
    ASSERT_EQ(image.width(), 2000);
    const PanelBounds b = chart.panel_x_bounds();
    // The plot's top base line is two whole device rows thick, with no blurred rows beside it.
    const int x = b.rop_left * 2 + 2;
    int line_rows = 0;
    for (int y = chart.plot_top * 2 - 4; y <= chart.plot_top * 2 + 4; ++y) {
        const QRgb p = image.pixel(x, y) & 0xFFFFFF;
        // A line off the device grid would leave mixed colours in the neighbouring rows, so every
        // row scanned must be exactly the line colour or the background.
        EXPECT_TRUE(p == (CHART_GRID_MAJOR & 0xFFFFFF) || p == (CHART_BG & 0xFFFFFF)) << y;
        line_rows += p == (CHART_GRID_MAJOR & 0xFFFFFF) ? 1 : 0;
    }
    EXPECT_EQ(line_rows, 2);
}

}  // namespace vl
