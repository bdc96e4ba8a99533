// A high-gas alarm followed from the unit's fourth packet to everything the operator and the office
// see: the flashing colour bar, the alarm sound (through a recording player that stands in for the
// system's WAV player), the text message request at the stand-in service, and the history line with
// the time the alarm expired.
#include "core/link/VL_LinkFixture.h"
#include "core/link/VL_PacketStore.h"
#include "core/runtime/VL_Clock.h"
#include "core/runtime/VL_Dates.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_Utf8.h"
#include "core/store/VL_RealTimeData.h"
#include "service/VL_AlarmActions.h"
#include "service/VL_AlarmSMS.h"
#include "service/VL_Alarms.h"
#include "service/VL_AlarmsConditions.h"
#include "service/VL_AlarmsMonitor.h"
#include "service/VL_CorvaneEndpoints.h"
#include "service/VL_CorvaneServer.h"
#include "service/gui/VL_GuiAlarms.h"
#include "standin/VL_StandIn.h"
#include "support/VL_WaitUntil.h"
#include "ui/kit/VL_Banks.h"
#include "ui/kit/VL_GuiDialogs.h"
#include "ui/kit/VL_GuiParam.h"

#include <QLabel>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace vl::test {

namespace {

class AlarmsEndToEndTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        ASSERT_TRUE(ensure_database(db));
        reset_corvane_client_state();
        reset_gui_param_state();
        reset_banks();
        ensure_las_variables();
        apply_vl_g_to_gc_checkboxes();  // the four alarm switches on, as the settings give them
        reset_alarms_for_tests();
        reset_alarm_confirm_streaks();
        reset_alarm_condition_switches();
        clear_live_values();
        forget_alarm_sms_refusal();

        PipelineHooks hooks;
        hooks.update_from_star_packet = update_from_star_packet;
        hooks.check_on_star_packet = check_on_star_packet;
        set_pipeline_hooks(std::move(hooks));
        AlarmDisplayHooks display;
        display.refresh_alarm_display = [] { refresh_alarm_display(); };
        display.update_alarm_color_bar = [] { update_alarm_color_bar(); };
        display.reset_confirm_streaks = reset_alarm_confirm_streaks;
        set_alarm_display_hooks(std::move(display));

        // The player the sound step finds first on the PATH writes down what it was asked to play.
        std::filesystem::create_directories(bin);
        write_text(bin / "aplay", "#!/bin/sh\nfor last; do :; done\nprintf '%s\\n' \"$last\" >> \"$VL_PLAYED\"\n");
        ::chmod((bin / "aplay").c_str(), 0755);
        const char* path = std::getenv("PATH");
        saved_path = path != nullptr ? path : "";
        ::setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);
        ::setenv("VL_PLAYED", played.c_str(), 1);
        write_text(get_dependent_dir() / "ALARM1.WAV", "RIFF....WAVEfmt ");

        service.start();
        std::filesystem::create_directories(corvane_ca_file_path().parent_path());
        std::filesystem::copy_file(service.ca_certificate_path(), corvane_ca_file_path());
        G_CORVANE_HOST.set(service.host());
        G_AlarmPhone.set("+1 212 555 0100");

        // The main window's colour bar above the Alarms tab.
        window = std::make_unique<QWidget>();
        window->resize(1300, 860);
        auto* layout = new QVBoxLayout(window.get());
        bar = new QLabel(window.get());
        bar->setObjectName("G_AlarmColorBar");
        layout->addWidget(bar);
        auto* page = new QWidget(window.get());
        layout->addWidget(page, 1);
        install_centered_popups(window.get());
        build_alarms_tab(page);
        window->show();
        ASSERT_NE(G_AlarmsTab, nullptr);
        // The test ticks the tab itself, so that every step of a tick is seen in order.
        for (QTimer* timer : page->findChildren<QTimer*>()) {
            timer->stop();
        }
    }

    void TearDown() override {
        window.reset();
        uninstall_centered_popups();
        G_StopAllThreads.set(true);
        EXPECT_TRUE(join_corvane_upload_threads(5.0));
        service.stop();
        ::setenv("PATH", saved_path.c_str(), 1);
        ::unsetenv("VL_PLAYED");
        set_alarm_display_hooks({});
        set_corvane_hooks({});
        reset_corvane_client_state();
        G_AlarmConditionCkBx.clear();
        reset_alarm_condition_switches();
        reset_alarms_for_tests();
        reset_alarm_confirm_streaks();
        clear_live_values();
        reset_banks();
        reset_gui_param_state();
        LinkTest::TearDown();
    }

    /// A packet of a healthy unit, apart from its gas.
    static std::string high_gas_packet(std::int64_t number) {
        return EnhancedPacket(number)
            .set("GasUnits", "7200")
            .set("CO2", "0.4")
            .set("Flow_lph", "60.0")
            .set("CGPrs_mmhg", "1000.0")
            .set("attenuation", "80.0")
            .set("P12VAmps", "1.2")
            .set("ACFreq", "60.0")
            .line();
    }

    static bool listed(const std::string& text) {
        const auto texts = current_alarm_texts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    std::string box(const char* name) const {
        auto* edit = window->findChild<QTextEdit*>(name);
        EXPECT_NE(edit, nullptr) << name;
        return edit != nullptr ? edit->toPlainText().toStdString() : std::string();
    }

    std::filesystem::path bin = dir.path() / "bin";
    std::filesystem::path played = dir.path() / "played.txt";
    std::string saved_path;
    standin::StandIn service;
    std::unique_ptr<QWidget> window;
    QLabel* bar = nullptr;
    std::vector<std::string> events;
    FakePort port{&events};
};

}  // namespace

