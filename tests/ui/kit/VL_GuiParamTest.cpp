/*
 * Checks how the settings banks, the entry widgets and the globals are kept in step, and when a
 * change leads to a save. A change to a traced bank slot schedules an autosave, which waits out a
 * debounce and then calls the save hook; the fixture's hook records the time of the call. In the
 * other direction, collect_widget_values() reads registered entries and bank slots, checks or
 * clamps them, and stores them in the globals without scheduling a save. A shutdown request stops
 * both paths. Since saves run from the event loop, the tests must process events before they can
 * expect one.
 */
#include "ui/kit/VL_GuiParam.h"

#include "core/runtime/VL_Shutdown.h"
#include "ui/kit/VL_KitFixture.h"
#include "ui/kit/VL_Widgets.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vl {

namespace {

/// The banks created with a main window, the autosave counting its saves instead of writing.
class ParamBindingTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        root_ = std::make_unique<QWidget>();
        // The hook is in place before the banks exist, so a save caused by creating them would be
        // recorded too.
        set_gui_param_hooks({.save_param = [this] {
            save_times_.push_back(clock_.elapsed());
            return true;
        }});
        // The clock must be running before any save can fire, since the hook reads it.
        clock_.start();
        ensure_gui_variables(root_.get());
    }
    void TearDown() override {
        root_.reset();
        KitTest::TearDown();
    }

    std::unique_ptr<QWidget> root_;
    QElapsedTimer clock_;
    std::vector<qint64> save_times_;
};

}  // namespace

TEST(AutosaveDelay, ABurstWaitsTheDebounceAndTwoSavesStandTwoSecondsApart) {
    struct Case {
        std::optional<double> since_last;
        bool force;
        int delay_ms;
    };
    // The cases fit one rule: wait the larger of 1500 ms and what is left of 2100 ms since the
    // last save. After 0.3 s that is 2100 - 300 = 1800; after 1.9 s only 200 would be left, so
    // 1500 applies. Forcing drops the spacing and keeps the debounce. An empty time means there
    // has been no save yet.
    const Case cases[] = {
        {std::nullopt, false, 1500}, {5.0, false, 1500}, {0.3, false, 1800},
        {0.0, false, 2100},          {1.9, false, 1500}, {0.3, true, 1500},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(param_autosave_delay_ms(c.since_last, c.force), c.delay_ms) << c.since_last.value_or(-1);
    }
}

TEST_F(ParamBindingTest, TenChangesGiveOneSaveAfterTheLastAndTheNextSaveComesTwoSecondsLater) {
    // Both banks feed the same pending save. The tenth round returns to the first gas slot and
    // sets it to 0 after the 1 it got at the start.
    for (int i = 0; i < 10; ++i) {
        G_GCkBx.integer(GC_GAS_TRACE_GAS + (i % 9)).set(i % 2 == 0 ? 1 : 0);
        G_LASCkBx.integer(30).set(i);
    }
    const qint64 last_change = clock_.elapsed();

    ASSERT_TRUE(test::process_events_until([this] { return save_times_.size() == 1; }));
    // The 5 ms allow for a timer that fires slightly early.
    EXPECT_GE(save_times_[0] - last_change, PARAM_AUTOSAVE_DEBOUNCE_MS - 5);
    EXPECT_FALSE(param_save_pending());

    G_GCkBx.integer(GC_GAS_TRACE_GAMMA).set(1);  // at once after that save
    ASSERT_TRUE(test::process_events_until([this] { return save_times_.size() == 2; }));
    // The debounce alone would let this save come after about 1500 ms, so the bound shows that the
    // spacing rule is applied as well.
    EXPECT_GE(save_times_[1] - save_times_[0], 2000);
}

TEST_F(ParamBindingTest, ChangesInsideNestedSuppressionScopesScheduleNoSave) {
    {
        // The scope lasts as long as the returned object, so it has to be kept in a named
        // variable; a discarded result would end the suppression at once.
        const auto outer = param_traces_suppressed();
        {
            const auto inner = param_traces_suppressed();
            G_GCkBx.integer(GC_ALARM_SOUND).set(0);
        }
        // The inner scope has ended here but the outer one has not, so suppression must be counted
        // and not be a simple on/off flag.
        G_GCkBx.integer(GC_ALARM_TEXT).set(0);
        EXPECT_TRUE(param_traces_are_suppressed());
    }
    // Suppressed changes are dropped for the autosave, not held back until the scope ends.
    EXPECT_FALSE(param_save_pending());

    set_if_changed(G_GCkBx.at(GC_ALARM_TEXT), "0");  // the value it already holds
    G_GCkBx.integer(GC_INSTRUMENT_UNLOCK).set(1);    // never traced
    EXPECT_FALSE(param_save_pending());

    // A real change outside the scopes schedules a save again, which shows that the checks above
    // did not pass merely because tracing was dead.
    set_if_changed(G_LASCkBx.at(las_wits_label_slot(2)), "Torque");
    EXPECT_TRUE(param_save_pending());
}

