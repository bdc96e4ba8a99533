// The real executable, copied alone into an empty folder and run as a child process.
#include "support/VL_TempDir.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

namespace vl {

namespace {

namespace fs = std::filesystem;

// Copies the built program into a temporary folder, runs it there as a child process and judges it
// from outside: by its log, files, output and exit code. SetUp only prepares the process; each
// test starts it itself, so a test can first put files in the folder. TearDown kills a child that
// is still running, so a failed assertion leaves none behind.
class ExecutableTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(fs::path(VL_BIN_DIR) / "Vesperline", dir_ / "Vesperline");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Qt's offscreen platform lets the program build its windows on a machine without a
        // display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process_.setProcessEnvironment(env);
        process_.setWorkingDirectory(QString::fromStdString(dir_.path().string()));
        process_.setProgram(QString::fromStdString((dir_ / "Vesperline").string()));
    }

    void TearDown() override {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }

    std::string log_text() const { return test::read_text(dir_ / "vesperline.log"); }

    /// Waits (up to a generous limit) until the log holds `text`.
    bool wait_for_log(const std::string& text) {
        // 600 tries with 50 ms between them give the program about 30 seconds; the log is read
        // afresh each time because the child is still writing it.
        for (int i = 0; i < 600; ++i) {
            if (log_text().find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Members are destroyed in reverse order, so the process object goes before the folder it ran
    // in.
    test::TempDir dir_;
    QProcess process_;
};

}  // namespace

TEST_F(ExecutableTest, StartsInAnEmptyFolderAndMakesItsFiles) {
    process_.start();
    ASSERT_TRUE(process_.waitForStarted(10000));
    // This wait comes before the file checks and the signal, so both meet a program that has
    // finished starting.
    ASSERT_TRUE(wait_for_log("Starting UI event loop")) << log_text();
    EXPECT_TRUE(fs::is_directory(dir_ / "DB"));
    EXPECT_TRUE(fs::is_directory(dir_ / "LAS"));
    EXPECT_TRUE(fs::is_directory(dir_ / "DEPENDENT"));
    EXPECT_TRUE(fs::exists(dir_ / "DB" / "vesperline.db"));
    EXPECT_NE(log_text().find("VESPERLINE PROGRAM STARTUP"), std::string::npos);

    // Ctrl+C in the console is the crash path: exit code 1, a shutdown note and a report.
    ::kill(static_cast<pid_t>(process_.processId()), SIGINT);
    ASSERT_TRUE(process_.waitForFinished(30000));
    // NormalExit shows that the program handled SIGINT and ended itself; a process killed by the
    // signal would report CrashExit.
    EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process_.exitCode(), 1);
    const std::string log = log_text();
    EXPECT_NE(log.find("reason=uncaught main-thread exception"), std::string::npos) << log;
    EXPECT_NE(log.find("VESPERLINE VERBOSE EXIT / CRASH LOG"), std::string::npos);
}

TEST_F(ExecutableTest, RefusesAFileThatIsNoDatabaseAndLeavesItUntouched) {
    fs::create_directories(dir_ / "DB");
    // The file has to exist before the start, so that the program finds 8192 bytes of text where
    // its database belongs.
    const std::string junk(8192, 'x');
    test::write_text(dir_ / "DB" / "vesperline.db", junk);
    process_.start();
    // No signal is sent here: the program must give up by itself within 60 seconds.
    ASSERT_TRUE(process_.waitForFinished(60000));
    EXPECT_EQ(process_.exitCode(), 1);
    // Comparing the full content shows that the refused file was neither recreated nor written to.
    EXPECT_EQ(test::read_text(dir_ / "DB" / "vesperline.db"), junk);
    const std::string out = process_.readAllStandardOutput().toStdString();
    EXPECT_NE(out.find("ERROR: Could not create or open database:"), std::string::npos) << out;
    const std::string log = log_text();
    EXPECT_NE(log.find("CRITICAL"), std::string::npos);
    EXPECT_NE(log.find("reason=database create/open failed"), std::string::npos) << log;
}

}  // namespace vl
