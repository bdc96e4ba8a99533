// The lag chart's input: the double-click pick and its measurement, single clicks on the plot,
// the buttons' actions, Escape and the right press, pan and zoom.
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Global.h"
#include "lag/VL_LagChartLayout.h"
#include "support/VL_ManualClock.h"

#include <gtest/gtest.h>

namespace vl {

namespace {

using Kind = LagChartEvent::Kind;

/// A 700-pixel chart with ten gas rows drawn at known points: gas at x 500, ROP at x 200,
/// row i at y 100 + 40 i.
class LagChartInput : public ::testing::Test {
protected:
    // Resetting the globals keeps the zoom that one test leaves in G_LagChartZoom from reaching
    // the next. The hit lists are filled by hand because these tests draw nothing, and picks are
    // matched against those lists. The double-click test calls this again for each case, on a
    // fresh chart.
    void SetUp() override {
        reset_globals_to_defaults();
        LagChartRows rows(10);
        for (int i = 0; i < 10; ++i) {
            LagChartRow& r = rows[static_cast<std::size_t>(i)];
            r.PktNum = i + 1;
            r.HoleDepth = 1000.0 + i;
            r.GasUnits = 10.0;
            r.StrokeLagDepth = *r.HoleDepth - 50.0;
            r.TimeLagDepth = *r.HoleDepth - 60.0;
            // Strokes climb from 9000 to 9900 in steps of 100, while the time is the same in every
            // row; a test that measures minutes sets its own times.
            r.TotalStrokes = 9000.0 + 100.0 * i;
            r.PktDateTime = "2027/01/04 14:00:00";
        }
        chart.set_data(std::move(rows));
        for (std::int64_t i = 0; i < 10; ++i) {
            chart.last_gas_hit.push_back({i, 500, y_of(i)});
            chart.last_rop_hit.push_back({i, 200, y_of(i)});
        }
        // These rectangles lie to the right of the 700-pixel chart, so a press at x 770 can only
        // be meant for a button.
        chart.button_rects[static_cast<std::size_t>(LagButton::Commit)] = PixelRect{760, 100, 100, 40};
        chart.button_rects[static_cast<std::size_t>(LagButton::Undo)] = PixelRect{760, 200, 100, 20};
        chart.button_rects[static_cast<std::size_t>(LagButton::RecalcLag)] = PixelRect{760, 300, 100, 40};
    }
    static int y_of(std::int64_t row) { return 100 + 40 * static_cast<int>(row); }
    // Returns the chart's own answer, which is whether it took the event.
    bool press(int x, int y, int button = 1) { return chart.handle_event({Kind::Press, x, y, button}); }
    // The 0.1 s gap is inside the 200 ms limit for a pair. The 0.3 s wait afterwards is beyond it,
    // so the first press of a following double_click cannot pair with the last press of this one.
    void double_click(int x, int y) {
        press(x, y);
        clock->advance(0.1);
        press(x, y);
        clock->advance(0.3);
    }

