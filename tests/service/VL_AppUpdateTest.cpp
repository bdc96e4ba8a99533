#include "service/VL_AppUpdate.h"
#include "service/VL_PublishFixture.h"
#include "service/VL_VersionCheck.h"

#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_G.h"
#include "support/VL_ConsoleSince.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vl {

TEST(AppUpdateCommands, UpdateSoftwareAndTheUploadTypoAreToldApart) {
    const struct {
        const char* command;
        std::optional<std::string> update, typo;
    } cases[] = {
        {"update software", "", std::nullopt},
        {"  Update   Software  ", "", std::nullopt},
        {"1234 UPDATE SOFTWARE", "1234", std::nullopt},
        {"5678 update\tsoftware", "5678", std::nullopt},
        {"UPDATE SOFTWARE NOW", std::nullopt, std::nullopt},
        {"123 UPDATE SOFTWARE", std::nullopt, std::nullopt},
        {"UPDATESOFTWARE", std::nullopt, std::nullopt},
        {"UPLOAD SOFTWARE", std::nullopt, ""},
        {"upload firmware please", std::nullopt, ""},
        {"1234 UPLOAD X", std::nullopt, "1234"},
        {"UPLOADFIRMWARE", std::nullopt, std::nullopt},
        {"UPLOAD", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_update_software_command(c.command), c.update) << "'" << c.command << "'";
        EXPECT_EQ(parse_upload_typo_command(c.command), c.typo) << "'" << c.command << "'";
    }
}

TEST(AppUpdateCommands, OnlyThisUnitsSerialOrNoneStartsAnything) {
    test::ProgramFolder folder;
    G_UnitSerialNum.set("123");
    EXPECT_TRUE(serial_ok_for_update(""));
    EXPECT_TRUE(serial_ok_for_update("0123"));
    EXPECT_FALSE(serial_ok_for_update("5678"));

    const test::ConsoleSince before;
    EXPECT_TRUE(try_handle_command("5678 UPDATE SOFTWARE"));
    EXPECT_NE(before.text().find("UPDATE SOFTWARE ignored (serial 5678 is not this unit 0123)."), std::string::npos);
    EXPECT_FALSE(try_handle_command("UPDATE SOFTWARE NOW"));

    std::vector<std::string> replies;
    set_app_update_hooks({.send_reply_to_service = [&](std::string_view message) {
        replies.emplace_back(message);
        return "@,0123," + std::string(message) + ",";
    }});
    EXPECT_TRUE(try_reject_upload_typo("upload software", true));
    EXPECT_TRUE(try_reject_upload_typo("5678 upload software", true)) << "used up, but no hint for another unit";
    EXPECT_FALSE(try_reject_upload_typo("UPLOADFIRMWARE", true));
    EXPECT_EQ(replies, std::vector<std::string>{"Did you mean UPDATE SOFTWARE?"});
    set_app_update_hooks({});
}

TEST(VersionCheck, ThePublishedTokenIsTheFirstWordOfTheFirstLine) {
    const struct {
        const char* text;
        const char* token;
    } cases[] = {
        {"V11.700 build 3\r\nnotes", "11.700"},
        {"  11.700\n", "11.700"},
        {"v2", "2"},
        {"version 11", "version"},
        {"vX", "vX"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_version_token(c.text), c.token) << "'" << c.text << "'";
    }
}

TEST(VersionCheck, ADifferentPublishedVersionAsksTheOperator) {
    test::ProgramFolder folder;
    test::Publisher publisher;
    std::vector<std::string> asked;
    set_version_check_hooks({[&](const std::string& published) { asked.push_back(published); }});
    const struct {
        FetchResult answer;
        VersionCheckResult result;
    } cases[] = {
        {{true, 200, "V11.700 build 3\n", {}}, VersionCheckResult::Matches},
        {{true, 200, "11.7\n", {}}, VersionCheckResult::Differs},
        {{true, 200, "11.650", {}}, VersionCheckResult::Differs},
        {{true, 404, "gone", {}}, VersionCheckResult::Unknown},
        {{true, 204, "", {}}, VersionCheckResult::Unknown},
        {{false, 0, "", "connection refused"}, VersionCheckResult::Unknown},
    };
    for (const auto& c : cases) {
        publisher.put(std::string(VESPERLINE_VERSION_TXT_PATH), c.answer);
        EXPECT_EQ(run_boot_version_check(), c.result) << c.answer.body;
    }
    QCoreApplication::processEvents();  // the posted pop-ups
    EXPECT_EQ(asked, (std::vector<std::string>{"11.7", "11.650"}));
    G_CORVANE_HOST.set("");
    EXPECT_EQ(run_boot_version_check(), VersionCheckResult::Unknown);
    EXPECT_FALSE(schedule_boot_version_check(false));
    set_version_check_hooks({});
}

TEST(AppUpdate, ADownloadTooSmallOrUnprovenIsNotKeptAndNothingStarts) {
    test::ProgramFolder folder;
    test::Publisher publisher;
    std::string failure;

    publisher.publish(std::string(VESPERLINE_EXE_DOWNLOAD_PATH), std::string(MIN_DOWNLOAD_BYTES - 1, 'x'));
    EXPECT_FALSE(download_vesperline_exe(failure).has_value());
    EXPECT_EQ(failure, "Downloaded file is too small (1048575 bytes)");

    publisher.publish_signed_as(std::string(VESPERLINE_EXE_DOWNLOAD_PATH), std::string(MIN_DOWNLOAD_BYTES, 'x'),
                                "TQ_PGM.BIN");
    EXPECT_FALSE(download_vesperline_exe(failure).has_value());
    EXPECT_NE(failure.find("not the authentic published program"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "Vesperline.exe.download"));

    publisher.remove(std::string(VESPERLINE_EXE_DOWNLOAD_PATH));
    EXPECT_FALSE(download_vesperline_exe(failure).has_value());
    EXPECT_EQ(failure, "Download failed with HTTP status 404");

    publisher.publish(std::string(VESPERLINE_EXE_DOWNLOAD_PATH), std::string(MIN_DOWNLOAD_BYTES, 'x'));
    const auto download = download_vesperline_exe(failure);
    ASSERT_TRUE(download.has_value());
    EXPECT_EQ(*download, folder.path() / "Vesperline.exe.download");

    // No helper beside the program: reported, and the program runs on with its settings saved.
    bool ended = false;
    set_app_update_hooks({.end_process = [&](int) { ended = true; }});
    const test::ConsoleSince before;
    const ThreadHandle update = run_update_start();
    ASSERT_TRUE(update.join_for(30));
    EXPECT_FALSE(ended);
    EXPECT_FALSE(shutdown_requested());
    EXPECT_NE(before.text().find("Vesperline application update failed:"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "DEPENDENT" / "param.txt"));
    set_app_update_hooks({});

    EXPECT_EQ(update_helper_arguments("/p/Vesperline", "/p/Vesperline.exe.download", 77, "/p/vesperline.log"),
              (std::vector<std::string>{"--target", "/p/Vesperline", "--new", "/p/Vesperline.exe.download", "--pid",
                                        "77", "--log", "/p/vesperline.log"}));
}

}  // namespace vl
