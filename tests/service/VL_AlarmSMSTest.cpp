// The text-message request: its record, its body, the live-unit rule and the send gate's verdict.
#include "core/runtime/VL_Dates.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Paths.h"
#include "core/store/VL_Database.h"
#include "core/store/VL_Sqlite.h"
#include "service/VL_AlarmSMS.h"
#include "service/VL_CorvaneConvert.h"
#include "service/VL_CorvaneEndpoints.h"
#include "service/VL_ServiceFixture.h"
#include "standin/VL_StandIn.h"
#include "support/VL_ManualClock.h"
#include "support/VL_Wine.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vl {

namespace {

// Checks the alarm text message from its parts to its delivery: encoding and body text, the record
// that carries them, the rule that the unit must have been live, and the gate that refuses or
// queues a request. The gate is driven through program-wide settings such as the upload switch,
// host, transfer mode and last packet number, so each test sets those it depends on. One test
// sends to a local TLS server to show that only the accepted request arrives.
class AlarmSmsTest : public test::ServiceTest {
protected:
    void SetUp() override {
        test::ServiceTest::SetUp();
        G_UnitSerialNum.set("5123");
    }

    /// Stores one gas row dated `age_sec` before now in the active job database.
    void store_packet_aged(double age_sec) {
        const auto path = resolve_db_path(G_DataBaseFile.get());
        ASSERT_TRUE(ensure_database(path));
        // The age is taken off in whole seconds, so the date rolls back correctly over midnight or
        // a month's end. A negative age gives a row in the future.
        const CivilTime t =
            civil_from_seconds(civil_seconds(local_civil_time(now())) - static_cast<std::int64_t>(age_sec));
        Database db(path, 1.0);
        db.prepare("INSERT INTO VLPackets (PacketDate, PacketTime) VALUES (?, ?)")
            .bind_all(format_packet_date(t), format_packet_time(t))
            .run();
    }
};

}  // namespace

TEST(AlarmSmsText, Base64UrlAndBody) {
    // The URL form of base64 drops the padding: plain base64 of these two bytes would be YWI= with
    // an equals sign.
    EXPECT_EQ(base64url("ab"), "YWI");
    EXPECT_EQ(base64url("[]"), "W10");
    // These bytes give the two characters that differ from plain base64: +/8= becomes -_8.
    EXPECT_EQ(base64url("\xfb\xff"), "-_8");
    EXPECT_EQ(base64url("abc"), "YWJj");
    EXPECT_EQ(alarm_lines_json({"Low \"flow\"", "O\xe2\x82\x82"}), "[\"Low \\\"flow\\\"\",\"O\xe2\x82\x82\"]");
    EXPECT_EQ(compose_sms_body("ALARM High Gas\r\n", ""), "ALARM High Gas\r\n" + std::string(COOLDOWN_NOTE));
    // Each part ends in exactly one CR LF: a bare line feed is replaced, a missing end is added,
    // and the CR LF in the case above is not doubled. An empty part adds no blank line.
    EXPECT_EQ(compose_sms_body("A", "B\n"), "A\r\nB\r\n" + std::string(COOLDOWN_NOTE));
    EXPECT_EQ(compose_sms_body("", ""), std::string(COOLDOWN_NOTE));
    EXPECT_EQ(normalize_phone("+1 212 555 0100"), "12125550100");
}

TEST_F(AlarmSmsTest, RecordLayout) {
    AlarmSmsFields f;
    f.phone_digits = "12125550100";
    f.message = "ab";
    f.alarm_lines = {};
    f.additional = "";
    // The record must carry the trigger trimmed and in lower case.
    f.trigger = "  AUTO_Alarm ";
    f.request_id = "0123456789abcdef";
    f.timestamp = "2026-03-14T09:26:53";
    // Free text travels as base64, so a bar or comma in it cannot break the record's fields.
    // NTEyMw is the serial 5123 and W10 the empty list [].
    const std::string payload =
        "version=1|request_id=0123456789abcdef|trigger=auto_alarm|phone=12125550100|serial_full_b64=NTEyMw|"
        "message_b64=YWI|alarms_b64=W10|additional_b64=|timestamp=2026-03-14T09:26:53";
    EXPECT_EQ(build_alarmsms_packet(f), append_checksum("!,5123,ALARMSMS," + payload + ","));

    // Without an id or trigger the builder fills them in: a new id of 16 characters and the
    // trigger manual. The 11 added below is the length of "request_id=".
    f.request_id.clear();
    f.trigger.clear();
    const std::string fresh = build_alarmsms_packet(f);
    EXPECT_NE(fresh.find("|trigger=manual|"), std::string::npos);
    const auto id = fresh.find("request_id=") + 11;
    EXPECT_EQ(fresh.find('|', id) - id, 16u) << fresh;
}

