// The whole self-update between two real executables in a folder of their own: the old program
// downloads and verifies the new one, starts the update helper and ends; the helper waits for it,
// puts the new executable in place and starts it. And what happens when a step fails.
#include "updatehelper/VL_UpdateHelper.h"

#include "core/runtime/VL_FileReplace.h"
#include "service/VL_Download.h"
#include "support/VL_TempDir.h"
#include "support/VL_WaitUntil.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace vl {

namespace {

namespace fs = std::filesystem;

const fs::path kBin = VL_BIN_DIR;

std::string bytes_of(const fs::path& file) {
    std::string bytes;
    read_file_bytes(file, bytes);
    return bytes;
}

/// A program folder holding the old program as Vesperline, the update helper beside it, and the
/// service's public area in publish/.
class SelfUpdate : public ::testing::Test {
protected:
    // Each test gets its own copies, so an update replaces the copy and not the built program. The
    // folder receives the public key; the secret one stays in the fixture for signing.
    void SetUp() override {
        fs::copy_file(kBin / "vl_update_probe_old", program());
        fs::copy_file(kBin / "VesperlineUpdateHelper", dir / "VesperlineUpdateHelper");
        fs::create_directory(dir / "publish");
        ASSERT_TRUE(write_file_replacing(dir / "publisher.key", keys.public_key_hex));
    }

    fs::path program() const { return dir / "Vesperline"; }
    /// Publishes `bytes` as the new executable, signed under `signed_name`.
    void publish(const std::string& bytes, const std::string& signed_name = "Vesperline.exe") {
        // The signature covers the file name as well as the bytes. Passing another signed_name
        // therefore gives a signature that is well made but does not prove this file.
        ASSERT_TRUE(write_file_replacing(dir / "publish" / "Vesperline.exe", bytes));
        ASSERT_TRUE(write_file_replacing(dir / "publish" / "Vesperline.exe.sig",
                                         sign_published_file(signed_name, bytes, keys.secret_key)));
    }
    /// Runs the old program's update; its exit code.
    int run_update() {
        // Waits for the old program alone. Exit code 0 means the update was handed to the helper,
        // which goes on working after this returns, so tests must poll the files for its results;
        // 1 means the update failed before that.
        QProcess old;
        old.start(QString::fromStdString(program().string()), {"--update"});
        EXPECT_TRUE(old.waitForFinished(60000));
        return old.exitCode();
    }
    // The probes leave a line here for each run, with their arguments: "old --update" or "new".
    std::string ran() const { return test::read_text(dir / "ran.txt"); }
    std::string log() const { return test::read_text(dir / "vesperline.log"); }

    // Members are initialised in this order and destroyed in reverse, so temp has to stand above
    // dir, which takes its path from it.
    test::TempDir temp;
    const fs::path dir = temp.path();
    const PublisherKeyPair keys = make_publisher_key_pair();
    // Read from the build folder, so these bytes stay a fixed reference after the copy in the
    // program folder has been replaced.
    const std::string old_bytes = bytes_of(kBin / "vl_update_probe_old");
    const std::string new_bytes = bytes_of(kBin / "vl_update_probe_new");
};

}  // namespace

TEST_F(SelfUpdate, TheNewExecutableTakesThePlaceOfTheOldAndRuns) {
    // If the two probes were the same, the later comparison of bytes would pass without any
    // replacement.
    ASSERT_NE(old_bytes, new_bytes);
    publish(new_bytes);
    EXPECT_EQ(run_update(), 0) << log();
    ASSERT_TRUE(test::wait_until([&] { return ran().find("new\n") != std::string::npos; })) << log();
    // The whole text is compared, so a second start of either program would fail here too.
    EXPECT_EQ(ran(), "old --update\nnew\n");
    // The new program can run before the helper has finished. Waiting for its closing log line
    // keeps the backup check below from looking too early.
    ASSERT_TRUE(test::wait_until([&] { return log().find("update complete") != std::string::npos; })) << log();
    EXPECT_EQ(bytes_of(program()), new_bytes);
    EXPECT_FALSE(fs::exists(update::backup_path(program()))) << "the backup goes once the new one runs";
    EXPECT_FALSE(fs::exists(dir / "Vesperline.exe.download"));
    // The published file is written as plain data, so the permissions must come from the old
    // program for the new one to be startable.
    EXPECT_TRUE(fs::status(program()).permissions() == fs::status(kBin / "vl_update_probe_old").permissions());
    // The program's log tells the whole story, the helper's part included.
    for (const char* line : {"Downloaded Vesperline.exe to", "Starting update helper:", "--target", "--pid",
                             "Program shutdown requested: application update", "has ended", "new executable in place",
                             "started the new program"}) {
        EXPECT_NE(log().find(line), std::string::npos) << line;
    }
}

