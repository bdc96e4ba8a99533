// The alarm list, its timer and colour bar, the alarm conditions with their confirmation streaks
// and switches, and the text-message feedback when the send gate drops a request.
#include "core/link/VL_SerialLink.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Global.h"
#include "core/store/VL_RealTimeData.h"
#include "service/VL_AlarmActions.h"
#include "service/VL_AlarmSMS.h"
#include "service/VL_Alarms.h"
#include "service/VL_AlarmsConditions.h"
#include "service/VL_AlarmsMonitor.h"
#include "service/VL_CorvaneEndpoints.h"
#include "service/VL_ServiceFixture.h"
#include "service/gui/VL_GuiAlarms.h"
#include "standin/VL_StandIn.h"
#include "support/VL_ManualClock.h"
#include "support/VL_Wine.h"

#include <QCoreApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vl {

namespace {

class AlarmsTest : public test::ServiceTest {
protected:
    void SetUp() override {
        test::ServiceTest::SetUp();
        reset_alarms_for_tests();
        reset_alarm_confirm_streaks();
        reset_alarm_condition_switches();
        clear_live_values();
        G_StartupTimer.store(0);
        AlarmDisplayHooks hooks;
        hooks.reset_confirm_streaks = reset_alarm_confirm_streaks;
        set_alarm_display_hooks(std::move(hooks));
    }
    void TearDown() override {
        set_alarm_display_hooks({});
        reset_alarms_for_tests();
        reset_alarm_confirm_streaks();
        reset_alarm_condition_switches();
        clear_live_values();
        test::ServiceTest::TearDown();
    }

    /// A row inside every limit, so that a case changes one value only.
    static StarPacketRow quiet_row() {
        StarPacketRow row;
        row.GasUnits = 10.0;
        row.H2Sppm = 0.0;
        row.CO2 = 0.1;
        row.Flow_lph = 60.0;
        row.SamVac_mmhg = -50.0;
        row.DC_Volts = 13.5;
        row.CG_Vout = "1.2,3-4";
        row.CGPrs_mmhg = 950.0;
        row.CG_Prs_Temp = 150.0;
        row.PktKey = 12;
        row.BdTemp = 90.0;
        row.KTXTemp = 100.0;
        row.attenuation = 80.0;
        row.SampPumpSpeed = 50.0;
        row.P12VAmps = 1.0;
        row.ACFreq = 60.0;
        row.ErrorStr = "0";
        return row;
    }

    /// Stores `row` as the newest gas row and evaluates the packet conditions, `times` times.
    static void packets(const StarPacketRow& row, int times) {
        for (int i = 0; i < times; ++i) {
            update_from_star_packet(row);
            check_on_star_packet();
        }
    }

    static std::vector<std::string> texts() { return current_alarm_texts(); }
};

}  // namespace

TEST_F(AlarmsTest, AddAlarmDropsShortTextsAndEverythingDuringTheStartupHold) {
    add_alarm("ERROR 14 chars");  // 14 characters
    EXPECT_TRUE(texts().empty());
    add_alarm("ERROR 15 chars!");
    EXPECT_EQ(texts(), std::vector<std::string>{"ERROR 15 chars!"});

    G_StartupTimer.store(ALARM_STARTUP_HOLD_SEC);
    add_alarm("ERROR raised during the hold");
    EXPECT_EQ(texts().size(), 1u);
    for (int pass = 0; pass < ALARM_STARTUP_HOLD_SEC; ++pass) {
        alarm_timer_pass();
    }
    EXPECT_EQ(G_StartupTimer.load(), 0);
    EXPECT_EQ(alarm_list_copy().current.front().seconds_left, ALARM_EXPIRE_SEC) << "the hold does not age alarms";
    add_alarm("ERROR raised after the hold");
    EXPECT_EQ(texts().size(), 2u);
}

