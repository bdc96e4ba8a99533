// The Lag Chart tab in a window: the operator's pick of a gas peak and its drilling break, the
// commit into the calibration, the full recalculation it invites and what the form and the later
// runs make of it, the database switch, and the jobs the chart cannot show.
#include "lag/gui/VL_GuiLagFixture.h"

#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Paths.h"
#include "lag/VL_LagChartPacing.h"
#include "support/VL_ConsoleSince.h"
#include "support/VL_ManualClock.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QWheelEvent>

#include <cmath>
#include <fstream>
#include <functional>
#include <set>

namespace vl {

namespace {

using test::lag_tab_job;
using test::LagTabTest;

template <class W = QLineEdit>
W* find(QWidget* root, const char* name) {
    W* w = root->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

}  // namespace

TEST_F(LagTabTest, PickingAPeakAndItsBreakCommitsBottomsUpAndTheFullRecalculationFollows) {
    store(lag_tab_job(1200));
    G_HoleDepth.set(2200.0);
    G_TotalSPM.set(100.0);
    LagChartEmbed& h = build();
    LagOutputWindow& chart = h.chart();
    ASSERT_EQ(chart.data.size(), 1200U);
    EXPECT_EQ(chart.get_view_record_range(), (std::pair<std::int64_t, std::int64_t>{0, 1200}));

    // Dragging the zoom slider to its bottom end shows the newest 100 feet.
    const PixelRect z = chart.lag_zoom_slider.rect;
    QTest::mousePress(image(), Qt::LeftButton, {}, QPoint(z.x + z.w / 2, z.y + z.h / 2));
    QTest::mouseMove(image(), QPoint(z.x + z.w / 2, z.y + z.h + 30));
    QTest::mouseRelease(image(), Qt::LeftButton, {}, QPoint(z.x + z.w / 2, z.y + z.h + 30));
    wait_settled();
    ASSERT_EQ(chart.get_view_record_range(), (std::pair<std::int64_t, std::int64_t>{1100, 1200}));

    // The gas peak reached the surface at row 1190; the break that made it was drilled 75 packets
    // (750 strokes, 7.5 minutes) earlier.
    const auto gas = drawn(chart.last_gas_hit, 1190);
    ASSERT_TRUE(gas);
    double_click(gas->x, gas->y);
    EXPECT_EQ(chart.pick_phase, LagPickPhase::Rubber);
    EXPECT_EQ(chart.pick_gas_row, 1190);
    const auto rop = drawn(chart.last_rop_hit, 1115);
    ASSERT_TRUE(rop);
    double_click(rop->x, rop->y);
    EXPECT_EQ(chart.pick_phase, LagPickPhase::Idle);
    EXPECT_EQ(chart.bottoms_up_strokes_value, 750);
    EXPECT_EQ(chart.bottoms_up_minutes_value, 8);  // 7.5 goes to the even neighbour
    EXPECT_TRUE(chart.button_animation_active());
    EXPECT_EQ(chart.gas_anchors.size(), 2U);  // a double click never sets an anchor

    press_button(LagButton::Commit);
    EXPECT_EQ(G_BottomsUpMinutes.get(), 8.0);
    EXPECT_EQ(G_Supplied_LagFtPerMin.get(), 275.0);
    EXPECT_EQ(G_BottomsUpStrokes.get(), 750.0);
    EXPECT_EQ(G_Supplied_LagFtPerStrokes.get(), 2.933);
    EXPECT_EQ(find(window.get(), "lag_bottoms_up_min")->text(), "8");
    EXPECT_EQ(find(window.get(), "lag_ft_per_min")->text(), "275.0");
    EXPECT_EQ(find(window.get(), "lag_bottoms_up_strokes")->text(), "750");
    EXPECT_EQ(find(window.get(), "lag_ft_per_stroke")->text(), "2.933");
    EXPECT_FALSE(chart.bottoms_up_minutes_value);
    EXPECT_TRUE(chart.recalc_all_pulse_active);  // the new rates invite a full recalculation

    const auto before = stored("TimeLagDepth", 1200);
    press_button(LagButton::RecalcAll);
    ASSERT_TRUE(test::process_events_until([&] {
        return !lag_recalc_in_progress() && !h.load_pending() && !h.recalc_overlay()->isVisible() &&
               stored("TimeLagDepth", 1200) != before && chart.data.back().TimeLagDepth == stored("TimeLagDepth", 1200);
    }));
    EXPECT_EQ(G_LagUnavailableReason.get(), "");
    EXPECT_FALSE(chart.recalc_all_pulse_active);
    // Once the recalculation is over the chart takes input and draws again (input that arrives
    // while the chart is still busy is dropped, so the pointer keeps moving until it is seen).
    const int frames = h.frames_drawn();
    EXPECT_TRUE(test::process_events_until([&] {
        hover(300, 300);
        return h.frames_drawn() > frames;
    }));
    EXPECT_EQ(chart.last_mouse_pos, (std::pair<int, int>{300, 300}));
}

TEST_F(LagTabTest, ADatabaseSwitchDuringALoadShowsTheNewJobOnly) {
    store(lag_tab_job(300));
    {
        const std::filesystem::path other = ensure_db_dir() / "other.db";
        ASSERT_TRUE(ensure_database(other));
        const std::filesystem::path first = db;
        db = other;
        store(lag_tab_job(200, 5001.0));
        db = first;
    }
    LagChartEmbed& h = build();
    ASSERT_EQ(h.chart().data.size(), 300U);

    // A reload of the first job is under way when the job changes: its rows are dropped and the
    // new job is read afterwards.
    h.manual_reload_chart();
    G_DataBaseFile.set("other.db");
    h.reload_after_database_switch();
    wait_settled();
    ASSERT_EQ(h.chart().data.size(), 200U);
    for (const LagChartRow& row : h.chart().data) {
        EXPECT_GE(*row.HoleDepth, 5001.0);
    }
}

TEST_F(LagTabTest, JobsWithoutAChartGiveAnEmptyChartAndTheStatedMessage) {
    std::vector<StarPacketRow> no_gas = lag_tab_job(40);
    for (StarPacketRow& r : no_gas) {
        r.GasUnits.reset();
        r.TimeLagDepth.reset();
    }
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"empty job", [] {}},
        {"rows without gas or lag", [&] { store(no_gas); }},
        {"unreadable file",
         [&] {
             G_DataBaseFile.set("broken.db");
             std::ofstream(ensure_db_dir() / "broken.db") << "this is no database";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        asked.clear();
        LagChartEmbed& h = build();
        EXPECT_TRUE(h.chart().gas_anchors.empty());
        EXPECT_TRUE(h.image_label()->text().isEmpty());  // a frame, not the loading text
        press_button(LagButton::RecalcLag);
        ASSERT_TRUE(test::process_events_until([&] { return !asked.empty(); }));
        EXPECT_EQ(asked.front().title, "Lag recalculate");
        EXPECT_TRUE(asked.front().text.contains("There is no valid gas trace data loaded in the chart."));
        press_button(LagButton::ReloadChart);
        wait_settled();
        window.reset();
    }
}

TEST_F(LagTabTest, ARecalculationToAnAnchorTurnedAwayByAFullRunIsAFailure) {
    store(lag_tab_job(1200));
    LagChartEmbed& h = build();
    LagOutputWindow& chart = h.chart();
    const auto point = drawn(chart.last_gas_hit, 600);
    ASSERT_TRUE(point);
    // A single click on the gas trace anchors it once a double click can no longer replace it.
    QTest::mouseClick(image(), Qt::LeftButton, {}, QPoint(point->x, point->y));
    ASSERT_TRUE(test::process_events_until([&] { return chart.gas_anchors.size() == 3; }));

    {
        const FullRunScope full(lag_run_admission());
        press_button(LagButton::RecalcLag);
        ASSERT_TRUE(test::process_events_until([&] { return !asked.empty(); }));
    }
    EXPECT_TRUE(asked.front().text.startsWith("Recalculate lag failed."));
    EXPECT_TRUE(asked.front().text.contains(QString::fromUtf8(LAG_SKIPPED_TEXT.data())));
    EXPECT_EQ(chart.gas_anchors.size(), 3U);  // nothing changed

    // Free again, the same press recalculates and puts the anchors back to the ends.
    asked.clear();
    press_button(LagButton::RecalcLag);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(chart.gas_anchors, (std::set<std::int64_t>{0, 1199}));
}

TEST_F(LagTabTest, WithoutAStrokeSourceTheFormKeepsToTimeBasedLag) {
    std::vector<StarPacketRow> rows;
    for (int k = 1; k <= 50; ++k) {
        rows.push_back(test::job_row(k, 1000.0 + k, 1000.0 + k, 0.0, 0.0, 1));
    }
    store(rows);
    G_HoleDepth.set(3600.0);
    build();
    for (const char* name : {"lag_sbl_bottoms_up_min", "lag_bottoms_up_strokes", "lag_ft_per_stroke"}) {
        EXPECT_FALSE(find(window.get(), name)->isEnabled()) << name;
    }
    EXPECT_FALSE(find<QRadioButton>(window.get(), "G_GCkBx_22_2")->isEnabled());
    EXPECT_TRUE(find<QRadioButton>(window.get(), "G_GCkBx_22_1")->isChecked());
    EXPECT_EQ(G_LagWitsDepthMode.get(), 1);
    EXPECT_EQ(G_WITS139LagMode.get(), "TBL");
    EXPECT_TRUE(find(window.get(), "lag_sbl_bottoms_up_min")->isHidden());
    EXPECT_EQ(find<QLabel>(window.get(), "G_LagWitsFeedNoteLbl")->text().toStdString(), LAG_WITS_FEED_NOTE);

    // The remote service's bottoms-up values: stored, shown as decimals, the rates derived.
    apply_bottoms_up_commit_from_chart(45.0, 1200.0);
    EXPECT_EQ(find(window.get(), "lag_bottoms_up_min")->text(), "45.0");
    EXPECT_EQ(find(window.get(), "lag_ft_per_min")->text(), "80.0");
    EXPECT_EQ(find(window.get(), "lag_bottoms_up_strokes")->text(), "1200.0");
    EXPECT_EQ(find(window.get(), "lag_ft_per_stroke")->text(), "3.0");
    EXPECT_EQ(G_Supplied_LagFtPerMin.get(), 80.0);

    EXPECT_EQ(format_recalc_progress_overlay("Starting full lag recalculation", 0.0),
              "Starting full lag recalculation \u2014 0.00% complete");
    EXPECT_EQ(format_recalc_progress_overlay(" Writing lag depths ", 95.0),
              "Writing lag depths \u2014 95.00% complete");
    EXPECT_EQ(format_recalc_progress_overlay("", -1.0), "Working \u2014 95.00% complete");
}

TEST_F(LagTabTest, AFullRunWithoutAStrokeSourceTurnsTheFormAndTheLaterRunsToTimeBasedLag) {
    // Stroke totals that count on while no pump rate was stored and no WITS feed was seen: a full
    // run renumbers them from the pump rates to nothing.
    std::vector<StarPacketRow> rows = lag_tab_job(1200);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].TotalSPM = 0.0;
        rows[i].PumpsOnFlag = 0;
        rows[i].TotalStrokes = 5000.0 + 10.0 * static_cast<double>(i + 1);
    }
    store(rows);
    G_HoleDepth.set(2200.0);
    LagChartEmbed& h = build();
    auto* sbl = find<QRadioButton>(window.get(), "G_GCkBx_22_2");
    ASSERT_TRUE(sbl->isEnabled());
    ASSERT_TRUE(sbl->isChecked());