    // Declared before the chart, so the manual clock exists when the chart is built and is
    // destroyed after it.
    test::ScopedManualClock clock;
    LagOutputWindow chart;
};

}  // namespace

// The gas row is picked first and the drilling break second. Bottoms-up is gas minus break:
// 10250.5 - 9250.0 = 1000.5 strokes, and 14:30:00 - 14:12:30 = 17.5 minutes. Both end in a half on
// purpose, to pin rounding to even: 1000 goes down and 18 goes up.
TEST_F(LagChartInput, PickOfAGasPeakAndItsDrillingBreakMeasuresBottomsUp) {
    chart.data[8].TotalStrokes = 10250.5;
    chart.data[8].PktDateTime = "2027/01/04 14:30:00";
    chart.data[2].TotalStrokes = 9250.0;
    chart.data[2].PktDateTime = "2027/01/04 14:12:30";

    double_click(500, y_of(8));
    EXPECT_EQ(chart.pick_phase, LagPickPhase::Rubber);
    EXPECT_EQ(chart.pick_gas_row, 8);
    EXPECT_EQ(chart.pick_gas_xy, (std::pair{500, y_of(8)}));
    // The first press of the pair looked like a single click on the peak and left a pending
    // anchor. The second press has to withdraw it, or the pick would also toggle an anchor on row
    // 8.
    EXPECT_FALSE(chart.pending_anchor_row);
    EXPECT_TRUE(chart.handle_event({Kind::Motion, 300, 300}));

    double_click(200, y_of(2));
    EXPECT_EQ(chart.pick_phase, LagPickPhase::Idle);
    EXPECT_EQ(chart.bottoms_up_strokes_value, 1000);  // 1000.5 to the even neighbour
    EXPECT_EQ(chart.bottoms_up_minutes_value, 18);    // 17.5 to the even neighbour
    EXPECT_TRUE(chart.button_animation_active());

    // A later pick that yields only strokes overwrites them and keeps the minutes.
    chart.data[3].TotalStrokes = 9350.5;
    // The break is now half an hour later than the gas at 14:30:00, so there is no usable time
    // difference, while the strokes still give 10250.5 - 9350.5 = 900.
    chart.data[3].PktDateTime = "2027/01/04 15:00:00";
    double_click(500, y_of(8));
    double_click(200, y_of(3));
    EXPECT_EQ(chart.bottoms_up_strokes_value, 900);
    EXPECT_EQ(chart.bottoms_up_minutes_value, 18);

    // A drilling break later than the gas changes nothing; the pick still ends.
    double_click(500, y_of(2));
    // Both differences are negative here, 9250.0 - 10250.5 strokes and 14:12:30 - 14:30:00, so
    // neither stored value is replaced.
    double_click(200, y_of(8));
    EXPECT_EQ(chart.pick_phase, LagPickPhase::Idle);
    EXPECT_EQ(chart.bottoms_up_strokes_value, 900);
}

TEST_F(LagChartInput, DoubleClickNeedsTwoPressesWithin200MsAnd15Pixels) {
    struct Case {
        int dx;
        double gap_s;
        bool picks;
    };
    // The first case sits on the pixel limit, which is inclusive. The other two break one limit
    // each, 16 pixels in good time and 201 ms on the same spot, so a failure shows which limit
    // moved.
    for (const Case c : {Case{15, 0.15, true}, Case{16, 0.1, false}, Case{0, 0.201, false}}) {
        // A new chart drops the rubber-band phase and the pending click of the previous case. The
        // clock is not reset and simply runs on.
        chart = LagOutputWindow();
        SetUp();
        press(500, y_of(4));
        clock->advance(c.gap_s);
        press(500 + c.dx, y_of(4));
        EXPECT_EQ(chart.pick_phase == LagPickPhase::Rubber, c.picks) << c.dx << " " << c.gap_s;
        // Two single clicks: the second replaces the first's pending click.
        EXPECT_EQ(chart.pending_anchor_row.has_value(), !c.picks);
    }
}

TEST_F(LagChartInput, SingleClicksAddAndRemoveAnchorsWhileTheEndsStay) {
    EXPECT_EQ(chart.gas_anchors, (std::set<std::int64_t>{0, 9}));
    chart.toggle_gas_anchor(4);
    // Row 0 is an end anchor, so toggling it does nothing, while row 4 is added as an interior
    // one.
    chart.toggle_gas_anchor(0);
    EXPECT_EQ(chart.gas_anchors, (std::set<std::int64_t>{0, 4, 9}));

    // A press off the trace is marked to remove the interior anchor drawn nearest, however far.
    EXPECT_TRUE(press(120, 600));
    EXPECT_TRUE(chart.pending_anchor_remove_closest);
    chart.remove_closest_anchor_at_screen(120, 600);
    EXPECT_EQ(chart.gas_anchors, (std::set<std::int64_t>{0, 9}));
    // Only the two ends are left, and they do not count as candidates, so a second removal finds
    // nothing to take.
    chart.remove_closest_anchor_at_screen(120, 600);
    EXPECT_EQ(chart.gas_anchors, (std::set<std::int64_t>{0, 9}));

    // In a lag mode the plot takes no press.
    chart.clear_pending_anchor_toggle();
    chart.set_depth_display_mode(LagDisplayMode::TimeLag);
    EXPECT_FALSE(press(500, y_of(4)));
    EXPECT_FALSE(chart.pending_anchor_row);
}

TEST_F(LagChartInput, CommitHandsOverThePickedValuesAndInvitesAFullRun) {
    std::vector<std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>> applied;
    int committed = 0;
    chart.apply_bottoms_up_commit = [&](auto minutes, auto strokes) { applied.emplace_back(minutes, strokes); };
    chart.on_use_new_lag_values_committed = [&] { ++committed; };
    chart.toggle_gas_anchor(5);
    chart.bottoms_up_minutes_value = 18;
    chart.bottoms_up_strokes_value = 1000;

    // The point lies inside the Commit rectangle set up by the fixture. The action runs on the
    // press, before any release.
    EXPECT_TRUE(press(770, 110));
    EXPECT_EQ(chart.pressed_button, LagButton::Commit);
    // The clock has not moved since the first press, yet this one commits again. The first commit
    // cleared both values, so the callback now receives two empty optionals.
    press(770, 110);  // again, with nothing picked
    ASSERT_EQ(applied.size(), 2u);
    EXPECT_EQ(applied[0], (std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>{18, 1000}));
    EXPECT_EQ(applied[1], (std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>{}));
    EXPECT_EQ(committed, 2);
    // Committing also drops the interior anchor on row 5 and leaves the two ends.
    EXPECT_EQ(chart.gas_anchors, (std::set<std::int64_t>{0, 9}));
    EXPECT_FALSE(chart.bottoms_up_minutes_value);
    EXPECT_TRUE(chart.recalc_all_pulse_active);

    // A failing calibration still resets and pulses.
    chart.apply_bottoms_up_commit = [](auto, auto) { throw std::runtime_error("no hole depth"); };
    // Switched off by hand, so that finding it on again can only come from the failed commit.
    chart.recalc_all_pulse_active = false;
    chart.bottoms_up_strokes_value = 5;
    // Called directly, so the callback's exception reaches the test. The picked value is cleared
    // and the pulse started even though the exception leaves the method.
    EXPECT_THROW(chart.commit_use_new_lag_values(), std::runtime_error);
    EXPECT_FALSE(chart.bottoms_up_strokes_value);
    EXPECT_TRUE(chart.recalc_all_pulse_active);
    chart.handle_event({Kind::Release, 770, 110, 1});
    EXPECT_FALSE(chart.pressed_button);
}

TEST_F(LagChartInput, PulseStopsOnButtonsEscapeAndRightPressButNotOnSliders) {
    int redraws = 0;
    chart.on_use_new_lag_values_committed = [&] { ++redraws; };
    EXPECT_FALSE(chart.handle_event({Kind::Escape}));  // nothing to cancel

    chart.request_recalc_all_flash();
    const PixelRect z = chart.lag_zoom_slider.rect;
    // The slider takes the press, but handling a slider must not count as answering the invitation
    // to recalculate.
    EXPECT_TRUE(press(z.x + 2, z.y + 2));
    EXPECT_TRUE(chart.recalc_all_pulse_active);
    // Ends the slider drag before the next press goes to a button.
    chart.handle_event({Kind::Release, z.x + 2, z.y + 2, 1});
    EXPECT_TRUE(press(770, 205));  // UNDO
    EXPECT_FALSE(chart.recalc_all_pulse_active);

    chart.bottoms_up_strokes_value = 7;
    // Escape is taken this time because there is a picked value to drop; with nothing to cancel it
    // returned false above.
    EXPECT_TRUE(chart.handle_event({Kind::Escape}));
    EXPECT_FALSE(chart.bottoms_up_strokes_value);
    chart.bottoms_up_minutes_value = 7;
    EXPECT_FALSE(press(1500, 10, 3));  // outside the chart
    EXPECT_TRUE(press(300, 300, 3));
    EXPECT_FALSE(chart.bottoms_up_minutes_value);
    // The commit callback also serves as the notice that picked values were dropped. The test
    // makes two cancels that had a value to clear, and two calls are expected.
    EXPECT_EQ(redraws, 2);
}

TEST_F(LagChartInput, RecalculationToAnAnchorNeedsAnInteriorAnchor) {
    std::vector<std::string> failures;
    chart.on_recalc_lag_to_anchor_failed = [&](const std::string& m) { failures.push_back(m); };
    // Only the end anchors 0 and 9 exist. The press still counts as taken; the refusal comes
    // through the failure callback.
    EXPECT_TRUE(press(770, 310));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("Add at least one interior anchor first"), std::string::npos);