TEST_F(AlarmsTest, ARenewedAlarmKeepsItsPlaceAndStartsAgainWhileOthersAge) {
    add_alarm("WARNING first listed text", "first");
    add_alarm("WARNING second listed text", "second");
    for (int pass = 0; pass < 30; ++pass) {
        alarm_timer_pass();
    }
    add_alarm("WARNING first listed, new value", "first");
    const auto current = alarm_list_copy().current;
    ASSERT_EQ(current.size(), 2u);
    EXPECT_EQ(current[0].text, "WARNING first listed, new value");
    EXPECT_EQ(current[0].seconds_left, ALARM_EXPIRE_SEC);
    EXPECT_EQ(current[1].seconds_left, ALARM_EXPIRE_SEC - 30);
}

TEST_F(AlarmsTest, AlarmsThatRunOutTogetherExpireOneSecondApartIntoTheHistoryWithTheirTime) {
    test::ScopedManualClock clock;
    add_alarm("ERROR first of two alarms");
    add_alarm("ERROR second of two alarms");
    for (int pass = 1; pass < ALARM_EXPIRE_SEC; ++pass) {
        alarm_timer_pass();
    }
    EXPECT_EQ(texts().size(), 2u);
    const WallTime first_expiry = now();
    alarm_timer_pass();
    EXPECT_EQ(texts(), std::vector<std::string>{"ERROR second of two alarms"});
    clock->advance(1.0);
    alarm_timer_pass();
    EXPECT_TRUE(texts().empty());
    const auto history = alarm_list_copy().history;
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].text, "ERROR first of two alarms");
    EXPECT_EQ(history[0].expired_at, first_expiry);
    EXPECT_EQ(history[1].expired_at - history[0].expired_at, std::chrono::seconds(1));
}

TEST_F(AlarmsTest, ClearEmptiesTheListAndTheStreaksButKeepsTheHistory) {
    add_alarm("ERROR expires into history");
    for (int pass = 0; pass < ALARM_EXPIRE_SEC; ++pass) {
        alarm_timer_pass();
    }
    StarPacketRow hot = quiet_row();
    hot.GasUnits = 6000.0;
    packets(hot, 4);
    G_PlaySoundTimer.set(40);
    ASSERT_EQ(texts().size(), 1u);

    clear_alarms();
    EXPECT_TRUE(texts().empty());
    EXPECT_EQ(G_PlaySoundTimer.get(), 0);
    EXPECT_EQ(alarm_list_copy().history.size(), 1u);
    packets(hot, 3);
    EXPECT_TRUE(texts().empty()) << "the streak starts again after CLEAR ALARMS";
}

TEST_F(AlarmsTest, RefreshesAskedForWhileOneWaitsArePostedOnce) {
    // The timer and every stored packet ask for a redraw; a UI thread that falls behind must
    // find one waiting, not one per request.
    int redraws = 0;
    int bar_steps = 0;
    AlarmDisplayHooks hooks;
    hooks.refresh_alarm_display = [&] {
        ++redraws;
        if (redraws == 1) {
            schedule_alarm_display_refresh();  // the state changed while the redraw ran
        }
    };
    hooks.update_alarm_color_bar = [&] { ++bar_steps; };
    set_alarm_display_hooks(std::move(hooks));

    for (int ask = 0; ask < 1000; ++ask) {
        schedule_alarm_display_refresh();
    }
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(bar_steps, 1);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(redraws, 2) << "a request made while the redraw ran is posted again";
    EXPECT_EQ(bar_steps, 1) << "the bar's step still waited then, and showed that change";

    add_alarm("ERROR raised after the redraws ran");
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(redraws, 3);
    EXPECT_EQ(bar_steps, 2);
}

TEST_F(AlarmsTest, ColourBarCycles) {
    using L = AlarmBarLook;
    const std::string alarm = "ERROR  unit alarm text ";
    const std::string warning = "WARNING some warning text";
    const struct {
        const char* name;
        std::vector<std::string> listed;
        std::vector<std::optional<L>> looks;  // from step 0, one per call
    } cases[] = {
        {"alarms and warnings", {alarm, warning}, {L::Red, L::Yellow, L::Black, L::Red}},
        {"alarms only", {alarm}, {L::Red, L::Black, L::Red}},
        {"warnings only", {warning}, {std::nullopt, L::Yellow, L::Black, std::nullopt}},
        {"nothing listed", {}, {L::Title, L::Title}},
    };
    for (const auto& c : cases) {
        int flash = 0;
        for (std::size_t step = 0; step < c.looks.size(); ++step) {
            const AlarmBarStep next = alarm_bar_step(c.listed, flash, "Vesperline 1.0");
            EXPECT_EQ(next.look, c.looks[step]) << c.name << " step " << step;
            const std::string shown = c.listed.empty()         ? "Vesperline 1.0"
                                      : c.listed[0] == warning ? warning
                                                               : "ERROR  unit alarm text";
            EXPECT_EQ(next.text, shown) << c.name;
            flash = next.next_flash;
        }
    }
}

