// Sound playback, opening with the default application and detached processes: other programs
// stand in for the players and the desktop, and record how they were started.
#include "platform/VL_OpenWith.h"
#include "platform/VL_Sound.h"
#include "support/VL_TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#endif

namespace vl::platform {
namespace {

using namespace std::chrono_literals;

// An argument is quoted only if it is empty or holds white space or a quote. Backslashes are
// doubled only in front of a quote, whether that is one in the text or the closing one; elsewhere
// they stay single, as in C:\Program Files.
TEST(WindowsCommandLine, QuotesEachArgumentSoTheRuntimeParsesItBack) {
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    };
    // For the two backslashes and quote in back\\"quote, the backslashes become four and a fifth
    // escapes the quote. The folder with a space ends in a backslash that would escape the closing
    // quote, so it is doubled, while the plain path needs no quotes and keeps its single one.
    const Case cases[] = {
        {{"helper.exe", "--pid", "1234"}, R"(helper.exe --pid 1234)"},
        {{R"(C:\Program Files\Vesperline\VesperlineUpdateHelper.exe)", "--target", R"(C:\Rig 7\Vesperline.exe)"},
         R"("C:\Program Files\Vesperline\VesperlineUpdateHelper.exe" --target "C:\Rig 7\Vesperline.exe")"},
        {{"a", ""}, R"(a "")"},
        {{R"(say "hi")"}, R"("say \"hi\"")"},
        {{R"(C:\folder with space\)"}, R"("C:\folder with space\\")"},  // a closing quote is never escaped
        {{R"(C:\plain\path\)"}, R"(C:\plain\path\)"},                   // backslashes alone stand as they are
        {{R"(back\\"quote)"}, R"("back\\\\\"quote")"},
        {{"tab\there"}, "\"tab\there\""},
        {{"Ünïcode name"}, "\"Ünïcode name\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(windows_command_line(c.arguments), c.line);
    }
}

#ifndef _WIN32

// Programs that record their working folder and arguments (NUL-separated) into one file, which
// appears whole, and exit with $VL_FAKE_STATUS.
class FakePrograms : public ::testing::Test {
protected:
    // PATH is replaced, not extended, so that a player or xdg-open installed on the machine cannot
    // be found and started by a test.
    void SetUp() override {
        std::filesystem::create_directory(bin_);
        const char* path = std::getenv("PATH");
        // Copied into a string because the setenv that follows may invalidate the pointer from
        // getenv.
        saved_path_ = path != nullptr ? path : "";
        ::setenv("PATH", bin_.c_str(), 1);
        ::setenv("VL_FAKE_LOG", (dir_ / "record").c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", saved_path_.c_str(), 1);
        ::unsetenv("VL_FAKE_STATUS");
        ::unsetenv("VL_CHECK_FD");
    }

    // The script writes three lines, its own path, the working folder and "inherited" or "own" for
    // the descriptor in VL_CHECK_FD, then every argument with a NUL after it. It writes to a
    // temporary name and renames that, so a reader who sees the record sees all of it. As PATH
    // holds nothing but the fake programs, mv is called by its full path and the rest are shell
    // built-ins.
    std::filesystem::path install(const std::string& name) {
        const auto program = bin_ / name;
        vl::test::write_text(
            program,
            "#!/bin/sh\n"
            "{ echo \"$0\"; pwd; [ -e \"/proc/$$/fd/${VL_CHECK_FD:-999}\" ] && echo inherited || echo own;\n"
            "  for a in \"$@\"; do printf '%s\\000' \"$a\"; done; } > \"$VL_FAKE_LOG.tmp\"\n"
            "/bin/mv \"$VL_FAKE_LOG.tmp\" \"$VL_FAKE_LOG\"\n"
            "exit ${VL_FAKE_STATUS:-0}\n");
        ::chmod(program.c_str(), 0755);
        return program;
    }

    struct Record {
        std::string program, folder, descriptor;
        std::vector<std::string> arguments;
    };
    // Without wait it looks once, which suits calls that return after the program has ended. With
    // wait it polls for up to ten seconds, for programs that run on after the call. Gives nothing
    // if no record has appeared.
    std::optional<Record> record(bool wait = false) {
        const auto file = dir_ / "record";
        for (const auto deadline = std::chrono::steady_clock::now() + 10s;
             wait && !std::filesystem::exists(file) && std::chrono::steady_clock::now() < deadline;) {
            std::this_thread::sleep_for(2ms);
        }
        if (!std::filesystem::exists(file)) {
            return std::nullopt;
        }
        const std::string text = vl::test::read_text(file);
        Record r;
        // Only the first three line breaks are structure; later ones would be part of an argument.
        // The folder's name must not contain one.
        const auto first = text.find('\n');
        const auto second = text.find('\n', first + 1);
        const auto third = text.find('\n', second + 1);
        r.program = std::filesystem::path(text.substr(0, first)).filename().string();
        r.folder = text.substr(first + 1, second - first - 1);
        r.descriptor = text.substr(second + 1, third - second - 1);
        // Each argument ends at its NUL, so an empty one is found as end == at and kept as an
        // empty string. A program called without arguments leaves nothing after the third line,
        // and the loop does not run.
        for (std::size_t at = third + 1; at < text.size();) {
            const auto end = text.find('\0', at);
            r.arguments.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        return r;
    }

    vl::test::TempDir dir_;
    // Built from dir_, so it has to be declared after it: members are initialised in the order of
    // declaration.
    std::filesystem::path bin_ = dir_ / "bin";
    std::string saved_path_;
};

TEST_F(FakePrograms, SoundPlaysThroughTheFirstInstalledPlayerWithTheAbsolutePath) {
    struct Case {
        std::vector<std::string> installed;
        const char* status;
        SoundOutcome::Result result;
        std::string detail;
        std::vector<std::string> options;
    };
    // The order of preference is aplay, paplay, pw-play, play, whatever the order of installation:
    // with play and aplay present, aplay is used. The detail is the player's name on success and a
    // message otherwise. The options listed are those expected before the path.
    const Case cases[] = {
        {{}, "0", SoundOutcome::Result::NoPlayer, "none of aplay, paplay, pw-play, play is installed", {}},
        {{"play", "aplay"}, "0", SoundOutcome::Result::Played, "aplay", {"-q"}},
        {{"pw-play", "play"}, "0", SoundOutcome::Result::Played, "pw-play", {}},
        {{"play"}, "0", SoundOutcome::Result::Played, "play", {"-q"}},
        {{"paplay"}, "1", SoundOutcome::Result::Failed, "paplay exited with status 1", {}},
    };
    // A relative name that looks like an option reaches the player as an absolute path.
    const std::filesystem::path wav = "-ALARM 1.WAV";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        // Players and record of the previous case must go, or an old player could be chosen and an
        // old record taken for a new one.
        std::filesystem::remove_all(bin_);
        std::filesystem::create_directory(bin_);
        std::filesystem::remove(dir_ / "record");
        for (const auto& name : c.installed) {
            install(name);
        }
        ::setenv("VL_FAKE_STATUS", c.status, 1);
        const SoundOutcome outcome = play_wav_file(wav);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.detail, c.detail);
        // No wait is needed: the outcome carries the player's exit status, so the player has ended
        // and its record is complete.
        const auto r = record();
        ASSERT_EQ(r.has_value(), !c.installed.empty());
        if (r) {
            std::vector<std::string> expected = c.options;
            expected.push_back((std::filesystem::current_path() / wav).string());
            // The first word of the detail is the player in both forms: "paplay exited with status
            // 1" gives paplay, and for "aplay" find() returns npos, so substr takes the whole
            // text.
            EXPECT_EQ(r->program, c.detail.substr(0, c.detail.find(' ')));
            EXPECT_EQ(r->arguments, expected);
        }
    }
}

TEST_F(FakePrograms, ADetachedProcessGetsItsArgumentsAndFolderAndLeavesNoChild) {
    const auto helper = install("VesperlineUpdateHelper");
    const auto folder = dir_ / "base folder";
    std::filesystem::create_directory(folder);
    // An empty argument, quotes, a command substitution and a backslash would all be changed or
    // lost if the arguments passed through a shell.
    const std::vector<std::string> arguments{"--target",        "/rig 7/Vesperline", "",
                                             "it's \"quoted\"", "$(reboot)",         "back\\slash"};
    // A descriptor of ours that is inheritable, as the serial port or the log might be.
    const int ours = ::open("/dev/null", O_RDONLY);
    ::setenv("VL_CHECK_FD", std::to_string(ours).c_str(), 1);
    std::string error;
    // The descriptor stays open during the call, so the new process would have it unless the call
    // sees to it that it is closed. It is released before the assertion, which may leave the test.
    const bool started = start_detached_process(helper, arguments, folder, error);
    ::close(ours);
    ASSERT_TRUE(started) << error;
    // The call does not wait for the helper, so the record may appear only later.
    const auto r = record(true);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->program, "VesperlineUpdateHelper");
    EXPECT_EQ(r->folder, folder.string());
    EXPECT_EQ(r->arguments, arguments);
    EXPECT_EQ(r->descriptor, "own");
    // The intermediate child has been reaped and the helper belongs to the system now.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    // ECHILD means that this process has no children at all, neither running nor waiting to be
    // reaped. A child still running would have made waitpid return 0.
    EXPECT_EQ(errno, ECHILD);
}

// The failure happens when the new process tries to run the program, yet the caller must still get
// false and the system's reason. A missing file and a file without execute permission give
// different texts.
TEST_F(FakePrograms, AProgramThatCannotBeStartedIsReported) {
    std::string error;
    EXPECT_FALSE(start_detached_process(dir_ / "missing-helper", {}, {}, error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;

    const auto not_executable = dir_ / "helper.txt";
    vl::test::write_text(not_executable, "text");
    // Cleared so that the second check cannot be met by text left from the first failure.
    error.clear();
    EXPECT_FALSE(start_detached_process(not_executable, {}, {}, error));
    EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
}

TEST_F(FakePrograms, OpeningAFileHandsItsAbsolutePathToTheDesktop) {
    std::string error;
    // The folder of fake programs is still empty here, so the lookup itself must fail and name
    // what is missing.
    EXPECT_FALSE(open_with_default_application("report.pdf", error));
    EXPECT_EQ(error, "xdg-open is not installed");

    install("xdg-open");
    error.clear();
    ASSERT_TRUE(open_with_default_application("PRINT/0042_SERVICE_REPORT_270101_120000.pdf", error)) << error;
    // Waits for the record, so the test does not depend on whether the call returns before the
    // opener has finished.
    const auto r = record(true);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->program, "xdg-open");
    EXPECT_EQ(r->arguments,
              std::vector<std::string>{
                  (std::filesystem::current_path() / "PRINT/0042_SERVICE_REPORT_270101_120000.pdf").string()});
}

#endif

}  // namespace
}  // namespace vl::platform
