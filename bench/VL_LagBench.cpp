// Lag recalculation at the size of a long job.
//
// FullRecalculation: a full recalculation of a 1,000,000-row job against one SQLite UPDATE of the
// same five columns over the table (it must take at most 3 times as long, in at most 200 MB).
// PartialRunAfterPacket: the run after each stored packet must not scan the table, so its cost at
// 1,000,000 rows is at most 1.25 times its cost at 5,000 rows holding the same newest packets.
//
// The jobs are drilled by the simulated well into a temporary folder when first needed.

#include "core/runtime/VL_G.h"
#include "core/store/VL_Database.h"
#include "core/store/VL_Sqlite.h"
#include "lag/VL_Lag.h"
#include "simunit/VL_SimJob.h"
#include "support/VL_TempDir.h"

#include "VL_BenchMemory.h"
#include "VL_BenchRun.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace vl {

namespace {

constexpr std::int64_t kLongJobRows = 1'000'000;
constexpr std::int64_t kShortJobRows = 5'000;

double seconds_of(const auto& fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// Keeps the engine's console notes out of the benchmark's report while it lives.
class QuietStdout {
public:
    QuietStdout() {
        std::cout.flush();
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved_ = -1;
};

using bench::peak_rss_mb;
using bench::reset_peak_rss;

struct Jobs {
    test::TempDir dir;
    std::filesystem::path long_job = dir / "long.db";
    std::filesystem::path short_job = dir / "short.db";

    Jobs() {
        std::cout << "Drilling a job of " << kLongJobRows << " packets..." << std::flush;
        const double took = seconds_of([&] {
            sim::JobConfig job;
            job.rows = kLongJobRows;
            job.with_sensor_rows = false;
            job.with_wits_rows = false;
            sim::write_ready_made_job(long_job, job);
            // The short job holds the same newest packets, so both runs do the same work.
            ensure_database(short_job);
            Database conn(short_job, 120.0);
            conn.exec(fmt::format("ATTACH DATABASE '{}' AS long_job", long_job.string()));
            conn.exec(fmt::format("INSERT INTO VLPackets SELECT * FROM long_job.VLPackets WHERE PktKey > {}",
                                  kLongJobRows - kShortJobRows));
            conn.exec("DETACH DATABASE long_job");
        });
        std::cout << " " << took << " s\n" << std::flush;
    }
};

Jobs& jobs() {
    static Jobs instance;
    return instance;
}

std::map<std::int64_t, double> g_partial_seconds;

/// The full recalculation's figures for the summary: its time over the UPDATE's, and its peak memory.
struct FullFigures {
    double ratio = 0.0;
    double peak_mb = 0.0;
};
std::optional<FullFigures> g_full;

void BM_FullRecalculation(benchmark::State& state) {
    const auto& db = jobs().long_job;
    double update_total = 0.0;
    double recalc_total = 0.0;
    double peak = 0.0;
    for (auto _ : state) {
        // The reference: one statement rewriting the five columns of every row. It also changes
        // every value, so that the recalculation has every row to write again.
        const double update = seconds_of([&] {
            Database conn(db, 120.0);
            conn.exec(
                "UPDATE VLPackets SET TotalStrokes=TotalStrokes+1, PumpsOnFlag=1-PumpsOnFlag, "
                "OnBottomFlag=1-OnBottomFlag, TimeLagDepth=TimeLagDepth+1, StrokeLagDepth=StrokeLagDepth+1");
        });
        reset_peak_rss();
        LagRunResult result{};
        const double recalc = seconds_of([&] {
            QuietStdout quiet;
            result = calculate_all_lag(db);
        });
        peak = std::max(peak, peak_rss_mb());
        if (result != LagRunResult::Saved) {
            state.SkipWithError("the full recalculation did not save");
            break;
        }
        state.SetIterationTime(recalc);
        update_total += update;
        recalc_total += recalc;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["update_s"] = update_total / n;
    state.counters["recalc_s"] = recalc_total / n;
    state.counters["ratio"] = recalc_total / update_total;
    state.counters["peak_rss_MB"] = peak;
    g_full = FullFigures{recalc_total / update_total, peak};
    state.counters["rows"] = static_cast<double>(kLongJobRows);
}
BENCHMARK(BM_FullRecalculation)->UseManualTime()->Iterations(2)->Unit(benchmark::kSecond);

void BM_PartialRunAfterPacket(benchmark::State& state) {
    const std::int64_t rows = state.range(0);
    const auto& db = rows == kLongJobRows ? jobs().long_job : jobs().short_job;
    double total = 0.0;
    {
        QuietStdout quiet;
        for (auto _ : state) {
            total += seconds_of([&] { benchmark::DoNotOptimize(lag_after_stored_packet(db)); });
        }
    }
    g_partial_seconds[rows] = total / static_cast<double>(state.iterations());
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_PartialRunAfterPacket)->Arg(kShortJobRows)->Arg(kLongJobRows)->Unit(benchmark::kMillisecond);

/// The goals: a full recalculation within 3 times one UPDATE of its columns and at most 200 MB, and
/// the partial run after a packet as cheap in the long job as in the short one (at most 1.25 times).
void print_summary() {
    if (g_full) {
        fmt::print(
            "Full recalculation at {} rows: ratio {:.2f} to one UPDATE of its columns (goal at most 3) {}, "
            "peak {:.0f} MB (goal at most 200 MB) {}\n",
            kLongJobRows, g_full->ratio, bench::verdict(g_full->ratio <= 3.0), g_full->peak_mb,
            bench::verdict(g_full->peak_mb <= 200.0));
    }
    const auto& partial = g_partial_seconds;
    if (partial.count(kShortJobRows) && partial.count(kLongJobRows)) {
        const double ratio = partial.at(kLongJobRows) / partial.at(kShortJobRows);
        fmt::print(
            "Partial run after a packet: {:.3f} ms at {} rows, {:.3f} ms at {} rows: ratio {:.2f} (goal at most "
            "1.25) {}\n",
            partial.at(kLongJobRows) * 1000.0, kLongJobRows, partial.at(kShortJobRows) * 1000.0, kShortJobRows, ratio,
            bench::verdict(ratio <= 1.25));
    }
}

}  // namespace

}  // namespace vl

int main(int argc, char** argv) {
    return vl::bench::run_benchmarks(argc, argv, vl::print_summary);
}