    test::ConsoleSince console;
    press_button(LagButton::RecalcAll);
    ASSERT_TRUE(test::process_events_until(
        [&] { return !lag_recalc_in_progress() && !h.load_pending() && !h.recalc_overlay()->isVisible(); }));
    EXPECT_NE(console.take().find("mirror=True"), std::string::npos);
    {
        Database conn(db, 30.0, Database::Mode::ReadOnly);
        EXPECT_EQ(conn.query_double("SELECT MAX(TotalStrokes) FROM VLPackets"), 0.0);
        EXPECT_EQ(conn.query_double("SELECT MAX(TotalSPM) FROM VLPackets"), 0.0);
    }

    // The form follows the job as the run left it.
    for (const char* name : {"lag_sbl_bottoms_up_min", "lag_bottoms_up_strokes", "lag_ft_per_stroke"}) {
        EXPECT_FALSE(find(window.get(), name)->isEnabled()) << name;
    }
    EXPECT_FALSE(sbl->isEnabled());
    EXPECT_TRUE(find<QRadioButton>(window.get(), "G_GCkBx_22_1")->isChecked());
    EXPECT_EQ(G_LagWitsDepthMode.get(), 1);
    EXPECT_EQ(G_WITS139LagMode.get(), "TBL");

    // So does the partial run after the next stored packet: stroke lag mirrors time lag, and the
    // unit gets the time-based depth.
    ASSERT_TRUE(insert_vl_packet(db, test::job_row(1201, 2201.0, 2201.0, 0.0, G_TotalStrokes.get(), 1)));
    const double sent = lag_after_stored_packet(db);
    const std::string partial_run = console.take();
    EXPECT_NE(partial_run.find("mirror=True"), std::string::npos);
    EXPECT_EQ(partial_run.find("mirror=False"), std::string::npos);
    EXPECT_EQ(sent, G_TimeLagDepth.get());
    EXPECT_EQ(G_StrokeLagDepth.get(), G_TimeLagDepth.get());
    EXPECT_EQ(stored("StrokeLagDepth", 1201), stored("TimeLagDepth", 1201));
}