TEST_F(ParamBindingTest, AClickOnABoundCheckBoxSchedulesASave) {
    QCheckBox* box = bound_checkbox(root_.get(), G_GCkBx, GC_ALARM_SOUND, "Play sound on ALARMS");
    root_->show();
    ASSERT_TRUE(box->isChecked());  // G_AlarmSoundOn defaults to true

    // The box starts checked, so one click clears it and must write 0 to its slot.
    QTest::mouseClick(box, Qt::LeftButton);

    EXPECT_EQ(G_GCkBx.value(GC_ALARM_SOUND), 0);
    EXPECT_TRUE(param_save_pending());
    G_GCkBx.integer(GC_ALARM_SOUND).set(1);  // and the box follows its slot
    EXPECT_TRUE(box->isChecked());
}

TEST_F(ParamBindingTest, NoSaveRunsAfterTheShutdownRequestEvenOneScheduledBefore) {
    G_GCkBx.integer(GC_LAG_MIRROR).set(1);
    ASSERT_TRUE(param_save_pending());
    request_program_shutdown("test");
    // Waits until the scheduled save has been given up. Only then does an empty list prove that
    // the hook was not called, and not just that the debounce was still running.
    EXPECT_TRUE(test::process_events_until([] { return !param_save_pending(); }));
    EXPECT_TRUE(save_times_.empty());
}

TEST_F(ParamBindingTest, ARequestFromAnotherThreadIsPostedToTheUiThread) {
    std::thread worker([] { schedule_param_save(); });
    // The worker has finished before any event is processed, so the save can come only from this
    // thread's event loop.
    worker.join();
    EXPECT_TRUE(test::process_events_until([this] { return save_times_.size() == 1; }));
}

// --- Copying the widgets into their globals ---------------------------------------------------

namespace {

// One row of the collecting test: the preset runs on fresh defaults, the text is collected under
// the key, and then the predicate must be true. Rows with an empty preset rely on the default
// value, such as 268.5 for the lag rate per minute.
struct EntryCase {
    std::string_view key;
    const char* text;
    std::function<void()> preset;
    std::function<bool()> holds;
    const char* why;
};

}  // namespace

TEST_F(ParamBindingTest, CollectCopiesEachEntryByTheRuleOfItsKey) {
    // A refused text leaves the global as it was, while the interval is also held within 10 to
    // 999. The two combine in the last row: "-3" is not all digits, so the present 5 is kept, and
    // that 5 is then raised to 10.
    const EntryCase cases[] = {
        {ENTRY_LAG_BOTTOMS_UP_MIN, "abc", [] { G_BottomsUpMinutes.set(7.0); },
         [] { return G_BottomsUpMinutes.get() == 7.0; }, "no number keeps the setting"},
        {ENTRY_LAG_BOTTOMS_UP_MIN, "  12.5  ", [] {}, [] { return G_BottomsUpMinutes.get() == 12.5; },
         "blanks around a number"},
        {ENTRY_LAG_FT_PER_MIN, "0", [] {}, [] { return G_Supplied_LagFtPerMin.get() == 268.5; },
         "a lag rate of 0 keeps the setting"},
        {ENTRY_LAG_FT_PER_STROKE, "-1.5", [] {}, [] { return G_Supplied_LagFtPerStrokes.get() == 2.353; },
         "a negative lag rate keeps the setting"},
        {ENTRY_LAG_BOTTOMS_UP_STROKES, "inf", [] { G_BottomsUpStrokes.set(900.0); },
         [] { return G_BottomsUpStrokes.get() == 900.0; }, "a number that is not finite"},
        {ENTRY_LAG_SBL_BOTTOMS_UP_MIN, "41", [] {}, [] { return G_BotUpMinUsingStrokes.get() == 41.0; }, "plain"},
        {ENTRY_LAG_GAMMA_LAG_FT, "-3", [] {}, [] { return G_LasGammaLagFt.get() == -3.0; },
         "the gamma lag is no calibration value"},
        {ENTRY_ALARM_PHONE, " 555 1234 ", [] {}, [] { return G_AlarmPhone.get() == "555 1234"; }, "text trimmed"},
        {ENTRY_LAS_START_DEPTH, " 2500 ", [] {}, [] { return G_LASStartDepthFt.get() == "2500"; }, "depth text"},
        {ENTRY_SECOND_LAS_INTERVAL, "5", [] {}, [] { return G_SecondLasIntervalMinutes.get() == 10; }, "clamped up"},
        {ENTRY_SECOND_LAS_INTERVAL, "1200", [] {}, [] { return G_SecondLasIntervalMinutes.get() == 999; },
         "clamped down"},
        {ENTRY_SECOND_LAS_INTERVAL, "45", [] {}, [] { return G_SecondLasIntervalMinutes.get() == 45; }, "in range"},
        {ENTRY_SECOND_LAS_INTERVAL, "12.5", [] { G_SecondLasIntervalMinutes.set(30); },
         [] { return G_SecondLasIntervalMinutes.get() == 30; }, "not all digits"},
        {ENTRY_SECOND_LAS_INTERVAL, "-3", [] { G_SecondLasIntervalMinutes.set(5); },
         [] { return G_SecondLasIntervalMinutes.get() == 10; }, "the present value, clamped"},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.why);
        // Resetting comes before the preset, which it would otherwise wipe out, and keeps one
        // row's result from reaching the next.
        reset_globals_to_defaults();
        c.preset();
        QLineEdit entry(QString::fromUtf8(c.text));
        register_entry_widget(c.key, &entry);
        collect_widget_values();
        EXPECT_TRUE(c.holds()) << c.key << " '" << c.text << "'";
        register_entry_widget(c.key, nullptr);  // nothing: the entry is forgotten when destroyed
    }
    // The entries registered under this key died with their loop rounds, so the lookup must give
    // null and not a dangling pointer.
    EXPECT_EQ(get_entry_widget(ENTRY_LAG_BOTTOMS_UP_MIN), nullptr);
}

