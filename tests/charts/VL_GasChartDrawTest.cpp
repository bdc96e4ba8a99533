// The gas chart's frame sampling, its painting of traces and flag tics, and the navigation rules
// of its tab: day steps, the jump, the four-minute reload and its count-down.

#include "charts/VL_GasChartDraw.h"
#include "charts/VL_GasChartNav.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <array>
#include <cmath>

namespace vl::test {

namespace {

/// `n` rows a minute apart from 2027-01-04 09:58, with the given columns.
DataModel model_of(std::size_t n, const std::vector<std::pair<std::string, std::vector<double>>>& columns) {
    // Row i gets key i + 1, so the keys run from 1 to n, in line with the window bounds set at the
    // end. Value vectors passed in must hold n entries, as their length is not checked here.
    DataModel m;
    const std::int64_t start = civil_seconds(CivilTime{2027, 1, 4, 9, 58, 0});
    for (std::size_t i = 0; i < n; ++i) {
        m.pkt_keys.push_back(static_cast<std::int64_t>(i + 1));
        // Going through seconds lets the clock carry by itself: rows 0 and 1 stand at 09:58 and
        // 09:59 and row 2 at 10:00, so a model of three rows or more reaches a full hour.
        m.times.push_back(civil_from_seconds(start + static_cast<std::int64_t>(i) * 60));
    }
    // Names and values are appended in step, so one index finds both a column's name and its data.
    for (const auto& [name, values] : columns) {
        m.column_names.push_back(name);
        m.columns.push_back(values);
        m.fields.push_back(name);
    }
    m.window_start_pkt_key = 1;
    m.window_end_pkt_key = static_cast<std::int64_t>(n);
    return m;
}

}  // namespace

TEST(GasChartFrame, OffsetsStepEvenlyAndKeepTheLastRow) {
    const auto all = gas_chart_frame_offsets(21600, std::nullopt);
    // Steps of 5 from 0 to 21595 make 4320 offsets. The last row, 21599, is no multiple of 5 and
    // is added on its own, which gives 4321; without it the newest row would drop out of the
    // drawing.
    ASSERT_EQ(all.size(), 4321u);
    EXPECT_EQ(all[1], 5);
    EXPECT_EQ(all[all.size() - 2], 21595);
    EXPECT_EQ(all.back(), 21599);
    EXPECT_EQ(gas_chart_frame_offsets(150, std::nullopt).size(), 150u) << "a short view draws every row";
    // With a limit of 500 the step is the whole part of 21600 / 500 = 43.2. Steps of 43 run up to
    // 21586, so here too the last row has to be added after them.
    const auto light = gas_chart_frame_offsets(21600, 500);
    EXPECT_EQ(light[1], 43);
    EXPECT_EQ(light.back(), 21599);

    EXPECT_EQ(gas_chart_view(0.0, 1.0, 50000), (GasChartView{30000, 20000})) << "the newest 30,000 rows";
    // Full zoom shows 200 rows, and a pan of 0 starts at the oldest. A job of 150 rows lies below
    // that minimum, so all of it is shown and the pan has nothing to move.
    EXPECT_EQ(gas_chart_view(1.0, 0.0, 21600), (GasChartView{200, 0}));
    EXPECT_EQ(gas_chart_view(0.7, 0.5, 150), (GasChartView{150, 0}));
}

TEST(GasChartFrame, FixedRangesAreOrderedAndAFlatScaleSitsInTheMiddle) {
    // The limits are stored high to low, and the result must come back low to high, whatever the
    // order in the settings. The data's own range of 3 to 4 plays no part while the range is
    // fixed.
    const TraceRange reversed{false, 25.0, 0.0};
    EXPECT_EQ(effective_trace_range(&reversed, std::pair{3.0, 4.0}), (std::pair{0.0, 25.0}));
    const TraceRange automatic{true, 0.0, 0.0};
    EXPECT_EQ(effective_trace_range(&automatic, std::pair{3.0, 4.0}), (std::pair{3.0, 4.0}));
    // An automatic range without any data has no limits to offer, so callers must be ready for an
    // empty result.
    EXPECT_EQ(effective_trace_range(&automatic, std::nullopt), std::nullopt);
    // Equal limits leave a span of zero, which cannot be divided by, so the value is put in the
    // middle. A value below the range is held at 0 and does not leave the grid.
    EXPECT_DOUBLE_EQ(trace_place(7.0, 7.0, 7.0), 0.5);
    EXPECT_DOUBLE_EQ(trace_place(-5.0, 0.0, 10.0), 0.0);
    EXPECT_EQ(gas_chart_hour_label(CivilTime{2027, 1, 4, 10, 0, 5}), "270104100000");
}

TEST(GasChartFrame, TracesBridgeGapsAndFlagTicsMarkOffBottomAndPumpsOn) {
    constexpr std::size_t n = 100;
    std::vector<double> gas(n, 50.0);
    gas[40] = GAS_CHART_NO_VALUE;  // a row without a value
    // The two flags are marked for opposite values: bottom is 1 everywhere but in row 70, pumps 0
    // everywhere but in row 20. Each flag therefore has a single row that should get a tic.
    std::vector<double> bottom(n, 1.0);
    bottom[70] = 0.0;
    std::vector<double> pumps(n, 0.0);
    pumps[20] = 1.0;
    const DataModel model = model_of(n, {{"GasUnits", gas}, {"OnBottomFlag", bottom}, {"PumpsOnFlag", pumps}});

    const ChartRect chart{0, 0, 450, 400};  // 4 px a row
    QImage image(450, 400, QImage::Format_RGB32);
    // A new QImage holds undefined pixels. Filling it with black gives the checks below a known
    // start, and black matches none of the colours they look for.
    image.fill(Qt::black);
    QPainter p(&image);
    NamedTable<Rgb> colors;
    colors.put("GasUnits", Rgb{255, 0, 0});
    colors.put("OnBottomFlag", Rgb{0, 0, 255});
    colors.put("PumpsOnFlag", Rgb{0, 128, 0});
    NamedTable<TraceRange> ranges;
    // A fixed range of 0 to 100 puts the constant gas value of 50 at half the grid's width, which
    // is where trace_x looks for it.
    ranges.put("GasUnits", TraceRange{false, 0.0, 100.0});
    draw_output_window(p, model, chart, 0.0, 1.0, {"GasUnits", "OnBottomFlag", "PumpsOnFlag"}, gas_chart_font(12),
                       &colors, &ranges);
    // The painter is finished before the pixels are read.
    p.end();

    const int grid_left = TRACE_LEFT_MARGIN;
    // Of the 450 px of the chart, 400 are left for the grid beside the margin. Half of the last
    // index, 399, is 199.5 and is cut to 199.
    const int trace_x = grid_left + static_cast<int>(0.5 * (400 - 1));
    // The middle of a 4 px row: row 40 covers y 160 to 163 and is sampled at 162.
    const auto centre = [](int row) { return row * 4 + 2; };
    EXPECT_EQ(image.pixel(trace_x, centre(10)), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(trace_x, centre(40)), qRgb(255, 0, 0)) << "the line bridges the row without a value";
    // Two pixels left of the grid is where the tics are drawn. Row 71 is checked as well, because
    // a tic taller than its row would blur which row the flag belongs to.
    EXPECT_EQ(image.pixel(grid_left - 2, centre(70)), qRgb(0, 0, 255)) << "off bottom";
    EXPECT_NE(image.pixel(grid_left - 2, centre(71)), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(grid_left - 2, centre(20)), qRgb(0, 128, 0)) << "pumps on";
    EXPECT_NE(image.pixel(grid_left - 2, centre(21)), qRgb(0, 128, 0));
    // This point lies in the grid but to the right of the trace, in a row without a tic.
    EXPECT_EQ(image.pixel(300, centre(5)), qRgb(240, 240, 240)) << "the chart area's background";
}

TEST(GasChartFrame, ScaleLabelsThatWouldRunTogetherAreLeftOut) {
    struct Case {
        int grid_width;
        int label_width;
        std::vector<int> places;
    };
    // Labels sit on the tenths of the grid and need their width plus a gap of 4 px. At 900 px a
    // tenth is 90, enough for 54. At 430 it is 43, too little for 56, so every second one stays.
    // At 200 three tenths, 60 px, are needed, which leaves 1, 4 and 7.
    const std::vector<Case> cases{
        {900, 50, {1, 2, 3, 4, 5, 6, 7, 8, 9}},  // the default window: every tenth is labelled
        {430, 52, {1, 3, 5, 7, 9}},              // the smallest window
        {200, 52, {1, 4, 7}},
    };
    for (const Case& c : cases) {
        std::array<int, 9> widths{};
        widths.fill(c.label_width);
        EXPECT_EQ(gas_chart_scale_label_places(c.grid_width, widths, 4), c.places) << c.grid_width;
    }
}

TEST(GasChartFrame, TheDepthNumbersOfTheFirstAndLastRowsStandWholeInsideTheChart) {
    // A foot a row, 4 px a row: numbers on every fourth row, the first and the last 2 px from the edges.
    constexpr std::size_t n = 97;
    std::vector<double> depth(n);
    for (std::size_t i = 0; i < n; ++i) {
        depth[i] = 2554.0 + static_cast<double>(i);
    }
    const DataModel model = model_of(n, {{"DrillDepth", depth}});
    const ChartRect chart{0, 0, 450, 4 * static_cast<int>(n)};
    QImage image(chart.width, chart.height, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    NamedTable<Rgb> colors;
    colors.put("DrillDepth", Rgb{0, 0, 255});
    draw_output_window(p, model, chart, 0.0, 1.0, {"DrillDepth"}, gas_chart_font(12), &colors, nullptr);
    p.end();

    // The numbers stand left of the ticks; ink is anything bluer than the strip's grey.
    const auto inked = [&](int from, int to) {
        for (int y = from; y <= to; ++y) {
            for (int x = 0; x < TRACE_LEFT_MARGIN - 12; ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.blue() - c.red() > 40) {
                    return true;
                }
            }
        }
        return false;
    };
    // Ink on the outermost pixel line would mean a digit running into the edge. The two checks for
    // ink further in are needed too, since a chart without any numbers would also leave the edges
    // empty.
    EXPECT_FALSE(inked(0, 0)) << "the first number is cut by the top edge";
    EXPECT_FALSE(inked(chart.height - 1, chart.height - 1)) << "the last number is cut by the bottom edge";
    EXPECT_TRUE(inked(1, 14));
    EXPECT_TRUE(inked(chart.height - 15, chart.height - 2));
}

// --- Navigation ---------------------------------------------------------------------------------------

TEST(GasChartNav, DayStepsStopAtTheEndsOfTheJob) {
    struct Case {
        std::int64_t end;
        std::int64_t days;
        std::optional<std::int64_t> target;
    };
    // A day is 14400 rows here. From 5000 a step back would land below key 1 and is held there,
    // from 40000 a step forward is held at 50000, and 30000 - 14400 = 15600 needs no limit. A step
    // that ends where it began gives no target.
    const Case cases[] = {
        {5000, -1, 1}, {1, -1, std::nullopt}, {40000, 1, 50000}, {50000, 1, std::nullopt}, {30000, -1, 15600},
    };
    for (const auto& c : cases) {
        const GasChartWindowState w{0, c.end, 1, 50000, 14400.0};
        EXPECT_EQ(gas_chart_day_step_target(w, c.days), c.target) << c.end << " by " << c.days;
    }
    EXPECT_EQ(gas_chart_day_step_target(GasChartWindowState{}, -1), std::nullopt) << "an empty job";
}

TEST(GasChartNav, AJumpMovesOnlyToAnotherEndWithinTheJob) {
    const GasChartWindowState w{1, 10000, 1, 10000, 14400.0};
    EXPECT_EQ(gas_chart_jump_target(w, 0), std::nullopt);
    EXPECT_EQ(gas_chart_jump_target(w, 10000), std::nullopt) << "released at the current end";
    EXPECT_EQ(gas_chart_jump_target(w, 99999), std::nullopt) << "beyond the newest is the newest, the current end";
    // The slider's middle, tested on the next line, gives this same key, so a release there is a
    // real move.
    EXPECT_EQ(gas_chart_jump_target(w, 5001), 5001);
    EXPECT_EQ(jump_slider_value_to_window_end_pkt_key(0.5, 1, 10000), 5001);
}

TEST(GasChartNav, TheReloadCountsDownPausesAndResumesWithTheFullInterval) {
    GasChartReloadSchedule s;
    EXPECT_EQ(s.label_text(0.0), "Reload In: 0s") << "before anything was armed";
    // The clock is in seconds and the interval in milliseconds, so this is due at 100 + 240 = 340.
    // At 110.5 there are 229.5 s left, shown as whole seconds, and once the time has passed the
    // label stays at 0.
    EXPECT_TRUE(s.arm(100.0, 240000));
    EXPECT_EQ(s.label_text(110.5), "Reload In: 229s");
    EXPECT_EQ(s.label_text(400.0), "Reload In: 0s");
    // The return value tells whether the schedule is now paused. Pausing drops the due time, so
    // arming has to be refused until the pause ends.
    EXPECT_TRUE(s.toggle_pause(120.0, 240000));
    EXPECT_EQ(s.label_text(120.0), "Reload Paused");
    EXPECT_FALSE(s.due());
    EXPECT_FALSE(s.arm(121.0, 2000)) << "nothing is armed while paused";
    EXPECT_FALSE(s.toggle_pause(130.0, 240000));
    // Resuming at 130 starts a whole new interval, 130 + 240 = 370. Carrying on with the 220 s
    // left at the pause would have given 350.
    EXPECT_EQ(s.due(), 370.0);
}

TEST(GasChartNav, ThePeriodicReloadDecidesInItsOrder) {
    PeriodicReloadInputs ready;
    ready.chart_ready = true;
    ready.tab_selected = true;
    EXPECT_EQ(decide_periodic_reload(ready), PeriodicReload::ShowNow);
    // Each case alters its own copy of the ready inputs, so one case cannot leak into the next and
    // a differing answer comes from the changed flags alone.
    auto with = [&](auto change) {
        PeriodicReloadInputs in = ready;
        change(in);
        return decide_periodic_reload(in);
    };
    EXPECT_EQ(with([](auto& in) { in.tab_selected = false; }), PeriodicReload::RearmFull);
    EXPECT_EQ(with([](auto& in) { in.import_running = true; }), PeriodicReload::RetrySoon);
    EXPECT_EQ(with([](auto& in) { in.reload_running = true; }), PeriodicReload::RetrySoon);
    EXPECT_EQ(with([](auto& in) { in.paused = true; }), PeriodicReload::Nothing);
    // Both flags are set to pin the order of the questions: if the pause were asked first, the
    // answer would be Nothing.
    EXPECT_EQ(with([](auto& in) {
                  in.paused = true;
                  in.import_running = true;
              }),
              PeriodicReload::RetrySoon)
        << "an import is waited out even while paused";
    EXPECT_EQ(with([](auto& in) { in.stop_requested = true; }), PeriodicReload::RearmFull);
}

TEST(GasChartNav, TheReadoutNamesEachValueInItsTraceColour) {
    GasChartReadout r;
    r.datetime = "2027-01-04 10:00:00";
    r.depth = "1500.3";
    r.depth_field = "TimeLagDepth";
    r.gas_units = "12.5";
    r.values = {{"C1_GU", "3.0"}};
    NamedTable<Rgb> colors;
    colors.put("GasUnits", Rgb{255, 0, 0});
    // Components outside 0 to 255 are clamped before they become hex digits: 300 turns into ff, -4
    // into 00 and 16 into 10.
    colors.put("C1_GU", Rgb{300, -4, 16});
    const auto pieces = gas_chart_readout_pieces(r, colors, "#b0b0b0");
    // The order is time, depth, gas, then the further values. TimeLagDepth has no entry in the
    // table and still gets a colour of its own, and the two spaces ending each text keep
    // neighbouring pieces apart.
    const std::vector<InfoBarPiece> expected{{"2027-01-04 10:00:00  ", "#b0b0b0"},
                                             {"Time Lag Depth: 1500.3  ", "#3264dc"},
                                             {"Gas Units: 12.5  ", "#ff0000"},
                                             {"C1: 3.0  ", "#ff0010"}};
    EXPECT_EQ(pieces, expected);
    // With neither depth nor time to show, a prompt takes the place of the preview.
    EXPECT_EQ(gas_chart_jump_preview_pieces("", "", "#b0b0b0"),
              (std::vector<InfoBarPiece>{{"Jump to selected database position  ", "#ffff78"}}));
}

}  // namespace vl::test
