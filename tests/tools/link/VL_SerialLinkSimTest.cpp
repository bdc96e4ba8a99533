#include "simunit/VL_SimUnit.h"

#include "charts/VL_ChromatographStore.h"
#include "core/link/VL_CommandQueue.h"
#include "core/link/VL_LinkHooks.h"
#include "core/link/VL_PipelineHooks.h"
#include "core/link/VL_ReadLoop.h"
#include "core/link/VL_SerialLink.h"
#include "core/link/VL_SerialWriter.h"
#include "core/link/VL_SetTime.h"
#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_Dates.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Param.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_Utf8.h"
#include "core/store/VL_Database.h"
#include "core/store/VL_Sqlite.h"
#include "support/VL_ManualClock.h"
#include "support/VL_TempDir.h"
#include "support/VL_WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

namespace vl::test {
namespace {

using namespace std::chrono_literals;

/// Sets the stop flag when it goes out of scope, so that a failed test does not leave a
/// worker running (declare it after the worker's future).
struct StopOnExit {
    ~StopOnExit() { request_program_shutdown("test ended"); }
};

/// A unit played by hand on a pseudo-terminal of its own: it answers the probe with `first`, then
/// `rest` after `gap`, so that the reply reaches the program in two reads.
class HandUnit {
public:
    HandUnit(std::string first, std::string rest, std::chrono::milliseconds gap) {
        char name[256] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
            throw std::runtime_error("no pseudo-terminal");
        }
        device_ = name;
        worker_ = std::thread([this, first = std::move(first), rest = std::move(rest), gap] {
            std::string input;
            while (input.find("?\r") == std::string::npos && !stop_) {
                pollfd p{master_, POLLIN, 0};
                char buffer[64];
                if (::poll(&p, 1, 20) > 0) {
                    const auto n = ::read(master_, buffer, sizeof buffer);
                    if (n <= 0) {
                        return;
                    }
                    input.append(buffer, static_cast<std::size_t>(n));
                }
            }
            [[maybe_unused]] auto a = ::write(master_, first.data(), first.size());
            std::this_thread::sleep_for(gap);
            [[maybe_unused]] auto b = ::write(master_, rest.data(), rest.size());
        });
    }
    ~HandUnit() {
        stop_ = true;
        worker_.join();
        ::close(slave_);
        ::close(master_);
    }
    const std::string& device() const { return device_; }

private:
    int master_ = -1, slave_ = -1;
    std::string device_;
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

/// A job database in a fresh base folder, the console captured from any thread, and serial
/// timings small enough for tests.
class SimLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_globals_to_defaults();
        set_base_path(dir.path());
        ensure_dependent_dir();
        ASSERT_TRUE(ensure_database(get_database_path()));
        open_log_file(dir.path() / "vesperline.log");
        register_mirror_callback(mirror_);
        set_link_hooks({});
        set_pipeline_hooks({});
        settime::reset_sync();
        G_SCAN_PORT_SEC.set(0.3);
        G_RESCAN_PAUSE_SEC.set(0.05);
        G_PORT_CLOSE_SETTLE_SEC.set(0.01);
        G_PORT_RELEASE_SETTLE_SEC.set(0.01);
    }
    void TearDown() override {
        release_serial_port();
        set_pipeline_hooks({});
        unregister_mirror_callback(mirror_);
        settime::reset_sync();
        set_base_path({});
        reset_globals_to_defaults();
    }

    sim::UnitConfig unit_config(double speed = 1.0) {
        sim::UnitConfig config;
        config.link = dir.path() / "unit";
        config.pacing = speed > 0 ? sim::Pacing::RealTime : sim::Pacing::Manual;
        config.speed = std::max(speed, 1.0);
        return config;
    }
    std::string link_path() const { return path_to_utf8(dir.path() / "unit"); }