TEST_F(AlarmSmsTest, TheUnitMustHaveBeenLiveWithinSixHours) {
    // With the clock held still, a row aged 21600 seconds is exactly on the limit when it is
    // looked up. Rows pile up in the database, so the one that is too old must be tested first.
    test::ScopedManualClock clock;
    EXPECT_FALSE(vesperline_live_data_ok()) << "no port, no packet, no database";
    store_packet_aged(6 * 3600 + 60);
    EXPECT_FALSE(recent_star_packet_in_database());
    store_packet_aged(6 * 3600);
    EXPECT_TRUE(recent_star_packet_in_database()) << "exactly six hours is still recent";
    store_packet_aged(-600);
    EXPECT_TRUE(recent_star_packet_in_database()) << "a row from the future counts as recent";

    // With the database gone, the packet number alone must prove the unit live; after it is reset
    // to 0, the open port alone must do so.
    std::filesystem::remove(resolve_db_path(G_DataBaseFile.get()));
    G_LastVesperlinePacketNumber.set(7);
    EXPECT_TRUE(vesperline_live_data_ok());
    G_LastVesperlinePacketNumber.set(0);
    CorvaneHooks hooks;
    hooks.serial_port_open = [] { return true; };
    set_corvane_hooks(hooks);
    EXPECT_TRUE(vesperline_live_data_ok());
}

TEST_F(AlarmSmsTest, FalseWheneverTheRequestIsNotQueued) {
    VL_SKIP_WITHOUT_TLS_SERVER();
    standin::StandIn service;
    service.start();
    std::filesystem::create_directories(corvane_ca_file_path().parent_path());
    std::filesystem::copy_file(service.ca_certificate_path(), corvane_ca_file_path());
    G_LastVesperlinePacketNumber.set(7);  // the unit is live

    // Each refused case breaks one condition and leaves the others good, so its refusal has a
    // single cause. The first number has only eight digits.
    const struct {
        const char* why;
        const char* phone;
        bool uploads;
        bool host;
        int ymodem;
        bool live;
        bool queued;
    } cases[] = {
        {"eight digits", "(212) 555-01", true, true, 0, true, false},
        {"uploads off", "+1 212 555 0100", false, true, 0, true, false},
        {"no host", "+1 212 555 0100", true, false, 0, true, false},
        {"firmware transfer", "+1 212 555 0100", true, true, 1, true, false},
        {"unit not live", "+1 212 555 0100", true, true, 0, false, false},
        {"queued", "+1 212 555 0100", true, true, 0, true, true},
    };
    // Every setting is written anew for each case, so nothing carries over from the one before.
    for (const auto& c : cases) {
        G_CorvaneUploadEnabled.set(c.uploads);
        G_CORVANE_HOST.set(c.host ? service.host() : "");
        G_YModemMode.set(c.ymodem);
        G_LastVesperlinePacketNumber.set(c.live ? 7 : 0);
        EXPECT_EQ(queue_alarm_sms(c.phone, "body", {"ALARM High Gas"}, "", "manual"), c.queued) << c.why;
    }
    ASSERT_TRUE(service.wait_for_posts(1, 60.0));
    const auto posts = service.posts();
    // Six requests were made but only the last was accepted, so a second post would mean that a
    // refused one got out.
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_TRUE(posts[0].key.starts_with("!,5123,ALARMSMS,version=1|")) << posts[0].key;
    EXPECT_NE(posts[0].key.find("|phone=12125550100|"), std::string::npos);
    EXPECT_EQ(posts[0].checksum_ok, std::optional<bool>(true));
    // The stop flag goes up first, then the upload threads get up to five seconds to end, and only
    // then does the server they talk to stop.
    G_StopAllThreads.set(true);
    join_corvane_upload_threads(5.0);
    service.stop();
}

TEST_F(AlarmSmsTest, ARefusalIsLoggedOncePerChangeOfReason) {
    // The Alarms tab retries a refused automated message every second: hours of a closed gate
    // must not write a log line a second.
    const std::filesystem::path log = dir_ / "refusals.log";
    open_log_file(log);
    // The last refusal is remembered between calls, so it is cleared to make sure the first one
    // here is logged.
    forget_alarm_sms_refusal();
    G_CORVANE_HOST.set("service.example:8443");
    const auto attempt = [](bool uploads, bool live) {
        G_CorvaneUploadEnabled.set(uploads);
        G_LastVesperlinePacketNumber.set(live ? 7 : 0);
        EXPECT_FALSE(queue_alarm_sms("+1 212 555 0100", "body", {}, "", "alarms"));
    };
    for (int tick = 0; tick < 5; ++tick) {
        attempt(false, true);
    }
    for (int tick = 0; tick < 3; ++tick) {
        attempt(true, false);
    }
    // Going back to the first reason is a change again. Nine attempts thus give two "not queued"
    // lines, from the first and last runs, and one "blocked" line from the middle run.
    attempt(false, true);
    // The log is closed before it is read, so that all its lines are in the file.
    close_log_file();
    const std::string text = test::read_text(log);
    const auto count = [&](std::string_view what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count("ALARMSMS not queued: "), 2U) << text;
    EXPECT_EQ(count("ALARMSMS blocked: no qualifying Vesperline activity"), 1U) << text;
}

}  // namespace vl