TEST_F(ParamBindingTest, MultiLineNotesLoseTheirOuterBlanksAndWitsCodesReachTheirBankSlots) {
    QPlainTextEdit notes(QStringLiteral("  line one\nline two\n\n  "));
    register_entry_widget(ENTRY_OPERATOR_NOTES, &notes);
    QLineEdit code(QStringLiteral(" 0713 "));
    // The code is handled as text, so its leading zero survives the trimming, and it has to reach
    // both the record's global and the bank slot for entry 2.
    register_entry_widget(wits_entry_key(2, false), &code);

    collect_widget_values();

    EXPECT_EQ(G_OperatorNotes.get(), "line one\nline two");
    EXPECT_EQ(G_RecordCEntry1.get(), "0713");
    EXPECT_EQ(G_LASCkBx.at(las_wits_code_slot(2)).text(), "0713");
    EXPECT_FALSE(param_save_pending());  // the program's own copy schedules no save
}

TEST_F(ParamBindingTest, NamedSlotsAndTheirGlobalsStayWithinTheirValues) {
    // Two values outside their ranges: the format 7 must come out as 1 and the depth mode 0 as 2.
    G_GCkBx.integer(GC_WITS_TCP_FORMAT).set(7);
    G_GCkBx.integer(GC_LAG_WITS_DEPTH).set(0);
    G_GCkBx.integer(GC_INSTRUMENT_UNLOCK).set(1);
    G_GCkBx.integer(GC_LAG_MIRROR).set(1);
    G_GCkBx.integer(GC_WITS_SERIAL_IN).set(1);

    collect_widget_values();

    EXPECT_EQ(G_WitsTcpFormat.get(), 1);
    EXPECT_EQ(G_LagWitsDepthMode.get(), 2);
    // Collecting also clears the unlock slot, so an unlock does not outlast it.
    EXPECT_EQ(G_GCkBx.value(GC_INSTRUMENT_UNLOCK), 0);
    EXPECT_TRUE(G_LagMirrorStrokeToTime.get());
    EXPECT_TRUE(G_SyncBottomsUpLagDepths.get());
    EXPECT_TRUE(G_WitsSerialIn.get());

    // Now from the globals to the slots: the invalid depth mode 0 becomes 2 again, while the
    // format 2 is valid and passes unchanged.
    G_LagWitsDepthMode.set(0);
    G_WitsTcpFormat.set(2);
    apply_vl_g_to_gc_checkboxes();
    EXPECT_EQ(G_GCkBx.value(GC_LAG_WITS_DEPTH), 2);
    EXPECT_EQ(G_GCkBx.value(GC_WITS_TCP_FORMAT), 2);
}

TEST_F(ParamBindingTest, AfterTheShutdownRequestNoWidgetIsRead) {
    QLineEdit phone(QStringLiteral("999"));
    register_entry_widget(ENTRY_ALARM_PHONE, &phone);
    G_GCkBx.integer(GC_ALARM_SOUND).set(0);
    G_UnlockSystemFunctions.set(true);
    request_program_shutdown("test");

    // After the request neither the entry nor the alarm slot may reach its global. The unlock flag
    // is the exception: it must end up false although it was set to true.
    collect_widget_values();

    EXPECT_EQ(G_AlarmPhone.get(), "");
    EXPECT_TRUE(G_AlarmSoundOn.get());
    EXPECT_FALSE(G_UnlockSystemFunctions.get());
}

TEST_F(ParamBindingTest, QuittingClearsTheUnlockAndLocksUserControl) {
    int locks = 0;
    // These hooks take the place of the fixture's, so saves are no longer recorded here; the
    // pending flag is checked instead.
    set_gui_param_hooks({.save_param = [] { return true; }, .force_lock_calibration_controls = [&locks] { ++locks; }});
    G_UnlockSystemFunctions.set(true);
    G_GCkBx.integer(GC_INSTRUMENT_UNLOCK).set(1);

    // The unlock has to go from both the global and its slot, with the controls locked exactly
    // once, and clearing the slot must not schedule a save.
    snapshot_all_checkbox_params();

    EXPECT_FALSE(G_UnlockSystemFunctions.get());
    EXPECT_EQ(G_GCkBx.value(GC_INSTRUMENT_UNLOCK), 0);
    EXPECT_EQ(locks, 1);
    EXPECT_FALSE(param_save_pending());
}

}  // namespace vl