TEST_F(AlarmsTest, EachPacketConditionTripsOnItsOwnValue) {
    const struct {
        const char* name;
        std::function<void(StarPacketRow&)> change;
        std::string_view stable_key;  // empty: nothing trips
        std::string text;
    } cases[] = {
        {"quiet row", [](StarPacketRow&) {}, "", ""},
        {"gas 5000 is a warning", [](StarPacketRow& r) { r.GasUnits = 5000.0; }, "gas_units_warn",
         "WARNING Gas Units over 1000"},
        {"gas above 5000 is an alert", [](StarPacketRow& r) { r.GasUnits = 5000.1; }, "gas_units_alert",
         "ALERT Gas Units over 5000"},
        {"missing gas", [](StarPacketRow& r) { r.GasUnits.reset(); }, "", ""},
        {"h2s", [](StarPacketRow& r) { r.H2Sppm = 30.0; }, "h2s", "WARNING H2S is detected 30.0ppm"},
        {"co2", [](StarPacketRow& r) { r.CO2 = 2.5; }, "co2", "WARNING Carbon Dioxide level is out of bounds: 2.5"},
        {"flow of zero", [](StarPacketRow& r) { r.Flow_lph = 0.0; }, "lph",
         "WARNING Sample Flow is out of bounds: 0.0"},
        {"vacuum", [](StarPacketRow& r) { r.SamVac_mmhg = 60.0; }, "vac",
         "WARNING Sample Vacuum is out of bounds: 60.0"},
        {"standard packet has no dc, atten, acf",
         [](StarPacketRow& r) {
             r.DC_Volts.reset();
             r.attenuation.reset();
             r.ACFreq.reset();
         },
         "", ""},
        {"dc", [](StarPacketRow& r) { r.DC_Volts = 12.25; }, "dc",
         "WARNING 12VDC power supply is out of bounds: 12.25"},
        {"empty CG_Vout", [](StarPacketRow& r) { r.CG_Vout = ""; }, "", ""},
        {"CG_Vout of zero volts", [](StarPacketRow& r) { r.CG_Vout = "0.0,5"; }, "cg_v",
         "WARNING CG voltage is out of bounds: 0.0"},
        {"cg pressure", [](StarPacketRow& r) { r.CGPrs_mmhg = 899.5; }, "cg_prs", "WARNING CG pressure is low: 899.5"},
        {"column temp without set point", [](StarPacketRow& r) { r.CG_Prs_Temp = 400.0; }, "", ""},
        {"packet key", [](StarPacketRow& r) { r.PktKey = 0; }, "packet", "WARNING Packet number is out of bounds 0.0"},
        {"board temp", [](StarPacketRow& r) { r.BdTemp = 151.0; }, "bd_temp",
         "WARNING Internal temperature is out of bounds: 151.0"},
        {"ktx temp", [](StarPacketRow& r) { r.KTXTemp = 121.0; }, "ktx_temp",
         "WARNING KTX temperature is out of bounds: 121.0"},
        {"attenuation", [](StarPacketRow& r) { r.attenuation = 49.0; }, "atten",
         "WARNING Attenuation is out of bounds: 49.0"},
        {"motor", [](StarPacketRow& r) { r.SampPumpSpeed = 76.0; }, "motor",
         "WARNING Sample motor percent is out of bounds: 76.0"},
        {"amps", [](StarPacketRow& r) { r.P12VAmps = -5.5; }, "amps", "WARNING Amps are out of bounds: -5.5"},
        {"ac frequency", [](StarPacketRow& r) { r.ACFreq = 71.0; }, "acf",
         "WARNING AC frequency is out of bounds: 71.0"},
        {"error code 0.0", [](StarPacketRow& r) { r.ErrorStr = "0.0"; }, "", ""},
        {"error code 3", [](StarPacketRow& r) { r.ErrorStr = " 3 "; }, "vesperline_status",
         "ERROR Vesperline status: Detector High Voltage"},
        {"error text", [](StarPacketRow& r) { r.ErrorStr = "Pump jammed *"; }, "vesperline_status",
         "ERROR Vesperline status: Pump jammed"},
    };
    for (const auto& c : cases) {
        StarPacketRow row = quiet_row();
        c.change(row);
        std::vector<ConditionTrip> trips;
        for (ConditionTrip& trip : evaluate_packet_conditions(row, std::nullopt, std::nullopt)) {
            if (trip.tripped) {
                trips.push_back(std::move(trip));
            }
        }
        if (c.stable_key.empty()) {
            EXPECT_TRUE(trips.empty()) << c.name << ": " << (trips.empty() ? "" : trips[0].text);
            continue;
        }
        ASSERT_EQ(trips.size(), 1u) << c.name;
        EXPECT_EQ(trips[0].stable_key, c.stable_key) << c.name;
        EXPECT_EQ(trips[0].text, c.text) << c.name;
    }

    // The sensor module's oxygen reading and the column temperature against its set point.
    SensorPacketRow sensor;
    sensor.O2_adc = 1999.7;
    auto tripped = [](const std::vector<ConditionTrip>& trips) {
        std::vector<std::string> out;
        for (const auto& trip : trips) {
            if (trip.tripped) {
                out.push_back(trip.text);
            }
        }
        return out;
    };
    StarPacketRow hot_column = quiet_row();
    hot_column.CG_Prs_Temp = 161.0;
    EXPECT_EQ(tripped(evaluate_packet_conditions(hot_column, sensor, 150.0)),
              (std::vector<std::string>{"WARNING ADC Oxygen level is out of bounds: 1999",
                                        "WARNING CG column temperature is more than 10 F from CG Setpt: temp=161.0 "
                                        "setpt=150.0"}));
}

