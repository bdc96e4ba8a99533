// The Chromatograph tab in a notebook of its own, over stored cycles, its buttons pressed and its
// trace clicked as the operator would; posts to the UI thread wait in the fixture's queue.

#include "charts/VL_ChartsFixture.h"
#include "charts/VL_WriteETime.h"
#include "charts/gui/VL_GuiChromat.h"
#include "support/VL_WaitUntil.h"
#include "ui/kit/VL_GuiTheme.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>

#include <cmath>
#include <memory>

namespace vl::test {

namespace {

/// `n` samples rising through one peak of each component, the counter digit counting the peaks.
std::string cycle_block(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        const int seen = static_cast<int>(std::min<std::size_t>(7, i * 8 / n));
        const double volts = 0.3 + (i % 10 == 5 ? 1.0 : 0.0);
        out += fmt::format("{}{:.5f}{}{}", out.empty() ? "" : ",", volts, seen, seen);
    }
    return out;
}

ChromatographRecord cycle_record(std::int64_t pkt_num, std::size_t samples = 100) {
    ChromatographRecord r;
    r.PktNum = pkt_num;
    r.SerNo = 5123;
    r.PktDateTime = 240305140709;
    r.CG_Cycle_Counter = static_cast<double>(pkt_num / 100);
    r.C1_GU = 1.0;
    r.PeakCount = 7;
    r.BlockData = cycle_block(samples);
    return r;
}

std::string text_of(const QPlainTextEdit* view) {
    return view->toPlainText().toStdString();
}

}  // namespace

class ChromatTabTest : public ChartsTest {
protected:
    void TearDown() override {
        window.reset();
        EXPECT_EQ(G_ChromatographTab.load(), nullptr);
        ChartsTest::TearDown();
    }

    /// Records with keys 100, 200, ... and cycles 1, 2, ...
    void store_cycles(int count, int first = 1) {
        for (int i = first; i < first + count; ++i) {
            ASSERT_TRUE(insert_vl_chromatograph(db, cycle_record(i * 100)));
        }
    }

    /// Builds the tab into a shown notebook page and waits for its first load.
    ChromatographTab& build() {
        window = std::make_unique<QTabWidget>();
        window->resize(2000, 900);
        window->addTab(new QWidget(), "Home");
        auto* page = new QWidget();
        window->addTab(page, "Chromatograph");
        build_chromatograph_tab(page, window.get());
        window->setCurrentIndex(1);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        trace = window->findChild<QLabel*>("chromat_trace");
        slider = window->findChild<QSlider*>("chromat_record_slider");
        summary = window->findChild<QPlainTextEdit*>("chromat_cycle_summary");
        analysis = window->findChild<QPlainTextEdit*>("chromat_cycle_analysis");
        // Loaded, the sash placed and the trace scaled to the label's final size.
        EXPECT_TRUE(test::process_events_until([this] {
            return trace->width() >= TRACE_WIDTH &&
                   (trace->pixmap().size() == trace->size() || (trace->pixmap().isNull() && !trace->text().isEmpty()));
        }));
        return *G_ChromatographTab.load();
    }

    void click(const char* name) {
        auto* button = window->findChild<QPushButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    /// A double-click on the trace over column `image_x` of the trace image (the window is wide
    /// enough for the label to be at least as wide as the image).
    void double_click_trace(int image_x) {
        const double w = trace->width();
        const int x = std::min(trace->width() - 1, static_cast<int>(std::ceil(image_x * w / TRACE_WIDTH)));
        QTest::mouseDClick(trace, Qt::LeftButton, Qt::NoModifier, QPoint(x, trace->height() / 2));
    }

    std::string peak_style(const char* name) { return named_style(window->findChild<QPushButton*>(name)); }

    std::unique_ptr<QTabWidget> window;
    QLabel* trace = nullptr;
    QSlider* slider = nullptr;
    QPlainTextEdit* summary = nullptr;
    QPlainTextEdit* analysis = nullptr;
};

TEST_F(ChromatTabTest, AnEmptyDatabaseShowsTheEmptyPage) {
    build();
    EXPECT_EQ(trace->text().toStdString(), CG_NO_RECORDS_TEXT);
    EXPECT_TRUE(trace->pixmap().isNull());
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 0);
    EXPECT_EQ(text_of(summary), "Not enough data from CG cycle 0 to graph\nTotal Data Points Seen: 0");
    EXPECT_EQ(text_of(analysis), "");
    EXPECT_FALSE(window->findChild<QPushButton*>("chromat_print_pdf")->isEnabled());
}