TEST_F(AlarmsEndToEndTest, HighGasFromTheFourthPacketReachesBarSoundTextMessageAndHistory) {
    const std::string alert = "ALERT Gas Units over 5000";
    G_StartupTimer.store(0);
    for (std::int64_t number = 1; number <= 3; ++number) {
        ASSERT_TRUE(parse_and_store_packet(db, high_gas_packet(number), &port));
    }
    G_AlarmsTab->tick();
    EXPECT_FALSE(listed(alert)) << "three trips in a row raise nothing";
    EXPECT_FALSE(std::filesystem::exists(played));
    EXPECT_TRUE(service.posts().empty());

    ASSERT_TRUE(parse_and_store_packet(db, high_gas_packet(4), &port));
    ASSERT_TRUE(listed(alert));
    // The add posts a refresh: the live box and the bar follow without a tick.
    ASSERT_TRUE(test::process_events_until([&] {
        return box("G_AlarmBox") == " 60 " + alert + "\n" && bar->text().toStdString() == alert;
    })) << box("G_AlarmBox");
    EXPECT_EQ(bar->property("vlAlarmBackground").toString().toStdString(), "red");

    // The next tick sounds the alarm and sends the automated text message.
    G_AlarmsTab->tick();
    EXPECT_EQ(G_PlaySoundTimer.get(), G_PlaySoundTimeReload.get());
    EXPECT_EQ(G_SendTextTimer.get(), ALARM_TEXT_HOLD_SECONDS);
    EXPECT_TRUE(box("alarm_sms_feedback").starts_with("SMS request queued to " + service.host()))
        << box("alarm_sms_feedback");
    ASSERT_TRUE(test::process_events_until([&] {
        return read_text(played) == path_to_utf8(alarm_sound_path()) + "\n";
    })) << read_text(played);
    ASSERT_TRUE(service.wait_for_posts(1, 60.0));
    const auto posts = service.posts();
    ASSERT_EQ(posts.size(), 1U);
    const std::string& record = posts[0].key;
    EXPECT_TRUE(record.starts_with("!,")) << record;
    EXPECT_NE(record.find(",ALARMSMS,version=1|"), std::string::npos) << record;
    EXPECT_NE(record.find("|trigger=alarms|phone=12125550100|"), std::string::npos) << record;
    const std::string body = compose_sms_body("Current Vesperline ERRORS:\r\n" + alert + "\r\n", "");
    EXPECT_NE(record.find("|message_b64=" + base64url(body) + "|"), std::string::npos) << record;
    EXPECT_NE(record.find("|alarms_b64=" + base64url("[\"" + alert + "\"]") + "|"), std::string::npos) << record;
    EXPECT_EQ(posts[0].checksum_ok, std::optional<bool>(true));

    // No further packet renews it: 60 passes of the alarm timer move it into the history, with
    // the time it expired.
    const WallTime before = now();
    for (int pass = 0; pass < ALARM_EXPIRE_SEC; ++pass) {
        alarm_timer_pass();
    }
    const WallTime after = now();
    EXPECT_FALSE(listed(alert));
    ASSERT_TRUE(test::process_events_until([&] { return box("G_AlarmBox").empty(); })) << box("G_AlarmBox");
    const std::string history = box("G_AlarmBoxHistory");
    const auto line = [&](WallTime t) {
        const CivilTime c = local_civil_time(t);
        return fmt::format("Vesperline Alarm History:\n\n {:02}/{:02}/{:04} {:02}:{:02}:{:02} {}\n", c.day, c.month,
                           c.year, c.hour, c.minute, c.second, alert);
    };
    EXPECT_TRUE(history == line(before) || history == line(after)) << history;
    update_alarm_color_bar();
    EXPECT_EQ(bar->text().toStdString(), fmt::format("Vesperline {}", G_SoftwareVersion));
}

}  // namespace vl::test
