#include "service/VL_PublishFixture.h"
#include "service/VL_UserControl.h"

#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_Dates.h"
#include "core/runtime/VL_FileReplace.h"
#include "core/runtime/VL_G.h"
#include "support/VL_ConsoleSince.h"
#include "support/VL_ManualClock.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <string>
#include <vector>

namespace vl {

namespace {

using test::ProgramFolder;

constexpr std::string_view kKey = "Tq7.Rm2vX9.pLk4Zw8.Hn3Bc6.Yd1";  // 29 characters, as installed

#if !defined(_WIN32)
/// The day's code as the office would compute it, with the openssl program.
std::string openssl_code(std::string_view key, std::string_view date) {
    QProcess openssl;
    openssl.start("openssl", {"dgst", "-sha256", "-hmac", QString::fromUtf8(key.data(), key.size())});
    if (!openssl.waitForStarted(10000)) {
        ADD_FAILURE() << "openssl cannot be started";
        return {};
    }
    openssl.write(date.data(), static_cast<qint64>(date.size()));
    openssl.closeWriteChannel();
    openssl.waitForFinished(10000);
    const std::string out = openssl.readAllStandardOutput().trimmed().toStdString();
    const auto eq = out.rfind("= ");
    if (eq == std::string::npos || out.size() < eq + 2 + 8) {
        ADD_FAILURE() << "unexpected openssl output: " << out;
        return {};
    }
    const unsigned long first4 = std::stoul(out.substr(eq + 2, 8), nullptr, 16);
    return fmt::format("{:06d}", first4 % 1000000ul);
}
#endif

struct ShownState {
    bool unlocked = false;
    std::string entry;
    int changes = 0;
};

class UserControl : public ::testing::Test {
protected:
    void SetUp() override {
        set_user_control_hooks({[this](bool unlocked, std::string_view entry) {
            shown.unlocked = unlocked;
            shown.entry = std::string(entry);
            ++shown.changes;
        }});
    }
    void TearDown() override { set_user_control_hooks({}); }

    void provision() { provision_user_control_key(kKey); }
    std::string today_code() { return daily_user_control_code(kKey, local_date_yyyymmdd()); }
    /// Console text written since the last call.
    std::string console_since() { return console_.take(); }