    chart.toggle_gas_anchor(3);
    chart.toggle_gas_anchor(6);
    // Row 6 now has the same 9900 strokes as row 9, so their difference is zero. Row 3 would have
    // given 9900 - 9300 = 600, so the message about zero shows that row 6 was used.
    chart.data[6].TotalStrokes = chart.data[9].TotalStrokes;  // the newest interior anchor serves
    chart.bottoms_up_strokes_value = 4;
    press(770, 310);
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_NE(failures[1].find("is zero"), std::string::npos);
    EXPECT_EQ(chart.bottoms_up_strokes_value, 4);  // a failure leaves the state alone
    // The four are the ends 0 and 9 and the interior anchors 3 and 6.
    EXPECT_EQ(chart.gas_anchors.size(), 4u);
}

TEST_F(LagChartInput, PanAndZoomClampAndZoomIsKept) {
    chart.lag_zoom_slider.value = 0.9;
    chart.zoom_by(0.3);
    EXPECT_EQ(chart.lag_zoom_slider.value, 1.0);
    EXPECT_EQ(G_LagChartZoom.get(), 1.0);
    chart.lag_up_down_slider.value = 0.1;
    chart.pan_by(-0.5);
    EXPECT_EQ(chart.lag_up_down_slider.value, 0.0);
}

}  // namespace vl