TEST_F(AlarmsTest, FourTripsInARowRaiseAnAlarmAndOneQuietPacketStartsAgain) {
    StarPacketRow hot = quiet_row();
    hot.H2Sppm = 40.0;
    packets(hot, 3);
    packets(quiet_row(), 1);
    packets(hot, 3);
    EXPECT_TRUE(texts().empty());
    packets(hot, 1);
    EXPECT_EQ(texts(), std::vector<std::string>{"WARNING H2S is detected 40.0ppm"});

    // 5000 four times warns; the first packet above 5000 resets the warning's streak.
    StarPacketRow gas = quiet_row();
    gas.GasUnits = 5000.0;
    packets(gas, 4);
    EXPECT_EQ(texts().back(), "WARNING Gas Units over 1000");
    gas.GasUnits = 5000.1;
    packets(gas, 1);
    EXPECT_EQ(alarm_confirm_streak("gas_units_warn"), 0);
    EXPECT_EQ(alarm_confirm_streak("gas_units_alert"), 1);
}

TEST_F(AlarmsTest, ConditionsThatShareTheirFirstWordsListSeparately) {
    StarPacketRow row = quiet_row();
    row.Flow_lph = 20.0;
    row.SamVac_mmhg = 90.0;
    row.SampPumpSpeed = 80.0;
    packets(row, 4);
    EXPECT_EQ(texts(), (std::vector<std::string>{"WARNING Sample Flow is out of bounds: 20.0",
                                                 "WARNING Sample Vacuum is out of bounds: 90.0",
                                                 "WARNING Sample motor percent is out of bounds: 80.0"}));
    row.Flow_lph = 21.5;
    packets(row, 1);
    const auto current = texts();
    ASSERT_EQ(current.size(), 3u) << "a condition renews its own entry as its value changes";
    EXPECT_EQ(current[0], "WARNING Sample Flow is out of bounds: 21.5");
}