    ProgramFolder folder;
    test::ScopedManualClock clock;
    ShownState shown;
    test::ConsoleSince console_;
};

}  // namespace

TEST_F(UserControl, DailyCodeIsTheHmacOfTheDateAsOpensslComputesIt) {
    provision();
#if defined(_WIN32)
    // Windows has no openssl program: the codes it gave for these dates.
    const std::vector<std::pair<std::string, std::string>> known{
        {"20260101", "871943"}, {"20261231", "288763"}, {"20280229", "602494"}};
#else
    std::vector<std::pair<std::string, std::string>> known;
    for (const std::string& date :
         std::vector<std::string>{"20260101", "20261231", "20280229", local_date_yyyymmdd()}) {
        known.emplace_back(date, openssl_code(kKey, date));
    }
#endif
    for (const auto& [date, expected] : known) {
        EXPECT_EQ(daily_user_control_code(kKey, date), expected) << date;
        EXPECT_EQ(compute_user_control_code(date), expected) << "from the sealed key, " << date;
    }
    // Not eight digits: today's code.
    EXPECT_EQ(compute_user_control_code("2026-01-01"), today_code());
    EXPECT_EQ(compute_user_control_code(), today_code());
    EXPECT_NE(daily_user_control_code(kKey, "20260101"), daily_user_control_code(kKey, "20260102"));
}

TEST_F(UserControl, TheKeyIsSealedNeverInTheClear) {
    provision();
    std::string sealed;
    ASSERT_TRUE(read_file_bytes(user_control_sealed_file_path(), sealed));
    EXPECT_EQ(sealed.find(kKey), std::string::npos);
    EXPECT_EQ(user_control_key_problem(), "");
#if defined(_WIN32)
    EXPECT_FALSE(std::filesystem::exists(user_control_key_file_path()));  // the system keeps the key (DPAPI)
#else
    EXPECT_TRUE(std::filesystem::exists(user_control_key_file_path()));
#endif
}

TEST_F(UserControl, OnlyTodaysSixDigitsOpenWhateverSeparatesThem) {
    provision();
    const std::string code = today_code();
    const std::string yesterday = daily_user_control_code(kKey, "19991231");
    const struct {
        std::string entered;
        CodeVerdict verdict;
    } cases[] = {
        {code, CodeVerdict::Accepted},
        {code.substr(0, 2) + "-" + code.substr(2, 2) + "-" + code.substr(4), CodeVerdict::Accepted},
        {code.substr(0, 3) + " " + code.substr(3), CodeVerdict::Accepted},
        {" code: " + code + " ", CodeVerdict::Accepted},
        {code + "0", CodeVerdict::Rejected},
        {code.substr(0, 5), CodeVerdict::Rejected},
        {yesterday == code ? std::string("000000x") : yesterday, CodeVerdict::Rejected},
        {"", CodeVerdict::Rejected},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(verify_user_control_code(c.entered), c.verdict) << "'" << c.entered << "'";
    }
}

TEST_F(UserControl, WithoutAKeyNoCodeOpensAndTheConsoleSaysWhy) {
    EXPECT_FALSE(compute_user_control_code().has_value());
    EXPECT_NE(user_control_key_problem().find("no USER CONTROL key is provisioned"), std::string::npos);
    EXPECT_EQ(verify_user_control_code("123456"), CodeVerdict::NoKey);

    console_since();
    EXPECT_FALSE(commit_user_control_entry("123456"));
    EXPECT_FALSE(G_UnlockSystemFunctions.get());
    EXPECT_NE(console_since().find("no USER CONTROL key is provisioned"), std::string::npos);

    // A remote code is refused the same way; the plain phrases still work.
    EXPECT_TRUE(apply_remote_user_control("USER CONTROL 123456", "MANUALTYPED"));
    EXPECT_FALSE(G_UnlockSystemFunctions.get());
    EXPECT_NE(console_since().find("no USER CONTROL key is provisioned"), std::string::npos);
    EXPECT_TRUE(apply_remote_user_control("remote unlock", "BUTTONHIT"));
    EXPECT_TRUE(G_UnlockSystemFunctions.get());

    // A sealed key that no longer opens (altered, or its key file gone) is no key either.
    provision();
#if defined(_WIN32)
    std::string sealed;  // the system keeps the key: alter the sealed bytes instead
    ASSERT_TRUE(read_file_bytes(user_control_sealed_file_path(), sealed));
    sealed[sealed.size() / 2] = static_cast<char>(sealed[sealed.size() / 2] ^ 0x55);
    ASSERT_TRUE(write_file_replacing(user_control_sealed_file_path(), sealed));
#else
    std::filesystem::remove(user_control_key_file_path());
#endif
    EXPECT_EQ(verify_user_control_code(today_code()), CodeVerdict::NoKey);
    EXPECT_NE(user_control_key_problem().find("does not open"), std::string::npos);
}

TEST_F(UserControl, TheEntryOpensWithTheDigitsAloneAndClosesOnAnythingElse) {
    provision();
    const std::string code = today_code();

    console_since();
    EXPECT_TRUE(commit_user_control_entry(code.substr(0, 3) + "-" + code.substr(3)));
    EXPECT_TRUE(G_UnlockSystemFunctions.get());
    EXPECT_TRUE(shown.unlocked);
    EXPECT_EQ(shown.entry, code) << "the entry holds the six digits alone";
    EXPECT_NE(console_since().find("USER CONTROL unlocked (daily code accepted)"), std::string::npos);

    // Seven digits: refused with a word; five: closed without one; no digits: closed.
    EXPECT_FALSE(commit_user_control_entry(code + "1"));
    EXPECT_FALSE(G_UnlockSystemFunctions.get());
    EXPECT_EQ(shown.entry, "");
    EXPECT_NE(console_since().find("USER CONTROL code rejected"), std::string::npos);

    commit_user_control_entry(code);
    EXPECT_FALSE(commit_user_control_entry(code.substr(1)));
    EXPECT_FALSE(G_UnlockSystemFunctions.get());
    EXPECT_EQ(console_since().find("rejected"), std::string::npos);

    commit_user_control_entry(code);
    EXPECT_FALSE(commit_user_control_entry("REMOTE"));
    EXPECT_FALSE(G_UnlockSystemFunctions.get());
}

TEST_F(UserControl, OpenStaysOpenPastMidnightUntilTheEntryIsCheckedAgain) {
    provision();
    clock->step_wall(
        std::chrono::duration<double>(wall_time_from_local(CivilTime{2027, 3, 14, 23, 59, 0}) - clock->now()).count());
    const std::string code = today_code();
    ASSERT_TRUE(commit_user_control_entry(code));
    clock->step_wall(120.0);
    ASSERT_EQ(local_date_yyyymmdd(), "20270315");
    EXPECT_TRUE(G_UnlockSystemFunctions.get()) << "the open state does not expire";
    if (code != today_code()) {
        EXPECT_FALSE(commit_user_control_entry(code)) << "yesterday's code no longer opens";
        EXPECT_FALSE(G_UnlockSystemFunctions.get());
    }
}

TEST_F(UserControl, RemotePhrasesAreReadWhateverTheCaseAndSpacing) {
    using Action = RemoteUserControl::Action;
    const struct {
        std::string text;
        Action action;
        std::string code;
    } cases[] = {
        {"  user   control\tunlock ", Action::ForceUnlock, ""},
        {"UNLOCK INSTRUMENT", Action::ForceUnlock, ""},
        {"Remote Unlock", Action::ForceUnlock, ""},
        {"LOCK USER CONTROL", Action::ForceLock, ""},
        {"remote lock", Action::ForceLock, ""},
        {"USER CONTROL 123456", Action::Code, "123456"},
        {"enter user control code 12-34-56", Action::Code, "123456"},
        {"USERCTRL 654321", Action::Code, "654321"},
        {"USERCONTROL 000001", Action::Code, "000001"},
        // A phrase without its blank is a command for the unit (masked wherever it is shown).
        {"USER CONTROL: 542297", Action::None, ""},
        {"USER CONTROL 12345", Action::None, ""},
        {"USER CONTROL 1234567", Action::None, ""},
        {"USER CONTROLS", Action::None, ""},
        {"READREG 5", Action::None, ""},
        {"", Action::None, ""},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_remote_user_control_command(c.text);
        EXPECT_EQ(parsed.action, c.action) << "'" << c.text << "'";
        EXPECT_EQ(parsed.code, c.code) << "'" << c.text << "'";
        if (c.action == Action::Code) {
            // Every code the reader takes, the masking hides.
            EXPECT_EQ(user_control_digits(mask_user_control_codes_in_text(c.text)), "") << "'" << c.text << "'";
        }
    }
}

TEST_F(UserControl, RemoteCommandsChangeTheStateAndShowWhatOpenedIt) {
    provision();
    EXPECT_TRUE(apply_remote_user_control("unlock user control", ""));
    EXPECT_TRUE(G_UnlockSystemFunctions.get());
    EXPECT_EQ(shown.entry, "REMOTE");

    EXPECT_TRUE(apply_remote_user_control("lock instrument", "BUTTONHIT"));
    EXPECT_FALSE(G_UnlockSystemFunctions.get());

    EXPECT_TRUE(apply_remote_user_control("USERCTRL " + today_code(), "MANUALTYPED"));
    EXPECT_TRUE(G_UnlockSystemFunctions.get());
    EXPECT_EQ(shown.entry, "xxxxxx");

    const std::string wrong = today_code() == "000000" ? "000001" : "000000";
    EXPECT_TRUE(apply_remote_user_control("USER CONTROL " + wrong, "MANUALTYPED"));
    EXPECT_FALSE(G_UnlockSystemFunctions.get()) << "a wrong code closes an open lock";

    EXPECT_FALSE(apply_remote_user_control("VER", "MANUALTYPED"));
}

TEST_F(UserControl, StartsClosedUnlessStartedWithTheSwitchAndClosesAtExit) {
    apply_user_control_start_state();
    EXPECT_FALSE(G_UnlockSystemFunctions.get());
    EXPECT_EQ(shown.changes, 1);

    G_CliUnlockInstruments.set(true);
    console_since();
    apply_user_control_start_state();
    EXPECT_TRUE(G_UnlockSystemFunctions.get());
    EXPECT_EQ(shown.entry, "--unlock");
    EXPECT_NE(console_since().find("USER CONTROL unlocked at boot (--unlock); remote may still lock"),
              std::string::npos);

    lock_user_control_for_shutdown();
    EXPECT_FALSE(G_UnlockSystemFunctions.get());
    EXPECT_EQ(shown.entry, "");
}

TEST(UserControlMask, EveryCodeTheRemoteReaderWouldTakeIsMasked) {
    const struct {
        std::string text;
        std::string masked;
    } cases[] = {
        {"USER CONTROL 123456", "USER CONTROL xxxxxx"},
        {"user control: 123456", "user control xxxxxx"},
        {"UserControl=123456", "UserControl xxxxxx"},
        {"ENTER USER CONTROL CODE 123456", "ENTER USER CONTROL CODE xxxxxx"},
        {"enter  user control = 123456", "enter  user control xxxxxx"},
        {"USERCTRL 987654", "USERCTRL xxxxxx"},
        {"USER CONTROL 12 34 56", "USER CONTROL xxxxxx"},
        {"USER CONTROL 12-34-56", "USER CONTROL xxxxxx"},
        {"USER CONTROL 1 2 3 4 5 6", "USER CONTROL xxxxxx"},
        {"USER CONTROL CODE 123456", "USER CONTROL xxxxxx"},
        {"USER CONTROL #12_34 56!", "USER CONTROL xxxxxx!"},
        {"MANUALTYPED:1234 USER CONTROL 123456;VER", "MANUALTYPED:1234 USER CONTROL xxxxxx;VER"},
        {"MANUALTYPED:USER CONTROL 123456 BUTTONHIT:VER 7", "MANUALTYPED:USER CONTROL xxxxxx BUTTONHIT:VER 7"},
        {"a USER CONTROL 111111\nb USERCTRL 222222", "a USER CONTROL xxxxxx\nb USERCTRL xxxxxx"},
        {"[Corvane MANUALTYPED] user control 12-34-56", "[Corvane MANUALTYPED] user control xxxxxx"},
        // A command the reader takes whole, quotes and all.
        {"USER CONTROL \"123456\"", "USER CONTROL xxxxxx\""},
        {"user control '12 34 56'", "user control xxxxxx'"},
        // Not codes: left as they are.
        {"USER CONTROL 1234567", "USER CONTROL 1234567"},
        {"USER CONTROL 12345", "USER CONTROL 12345"},
        {"USER CONTROL unlocked (source=entry)", "USER CONTROL unlocked (source=entry)"},
        {"SUPERUSER CONTROL 123456", "SUPERUSER CONTROL 123456"},
        {"READREG 123456", "READREG 123456"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mask_user_control_codes_in_text(c.text), c.masked) << "'" << c.text << "'";
        // Whatever the reader takes as a code from the masked text, it is no code at all.
        EXPECT_NE(parse_remote_user_control_command(mask_user_control_codes_in_text(c.text)).action,
                  RemoteUserControl::Action::Code)
            << "'" << c.text << "'";
    }
}

}  // namespace vl
