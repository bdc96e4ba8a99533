// The Gas Chart tab in a notebook beside the Chromatograph tab, over a job of stored packets and
// cycles: its buttons pressed and its surface clicked as the operator would, waiting for each
// load and reload to finish.

#include "charts/VL_ChartsFixture.h"
#include "charts/VL_Chromat.h"
#include "charts/VL_GasChart.h"
#include "charts/gui/VL_GuiChromat.h"
#include "charts/gui/VL_GuiGasChart.h"
#include "support/VL_ManualClock.h"
#include "support/VL_WaitUntil.h"
#include "ui/kit/VL_Banks.h"
#include "ui/kit/VL_GuiDialogs.h"
#include "ui/kit/VL_GuiParam.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

namespace vl::test {

namespace {

// Searches the application's top-level widgets, since a pop-up is a window of its own. Hidden ones
// are passed over, so a null result also serves as the sign that a pop-up has closed.
QWidget* top_level(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == name && w->isVisible()) {
            return w;
        }
    }
    return nullptr;
}

// Halves are cut to whole pixels: a left edge of 10 and a width of 21 give 20, still inside the
// rectangle.
QPoint centre(const ChartRect& r) {
    return {r.left + r.width / 2, r.top + r.height / 2};
}

}  // namespace

// Drives both tabs through real widgets. A test stores its job first, then calls build(), which
// sets the window, the host and the image that the other helpers use. Loads and reloads finish
// while events are processed, so after an action a test waits for its result before it reads the
// chart.
class GasChartTabTest : public ChartsTest {
protected:
    // The window goes first, because destroying it must clear the global host pointer. The
    // presenter and the banks are global too, and a presenter may refer to a test's local
    // variables, so both are reset before the next test.
    void TearDown() override {
        window.reset();
        EXPECT_EQ(G_GasChartHost.load(), nullptr);
        set_dialog_presenter({});
        reset_banks();
        ChartsTest::TearDown();
    }

    /// Packet `i` of the job: a minute apart from 2027-01-04 00:00, drilling 0.1 ft a packet, with
    /// a chromatograph cycle every 20 packets.
    static void fill_packet(std::size_t i, StarPacketRow& r) {
        // A fixed start makes each time predictable: packet index 2999 falls 2 days, 1 hour and 59
        // minutes later, at 01:59 on 6 January.
        const std::int64_t start = civil_seconds(CivilTime{2027, 1, 4, 0, 0, 0});
        const CivilTime t = civil_from_seconds(start + static_cast<std::int64_t>(i) * 60);
        r.PacketDate = format_packet_date(t);
        r.PacketTime = format_packet_time(t);
        r.DrillDepth = 1000.0 + static_cast<double>(i) * 0.1;
        r.GasUnits = 50.0 + 40.0 * std::sin(static_cast<double>(i) / 50.0);
        r.Oxygen = 20.9;
        r.PumpsOnFlag = 1;
        r.OnBottomFlag = 1;
        // Integer division groups the packets: indexes 0 to 19 belong to cycle 1, and 20 starts
        // cycle 2.
        r.CG_cycle_num = static_cast<double>(1 + i / 20);
        const std::size_t phase = i % 20;
        const double volts = 0.3 + 0.06 * static_cast<double>(phase);
        // The text is the volts to five decimals, then a counter digit, then a 0. Phase 10 gives
        // 0.9 volts and 10 / 3 = 3, so "0.9000030". The volts climb from 0.30 to 1.44 within each
        // cycle, which gives the trace slopes that a click can hit.
        r.CG_Vout = fmt::format("{:.5f}{}0", volts, std::min<std::size_t>(7, phase / 3));
    }

    /// The first `rows` packets, with the stored cycle records the backfill makes.
    void store_job(std::size_t rows) {
        // The packets go in first because the backfill makes the cycle records from them. Both
        // steps work on the database that db names at the time of the call, which is how a test
        // fills a second job.
        insert_rows(rows, fill_packet);
        backfill_vl_chromatograph_from_packets(db);
    }

