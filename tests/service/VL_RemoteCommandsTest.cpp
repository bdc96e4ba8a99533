// The commands the service sends back, read from whole answer bodies: what reaches the unit, the
// service, the lag calibration, the firmware upload, the module set-up, the update and the lock.
#include "service/VL_RemoteCommands.h"

#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_G.h"
#include "service/VL_AppUpdate.h"
#include "service/VL_ServiceFixture.h"
#include "service/VL_UserControl.h"
#include "support/VL_ManualClock.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace vl {

namespace {

/// What one answer did.
struct Effects {
    std::vector<std::string> unit, replies, chromat, update, user_control;
    std::vector<std::pair<double, double>> setlg;  // minutes, strokes
    int firmware = 0;
    int oem = 0;
    bool operator==(const Effects&) const = default;
};

void PrintTo(const Effects& e, std::ostream* os) {
    auto list = [os](const char* name, const std::vector<std::string>& v) {
        *os << name << "=[";
        for (const auto& s : v) {
            *os << '"' << s << "\" ";
        }
        *os << "] ";
    };
    list("unit", e.unit);
    list("replies", e.replies);
    list("chromat", e.chromat);
    list("update", e.update);
    list("uc", e.user_control);
    *os << "setlg=" << e.setlg.size() << " firmware=" << e.firmware << " oem=" << e.oem;
}

class RemoteCommands : public test::ServiceTest {
protected:
    void SetUp() override {
        test::ServiceTest::SetUp();
        G_UnitSerialNum.set("1234");
        RemoteCommandHooks hooks;
        hooks.post_to_ui = [](std::function<void()> action) { action(); };
        hooks.upload_firmware = [this] { ++effects.firmware; };
        hooks.oem_setup = [this] { ++effects.oem; };
        hooks.apply_bottoms_up_commit_from_chart = [this](double minutes, double strokes) {
            effects.setlg.emplace_back(minutes, strokes);
        };
        hooks.update_software = [this](const std::string& command) { effects.update.push_back(command); };
        hooks.apply_user_control = [this](const std::string& command, const std::string&) {
            effects.user_control.push_back(command);
            return true;
        };
        hooks.try_handle_remote_chromatograph_command = [this](std::string_view line) {
            if (line == "READCF") {
                effects.chromat.emplace_back(line);
                return true;
            }
            return false;
        };
        hooks.queue_for_unit = [this](std::string_view line) { effects.unit.emplace_back(line); };
        hooks.send_reply_forced = [this](std::string_view record) { effects.replies.emplace_back(record); };
        set_remote_command_hooks(std::move(hooks));
        AppUpdateHooks update;
        update.send_reply_to_service = [this](std::string_view message) {
            effects.replies.emplace_back(message);
            return std::string(message);
        };
        set_app_update_hooks(std::move(update));
    }
    void TearDown() override {
        set_remote_command_hooks({});
        set_app_update_hooks({});
        set_user_control_hooks({});
        test::ServiceTest::TearDown();
    }

    Effects effects;
};

/// The `@` record of the version reply for unit 1234.
const std::string kVersionReply = "@,1234,VESPERLINE SOFTWARE VERSION 11.700,163,";

}  // namespace

TEST(RemoteTagPayloads, RunToTheNextTagOrFallBackToTheQuotedForm) {
    using V = std::vector<std::string>;
    EXPECT_EQ(extract_tag_payloads("MANUALTYPED: VER;READCF SETLG:1 manualtyped:x\n", "MANUALTYPED"),
              (V{"VER;READCF", "x"}));
    EXPECT_EQ(extract_tag_payloads("buttonhit:OEMSETUP UPLOADFIRMWARE: now", "BUTTONHIT"), (V{"OEMSETUP"}));
    EXPECT_EQ(extract_tag_payloads(R"({"MANUALTYPED": "VER", "other": 1})", "MANUALTYPED"), (V{"VER"}));
    EXPECT_EQ(extract_tag_payloads("MANUALTYPED=VER;DEBUG", "MANUALTYPED"), (V{"VER"}));
    EXPECT_EQ(extract_tag_payloads("MANUALTYPED:   \nBUTTONHIT:x", "MANUALTYPED"), V{});
    EXPECT_EQ(extract_tag_payloads("nothing here", "MANUALTYPED"), V{});
}

