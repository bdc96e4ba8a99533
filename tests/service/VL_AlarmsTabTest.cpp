// The Alarms tab pressed through its buttons: ALARM TEST, MUTE, CLEAR ALARMS, and what a tick
// does with the listed alarms (sound count-down, text-message feedback).
#include "core/runtime/VL_Dates.h"
#include "core/runtime/VL_G.h"
#include "service/VL_AlarmActions.h"
#include "service/VL_Alarms.h"
#include "service/VL_AlarmsConditions.h"
#include "service/VL_AlarmsMonitor.h"
#include "service/VL_ServiceTabFixture.h"
#include "service/gui/VL_GuiAlarms.h"
#include "support/VL_ManualClock.h"
#include "ui/kit/VL_GuiParam.h"

#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace vl {

namespace {

class AlarmsTabTest : public test::ServiceTabTest {
protected:
    void SetUp() override {
        test::ServiceTabTest::SetUp();
        apply_vl_g_to_gc_checkboxes();  // the four alarm switches on, as the settings give them
        reset_alarms_for_tests();
        reset_alarm_confirm_streaks();
        reset_alarm_condition_switches();
        show_page([](QWidget* p) { build_alarms_tab(p); });
        ASSERT_NE(G_AlarmsTab, nullptr);
    }
    void TearDown() override {
        close_page();
        EXPECT_EQ(G_AlarmsTab, nullptr) << "the tab goes with its page";
        G_AlarmConditionCkBx.clear();
        reset_alarm_condition_switches();
        reset_alarms_for_tests();
        test::ServiceTabTest::TearDown();
    }
};

}  // namespace

TEST_F(AlarmsTabTest, AlarmTestRightAfterStartListsBothTextsAndClearEmptiesTheBox) {
    ASSERT_GT(G_StartupTimer.load(), 0);
    press("alarm_test");
    EXPECT_EQ(G_StartupTimer.load(), 0);
    G_AlarmsTab->refresh_alarm_display();
    EXPECT_EQ(find<QTextEdit>("G_AlarmBox")->toPlainText().toStdString(),
              " 60 #1 WARNING This is a test WARNING message\n 60 #2 ERROR   This is a test alarm message\n");

    // A tick sounds the alarm and restarts the count-down; with no phone number the feedback
    // box says so and nothing is held back.
    G_AlarmsTab->tick();
    EXPECT_EQ(G_PlaySoundTimer.get(), 60);
    EXPECT_EQ(find<QTextEdit>("alarm_sms_feedback")->toPlainText().toStdString(),
              "SMS not sent: enter a ten-digit phone number.");
    EXPECT_EQ(G_SendTextTimer.get(), 0);

    press("alarm_clear");
    G_AlarmsTab->refresh_alarm_display();
    EXPECT_TRUE(find<QTextEdit>("G_AlarmBox")->toPlainText().isEmpty());
    EXPECT_EQ(G_PlaySoundTimer.get(), 0);
}

TEST_F(AlarmsTabTest, EachHistoryLineShowsTheTimeItsAlarmExpired) {
    test::ScopedManualClock clock;
    G_StartupTimer.store(0);
    const auto passes = [&](int count) {
        for (int pass = 0; pass < count; ++pass) {
            clock->advance(1.0);
            alarm_timer_pass();
        }
    };
    add_alarm("ERROR expires first of all");
    passes(10);
    add_alarm("WARNING expires eleven seconds later");
    passes(ALARM_EXPIRE_SEC - 10);
    const CivilTime first = local_civil_time(now());
    passes(11);  // the pass that expires the first leaves the second's time as it is
    const CivilTime second = local_civil_time(now());
    clock->advance(300.0);  // the box is drawn much later
    G_AlarmsTab->refresh_alarm_display();
    const auto stamp = [](const CivilTime& t) {
        return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}:{:02}", t.day, t.month, t.year, t.hour, t.minute, t.second);
    };
    EXPECT_EQ(find<QTextEdit>("G_AlarmBoxHistory")->toPlainText().toStdString(),
              "Vesperline Alarm History:\n\n " + stamp(second) + " WARNING expires eleven seconds later\n " +
                  stamp(first) + " ERROR expires first of all\n");
}

TEST_F(AlarmsTabTest, TheHistoryBoxTakesOnlyNewlyExpiredLines) {
    test::ScopedManualClock clock;
    G_StartupTimer.store(0);
    const auto expire = [&](const char* text) {
        add_alarm(text);
        for (int pass = 0; pass < ALARM_EXPIRE_SEC; ++pass) {
            clock->advance(1.0);
            alarm_timer_pass();
        }
        return fmt::format(
            " {} {}\n",
            [](const CivilTime& t) {
                return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}:{:02}", t.day, t.month, t.year, t.hour, t.minute,
                                   t.second);
            }(local_civil_time(now())),
            text);
    };
    QTextEdit* box = find<QTextEdit>("G_AlarmBoxHistory");
    const std::string heading = "Vesperline Alarm History:\n\n";

    const std::string first = expire("ERROR first to expire");
    G_AlarmsTab->refresh_alarm_display();
    const std::string second = expire("WARNING second to expire");
    const std::string third = expire("ERROR third to expire");
    G_AlarmsTab->refresh_alarm_display();
    EXPECT_EQ(box->toPlainText().toStdString(), heading + third + second + first);

    // Refreshes with nothing newly expired (one a second while an alarm is listed) leave the box.
    add_alarm("ERROR listed, not yet expired");
    const int revision = box->document()->revision();
    for (int tick = 0; tick < 5; ++tick) {
        alarm_timer_pass();
        G_AlarmsTab->refresh_alarm_display();
    }
    EXPECT_EQ(box->document()->revision(), revision);
    EXPECT_EQ(box->toPlainText().toStdString(), heading + third + second + first);

    // An emptied history (tests) is drawn anew, even once it has grown back to the size shown.
    reset_alarms_for_tests();
    G_StartupTimer.store(0);
    const std::string a = expire("ERROR after the reset, one");
    const std::string b = expire("ERROR after the reset, two");
    const std::string c = expire("ERROR after the reset, three");
    G_AlarmsTab->refresh_alarm_display();
    EXPECT_EQ(box->toPlainText().toStdString(), heading + c + b + a);
}

TEST_F(AlarmsTabTest, MuteAndIntervalButtons) {
    QPushButton* mute = find<QPushButton>("alarm_mute");
    EXPECT_EQ(mute->text().toStdString(), "MUTE OFF");
    press("alarm_mute");
    EXPECT_EQ(mute->text().toStdString(), "MUTE 600");
    press("alarm_mute");
    EXPECT_EQ(mute->text().toStdString(), "AUDIO OFF");
    G_AlarmsTab->tick();
    EXPECT_EQ(G_MuteTimer.get(), ALARM_MUTE_OFF) << "sound off does not count down";
    press("alarm_mute");
    EXPECT_EQ(mute->text().toStdString(), "MUTE OFF");

    // The interval button steps the repeat interval, and the next sound comes one interval later.
    QPushButton* interval = find<QPushButton>("alarm_interval");
    EXPECT_EQ(interval->text().toStdString(), "PLAY SOUND EVERY MINUTE");
    press("alarm_interval");
    EXPECT_EQ(interval->text().toStdString(), "PLAY SOUND EVERY 5 MINUTES");
    EXPECT_EQ(G_PlaySoundTimeReload.get(), 300);
    EXPECT_EQ(G_PlaySoundTimer.get(), 300);
}

}  // namespace vl