TEST_F(LagTabTest, EachRefreshOfTheFormRunsTheWitsModeHandlerAndRewritesTheSettingsOnce) {
    // The refresh writes the WITS-139 slot with the value it already holds: with a stroke source
    // both the handler and the slot's autosave ask for a save, without one only the autosave.
    struct Case {
        const char* what;
        bool wits_feed;
        const char* mode;
    };
    const Case cases[] = {{"stroke source", true, "SBL"}, {"no stroke source", false, "TBL"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        G_WitsFeedActive.set(c.wits_feed);
        int saves = 0;
        set_gui_param_hooks({.save_param = [&saves] {
            ++saves;
            return true;
        }});
        build();
        ASSERT_TRUE(test::process_events_until([] { return !param_save_pending(); }));
        saves = 0;
        G_WITS139LagMode.set("");

        refresh_lag_panel();

        EXPECT_EQ(G_WITS139LagMode.get(), c.mode);
        ASSERT_TRUE(test::process_events_until([&saves] { return saves > 0; }));
        EXPECT_EQ(saves, 1);
        EXPECT_FALSE(param_save_pending());
        window.reset();
        reset_lag_controls();
        reset_gui_param_state();
    }
}

TEST_F(LagTabTest, TheWheelPansAndZoomsSmoothlyAndAnIdleViewReturnsToTheNewestRows) {
    test::ScopedManualClock clock;
    store(lag_tab_job(1200));
    LagChartEmbed& h = build();
    LagOutputWindow& chart = h.chart();
    const auto turn = [&](int delta, Qt::KeyboardModifiers modifiers) {
        QWheelEvent wheel(QPointF(200, 300), image()->mapToGlobal(QPointF(200, 300)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(image(), &wheel);
    };

    // Three notches towards the user with Shift zoom in by three steps, handed out over the ticks.
    turn(-360, Qt::ShiftModifier);
    ASSERT_TRUE(test::process_events_until(
        [&] { return std::abs(chart.lag_zoom_slider.value - 3 * LAG_MOUSEWHEEL_ZOOM_STEP) < 0.002; }));
    EXPECT_NEAR(G_LagChartZoom.get(), chart.lag_zoom_slider.value, LAG_ZOOM_SAVE_STEP);
    // Two notches away from the user pan towards the older rows, slowed by the zoom.
    const double expected = 1.0 - 2 * LAG_MOUSEWHEEL_PAN_STEP * (1.0 - 0.8 * chart.lag_zoom_slider.value);
    turn(240, {});
    ASSERT_TRUE(
        test::process_events_until([&] { return std::abs(chart.lag_up_down_slider.value - expected) < 0.002; }));

    // Ten idle minutes later (once the last of the smoothing has been handed out) the view is the
    // newest 5000 ft again.
    ASSERT_TRUE(test::process_events_until([&] {
        clock->advance(LAG_IDLE_RESET_SEC);
        return chart.lag_up_down_slider.value == 1.0;
    }));
    EXPECT_EQ(chart.lag_zoom_slider.value, 0.0);
}

TEST_F(LagTabTest, AnIdleChartIsDrawnOnlyWhenItsPictureCanHaveChanged) {
    test::ScopedManualClock clock;
    store(lag_tab_job(300));
    LagChartEmbed& h = build();
    LagOutputWindow& chart = h.chart();
    // Passes of the tick with nothing new, six of the old idle frames: they draw nothing and tick
    // at the resting period, or at the interactive one while a pulse runs.
    const auto unchanged_ticks_draw_nothing = [&](int period = LAG_TICK_MS_RESTING) {
        const int frames = h.frames_drawn();
        const int start = h.ticks();
        EXPECT_TRUE(test::process_events_until([&] { return h.ticks() >= start + 24; }));
        EXPECT_EQ(h.frames_drawn(), frames);
        EXPECT_EQ(h.tick_period(), period);
    };
    const auto wait_for_frames = [&](int more) {
        const int start = h.frames_drawn();
        EXPECT_TRUE(test::process_events_until([&] { return h.frames_drawn() >= start + more; }));
    };

    // The frames drawn with fewer rows after the load end in a full one; then the chart rests.
    EXPECT_EQ(chart.post_reload_light_draw_frames, 0);
    unchanged_ticks_draw_nothing();

    // The pointer moves the hints, taken at the interactive rate at once; once the input is no
    // longer recent the chart rests again.
    hover(300, 300);
    EXPECT_EQ(h.tick_period(), LAG_TICK_MS_VISIBLE);
    wait_for_frames(1);
    EXPECT_EQ(chart.last_mouse_pos, (std::pair<int, int>{300, 300}));
    clock->advance(1.0);
    wait_settled(0);
    unchanged_ticks_draw_nothing();

    // A pulse is drawn at each turn of its phase and not in between.
    chart.request_recalc_all_flash();
    wait_settled();
    unchanged_ticks_draw_nothing(LAG_TICK_MS_VISIBLE);
    for (int turn = 0; turn < 2; ++turn) {
        const bool on = chart.recalc_all_pulse_highlight_on();
        clock->advance(0.5);
        ASSERT_NE(chart.recalc_all_pulse_highlight_on(), on);
        wait_for_frames(1);
        unchanged_ticks_draw_nothing(LAG_TICK_MS_VISIBLE);
    }
    chart.clear_recalc_all_flash();
    wait_settled();

    // New rows are drawn, light frames and the full one.
    std::vector<StarPacketRow> more = lag_tab_job(320);
    more.erase(more.begin(), more.begin() + 300);
    store(more);
    h.reload_from_database();
    wait_settled();
    ASSERT_EQ(chart.data.size(), 320U);
    EXPECT_EQ(chart.post_reload_light_draw_frames, 0);
    unchanged_ticks_draw_nothing();
}

TEST_F(LagTabTest, RowsReadWhileAnotherTabIsShownReachTheChartWhenItsTabIsSelected) {
    store(lag_tab_job(300));
    LagChartEmbed& h = build();
    ASSERT_EQ(h.chart().data.size(), 300U);
    notebook->setCurrentIndex(0);

    // Thirty more feet drilled; the periodic reload reads only them and joins them to the held rows.
    std::vector<StarPacketRow> more = lag_tab_job(330);
    more.erase(more.begin(), more.begin() + 300);
    store(more);
    h.reload_from_database();
    ASSERT_TRUE(test::process_events_until([&] { return !h.load_pending(); }));
    EXPECT_EQ(h.chart().data.size(), 300U);

    notebook->setCurrentIndex(LAG_TAB_INDEX);
    wait_settled();
    ASSERT_EQ(h.chart().data.size(), 330U);
    EXPECT_EQ(h.chart().data.back().HoleDepth, 1330.0);
    EXPECT_EQ(h.chart().gas_anchors, (std::set<std::int64_t>{0, 329}));
}

TEST_F(LagTabTest, TheFormDerivesFromTheEntryLeftAndFollowsItsChoices) {
    store(lag_tab_job(50));
    G_HoleDepth.set(3000.0);
    G_TotalSPM.set(100.0);
    build();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    // Typing 30 into the bottoms-up minutes and leaving the entry sets the rate.
    QLineEdit* minutes = find(window.get(), "lag_bottoms_up_min");
    minutes->setFocus();
    ASSERT_TRUE(test::process_events_until([&] { return minutes->hasFocus(); }));
    minutes->selectAll();
    QTest::keyClicks(minutes, "30");
    QTest::keyClick(minutes, Qt::Key_Tab);
    ASSERT_TRUE(test::process_events_until([&] { return !minutes->hasFocus(); }));
    EXPECT_EQ(find(window.get(), "lag_ft_per_min")->text(), "100.0");
    EXPECT_EQ(G_Supplied_LagFtPerMin.get(), 100.0);
    EXPECT_EQ(G_BottomsUpMinutes.get(), 30.0);

    // 1500 bottoms-up strokes give 2 ft a stroke and 15 minutes at 100 strokes a minute.
    QLineEdit* strokes = find(window.get(), "lag_bottoms_up_strokes");
    strokes->setFocus();
    ASSERT_TRUE(test::process_events_until([&] { return strokes->hasFocus(); }));
    strokes->selectAll();
    QTest::keyClicks(strokes, "1500");
    QTest::keyClick(strokes, Qt::Key_Tab);
    ASSERT_TRUE(test::process_events_until([&] { return !strokes->hasFocus(); }));
    EXPECT_EQ(find(window.get(), "lag_ft_per_stroke")->text(), "2.0");
    EXPECT_EQ(find(window.get(), "lag_sbl_bottoms_up_min")->text(), "15.0");

    // The time-based depth goes to the unit; syncing stroke lag hides the stroke minutes.
    QTest::mouseClick(find<QRadioButton>(window.get(), "G_GCkBx_22_1"), Qt::LeftButton);
    EXPECT_EQ(G_LagWitsDepthMode.get(), 1);
    EXPECT_EQ(G_WITS139LagMode.get(), "TBL");
    QTest::mouseClick(find<QCheckBox>(window.get(), "G_LagSyncMirrorCbx"), Qt::LeftButton);
    EXPECT_TRUE(G_LagMirrorStrokeToTime.get());
    EXPECT_TRUE(G_SyncBottomsUpLagDepths.get());
    EXPECT_TRUE(find(window.get(), "lag_sbl_bottoms_up_min")->isHidden());
    EXPECT_TRUE(find<QLabel>(window.get(), "G_LagSblBuMinLabel")->isHidden());
}

}  // namespace vl