    /// The two tabs in a shown notebook, the Gas Chart selected, once its first load is shown.
    GasChartHost& build(bool wait_for_chart = true) {
        // The order of the pages matters: tests take index 0 for the Gas Chart and 1 for the
        // Chromatograph.
        window = std::make_unique<QTabWidget>();
        window->resize(1500, 900);
        auto* gas = new QWidget();
        window->addTab(gas, "Gas Chart");
        auto* cg = new QWidget();
        window->addTab(cg, "Chromatograph");
        build_gas_chart_tab(gas, window.get());
        build_chromatograph_tab(cg, window.get());
        window->setCurrentIndex(0);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        host = G_GasChartHost.load();
        EXPECT_NE(host, nullptr);
        // Without this wait the chart may not exist yet, so a caller passing false must wait for
        // embed() to be non-null before using it.
        if (wait_for_chart) {
            EXPECT_TRUE(test::process_events_until([&] { return host->embed() != nullptr && !host->loading(); }));
        }
        image = window->findChild<QWidget*>("gas_chart_image");
        return *host;
    }

    // Returns at once when no reload is running, so it suits actions that start one directly, such
    // as a button press. After the jump slider or a database switch the tests first wait for the
    // expected window or row count, because that reload starts later.
    void wait_reload() {
        EXPECT_TRUE(test::process_events_until([&] { return !host->reload_running(); }));
    }

    QPushButton* button(const char* name) { return window->findChild<QPushButton*>(name); }

    void press_button(const char* name) {
        QPushButton* b = button(name);
        // A missing button fails the test but ends only this helper; the test body goes on.
        ASSERT_NE(b, nullptr) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }

    /// The image stands at the chart box's corner at the surface's own size.
    void click_surface(QPoint p, Qt::MouseButton b = Qt::LeftButton) { QTest::mouseClick(image, b, {}, p); }

    // Looks the switch up anew at each call, so a check inside a wait sees the state of that
    // moment. It throws when the label is missing, since a gtest ASSERT cannot be used in a
    // function that returns a value.
    const Checkbox& box(std::string_view label) {
        for (const auto& b : host->embed()->checkboxes) {
            if (b.label == label) {
                return b;
            }
        }
        throw std::runtime_error("no switch " + std::string(label));
    }

