// A lagged LAS export of a long job against the bare cost of stepping through its two export
// queries, and the memory the export needs above what the program held before it.
//
// The job: 1,000,000 gas rows of the simulated well (about 70 days of packets) with a WITS row
// every tenth packet, written in one transaction of prepared inserts.

#include "las/VL_LasBuild.h"
#include "las/VL_LasGenerate.h"
#include "las/VL_LasInfo.h"
#include "las/VL_LasParam.h"

#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Param.h"
#include "core/runtime/VL_Paths.h"
#include "core/store/VL_Database.h"
#include "core/store/VL_Sqlite.h"
#include "simunit/VL_SimJob.h"
#include "simunit/VL_SimWell.h"
#include "support/VL_TempDir.h"

#include "VL_BenchMemory.h"
#include "VL_BenchRun.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace vl {
namespace {

constexpr std::int64_t JOB_ROWS = 1'000'000;

/// The job, built once for every benchmark of the program.
struct Job {
    test::TempDir dir;
    std::filesystem::path db;

    Job() {
        set_base_path(dir.path());
        ensure_las_dir();
        db = get_database_path();
        ensure_database(db);
        Database conn(db, 30.0);
        Transaction tx(conn);
        Statement insert = conn.prepare(vl_packets_insert_sql());
        Statement wits = conn.prepare(
            "INSERT OR REPLACE INTO VLWits (PktKey,PacketDate,PacketTime,WITSA,WITSB,witsdata) "
            "VALUES (?,?,?,?,?,?)");
        sim::WellGenerator well(sim::WellConfig{});
        for (std::int64_t i = 0; i < JOB_ROWS; ++i) {
            const sim::PacketRow p = well.next();
            bind_fields<StarPacketRow>(insert, 1, VL_PACKET_DB_FIELD_DEFS, sim::stored_gas_row(p, "5123_JOB1"));
            insert.run();
            insert.reset();
            if (i % 10 == 0) {
                wits.bind_all(conn.last_insert_rowid(), p.gas.PacketDate, p.gas.PacketTime, p.wits.GammaDepth,
                              p.wits.Gamma, fmt::format("0821{:.1f},0824{:.1f}", p.wits.GammaDepth, p.wits.Gamma));
                wits.run();
                wits.reset();
            }
        }
        tx.commit();
    }
};

Job& job() {
    static Job instance;
    return instance;
}

using bench::reset_peak_rss;
using bench::status_kb;

/// Seconds per iteration of stepping the queries and of each export, and each export's peak memory.
double g_step_seconds = 0.0;
std::map<int, std::pair<double, double>> g_export;  // header -> seconds, peak MB above the start

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_StepTwoExportQueries(benchmark::State& state) {
    job();
    std::int64_t rows = 0;
    double total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Database conn(get_database_path(), 5.0, Database::Mode::ReadOnly);
        for (const int mode : {LAS_DEPTH_MODE_HOLE, LAS_DEPTH_MODE_STROKE}) {
            Statement st = conn.prepare(corvane_las_export_sql(las_depth_column(mode)));
            while (st.step()) {
                ++rows;
            }
        }
        total += seconds_since(start);
    }
    g_step_seconds = total / static_cast<double>(state.iterations());
    state.counters["rows"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kAvgIterations);
}

void export_benchmark(benchmark::State& state, int header) {
    job();
    LasExportOptions options;
    options.header = header;
    options.las[LAS_SLOT_DEPTH_MODE] = LAS_DEPTH_MODE_STROKE;
    options.date_time = 1;
    for (const int slot : {LAS_SLOT_C1, LAS_SLOT_C2, LAS_SLOT_C3, LAS_SLOT_O2, las_wits_export_slot(0),
                           las_wits_export_slot(1), LAS_SLOT_INC, LAS_SLOT_AZI, LAS_SLOT_H2S}) {
        options.las[static_cast<std::size_t>(slot)] = 1;
    }
    std::int64_t peak_kb = 0;
    double total = 0.0;
    for (auto _ : state) {
        const std::int64_t before = status_kb("VmRSS");
        reset_peak_rss();
        const auto start = std::chrono::steady_clock::now();
        const LasGenerationResult result = generate_las(options, LasBoxHooks{});
        total += seconds_since(start);
        peak_kb = std::max(peak_kb, status_kb("VmHWM") - before);
        if (result.outcome != LasGenerationResult::Outcome::Produced) {
            state.SkipWithError("no LAS file produced");
            break;
        }
    }
    state.counters["peak_MB_above_start"] = static_cast<double>(peak_kb) / 1024.0;
    g_export[header] = {total / static_cast<double>(state.iterations()), static_cast<double>(peak_kb) / 1024.0};
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(primary_las_path())) / 1e6;
}

void BM_LasExport20(benchmark::State& state) {
    export_benchmark(state, 2);
}
void BM_LasExport30(benchmark::State& state) {
    export_benchmark(state, 3);
}

BENCHMARK(BM_StepTwoExportQueries)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LasExport20)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LasExport30)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

/// No goal for the export is written down with this benchmark: its ratio and memory are printed
/// for the record.
void print_export_summary() {
    for (const auto& [header, figures] : g_export) {
        if (g_step_seconds > 0) {
            fmt::print(
                "LAS {}.0 export of {} rows: {:.2f} s, stepping its two queries {:.2f} s: ratio {:.2f}, peak "
                "{:.0f} MB above the start (no goal recorded)\n",
                header, JOB_ROWS, figures.first, g_step_seconds, figures.first / g_step_seconds, figures.second);
        }
    }
}

}  // namespace vl

int main(int argc, char** argv) {
    return vl::bench::run_benchmarks(argc, argv, vl::print_export_summary);
}