TEST_F(ChromatTabTest, StoredCyclesAreShownAndSteppedThrough) {
    store_cycles(3);
    ChromatographTab& tab = build();
    EXPECT_FALSE(trace->pixmap().isNull());
    EXPECT_EQ(G_CurrentCGRecordIndex.get(), 3);
    EXPECT_EQ(slider->maximum(), 3);
    EXPECT_EQ(slider->value(), 3);
    EXPECT_NE(text_of(summary).find("Cycle #: 3"), std::string::npos);
    EXPECT_NE(text_of(analysis).find("Baseline Volts: 0.3"), std::string::npos);

    // Each press: the button, then the position and the slider it leaves.
    const std::vector<std::pair<const char*, std::int64_t>> presses{
        {"chromat_back", 2},    {"chromat_back", 1},    {"chromat_back", 1},
        {"chromat_forward", 2}, {"chromat_current", 3}, {"chromat_forward", 3},
    };
    for (const auto& [button, position] : presses) {
        click(button);
        EXPECT_EQ(G_CurrentCGRecordIndex.get(), position) << button;
        EXPECT_EQ(slider->value(), position) << button;
    }
    EXPECT_NE(text_of(summary).find("Cycle #: 3"), std::string::npos);

    // The wheel moves the slider, which settles and loads: away from the operator is older.
    tab.wheel(120);
    EXPECT_TRUE(test::process_events_until([] { return G_CurrentCGRecordIndex.get() == 2; }));
    tab.wheel(-360);  // held to the newest
    EXPECT_TRUE(test::process_events_until([] { return G_CurrentCGRecordIndex.get() == 3; }));
    tab.wheel(60);  // half a notch: nothing yet
    tab.wheel(60);
    EXPECT_TRUE(test::process_events_until([] { return G_CurrentCGRecordIndex.get() == 2; }));
    EXPECT_NE(text_of(summary).find("Cycle #: 2"), std::string::npos);
}

TEST_F(ChromatTabTest, APeakButtonAndADoubleClickOnTheTraceSendWriteEtime) {
    store_cycles(3);
    ChromatographTab& tab = build();

    // On the newest cycle nothing is armed.
    click("chromat_peak_c2");
    EXPECT_TRUE(tab.armed_label().empty());
    EXPECT_TRUE(console_has("WRITEETIME is not available on the current (latest) cycle — select an older record."));

    click("chromat_back");
    click("chromat_peak_c2");
    EXPECT_EQ(tab.armed_label(), "C2 Peak");
    EXPECT_EQ(peak_style("chromat_peak_c2"), "Vesperline.ChromatPeakActive.TButton");
    auto* hint = window->findChild<QLabel*>("chromat_hint");
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text().toStdString(), "Double-click trace to set C2 peak time");
    tab.blink_tick();  // button and hint flash together
    EXPECT_EQ(peak_style("chromat_peak_c2"), "Vesperline.ChromatPeak.TButton");
    EXPECT_FALSE(hint->isVisible());

    click("chromat_peak_c3");  // another button takes over
    EXPECT_EQ(tab.armed_label(), "C3 Peak");
    EXPECT_EQ(peak_style("chromat_peak_c2"), "Vesperline.ChromatPeak.TButton");
    double_click_trace(496);  // right of the last sample: the cycle's end, 99 x 6 s
    ASSERT_EQ(port.sent, (std::vector<std::string>{"WRITEETIME C3 594"}));
    EXPECT_TRUE(tab.armed_label().empty());
    EXPECT_FALSE(hint->isVisible());

    click("chromat_peak_c1");
    double_click_trace(0);
    click("chromat_peak_ic4");
    double_click_trace(250);  // (250 - 6) / 488 of the 594 s
    EXPECT_EQ(port.sent, (std::vector<std::string>{"WRITEETIME C3 594", "WRITEETIME C1 0", "WRITEETIME IC4 297"}));

    double_click_trace(250);  // nothing armed: nothing sent
    click("chromat_peak_nc5");
    click("chromat_peak_nc5");  // the same button again disarms
    EXPECT_TRUE(tab.armed_label().empty());
    double_click_trace(250);
    EXPECT_EQ(port.sent.size(), 3u);
}

TEST_F(ChromatTabTest, ArmingEndsOnItsTimeOutAndOnAnyShowing) {
    store_cycles(3);
    ChromatographTab& tab = build();
    click("chromat_back");
    click("chromat_peak_c1");
    tab.arming_timed_out();
    EXPECT_TRUE(tab.armed_label().empty());
    EXPECT_TRUE(console_has("WRITEETIME timed out — select a peak button again to set timing."));

    click("chromat_peak_c1");
    click("chromat_back");
    EXPECT_TRUE(tab.armed_label().empty());
    EXPECT_EQ(peak_style("chromat_peak_c1"), "Vesperline.ChromatPeak.TButton");

    // Too few samples to place a peak.
    ASSERT_TRUE(insert_vl_chromatograph(db, cycle_record(50, 14)));
    tab.reload_from_active_database();
    click("chromat_back");
    click("chromat_back");
    click("chromat_back");
    ASSERT_EQ(G_CurrentCGRecordIndex.get(), 1);
    click("chromat_peak_c1");
    EXPECT_TRUE(tab.armed_label().empty());
    EXPECT_TRUE(console_has("WRITEETIME is not available — cycle trace has insufficient data."));
}