    std::string settings_text() {
        // Binary mode keeps the line ends as stored, and a file that cannot be opened reads as an
        // empty string.
        std::ifstream in(get_chart_settings_file_path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::unique_ptr<QTabWidget> window;
    GasChartHost* host = nullptr;
    QWidget* image = nullptr;
};

TEST_F(GasChartTabTest, DayStepsWalkToTheOldestRowsAndTheJumpLandsWhereReleased) {
    store_job(5000);
    GasChartHost& h = build();
    const GasChartWindowState first = h.window_state();
    EXPECT_EQ(first.window_end, 5000);
    EXPECT_EQ(first.oldest, 1);
    EXPECT_FALSE(button("gas_chart_next_day")->isEnabled()) << "the window ends at the newest row";
    ASSERT_TRUE(button("gas_chart_previous_day")->isEnabled());
    // Rows a minute apart make about 1440 a day; the tolerance of one row leaves room for
    // rounding.
    const auto step = gas_chart_step_row_count(first.rows_per_day);
    EXPECT_NEAR(static_cast<double>(step), 1441.0, 1.0);

    press_button("gas_chart_previous_day");
    wait_reload();
    EXPECT_EQ(h.window_state().window_end, 5000 - step);
    EXPECT_EQ(h.embed()->model.pkt_keys.back(), 5000 - step);
    EXPECT_TRUE(console_has(fmt::format("end PktKey {}", 5000 - step)));
    EXPECT_TRUE(button("gas_chart_next_day")->isEnabled());

    // With a step of 1441 the window end goes 3559, 2118, 677 and then stops at 1 instead of going
    // below it. The count of 6 keeps a button that never turns off from looping forever.
    for (int i = 0; i < 6 && button("gas_chart_previous_day")->isEnabled(); ++i) {
        press_button("gas_chart_previous_day");
        wait_reload();
    }
    EXPECT_EQ(h.window_state().window_end, 1) << "the steps end at the oldest row";
    EXPECT_FALSE(button("gas_chart_previous_day")->isEnabled());
    press_button("gas_chart_next_day");
    wait_reload();
    // The step counts from the row where the window stopped, so the way forward does not pass
    // through the same ends as the way back.
    EXPECT_EQ(h.window_state().window_end, 1 + step);

    // A click on the jump slider: press and release reach the chart in one tick and commit.
    const ChartRect j = h.embed()->jump_slider.rect;
    const int y = j.top + j.height * 3 / 4;
    click_surface(QPoint(j.left + 10, y));
    // The value is worked out again from the whole pixel clicked, as three quarters of the height
    // may have been cut down; the same value then gives the expected key.
    const double value = static_cast<double>(y - j.top) / j.height;
    const std::int64_t expected = jump_slider_value_to_window_end_pkt_key(value, 1, 5000);
    ASSERT_TRUE(test::process_events_until([&] { return h.window_state().window_end == expected; }))
        << h.window_state().window_end;
    wait_reload();
    EXPECT_EQ(h.embed()->model.pkt_keys.back(), expected);
    // The handle must stay where it was released after the reload, and not jump back to an end of
    // its range.
    EXPECT_NEAR(h.embed()->jump_slider.value, value, 0.001);

    press_button("gas_chart_show_now");
    wait_reload();
    EXPECT_EQ(h.window_state().window_end, 5000);
    EXPECT_DOUBLE_EQ(h.embed()->updown_slider.value, 1.0) << "SHOW NOW shows the newest rows";
}

TEST_F(GasChartTabTest, AClickOnTheCgVoltsTraceOpensItsCycle) {
    store_job(400);
    GasChartHost& h = build();
    GasChartEmbed& chart = *h.embed();
    ASSERT_FALSE(box("CG_Vout").checked);
    click_surface(centre(box("CG_Vout").rect));
    ASSERT_TRUE(test::process_events_until([&] { return box("CG_Vout").checked; }));

    const ChartRect out = chart.output_rect;
    const int y = out.top + out.height / 2;
    std::optional<int> first_hit;
    // Walks right along the middle of the plot until the chart's own hit test accepts a point. The
    // rising volts cross that height, so the test needs no fixed coordinates that a change of
    // layout would break.
    for (int x = out.left + 50; x < out.right() && !first_hit; ++x) {
        if (chart.pkt_key_at_cg_volts_trace_click(x, y)) {
            first_hit = x;
        }
    }
    ASSERT_TRUE(first_hit);
    // The first accepted pixel is at the left edge of the tolerance band, so adding the tolerance
    // moves the click onto the trace itself. The key is asked for again there, since it may differ
    // from the one at the edge.
    const QPoint on_trace(*first_hit + CG_VOLTS_TRACE_HIT_TOLERANCE_PX, y);
    const std::int64_t key = *chart.pkt_key_at_cg_volts_trace_click(on_trace.x(), on_trace.y());

    // A drag is handed to the chart instead.
    QTest::mousePress(image, Qt::LeftButton, {}, on_trace);
    QTest::mouseMove(image, on_trace + QPoint(0, 10));
    QTest::mouseRelease(image, Qt::LeftButton, {}, on_trace + QPoint(0, 10));
    // Opening a cycle goes through the posted queue, so the queue is emptied before the check;
    // otherwise an unwanted tab change could still be waiting in it.
    run_posted();
    EXPECT_EQ(window->currentIndex(), 0);

    click_surface(on_trace);
    run_posted();
    EXPECT_EQ(window->currentIndex(), 1) << "the Chromatograph tab is brought forward";
    const std::int64_t position = find_cg_record_index_for_pkt_key(key);
    // A position of 0 or less would mean no cycle was found for the key, and the comparison below
    // would then prove nothing.
    ASSERT_GT(position, 0);
    EXPECT_EQ(G_CurrentCGRecordIndex.get(), position);
    EXPECT_TRUE(
        console_has(fmt::format("Gas Chart CG Volts click: PktKey {} -> chromatograph record {}/", key, position)));
}

TEST_F(GasChartTabTest, TheFieldPopUpStoresAnOrderedRangeAndAColourAndSavesThem) {
    store_job(300);
    GasChartHost& h = build();
    // Stands in for the operator: it picks a colour whenever one is asked for and gives any other
    // dialog an empty answer, so no dialog blocks the test.
    set_dialog_presenter([](const DialogRequest& r) {
        DialogAnswer a;
        if (r.kind == DialogKind::ChooseColour) {
            a.colour = QColor(1, 2, 3);
        }
        return a;
    });

    click_surface(centre(box("GasUnits").rect), Qt::RightButton);
    QWidget* popup = nullptr;
    // The condition also stores the pointer it finds, so popup is set by the time the wait
    // succeeds.
    ASSERT_TRUE(test::process_events_until([&] { return (popup = top_level("gas_chart_field_popup")) != nullptr; }));
    EXPECT_EQ(popup->windowTitle(), "Field: Gas Units");
    auto* min = popup->findChild<QLineEdit*>("gas_chart_field_min");
    auto* max = popup->findChild<QLineEdit*>("gas_chart_field_max");
    ASSERT_NE(min, nullptr);
    ASSERT_NE(max, nullptr);
    EXPECT_EQ(max->text(), "2000.0");
    min->setText("10");
    max->setText("5");
    QTest::mouseClick(popup->findChild<QPushButton*>("gas_chart_field_color"), Qt::LeftButton);
    QTest::mouseClick(popup->findChild<QPushButton*>("gas_chart_field_ok"), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([&] { return top_level("gas_chart_field_popup") == nullptr; }));

    // The bounds were typed as 10 and 5 and are stored in order as 5 to 10, with the automatic
    // flag off. In the file that reads as colour 1,2,3, flag 0, bounds 5.0 and 10.0, and state 1.
    EXPECT_EQ(*h.embed()->field_range_settings.find("GasUnits"), (TraceRange{false, 5.0, 10.0}));
    EXPECT_EQ(*h.embed()->field_colors_override.find("GasUnits"), (Rgb{1, 2, 3}));
    EXPECT_NE(settings_text().find("GasUnits:1,2,3,0,5.0,10.0,1"), std::string::npos) << settings_text();

    // A depth field gets the colour alone; Cancel stores nothing.
    click_surface(centre(box("DrillDepth").rect), Qt::RightButton);
    ASSERT_TRUE(test::process_events_until([&] { return (popup = top_level("gas_chart_field_popup")) != nullptr; }));
    EXPECT_EQ(popup->findChild<QLineEdit*>("gas_chart_field_min"), nullptr);
    QTest::mouseClick(popup->findChild<QPushButton*>("gas_chart_field_color"), Qt::LeftButton);
    QTest::mouseClick(popup->findChild<QPushButton*>("gas_chart_field_cancel"), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([&] { return top_level("gas_chart_field_popup") == nullptr; }));
    // The colour 1,2,3 was picked here as well, but Cancel dropped it and the blue from before
    // remains.
    EXPECT_EQ(*h.embed()->field_colors_override.find("DrillDepth"), (Rgb{0, 0, 255}));
}

TEST_F(GasChartTabTest, AnEmptyJobShowsAnEmptyChartUntilASwitchBringsRows) {
    GasChartHost& h = build();
    EXPECT_EQ(h.embed()->model.row_count(), 0u);
    EXPECT_FALSE(button("gas_chart_previous_day")->isEnabled());
    EXPECT_FALSE(button("gas_chart_next_day")->isEnabled());
    press_button("gas_chart_show_now");
    EXPECT_FALSE(h.reload_running()) << "nothing to show";
    // There are no rows to measure a daily rate from, so the label shows 14,400 rows a day, and
    // both ends of the window are 0.
    EXPECT_EQ(window->findChild<QLabel*>("gas_chart_window_label")->text().toStdString(),
              "Window: PktKey 0\u20130 (~1.5 days @ 14,400 rows/day, 0 rows)");
    EXPECT_FALSE(h.embed()->get_depth_at_position(200, 200).depth);

    // The second job is filled completely before G_DataBaseFile names it, so the reload that
    // follows cannot catch it half stored.
    db = ensure_db_dir() / "job2.db";
    ASSERT_TRUE(ensure_database(db));
    store_job(700);
    G_DataBaseFile.set("job2.db");
    gas_chart_reload_after_database_switch();
    ASSERT_TRUE(test::process_events_until([&] { return h.embed()->model.row_count() == 700u; }))
        << h.embed()->model.row_count();
    wait_reload();
    EXPECT_EQ(h.window_state().window_end, 700);
    EXPECT_TRUE(console_has("Gas Chart database switch reload -> end PktKey 700"));
    EXPECT_TRUE(h.embed()->get_depth_at_position(200, 200).depth);
}

TEST_F(GasChartTabTest, TheGasTraceSwitchesFollowTheirBankSlotsUnlessTheSettingsFileNamesThem) {
    reset_banks();
    ensure_las_variables();
    // Both slots are on, so the two traces can differ at the start only through the settings file.
    set_if_changed(G_GCkBx.at(GC_GAS_TRACE_C1), 1);
    set_if_changed(G_GCkBx.at(GC_GAS_TRACE_C2), 1);
    // A settings file that names C1 shown off and has no state for C2.
    ASSERT_TRUE(ensure_chart_settings_file(get_chart_settings_file_path()));
    std::string text = settings_text();
    const auto c2 = text.find("C2_GU:");
    // Removes the whole line with its line end, which is the +1. Were the name not in the text,
    // erase would throw and the test would fail here.
    text.erase(c2, text.find('\n', c2) + 1 - c2);
    {
        // The braces close the stream, and so write the text out, before build() reads the file.
        std::ofstream out(get_chart_settings_file_path(), std::ios::binary | std::ios::trunc);
        out << text;
    }
    store_job(300);
    GasChartHost& h = build();
    EXPECT_FALSE(box("C1_GU").checked) << "the settings file wins";
    EXPECT_TRUE(box("C2_GU").checked) << "the bank fills in";

    click_surface(centre(box("C2_GU").rect));
    ASSERT_TRUE(test::process_events_until([&] { return !box("C2_GU").checked; }));
    // The switch and its bank slot are waited for one after the other, because the slot may follow
    // the switch a little later.
    ASSERT_TRUE(test::process_events_until([&] { return G_GCkBx.value(GC_GAS_TRACE_C2) == 0; }))
        << G_GCkBx.value(GC_GAS_TRACE_C2);
    const std::vector<int> before = G_GCkBx.values();
    click_surface(centre(box("WITSA").rect));
    ASSERT_TRUE(test::process_events_until([&] { return box("WITSA").checked; }));
    // Runs one more pass by hand, so a write to the banks caused by the WITS switch would have
    // happened before the comparison.
    h.tick();
    EXPECT_EQ(G_GCkBx.values(), before) << "the WITS traces have no slot";
}

TEST_F(GasChartTabTest, TheFourMinuteReloadReturnsToTheNewestRowsUnlessPaused) {
    store_job(5000);
    GasChartHost& h = build();
    auto* label = window->findChild<QLabel*>("gas_chart_reload_label");
    EXPECT_EQ(label->text().toStdString().rfind("Reload In: ", 0), 0u);
    press_button("gas_chart_previous_day");
    wait_reload();
    ASSERT_LT(h.window_state().window_end, 5000);

    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(label->text().toStdString(), "Reload Paused");
    // Called directly in place of waiting out the interval. It checks the pause and whether the
    // tab is shown before it starts anything.
    h.periodic_reload();
    EXPECT_FALSE(h.reload_running()) << "nothing reloads while paused";
    EXPECT_FALSE(h.reload_schedule().due());

    QTest::mouseClick(label, Qt::LeftButton);
    // Resuming starts again from the full 240 seconds, and a fraction of a second already gone
    // shows as 239.
    EXPECT_EQ(label->text().toStdString(), "Reload In: 239s") << "the full interval, less what has passed";
    window->setCurrentIndex(1);
    h.periodic_reload();
    EXPECT_FALSE(h.reload_running()) << "the tab is not shown";
    window->setCurrentIndex(0);  // selecting the tab shows the newest rows at once
    wait_reload();
    EXPECT_EQ(h.window_state().window_end, 5000);
    // Steps back once more, so that the return to row 5000 can come only from the periodic reload
    // and not from selecting the tab.
    press_button("gas_chart_previous_day");
    wait_reload();
    h.periodic_reload();
    wait_reload();
    EXPECT_EQ(h.window_state().window_end, 5000);
}

TEST_F(GasChartTabTest, TheReportGetsTheChartAsItStandsAndAFailureIsShown) {
    store_job(3000);
    build();
    std::vector<DialogRequest> shown;
    set_dialog_presenter([&](const DialogRequest& r) {
        shown.push_back(r);
        return DialogAnswer{};
    });
    press_button("gas_chart_print_pdf");
    ASSERT_EQ(shown.size(), 1u) << "no report is wired: the failure is shown";
    EXPECT_EQ(shown[0].title.toStdString(), "Print Report");
    EXPECT_EQ(shown[0].text.toStdString(),
              "Could not create the Gas Chart report PDF.\nSee vesperline.log for details.");

    QImage page;
    GasChartHostHooks hooks;
    // The returned value tells the host whether the report worked. True shows no dialog, which is
    // why the count of shown dialogs stays at 1 after the second press.
    hooks.print_report = [&] {
        page = render_gas_chart_image(QSize(800, 1000));
        return !page.isNull();
    };
    set_gas_chart_host_hooks(std::move(hooks));
    press_button("gas_chart_print_pdf");
    // The hooks are global and this one writes to a local image, so it is taken out before the
    // test ends.
    set_gas_chart_host_hooks({});
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(page.size(), QSize(800, 1000));
    // Rendering the page lays the chart out at 800 by 1000, so its width must be set back to the
    // tab's or later clicks would miss their targets.
    EXPECT_EQ(host->embed()->width, image->width()) << "the tab's layout is back";

    const auto on_show = gas_chart_shown();
    ASSERT_TRUE(on_show);
    EXPECT_EQ(on_show->last_pkt_key, 3000);
    EXPECT_LT(on_show->first_pkt_key, on_show->last_pkt_key);
    // Row 3000 is packet index 2999, that is 2999 minutes after the start: 2880 for two days and
    // 119 for 1:59.
    EXPECT_EQ(on_show->last_time, (CivilTime{2027, 1, 6, 1, 59, 0}));
    EXPECT_EQ(on_show->trace_labels,
              (std::vector<std::string>{"Hole Depth", "Gas Units", "Oxygen", "Pumps On", "On Bottom"}));
}

TEST_F(GasChartTabTest, AnIdleChartIsDrawnOnlyWhenItsPictureCanHaveChanged) {
    test::ScopedManualClock clock;
    store_job(3000);
    GasChartHost& h = build();
    GasChartEmbed& chart = *h.embed();
    // Input counts as recent until the manual clock moves on; the light frames after a load end
    // in a full one.
    const auto wait_rested = [&] {
        // The manual clock does not move by itself, so without this step input would count as
        // recent forever and the chart would not come to rest.
        clock->advance(1.0);
        // What a load or input set (the window label's text) resizes the bar, and so the chart,
        // only once its layout requests are handled: those go first.
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(test::process_events_until([&] { return !h.reload_running() && !h.frame_owed(); }))
            << "light frames left " << chart.light_frames_pending();
    };
    // Twelve passes of the tick at rest: three frames of an unchanged chart at the old pacing.
    const auto unchanged_ticks_draw_nothing = [&](const char* after) {
        const int frames = h.frames_drawn();
        const int start = h.ticks();
        // Waits by counting ticks, which go on when nothing is drawn. An equal frame count
        // afterwards therefore means the ticks ran and chose not to paint.
        EXPECT_TRUE(test::process_events_until([&] { return h.ticks() >= start + 12; }));
        EXPECT_EQ(h.frames_drawn(), frames) << "after " << after;
    };
    // Takes the frame count from before the action, so a frame painted before the wait begins
    // still counts.
    const auto wait_for_frame = [&](int since, const char* what) {
        EXPECT_TRUE(test::process_events_until([&] { return h.frames_drawn() > since; })) << what << " draws";
    };
    wait_rested();
    unchanged_ticks_draw_nothing("the first load");

    // The pointer draws the hover line and the readout; then the chart rests again.
    const QPoint inside = centre(chart.output_rect);
    int frames = h.frames_drawn();
    QMouseEvent move(QEvent::MouseMove, QPointF(inside), image->mapToGlobal(QPointF(inside)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    // Sent straight to the image, so it has been handled by the time the call returns and only the
    // painting is left to wait for.
    QApplication::sendEvent(image, &move);
    wait_for_frame(frames, "a pointer move");
    EXPECT_EQ(chart.hover_y(), inside.y());
    EXPECT_NE(h.info_bar_text(), "");
    wait_rested();
    unchanged_ticks_draw_nothing("a pointer move");

    // A Shift notch of the wheel zooms in over several ticks, each drawn.
    frames = h.frames_drawn();
    const double zoom = chart.zoom_slider.value;
    // A delta of -120 is one wheel notch towards the operator, and with Shift held it raises the
    // zoom by one step. The slider nears its target over several ticks, hence the small tolerance
    // and the demand for at least three frames.
    QWheelEvent wheel(QPointF(inside), image->mapToGlobal(QPointF(inside)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::ShiftModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(image, &wheel);
    wait_rested();
    EXPECT_NEAR(chart.zoom_slider.value, zoom + GAS_CHART_MOUSEWHEEL_ZOOM_STEP, 0.002);
    EXPECT_GT(h.frames_drawn(), frames + 2);
    unchanged_ticks_draw_nothing("the wheel");

    // Rows stored since the load arrive with RELOAD CHART: drawn light first, then whole.
    insert_rows(500, [](std::size_t i, StarPacketRow& r) { fill_packet(3000 + i, r); });
    frames = h.frames_drawn();
    press_button("gas_chart_reload");
    wait_reload();
    wait_rested();
    EXPECT_EQ(chart.model.pkt_keys.back(), 3500);
    EXPECT_GE(h.frames_drawn(), frames + LIGHT_FRAMES_AFTER_RELOAD);
    unchanged_ticks_draw_nothing("a reload");

    // A colour chosen in the field settings pop-up.
    set_dialog_presenter([](const DialogRequest& r) {
        DialogAnswer a;
        if (r.kind == DialogKind::ChooseColour) {
            a.colour = QColor(200, 10, 10);
        }
        return a;
    });
    frames = h.frames_drawn();
    click_surface(centre(box("GasUnits").rect), Qt::RightButton);
    QWidget* popup = nullptr;
    ASSERT_TRUE(test::process_events_until([&] { return (popup = top_level("gas_chart_field_popup")) != nullptr; }));
    QTest::mouseClick(popup->findChild<QPushButton*>("gas_chart_field_color"), Qt::LeftButton);
    QTest::mouseClick(popup->findChild<QPushButton*>("gas_chart_field_ok"), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([&] { return top_level("gas_chart_field_popup") == nullptr; }));
    wait_for_frame(frames, "a new trace colour");
    wait_rested();
    unchanged_ticks_draw_nothing("the field settings");

    // A larger tab: the next frame is painted for the new size.
    frames = h.frames_drawn();
    window->resize(1600, 960);
    wait_for_frame(frames, "a resize");
    wait_rested();
    // The chart must take its new width from the box that holds it, as click positions depend on
    // the two being equal.
    EXPECT_EQ(chart.width, host->chart_box()->width());
    unchanged_ticks_draw_nothing("a resize");
}

TEST_F(GasChartTabTest, ASwitchDuringTheFirstLoadEndsOnTheNewJob) {
    const auto first = db;
    db = ensure_db_dir() / "job2.db";
    ASSERT_TRUE(ensure_database(db));
    store_job(700);
    // db pointed at the second job only while it was filled. Setting it back leaves the empty
    // first job as the one that build() opens.
    db = first;
    GasChartHost& h = build(false);
    G_DataBaseFile.set("job2.db");
    gas_chart_reload_after_database_switch();  // the first load may still read the empty job
    // The chart must exist before its model can be read. Whichever job the first load saw, the
    // wait after this one ends only when the 700 rows of the second job are shown.
    ASSERT_TRUE(test::process_events_until([&] { return h.embed() != nullptr && !h.loading(); }));
    ASSERT_TRUE(test::process_events_until([&] { return h.embed()->model.row_count() == 700u; }))
        << h.embed()->model.row_count();
    wait_reload();
    EXPECT_EQ(h.window_state().newest, 700);
}

}  // namespace vl::test