TEST_F(AlarmsTest, HighGasFromTheFourthPacketReachesTheListAndTheColourBar) {
    QLabel bar;
    bar.setObjectName("G_AlarmColorBar");
    G_BackgroundFlash = 0;
    StarPacketRow gas = quiet_row();
    gas.GasUnits = 7200.0;
    packets(gas, 3);
    update_alarm_color_bar(&bar);
    EXPECT_EQ(bar.text().toStdString(), "Vesperline " + std::string(G_SoftwareVersion));

    packets(gas, 1);
    ASSERT_EQ(texts(), std::vector<std::string>{"ALERT Gas Units over 5000"});
    G_BackgroundFlash = 0;
    update_alarm_color_bar(&bar);
    EXPECT_EQ(bar.text().toStdString(), "ALERT Gas Units over 5000");
    EXPECT_EQ(bar.property("vlAlarmBackground").toString().toStdString(), "red");
    update_alarm_color_bar(&bar);
    EXPECT_EQ(bar.property("vlAlarmBackground").toString().toStdString(), "black");
}

TEST_F(AlarmsTest, SwitchesComeFromTheSettingsLinesAndSilenceTheirCondition) {
    EXPECT_FALSE(apply_alarm_condition_param_line("12"));
    EXPECT_FALSE(apply_alarm_condition_param_line("12 off"));
    EXPECT_TRUE(apply_alarm_condition_param_line("12 0"));
    EXPECT_TRUE(apply_alarm_condition_param_line("40 0"));
    EXPECT_TRUE(is_enabled("ktx_temp")) << "switches do not exist yet";

    ensure_alarm_condition_tk_variables();
    EXPECT_FALSE(is_enabled("ktx_temp"));
    EXPECT_EQ(G_AlarmConditionCkBx.value(12), 0);
    std::vector<std::string> lines;
    append_alarm_condition_param_lines(lines);
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_EQ(lines[12], "G_AlarmConditionCkBx 12 0");
    EXPECT_EQ(lines[0], "G_AlarmConditionCkBx 0 1");

    StarPacketRow row = quiet_row();
    row.KTXTemp = 130.0;
    packets(row, 4);
    EXPECT_TRUE(texts().empty());

    // The operator's toggle reaches the copy the acquisition thread reads; the streak was kept.
    G_AlarmConditionCkBx.integer(12).set(1);
    packets(row, 4);
    EXPECT_EQ(texts(), std::vector<std::string>{"WARNING KTX temperature is out of bounds: 130.0"});
    G_AlarmConditionCkBx.clear();
}

TEST_F(AlarmsTest, LiveConditionsRaiseOnTheFourthTickAndNotWhileSwitchedOff) {
    G_WitsSerialIn.set(true);
    G_WitsFeedActive.set(false);
    G_LastVesperlinePacketNumber.set(5);  // the unit has been seen: no serial time-out
    G_serial_handle.set(nullptr);
    for (int tick = 0; tick < 3; ++tick) {
        check_live_conditions();
    }
    EXPECT_TRUE(texts().empty());
    check_live_conditions();
    EXPECT_EQ(texts(), std::vector<std::string>{"ERROR There is no WITS data coming in from the EDR"});

    clear_alarms();
    ensure_alarm_condition_tk_variables();
    set_alarm_condition_switch(18, 0);
    for (int tick = 0; tick < 4; ++tick) {
        check_live_conditions();
    }
    EXPECT_EQ(alarm_confirm_streak("wits_edr"), 0);
    G_LastVesperlinePacketNumber.set(0);
    for (int tick = 0; tick < 4; ++tick) {
        check_live_conditions();
    }
    EXPECT_EQ(texts(), std::vector<std::string>{"ERROR Serial Port Timeout - Finding Vesperline port"});
    G_AlarmConditionCkBx.clear();
}

