// A chromatograph cycle during which the simulated unit's clock is set 12 h ahead and the program
// sets it right again, through the read loop and the store pipeline: the stored cycle has the
// peaks of a regular one.
#include "charts/VL_ChromatographStore.h"
#include "core/link/VL_LinkHooks.h"
#include "core/link/VL_PipelineHooks.h"
#include "core/link/VL_ReadLoop.h"
#include "core/link/VL_SerialLink.h"
#include "core/link/VL_SerialWriter.h"
#include "core/link/VL_SetTime.h"
#include "core/runtime/VL_Dates.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Param.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/store/VL_Database.h"
#include "core/store/VL_Sqlite.h"
#include "simunit/VL_SimUnit.h"
#include "support/VL_ManualClock.h"
#include "support/VL_TempDir.h"
#include "support/VL_WaitUntil.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <future>

namespace vl::test {
namespace {

std::int64_t count_rows(const std::filesystem::path& db, std::string_view table) {
    Database conn(db, 5.0, Database::Mode::ReadOnly);
    return conn.query_int(fmt::format("SELECT COUNT(*) FROM {}", table)).value_or(0);
}

}  // namespace

TEST(ChromatographClockOnTheLink, ACycleDuringWhichTheUnitIsSet12HoursAheadAndPutRightKeepsItsPeaks) {
    TempDir dir;
    reset_globals_to_defaults();
    set_base_path(dir.path());
    ensure_dependent_dir();
    const auto db = get_database_path();
    ASSERT_TRUE(ensure_database(db));
    open_log_file(dir.path() / "vesperline.log");
    set_link_hooks({});
    PipelineHooks hooks;
    hooks.on_star_packet_after_insert = on_star_packet_after_insert;
    set_pipeline_hooks(hooks);
    settime::reset_sync();
    {
        // The program's clock moves only when the test moves it, by a packet interval for each
        // packet, so that it agrees with the unit's clock (the well's 06:00 start) until the unit
        // is set ahead. It outlives the unit, whose thread reads it.
        ScopedManualClock clock(wall_time_from_local(CivilTime{2027, 1, 4, 6, 0, 0}), ManualClock::Sleep::waits);
        sim::UnitConfig config;
        config.link = dir.path() / "unit";
        config.pacing = sim::Pacing::Manual;
        sim::SimUnit unit(config);
        unit.start();
        const SerialPortPtr port = fresh_serial_instance();
        port->open(unit.device_path(), vesperline_serial_settings());
        auto loop = std::async(std::launch::async, [&] { return run_connected_read_loop(port, {}); });
        struct StopOnExit {
            ~StopOnExit() { request_program_shutdown("test ended"); }
        } stop;

        // The read loop sleeps on the program's clock, and the bytes may reach its end of the
        // pseudo-terminal after its last look: the clock moves on in small steps until the packet
        // is stored, then by the rest of the interval.
        const auto send_next_packet = [&] {
            const std::int64_t stored = count_rows(db, "VLPackets");
            unit.step(1);
            double moved = 0;
            const bool done = wait_until_driving([&] { return count_rows(db, "VLPackets") == stored + 1; },
                                                 [&] {
                                                     clock->advance(0.1);
                                                     moved += 0.1;
                                                 });
            clock->advance(std::max(0.0, config.well.packet_interval_sec - moved));
            return done;
        };
        // The regular cycle is 40 samples; C3 peaks at the 15th, IC4 at the 20th.
        for (int i = 0; i < 17; ++i) {
            ASSERT_TRUE(send_next_packet());
        }
        ASSERT_TRUE(send_to_vesperline(*port, "SETTIME HOURS 18"));  // as typed on port 7777
        ASSERT_TRUE(wait_until([&] { return unit.status().clock.hour == 18; }));
        ASSERT_TRUE(send_next_packet());
        // The program sees the packet 12 h off and sets the unit's hours back.
        ASSERT_TRUE(wait_until([&] { return unit.status().clock.hour == 6; }));
        for (int i = 18; i <= 40; ++i) {  // the 41st packet opens cycle 2 and closes cycle 1
            ASSERT_TRUE(send_next_packet());
        }
        ASSERT_TRUE(wait_until([&] { return count_rows(db, "VLChromatograph") == 1; }));
        EXPECT_NE(read_text(dir.path() / "vesperline.log").find("SETTIME HOURS confirmed"), std::string::npos);

        Database conn(db, 5.0, Database::Mode::ReadOnly);
        auto st = conn.prepare(
            "SELECT C1PeakTime, C2PeakTime, C3PeakTime, IC4PeakTime, NC4PeakTime, IC5PeakTime, "
            "NC5PeakTime FROM VLChromatograph");
        ASSERT_TRUE(st.step());
        std::array<double, 7> peaks{};
        for (int k = 0; k < 7; ++k) {
            peaks[static_cast<std::size_t>(k)] = st.column_double(k);
        }
        EXPECT_EQ(peaks, (std::array<double, 7>{30, 54, 84, 114, 132, 168, 192}));
        request_program_shutdown("test");
        EXPECT_EQ(loop.get(), ReadOutcome::ProgramExit);
        close_serial_port(port.get());
    }
    set_pipeline_hooks({});
    set_base_path({});
    reset_globals_to_defaults();
}

}  // namespace vl::test