TEST_F(ChromatTabTest, TheTimingNoticeShowsAndPointerSecondsFollowTheTrace) {
    store_cycles(2);
    ChromatographTab& tab = build();
    schedule_show_timing_set_confirmation();
    run_posted();
    auto* hint = window->findChild<QLabel*>("chromat_hint");
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text().toStdString(), "TIMING HAS BEEN SET");
    EXPECT_TRUE(test::process_events_until([hint] { return !hint->isVisible(); }, std::chrono::seconds(6)));

    auto* seconds = window->findChild<QLabel*>("chromat_pointer_seconds");
    tab.trace_pointer_moved(trace->width() - 1);
    EXPECT_EQ(seconds->text().toStdString(), "594.0 seconds");
    EXPECT_TRUE(seconds->isVisible());
    tab.trace_pointer_left();
    EXPECT_FALSE(seconds->isVisible());
}

TEST_F(ChromatTabTest, TheTabFollowsNewCyclesAndTheRecount) {
    store_cycles(10);
    ChromatographTab& tab = build();

    // A cycle stored live always brings the newest forward.
    click("chromat_back");
    store_cycles(1, 11);
    schedule_show_latest_cg_record();
    run_posted();
    EXPECT_EQ(G_CurrentCGRecordIndex.get(), 11);

    // The re-count: the newest viewed follows, an older one stays while the range grows.
    struct Case {
        std::int64_t viewed;
        std::int64_t after;
    };
    int next = 12;
    for (const Case c : {Case{11, 12}, Case{4, 4}}) {
        ASSERT_TRUE(load_cg_record(c.viewed));
        store_cycles(1, next++);
        tab.periodic_refresh();
        EXPECT_EQ(G_CurrentCGRecordIndex.get(), c.after) << c.viewed;
        EXPECT_EQ(slider->maximum(), next - 1) << c.viewed;
        EXPECT_EQ(slider->value(), c.after) << c.viewed;
    }

    // Calibration factors read from the unit show at the next refill.
    G_CGCalFactor.set({0, 1.23456, 0, 0, 0, 0, 0, 0});
    schedule_refresh_cycle_data();
    run_posted();
    EXPECT_NE(text_of(summary).find("Cal Factor: 1.23456"), std::string::npos);
}

TEST_F(ChromatTabTest, ADatabaseSwitchAndAGasPacketKeyReload) {
    store_cycles(3);
    ChromatographTab& tab = build();

    // A gas packet belongs to the cycle that ends at or after it; past the newest, the newest.
    for (const auto& [key, position] : std::vector<std::pair<std::int64_t, std::int64_t>>{{150, 2}, {350, 3}, {1, 1}}) {
        EXPECT_TRUE(tab.show_chromatograph_for_pkt_key(key));
        EXPECT_EQ(G_CurrentCGRecordIndex.get(), position) << key;
        EXPECT_EQ(slider->value(), position) << key;
        EXPECT_EQ(window->currentIndex(), 1);
        window->setCurrentIndex(0);
    }

    G_DataBaseFile.set("other.db");
    ASSERT_TRUE(ensure_database(resolve_db_path("other.db")));
    chromatograph_reload_after_database_switch();
    run_posted();
    EXPECT_EQ(trace->text().toStdString(), CG_NO_RECORDS_TEXT);
    EXPECT_TRUE(trace->pixmap().isNull());
    EXPECT_EQ(slider->maximum(), 0);
    EXPECT_NE(text_of(summary).find("Not enough data from CG cycle 0 to graph"), std::string::npos);
    EXPECT_FALSE(tab.show_chromatograph_for_pkt_key(150));
    EXPECT_TRUE(console_has("No chromatograph cycle found for PktKey 150."));
}

TEST_F(ChromatTabTest, RemoteCommandsActThroughTheTab) {
    store_cycles(3);
    ChromatographTab& tab = build();
    click("chromat_back");
    EXPECT_TRUE(press_chromatograph_peak_button("IC5 Peak"));
    EXPECT_EQ(tab.armed_label(), "IC5 Peak");
    disarm_chromatograph_peak_mode();
    EXPECT_TRUE(tab.armed_label().empty());
    click("chromat_read_cf");
    EXPECT_EQ(port.sent, (std::vector<std::string>{"READCF"}));
}

}  // namespace vl::test