TEST_F(SelfUpdate, AnUnprovenDownloadIsNeverHandedToTheHelper) {
    // An empty name stands for a missing signature: publish writes one first and the loop then
    // removes it.
    for (const auto& [what, signed_name] :
         {std::pair{"signed for another file", "TQ_PGM.BIN"}, std::pair{"no signature", ""}}) {
        publish(new_bytes, signed_name);
        if (std::string(signed_name).empty()) {
            fs::remove(dir / "publish" / "Vesperline.exe.sig");
        }
        EXPECT_EQ(run_update(), 1) << what;
        // A refused download leaves the old program in place, removes the downloaded file and ends
        // before the helper is started.
        EXPECT_EQ(bytes_of(program()), old_bytes) << what;
        EXPECT_FALSE(fs::exists(dir / "Vesperline.exe.download")) << what;
        EXPECT_NE(log().find("Vesperline application update failed:"), std::string::npos) << what;
        EXPECT_EQ(log().find("Starting update helper"), std::string::npos) << what;
    }
}

TEST_F(SelfUpdate, WithoutTheHelperTheProgramRunsOn) {
    // The download is good here, so the missing helper is the sole reason for exit code 1.
    fs::remove(dir / "VesperlineUpdateHelper");
    publish(new_bytes);
    EXPECT_EQ(run_update(), 1);
    EXPECT_NE(log().find("VesperlineUpdateHelper not found next to"), std::string::npos);
    EXPECT_EQ(bytes_of(program()), old_bytes);
}

TEST_F(SelfUpdate, ANewExecutableThatCannotStartIsRolledBackAndTheOldOneStartedAgain) {
    // 2 << 20 is 2,097,152 bytes. The signature is right, so the file passes the check and fails
    // when the helper tries to start it.
    publish(std::string(2 << 20, '\x7f'));  // proven, but no program the system can run
    // Exit code 0 although the update fails: the old program's part ended well, and the failure
    // comes later, in the helper.
    EXPECT_EQ(run_update(), 0);
    // "old --update" followed by a line end does not contain "old" followed by a line end, so this
    // wait is met by the second start and not by the first.
    ASSERT_TRUE(test::wait_until([&] { return ran().find("old\n") != std::string::npos; })) << log();
    // The second start carries no --update, so the restored program does not begin the same update
    // again.
    EXPECT_EQ(ran(), "old --update\nold\n");
    EXPECT_EQ(bytes_of(program()), old_bytes);
    EXPECT_FALSE(fs::exists(update::backup_path(program())));
    EXPECT_NE(log().find("the new program could not be started"), std::string::npos) << log();
    EXPECT_NE(log().find("started the old program again"), std::string::npos) << log();
}

TEST(UpdateHelper, WaitsForTheProgramAndLeavesAWorkingOneWhenTheNewFileIsGone) {
    test::TempDir temp;
    const fs::path target = temp / "Vesperline";
    fs::copy_file(kBin / "vl_update_probe_old", target);
    // The program still runs: the helper waits, and touches nothing until it has ended.
    QProcess program;
    // The helper knows the program by its process id, so a plain sleeping process can take its
    // place.
    program.start("sleep", {"30"});
    ASSERT_TRUE(program.waitForStarted());
    QProcess helper;
    helper.start(QString::fromStdString((kBin / "VesperlineUpdateHelper").string()),
                 {"--target", QString::fromStdString(target.string()), "--new",
                  QString::fromStdString((temp / "missing.download").string()), "--pid",
                  QString::number(program.processId()), "--log", QString::fromStdString((temp / "v.log").string())});
    ASSERT_TRUE(helper.waitForStarted());
    // State and log are checked after the helper has reported that it waits; before that, a
    // running helper would prove nothing.
    ASSERT_TRUE(test::wait_until(
        [&] { return test::read_text(temp / "v.log").find("waiting for process") != std::string::npos; }));
    EXPECT_EQ(helper.state(), QProcess::Running) << "the helper waits while the program runs";
    EXPECT_EQ(test::read_text(temp / "v.log").find("has ended"), std::string::npos);
    program.kill();
    // A killed child keeps its process id until its parent has collected it, so this must happen
    // before the helper can be expected to see the process gone.
    program.waitForFinished();
    ASSERT_TRUE(helper.waitForFinished(30000));
    // Exit code 1 says that the update was not made, even though the old program was started
    // again.
    EXPECT_EQ(helper.exitCode(), 1) << helper.readAllStandardError().toStdString();
    const std::string log = test::read_text(temp / "v.log");
    EXPECT_NE(log.find("is missing or empty"), std::string::npos) << log;
    EXPECT_NE(log.find("started the old program again"), std::string::npos) << log;
    EXPECT_EQ(bytes_of(target), bytes_of(kBin / "vl_update_probe_old"));
    // The restarted program is a process of its own and may write its line after the helper has
    // ended.
    ASSERT_TRUE(test::wait_until([&] { return test::read_text(temp / "ran.txt") == "old\n"; }));

    std::string error;
    EXPECT_FALSE(update::parse_arguments({"--target", "a", "--new", "b", "--pid", "x1", "--log", "c"}, error));
    EXPECT_NE(error.find("not a process id"), std::string::npos);
    // Without --pid and --log the arguments are refused, while their order, as the next call
    // shows, is free.
    EXPECT_FALSE(update::parse_arguments({"--target", "a", "--new", "b"}, error));
    const auto request = update::parse_arguments({"--log", "c", "--pid", "42", "--new", "b", "--target", "a"}, error);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->pid, 42u);
}

}  // namespace vl
