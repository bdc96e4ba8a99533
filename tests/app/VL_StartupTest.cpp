// Start-up's own rules: the command-line switches and the application state written into the
// log's shutdown note.
#include "app/VL_Startup.h"
#include "core/link/VL_SerialLink.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Global.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Utf8.h"
#include "support/VL_ManualClock.h"
#include "support/VL_TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vl {
namespace {

// Runs the switch parser over a table of argument lists, then compares the diagnostics text with
// one exact string. The globals both tests set outlive a test, so each test resets them before use
// and again at its end.
struct SwitchCase {
    std::vector<std::string> args;
    bool unlock;
    bool raw_server;
};

TEST(StartupSwitches, OpenTheLockOrShowRawServerAndIgnoreEverythingElse) {
    // Letter case, outer blanks and one or two leading dashes make no difference, and a lone dash
    // argument works with the next one: "--" then "UNLOCK" unlocks. A slash, no dash at all or a
    // longer word such as "-unlocked" leaves both flags false.
    const std::vector<SwitchCase> cases{
        {{"-UnLoCk"}, true, false},
        {{"  --unlock "}, true, false},
        {{"--", "UNLOCK"}, true, false},
        {{"-", "unlock"}, true, false},
        {{"unlock", "--"}, false, false},  // "--" as the last argument does nothing
        {{"--", "-rawserver"}, false, true},
        {{"--RawServer", "-unlock"}, true, true},
        {{"/unlock", "-unlocked", "rawserver"}, false, false},
        {{}, false, false},
    };
    for (const SwitchCase& c : cases) {
        // Reset for each row, or a flag set by one row would still be true in the next.
        reset_globals_to_defaults();
        apply_startup_command_line_args(c.args);
        // front() on an empty vector is undefined, so the row without arguments gets its own
        // label.
        const std::string shown = c.args.empty() ? std::string("(none)") : c.args.front();
        EXPECT_EQ(G_CliUnlockInstruments.get(), c.unlock) << shown << " (" << c.args.size() << " args)";
        EXPECT_EQ(G_RawServerButtonEnabled.get(), c.raw_server) << shown << " (" << c.args.size() << " args)";
    }
    reset_globals_to_defaults();
}

TEST(StartupDiagnostics, AfterTheReleaseThePortShowsAsNoneAndReleased) {
    const test::ScopedManualClock clock;  // the release's settle pauses take no real time
    const test::TempDir dir;
    reset_globals_to_defaults();
    set_base_path(dir.path());
    G_UnitSerialNum.set("5123");
    G_DataBaseFile.set("well7.db");
    release_serial_port();

    // The whole text is compared, so line order and the missing final newline count too. Only the
    // path is built here, because the temporary folder differs from run to run.
    const std::string expected =
        "serial_port='(none)'\n"
        "serial_open=False\n"
        "serial_released=True\n"
        "vesperline_baud=115200\n"
        "idle_timeout_sec=120.0\n"
        "G_UnitSerialNum=5123\n"
        "G_DataBaseFile=well7.db\n"
        "database_path=" +
        path_to_utf8(dir.path() / "DB" / "well7.db") +
        "\n"
        "G_StopAllThreads=False\n"
        "G_YModemMode=0";
    EXPECT_EQ(runtime_diagnostics_for_log(), expected);
    reset_globals_to_defaults();
}

}  // namespace
}  // namespace vl
