// The real executable against the simulated unit on a pseudo-terminal and real TCP clients on
// the local ports: discovery, realignment, clock setting, stored rows, WITS on 8888, a command
// from 7777, and recovery after the unit vanishes.
#include "core/runtime/VL_Clock.h"
#include "core/runtime/VL_Dates.h"
#include "core/store/VL_Sqlite.h"
#include "simunit/VL_SimUnit.h"
#include "simunit/VL_SimWell.h"
#include "support/VL_TempDir.h"
#include "support/VL_WaitUntil.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>

namespace vl {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::int64_t stored_rows(const fs::path& db) {
    if (!fs::exists(db)) {
        return 0;
    }
    try {
        Database conn(db, 1.0, Database::Mode::ReadOnly);
        return conn.query_int("SELECT COUNT(*) FROM VLPackets").value_or(0);
    } catch (const SqliteError&) {
        return 0;
    }
}

/// Everything a client of a local port receives within `limit`, until `enough` holds.
std::string read_port(quint16 port, const std::function<bool(const std::string&)>& enough,
                      const std::string& send = {}) {
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", port);
    if (!socket.waitForConnected(5000)) {
        return {};
    }
    if (!send.empty()) {
        socket.write(send.data(), static_cast<qint64>(send.size()));
        socket.waitForBytesWritten(2000);
    }
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!enough(text) && std::chrono::steady_clock::now() < deadline) {
        if (socket.waitForReadyRead(200)) {
            text += socket.readAll().toStdString();
        }
    }
    return text;
}

}  // namespace

TEST(AcquisitionEndToEnd, StoresTheUnitsPacketsAndServesBothLocalPorts) {
    test::TempDir dir;
    fs::create_directories(dir / "DEPENDENT");
    const fs::path link = dir / "unit";
    // Short link timings so that the vanish below is noticed within seconds.
    test::write_text(dir / "DEPENDENT" / "param.txt",
                     "G_ExtraSerialPorts " + link.string() +
                         "\nG_CONNECT_IDLE_TIMEOUT_SEC 3.0\nG_RESCAN_PAUSE_SEC 0.5\nG_STAR_PACKET_INTERVAL_SEC 6.0\n");
    fs::copy_file(fs::path(VL_BIN_DIR) / "Vesperline", dir / "Vesperline");

    sim::UnitConfig config;
    config.link = link;
    config.speed = 10.0;
    config.first_packet_number = 500;  // a unit still counting from another job
    config.clock_offset_sec = 900;     // and a clock a quarter of an hour fast
    config.well.start = local_civil_time(now());
    config.well.start_depth_ft = 300.0;  // shallow: the first bottoms-up arrives within a minute
    sim::SimUnit unit(config);
    unit.start();

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(QString::fromStdString(dir.path().string()));
    program.start(QString::fromStdString((dir / "Vesperline").string()), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    const fs::path db = dir / "DB" / "vesperline.db";
    const auto log = [&] { return test::read_text(dir / "vesperline.log"); };

    // Discovery, then realignment: packet 500 is refused and the unit set to the first key.
    ASSERT_TRUE(test::wait_until([&] { return stored_rows(db) >= 5; })) << log();
    EXPECT_NE(log().find("Vesperline found on " + link.string()), std::string::npos);
    EXPECT_NE(log().find("SETPACKETNUM target=1"), std::string::npos) << log();
    // Clock setting: the unit's clock is brought back within the limit.
    EXPECT_TRUE(test::wait_until([&] { return log().find("SETTIME") != std::string::npos; })) << log();

    // Stored rows carry the drilling values and both lag depths as columns.
    {
        Database conn(db, 5.0, Database::Mode::ReadOnly);
        EXPECT_EQ(conn.query_int("SELECT COUNT(*) FROM VLPackets WHERE BitDepth > 0 AND TotalSPM > 0 "
                                 "AND TimeLagDepth IS NOT NULL AND StrokeLagDepth IS NOT NULL"),
                  conn.query_int("SELECT COUNT(*) FROM VLPackets WHERE BitDepth > 0 AND TotalSPM > 0"));
        EXPECT_GT(conn.query_int("SELECT COUNT(*) FROM VLWits").value_or(0), 0);
    }

    // WITS level 0 on 8888: a record group of the bit-depth record.
    const std::string wits =
        read_port(8888, [](const std::string& t) { return t.find("!!\r\n") != std::string::npos; });
    EXPECT_NE(wits.find("&&\r\n"), std::string::npos) << wits;
    EXPECT_NE(wits.find("0108"), std::string::npos) << wits;

    // A command typed into 7777 reaches the unit, and its reply comes back on the console.
    const std::string cli = read_port(
        7777,
        [](const std::string& t) { return t.find("<< ") != std::string::npos && t.find("HELP") != std::string::npos; },
        "HELP\r\n");
    EXPECT_NE(cli.find(">> HELP"), std::string::npos) << cli;

    // The unit vanishes: the port is closed at the idle time-out, and logging resumes on its return.
    const std::int64_t before = stored_rows(db);
    unit.vanish(0);
    EXPECT_TRUE(test::wait_until([&] { return log().find("Closing port") != std::string::npos; })) << log();
    unit.reappear();
    EXPECT_TRUE(test::wait_until([&] { return stored_rows(db) > before + 3; })) << log();

    // The lag the program works out agrees with the lag the simulated well really has: the hole
    // depth at which the gas now at surface was cut, within the hole drilled over three packets.
    // The well is deterministic, so the stored row's truth is found by drilling it again.
    {
        Database conn(db, 5.0, Database::Mode::ReadOnly);
        auto st = conn.prepare(
            "SELECT StrokeLagDepth, TimeLagDepth, DrillDepth, GasUnits, DrillDepth - (SELECT DrillDepth FROM "
            "VLPackets WHERE PktKey = p.PktKey - 3) FROM VLPackets p WHERE PktKey = (SELECT MAX(PktKey) - 2 FROM "
            "VLPackets)");
        ASSERT_TRUE(st.step());
        sim::WellGenerator well(config.well);
        std::optional<sim::PacketRow> match;
        for (int i = 0; i < 20000 && !match; ++i) {
            const sim::PacketRow row = well.next();
            if (std::abs(row.gas.DrillDepth - st.column_double(2)) < 0.051 &&
                std::abs(row.gas.GasUnits - st.column_double(3)) < 0.051 && row.truth.pumps_on) {
                match = row;
            }
        }
        ASSERT_TRUE(match);
        const double tolerance = std::max(0.0, st.column_double(4)) + 0.5;
        EXPECT_GT(match->truth.true_lag_depth, 0.0);
        EXPECT_NEAR(st.column_double(0), match->truth.true_lag_depth, tolerance);
        EXPECT_NEAR(st.column_double(1), match->truth.true_lag_depth, tolerance);
    }

    ::kill(static_cast<pid_t>(program.processId()), SIGINT);
    program.waitForFinished(30000);
    unit.stop();
}

}  // namespace vl