    bool console_has(std::string_view part) const {
        std::lock_guard lock(mutex_);
        for (const auto& line : console_) {
            if (line.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    /// Occurrences of `part` in the console buffer (which, unlike the mirrors, is still written
    /// once the stop flag is set).
    static int buffer_count(std::string_view part) {
        const std::string text = get_console_buffer_text();
        int n = 0;
        for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) {
            ++n;
        }
        return n;
    }
    std::int64_t stored_rows() const {
        Database conn(get_database_path(), 5.0, Database::Mode::ReadOnly);
        return *conn.query_int("SELECT COUNT(*) FROM VLPackets");
    }
    std::string log_text() const { return read_text(dir.path() / "vesperline.log"); }

    TempDir dir;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> console_;
    ConsoleMirror mirror_ =
        std::make_shared<ConsoleMirrorCallback>([this](std::string_view style, std::string_view text) {
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
                text.remove_suffix(1);
            }
            std::lock_guard lock(mutex_);
            console_.push_back(std::string(style) + ": " + std::string(text));
        });
};

TEST_F(SimLinkTest, TheScanFindsTheUnitOnAnExtraPort) {
    for (const auto identity : {sim::Identity::Vesperline, sim::Identity::Ktx}) {
        auto config = unit_config(0);
        config.identity = identity;
        sim::SimUnit unit(config);
        unit.start();
        G_ExtraSerialPorts.set(path_to_utf8(dir.path() / "absent") + "," + link_path());

        const SerialPortPtr port = scan_until_vesperline_found();
        ASSERT_NE(port, nullptr);
        EXPECT_TRUE(port->is_open());
        EXPECT_EQ(port->name(), link_path());
        EXPECT_TRUE(console_has("success:   Vesperline found on " + link_path() + "."));
        EXPECT_TRUE(console_has("error:   Could not open " + path_to_utf8(dir.path() / "absent")));
        close_serial_port(port.get());
        EXPECT_FALSE(port->is_open());
    }
}

TEST_F(SimLinkTest, AReplySplitAcrossReadsIsRecognisedAndALateOneMissed) {
    struct Case {
        const char* name;
        std::string first, rest;
        std::chrono::milliseconds gap;
        double window;
        bool found;
    };
    const Case cases[] = {
        {"identity word cut in two, lower case", "?\r\nvesp", "erline 0302\r\n", 250ms, 1.0, true},
        {"reply after the window", "", "VESPERLINE 0302\r\n", 600ms, 0.2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        G_SCAN_PORT_SEC.set(c.window);
        HandUnit unit(c.first, c.rest, c.gap);
        const SerialPortPtr port = probe_port_for_vesperline(unit.device());
        EXPECT_EQ(port != nullptr, c.found);
        if (port) {
            EXPECT_NE(log_text().find("probe response: ?\r\nvesperline 0302"), std::string::npos);
            close_serial_port(port.get());
        } else {
            EXPECT_TRUE(console_has("scan:   No Vesperline response on " + unit.device() + "."));
        }
    }
}

TEST_F(SimLinkTest, TheStopFlagEndsAProbeAndTheScan) {
    sim::SimUnit unit(unit_config(0));
    unit.start();
    unit.set_silent(true);
    G_SCAN_PORT_SEC.set(2.0);  // the system's own ports come first and take as long
    const std::string after = path_to_utf8(dir.path() / "after");
    G_ExtraSerialPorts.set(link_path() + "," + after);

    auto scan = std::async(std::launch::async, [] { return scan_until_vesperline_found(); });
    StopOnExit stop;
    ASSERT_TRUE(wait_until([&] { return console_has("scan: Probing " + link_path() + "..."); }));
    std::this_thread::sleep_for(50ms);  // inside the listening window
    const auto asked = std::chrono::steady_clock::now();
    request_program_shutdown("test");
    ASSERT_EQ(scan.wait_for(5s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s) << "the probe did not listen on";
    EXPECT_EQ(scan.get(), nullptr);
    EXPECT_EQ(buffer_count("  No Vesperline response on " + link_path() + "."), 1);
    EXPECT_EQ(buffer_count("Probing " + after), 0);
    EXPECT_NE(log_text().find("Port scan stopped during probe: program shutdown requested"), std::string::npos);
}

TEST_F(SimLinkTest, LoggingResumesByItselfAfterTheUnitIsUnpluggedAndPluggedBackIn) {
    // Three packets a second, written in random pieces: what is stored must not depend on the reads.
    sim::SimUnit unit(unit_config(20.0));
    unit.start();
    unit.set_split(true);
    G_ExtraSerialPorts.set(link_path());
    G_CONNECT_IDLE_TIMEOUT_SEC.set(1.0);
    G_stdin_line_queue.push(std::string("LAGDEPTH 1234.5\n"));  // typed before the unit was found

    auto worker = std::async(std::launch::async, [] { return run_main(); });
    StopOnExit stop;
    ASSERT_TRUE(wait_until([&] { return stored_rows() >= 3; }));
    EXPECT_TRUE(console_has("success: Connected to Vesperline on " + link_path()));
    EXPECT_TRUE(wait_until([&] { return unit.status().lag_depth == 1234.5; }));

    unit.vanish();
    ASSERT_TRUE(wait_until([&] { return console_has("scan: Rescanning for Vesperline..."); }));
    EXPECT_TRUE(console_has("warning: No data received for 1 seconds."));
    EXPECT_TRUE(console_has("status: --- Closing " + link_path() + " ---"));
    const std::int64_t before = stored_rows();
    unit.reappear();
    ASSERT_TRUE(wait_until([&] { return stored_rows() >= before + 3; }));
    EXPECT_EQ(log_text().find("checksum fail"), std::string::npos) << "no packet spoilt by the reads";
    EXPECT_EQ(log_text().find("field count wrong"), std::string::npos);

    // The main thread's release and the acquisition thread's own, asked for together.
    request_program_shutdown("test");
    release_serial_port();
    ASSERT_EQ(worker.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(worker.get(), 0);
    EXPECT_EQ(buffer_count("--- Releasing " + link_path() + " ---"), 1);
    EXPECT_EQ(buffer_count("--- Release complete ---"), 1);
    EXPECT_EQ(buffer_count("Shutting down."), 1);
    EXPECT_FALSE(G_serial_handle.get()->is_open());
    EXPECT_NE(log_text().find("outcome=program_exit"), std::string::npos);
}

TEST_F(SimLinkTest, ALongPassIsNoSilenceWhileBytesWait) {
    // The clock outlives the unit, whose thread reads it until the unit is destroyed.
    ManualClock clock(wall_time_from_local(CivilTime{2027, 1, 4, 6, 0, 0}));  // the unit's clock agrees
    sim::SimUnit unit(unit_config(0));
    unit.start();
    set_clock(&clock);
    const SerialPortPtr port = fresh_serial_instance();
    port->open(unit.device_path(), vesperline_serial_settings());

    // The first stored packet's pipeline outlasts the idle time-out while the next one arrives.
    bool first = true;
    PipelineHooks hooks;
    hooks.check_on_star_packet = [&] {
        if (std::exchange(first, false)) {
            unit.step(1);
            clock.advance(G_CONNECT_IDLE_TIMEOUT_SEC.get() + 10);
        }
    };
    set_pipeline_hooks(hooks);
    unit.step(1);
    EXPECT_EQ(run_connected_read_loop(port, {}), ReadOutcome::IdleTimeout);
    EXPECT_EQ(stored_rows(), 2);
    set_pipeline_hooks({});
    set_clock(nullptr);
    close_serial_port(port.get());
}

TEST_F(SimLinkTest, CommandsAreWrittenAtLeastTheIntervalApartOnTheProgramClock) {
    ScopedManualClock clock;  // outlives the unit's thread, which reads it
    sim::SimUnit unit(unit_config(0));
    unit.start();
    const SerialPortPtr port = fresh_serial_instance();
    port->open(unit.device_path(), vesperline_serial_settings());

    ASSERT_TRUE(send_to_vesperline(*port, "LAGDEPTH 10.0"));
    const double first = monotonic();
    EXPECT_EQ(G_LastVesperlineTxMonotonic.get(), first);
    clock->advance(0.1);
    ASSERT_TRUE(send_to_vesperline(*port, "LAGDEPTH 20.0"));
    EXPECT_NEAR(monotonic() - first, G_VESPERLINE_TX_MIN_INTERVAL_SEC, 1e-9) << "waited 0.25 s more";

    // Firmware bytes are not paced and leave the last command time alone.
    const double second = monotonic();
    ASSERT_TRUE(send_ymodem_bytes(*port, std::string_view("\r")));
    EXPECT_EQ(monotonic(), second);
    EXPECT_EQ(G_LastVesperlineTxMonotonic.get(), second);

    clock->advance(1.0);
    ASSERT_TRUE(send_to_vesperline(*port, "LAGDEPTH 30.0"));
    EXPECT_NEAR(monotonic(), second + 1.0, 1e-9) << "no wait once the interval has passed";
    EXPECT_TRUE(wait_until([&] { return unit.status().lag_depth == 30.0; }));
    EXPECT_NE(log_text().find("TX to Vesperline on " + unit.device_path() + ": 'LAGDEPTH 20.0\\r'"), std::string::npos);

    G_YModemMode.set(1);
    EXPECT_FALSE(send_to_vesperline(*port, "LAGDEPTH 40.0"));
    EXPECT_TRUE(send_ymodem_bytes(*port, 0x06));
    close_serial_port(port.get());
}

TEST_F(SimLinkTest, ACycleDuringWhichTheUnitIsSet12HoursAheadAndPutRightKeepsItsPeaks) {
    // The program's clock moves only when the test moves it, by a packet interval for each packet,
    // so that it agrees with the unit's clock (the well's 06:00 start) until the unit is set ahead.
    // It outlives the unit, whose thread reads it.
    ScopedManualClock clock(wall_time_from_local(CivilTime{2027, 1, 4, 6, 0, 0}), ManualClock::Sleep::waits);
    sim::SimUnit unit(unit_config(0));
    unit.start();
    PipelineHooks hooks;
    hooks.on_star_packet_after_insert = on_star_packet_after_insert;
    set_pipeline_hooks(hooks);
    const SerialPortPtr port = fresh_serial_instance();
    port->open(unit.device_path(), vesperline_serial_settings());
    auto loop = std::async(std::launch::async, [&] { return run_connected_read_loop(port, {}); });
    StopOnExit stop;

    // The read loop sleeps on the program's clock, and the bytes may reach its end of the
    // pseudo-terminal after its last look: the clock moves on in small steps until the packet is
    // stored, then by the rest of the interval.
    const double interval = G_STAR_PACKET_INTERVAL_SEC.get();
    const auto send_next_packet = [&] {
        const std::int64_t stored = stored_rows();
        unit.step(1);
        double moved = 0;
        const bool done = wait_until_driving([&] { return stored_rows() == stored + 1; },
                                             [&] {
                                                 clock->advance(0.1);
                                                 moved += 0.1;
                                             });
        clock->advance(std::max(0.0, interval - moved));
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
    Database conn(get_database_path(), 5.0, Database::Mode::ReadOnly);
    ASSERT_TRUE(wait_until([&] { return conn.query_int("SELECT COUNT(*) FROM VLChromatograph") == 1; }));
    EXPECT_NE(log_text().find("SETTIME HOURS confirmed"), std::string::npos);
    auto st = conn.prepare(
        "SELECT C1PeakTime, C2PeakTime, C3PeakTime, IC4PeakTime, NC4PeakTime, IC5PeakTime, NC5PeakTime "
        "FROM VLChromatograph");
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

}  // namespace
}  // namespace vl::test