TEST_F(RemoteCommands, EachAnswerDoesWhatItsTagsAskOfThisUnitOnly) {
    struct Case {
        const char* body;
        Effects expected;
    };
    const std::string hint(MISUPLOAD_HINT);
    const std::vector<Case> cases{
        {"MANUALTYPED:1234 VER;1234 READCF", {.unit = {"VER"}, .replies = {kVersionReply}, .chromat = {"READCF"}}},
        {"MANUALTYPED:DEBUG BUTTONHIT:debug", {.unit = {"DEBUG"}}},
        {"MANUALTYPED:5678 VER", {}},
        {"MANUALTYPED:5678 UPDATE SOFTWARE;5678 OEMSETUP", {}},
        {"SETLG:1234 Str:1500 Time:45.5", {.setlg = {{45.5, 1500.0}}}},
        {"SETLG:0077 Str:1500 Time:45.5", {}},
        {"SETLG:1234 str:1500 Time:45.5 SETLG:1234 Str:abc Time:1", {}},
        {"MANUALTYPED:ver:", {.unit = {"VER"}, .replies = {kVersionReply}}},
        {"MANUALTYPED:VER;ver", {.unit = {"VER", "VER"}, .replies = {kVersionReply}}},
        {"MANUALTYPED:UPLOAD SOFTWARE", {.replies = {hint}}},
        {"uploadfirmware: go UPLOADFIRMWARE: again", {.firmware = 1}},
        {"UPLOADFIRMWARE:5678", {}},
        {"UPLOADFIRMWARE:1234", {.firmware = 1}},
        {"MANUALTYPED:DEBUG;;SETREG 5 10", {.unit = {"DEBUG", "SETREG 5 10"}}},
        {R"({"MANUALTYPED": "VER"})", {.unit = {"VER"}, .replies = {kVersionReply}}},
        {"MANUALTYPED=VER", {.unit = {"VER"}, .replies = {kVersionReply}}},
        {"BUTTONHIT:1234 OEMSETUP", {.oem = 1}},
        {"MANUALTYPED:1234 update   software", {.update = {"update   software"}}},
        {"MANUALTYPED:user  control unlock\r\nREMOTE LOCK", {.user_control = {"user  control unlock", "REMOTE LOCK"}}},
        {"MANUALTYPED:USER CONTROL 12345", {.unit = {"USER CONTROL 12345"}}},
        {"MANUALTYPED:12345 VER", {.unit = {"12345 VER"}}},
    };
    for (const Case& c : cases) {
        effects = {};
        handle_server_response(c.body);
        EXPECT_EQ(effects, c.expected) << c.body;
    }
    handle_server_response("SETLG:1234 Str:1500 Time:45.5");
    EXPECT_NE(get_console_buffer_text().find("Remote SETLG applied: Str=1500 Time=45.5"), std::string::npos);
}

TEST_F(RemoteCommands, ARemoteCodeOpensTheLockAndTheConsoleNeverShowsIt) {
    test::ScopedManualClock clock;
    provision_user_control_key("remote-test-key-0123456789abcdefg");
    RemoteCommandHooks hooks;
    hooks.post_to_ui = [](std::function<void()> action) { action(); };
    hooks.queue_for_unit = [this](std::string_view line) { effects.unit.emplace_back(line); };
    set_remote_command_hooks(std::move(hooks));
    const std::string code = compute_user_control_code().value();
    std::string spaced = code.substr(0, 3) + " " + code.substr(3);

    handle_server_response("MANUALTYPED:1234 ENTER USER CONTROL CODE " + spaced);
    EXPECT_TRUE(G_UnlockSystemFunctions.get());
    const std::string console = get_console_buffer_text();
    EXPECT_NE(console.find("[Corvane MANUALTYPED] ENTER USER CONTROL CODE xxxxxx"), std::string::npos) << console;
    EXPECT_EQ(console.find(spaced), std::string::npos);
    EXPECT_EQ(console.find(code), std::string::npos);

    handle_server_response("BUTTONHIT:lock instrument");
    EXPECT_FALSE(G_UnlockSystemFunctions.get());
    EXPECT_TRUE(effects.unit.empty());
}

// How long such an answer takes is the fuzzing run's to judge (its time-out per input).
TEST_F(RemoteCommands, MalformedOrHugeAnswersCarryOutABoundedNumber) {
    std::mt19937 random(7);
    std::string noise(1 << 20, '\0');
    for (char& c : noise) {
        c = static_cast<char>(random());
    }
    std::string equals_form;
    while (equals_form.size() < (1u << 20)) {
        equals_form += "MANUALTYPED=";
    }
    std::string many("MANUALTYPED:");
    while (many.size() < (1u << 20)) {
        many += "a;";
    }
    std::string tags;
    while (tags.size() < (1u << 20)) {
        tags += "SETLG:1234 Str:1 Time:2 MANUALTYPED:VER BUTTONHIT:";
    }
    std::string long_command = "MANUALTYPED:" + std::string(100000, 'x');
    for (const std::string* body : {&noise, &equals_form, &many, &tags, &long_command}) {
        effects = {};
        handle_server_response(*body);
        EXPECT_LE(effects.unit.size(), MAX_REMOTE_COMMANDS_PER_ANSWER);
        EXPECT_LE(effects.setlg.size(), MAX_REMOTE_SETLG_PER_ANSWER);
        EXPECT_LE(effects.replies.size(), 1u);
        for (const auto& line : effects.unit) {
            EXPECT_LE(line.size(), MAX_REMOTE_COMMAND_CHARS);
        }
    }
    EXPECT_EQ(effects.unit, std::vector<std::string>{}) << "a command longer than the unit takes is dropped";

    // The traffic lines and the console note mask the whole body first.
    std::string phrases;
    while (phrases.size() < (1u << 20)) {
        phrases += "USER CONTROL 12 ";
    }
    const std::string masked = mask_user_control_codes_in_text(phrases);
    // Only the last three phrases leave six digits to the end of the text, as one code.
    EXPECT_EQ(masked.size(), phrases.size() - 2 * std::string_view("12 USER CONTROL ").size() - 2 + 6);
    EXPECT_TRUE(masked.ends_with("12 USER CONTROL xxxxxx ")) << masked.substr(masked.size() - 80);
}

}  // namespace vl
