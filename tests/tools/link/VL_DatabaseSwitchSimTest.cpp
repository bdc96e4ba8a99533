// A switch of the job database while the simulated unit is sending: the first packet after the
// switch carries the old job's next number and is refused; the unit is realigned to the new job,
// and every packet after that is stored. One packet is lost, no more.
#include "core/link/VL_LinkHooks.h"
#include "core/link/VL_PipelineHooks.h"
#include "core/link/VL_ReadLoop.h"
#include "core/link/VL_SerialLink.h"
#include "core/link/VL_SetTime.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Param.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_Utf8.h"
#include "core/store/VL_Database.h"
#include "core/store/VL_Sqlite.h"
#include "las/VL_DatabaseSwitch.h"
#include "simunit/VL_SimUnit.h"
#include "support/VL_TempDir.h"
#include "support/VL_WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace vl::test {
namespace {

using namespace std::chrono_literals;

std::int64_t rows_in(const std::filesystem::path& db) {
    Database conn(db, 5.0, Database::Mode::ReadOnly);
    return conn.query_int("SELECT COUNT(*) FROM VLPackets").value_or(0);
}

int occurrences(const std::string& text, std::string_view part) {
    int n = 0;
    for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) {
        ++n;
    }
    return n;
}

}  // namespace

TEST(DatabaseSwitchWhileSending, LosesOnlyThePacketThatRealignsTheUnit) {
    TempDir dir;
    reset_globals_to_defaults();
    set_base_path(dir.path());
    ensure_dependent_dir();
    const auto first_db = get_database_path();
    ASSERT_TRUE(ensure_database(first_db));
    open_log_file(dir.path() / "vesperline.log");
    set_link_hooks({});
    set_pipeline_hooks({});
    settime::reset_sync();
    G_SCAN_PORT_SEC.set(0.3);
    G_RESCAN_PAUSE_SEC.set(0.05);

    sim::UnitConfig config;
    config.link = dir.path() / "unit";
    config.speed = 4.0;  // a packet every 1.5 s, several times the command pacing, as on a rig
    config.well.start = local_civil_time(now());
    sim::SimUnit unit(config);
    unit.start();
    G_ExtraSerialPorts.set(path_to_utf8(config.link));

    auto worker = std::async(std::launch::async, [] { return run_main(); });
    ASSERT_TRUE(wait_until([&] { return rows_in(first_db) >= 3; }));

    const std::size_t log_before = read_text(dir.path() / "vesperline.log").size();
    ASSERT_TRUE(activate_database_core("second.db"));
    const auto second_db = get_database_path();
    EXPECT_EQ(second_db.filename(), "second.db");
    ASSERT_TRUE(wait_until([&] { return rows_in(second_db) >= 4; }));

    // Quiet the unit and let the last packet through before counting.
    unit.set_silent(true);
    std::this_thread::sleep_for(2s);
    request_program_shutdown("test");
    ASSERT_EQ(worker.wait_for(10s), std::future_status::ready);
    unit.stop();

    const std::string after = read_text(dir.path() / "vesperline.log").substr(log_before);
    // Each refusal at the gate realigns the unit once: one note of its command.
    EXPECT_EQ(occurrences(after, "SETPACKETNUM target="), 1) << after;
    // The new job's keys run from 1 without a gap.
    Database conn(second_db, 5.0, Database::Mode::ReadOnly);
    EXPECT_EQ(conn.query_int("SELECT MIN(PktKey) FROM VLPackets"), 1);
    EXPECT_EQ(conn.query_int("SELECT MAX(PktKey) FROM VLPackets"), conn.query_int("SELECT COUNT(*) FROM VLPackets"));

    release_serial_port();
    set_base_path({});
    reset_globals_to_defaults();
}

}  // namespace vl::test