TEST_F(AlarmsTest, ARequestTheGateDropsShowsTheFailureAndStartsNoHold) {
    G_LastVesperlinePacketNumber.set(7);  // the unit is live
    G_CorvaneUploadEnabled.set(false);    // the gate drops every request
    G_CORVANE_HOST.set("service.example:8443");
    const SendTextResult result = send_text("", "+1 212 555 0100", "rig 7\n", "manual");
    EXPECT_FALSE(result.queued);
    EXPECT_EQ(result.feedback, "Failed to queue SMS request to service.example:8443.");
    EXPECT_EQ(G_SendTextTimer.get(), 0);

    EXPECT_EQ(send_text("", "555-0100", "", "manual").feedback, "SMS not sent: enter a ten-digit phone number.");
}

TEST_F(AlarmsTest, AQueuedRequestStartsTheSixHourHoldAndSaysWhereItWent) {
    VL_SKIP_WITHOUT_TLS_SERVER();
    standin::StandIn service;
    service.start();
    std::filesystem::create_directories(corvane_ca_file_path().parent_path());
    std::filesystem::copy_file(service.ca_certificate_path(), corvane_ca_file_path());
    G_LastVesperlinePacketNumber.set(7);
    G_UnitSerialNum.set("5123");
    G_CORVANE_HOST.set(service.host());
    const SendTextResult result = send_text("", "+1 212 555 0100", "", "manual");
    EXPECT_TRUE(result.queued);
    EXPECT_EQ(result.feedback, "SMS request queued to " + service.host() +
                                   " for server delivery.\r\nPhone: 12125550100\r\nUnit serial: " + unit_serial_full() +
                                   "\r\nTrigger: manual");
    EXPECT_EQ(G_SendTextTimer.get(), ALARM_TEXT_HOLD_SECONDS);
    EXPECT_TRUE(service.wait_for_posts(1, 60.0));
    G_StopAllThreads.set(true);
    join_corvane_upload_threads(5.0);
    service.stop();
}

TEST_F(AlarmsTest, TheSoundPlaysOnTheSwitchedKindOfAlarmEveryInterval) {
    int played = 0;
    const auto play = [&] { ++played; };
    const std::vector<std::string> warnings{"WARNING one warning text"};
    const std::vector<std::string> alarms{"ERROR one alarm text here"};
    G_PlaySoundTimer.set(30);
    EXPECT_EQ(alarm_sound_tick(alarms, false, false, play), 0) << "both sound switches off";
    EXPECT_EQ(alarm_sound_tick(alarms, false, false, play), 0);
    EXPECT_EQ(alarm_sound_tick(warnings, true, false, play), 0);
    EXPECT_EQ(played, 0);

    G_MuteTimer.set(600);
    alarm_sound_tick(alarms, true, true, play);
    EXPECT_EQ(played, 0) << "muted";
    G_MuteTimer.set(0);
    G_PlaySoundTimeReload.set(300);
    alarm_sound_tick(alarms, true, false, play);
    EXPECT_EQ(played, 1);
    EXPECT_EQ(G_PlaySoundTimer.get(), 300);
    for (int tick = 0; tick < 299; ++tick) {
        alarm_sound_tick(alarms, true, false, play);
    }
    EXPECT_EQ(played, 1);
    alarm_sound_tick(alarms, true, false, play);
    EXPECT_EQ(played, 2) << "again one interval later";
}

TEST(AlarmActions, MuteIntervalAndAutomatedMessages) {
    EXPECT_EQ(mute_after_press(0), 600);
    EXPECT_EQ(mute_after_press(600), 9999);
    EXPECT_EQ(mute_after_press(9999), 0);
    EXPECT_EQ(next_play_sound_interval(3600), 60);
    EXPECT_EQ(next_play_sound_interval(45), 60);
    EXPECT_EQ(play_sound_label(45), "PLAY SOUND EVERY MINUTE");
    EXPECT_EQ(format_hours_minutes_seconds(21599), "5:59:59");

    const std::vector<std::string> warnings{"WARNING one warning text"};
    EXPECT_FALSE(automated_text_message(warnings, true, false));
    const auto message = automated_text_message(warnings, true, true);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->message, "Current Vesperline Warnings:\r\nWARNING one warning text\r\n");
    EXPECT_EQ(message->trigger, "warnings");
}

}  // namespace vl
