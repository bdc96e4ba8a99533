// The cost of storing one gas packet with every hook of the pipeline (live values, lag, the
// chromatograph cycle, alarms and uploads as wired by the program) in a long job against a short
// one. Storing must not scan the table: at 1,000,000 rows a packet may cost at most 1.25 times
// what it costs at 5,000 rows, with or without a WITS line before each packet.
//
//   vl_bench_VL_PacketStoreBench [--long ROWS]
//
// The jobs are ready-made jobs of the simulated well; the packets that follow them are that
// well's next rows, sent as the unit writes them, so every one passes the packet-number gate.

#include "app/VL_Wiring.h"
#include "core/link/VL_PacketStore.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Paths.h"
#include "simunit/VL_SimJob.h"
#include "simunit/VL_SimWire.h"
#include "support/VL_TempDir.h"

#include "VL_BenchRun.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace vl;

/// Seconds per stored packet over `packets` packets appended to the job at `db`.
double seconds_per_packet(const std::filesystem::path& db, const sim::JobConfig& job, std::int64_t packets,
                          bool with_wits) {
    sim::WellConfig well = job.well;
    sim::WellGenerator generator(well);
    for (std::int64_t i = 0; i < job.rows; ++i) {
        generator.next();
    }
    const std::string serial = sim::serial_text(job.serial) + "_" + job.job;
    std::vector<std::string> lines;
    for (std::int64_t i = 0; i < packets; ++i) {
        sim::PacketRow row = generator.next();
        row.gas.SerNumJobNum = serial;
        row.gas.packet_number = job.rows + i + 1;
        if (with_wits) {
            lines.push_back(sim::encode_wits_line(row.wits, sim::serial_text(job.serial), row.gas.PacketDate,
                                                  row.gas.PacketTime, row.gas.packet_number));
        }
        lines.push_back(sim::encode_gas_packet(row.gas, sim::GasLayout::Enhanced));
    }
    // Quiet: the console would print every packet.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    const auto start = std::chrono::steady_clock::now();
    std::int64_t stored = 0;
    for (const std::string& line : lines) {
        if (line.front() == '*') {
            stored += parse_and_store_packet(db, line, nullptr).has_value() ? 1 : 0;
        } else {
            parse_and_store_packet(db, line, nullptr);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(null);
    if (stored != packets) {
        fmt::print("only {} of {} packets were stored\n", stored, packets);
    }
    return seconds / static_cast<double>(packets);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::int64_t long_rows = 1'000'000;
    if (argc == 3 && std::string_view(argv[1]) == "--long") {
        long_rows = vl::parse_int(argv[2]).value_or(long_rows);
    }
    constexpr std::int64_t short_rows = 5'000;
    constexpr std::int64_t packets = 300;
    vl::install_feature_hooks();

    // The program's folders (the settings file it saves on a new unit serial) go into the temporary folder.
    test::TempDir dir;
    set_base_path(dir.path());
    fmt::print("Storing one gas packet with every hook: {} rows against {} rows\n", long_rows, short_rows);
    for (const bool with_wits : {false, true}) {
        double per_packet[2] = {};
        for (int i = 0; i < 2; ++i) {
            sim::JobConfig job;
            job.rows = i == 0 ? short_rows : long_rows;
            job.with_wits_rows = with_wits;
            const auto db = dir / fmt::format("job-{}-{}.db", job.rows, with_wits ? "wits" : "plain");
            sim::write_ready_made_job(db, job);
            // Warm the page cache and the engine's per-job state the way a running program has it.
            seconds_per_packet(db, job, 20, with_wits);
            job.rows += 20;
            per_packet[i] = seconds_per_packet(db, job, packets, with_wits);
        }
        const double ratio = per_packet[1] / per_packet[0];
        fmt::print("  {:<14} {:>8.3f} ms at {} rows, {:>8.3f} ms at {} rows: ratio {:.2f} (goal at most 1.25) {}\n",
                   with_wits ? "with WITS" : "without WITS", per_packet[0] * 1e3, short_rows, per_packet[1] * 1e3,
                   long_rows, ratio, bench::verdict(ratio <= 1.25));
    }
    return 0;
}
