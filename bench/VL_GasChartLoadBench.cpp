// The gas chart's newest window from a young job and from a month-and-more job: the load must
// cost the same whatever the job's length, and little more than SQLite stepping through the same
// rows and columns. Selecting the tab and SHOW NOW read the key bounds, and start-up and a
// database switch seed the open chromatograph cycle: neither may walk the job either.

#include "charts/VL_ChromatographStore.h"
#include "charts/VL_GasChart.h"
#include "charts/VL_GasChartLoad.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Paths.h"
#include "core/store/VL_Database.h"
#include "core/store/VL_Sqlite.h"
#include "support/VL_TempDir.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>

#if __has_include("simunit/VL_SimWell.h")
#include "simunit/VL_SimJob.h"
#include "simunit/VL_SimWell.h"

#include "VL_BenchRun.h"

namespace vl {

namespace {

/// A job of `rows` drilled packets with a WITS row every 10 packets, made once per size.
class Jobs {
public:
    const std::filesystem::path& job(std::int64_t rows) {
        auto it = jobs_.find(rows);
        if (it != jobs_.end()) {
            return it->second;
        }
        set_base_path(dir_.path());
        const auto db = ensure_db_dir() / fmt::format("job{}.db", rows);
        ensure_database(db);
        Database conn(db, 30.0);
        conn.exec("PRAGMA synchronous=OFF");
        Transaction tx(conn);
        Statement insert = conn.prepare(vl_packets_insert_sql());
        Statement wits = conn.prepare("INSERT INTO VLWits (PktKey, WITSA, WITSB) VALUES (?, ?, ?)");
        sim::WellGenerator well(sim::WellConfig{});
        for (std::int64_t i = 0; i < rows; ++i) {
            const sim::PacketRow p = well.next();
            insert.reset();
            bind_fields<StarPacketRow>(insert, 1, VL_PACKET_DB_FIELD_DEFS, sim::stored_gas_row(p, "5123_JOB1"));
            insert.run();
            if (i % 10 == 0) {
                wits.reset();
                wits.bind_all(i + 1, p.wits.GammaDepth, p.wits.Gamma);
                wits.run();
            }
        }
        tx.commit();
        return jobs_.emplace(rows, db).first->second;
    }

    void activate(std::int64_t rows) {
        const auto& db = job(rows);
        G_DataBaseFile.set(db.filename().string());
    }

private:
    test::TempDir dir_;
    std::map<std::int64_t, std::filesystem::path> jobs_;
};

Jobs& jobs() {
    static Jobs instance;
    return instance;
}

constexpr std::int64_t kYoungRows = 25000;
constexpr std::int64_t kLongRows = 1000000;

/// Seconds per iteration of each benchmark at each job size, for the summary.
std::map<std::pair<std::string, std::int64_t>, double> g_seconds;

/// Runs `body` once per iteration and keeps its mean time under `name` and the state's job size.
template <class Body>
void timed(benchmark::State& state, const std::string& name, Body body) {
    double total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    g_seconds[{name, state.range(0)}] = total / static_cast<double>(state.iterations());
}

void BM_LoadNewestWindow(benchmark::State& state) {
    jobs().activate(state.range(0));
    std::size_t rows = 0;
    timed(state, "load", [&] {
        const GasChartWindowLoad load = load_window_data_in_background(0);
        rows = load.model.row_count();
        benchmark::DoNotOptimize(load.model.columns.data());
    });
    state.counters["rows"] = static_cast<double>(rows);
}

/// The floor: SQLite stepping through the same rows, reading every column once.
void BM_SqliteStepNewestWindow(benchmark::State& state) {
    jobs().activate(state.range(0));
    const auto db = gas_chart_database_path();
    timed(state, "step", [&] {
        Database conn(db, 5.0, Database::Mode::ReadOnly);
        const std::int64_t newest = conn.query_int("SELECT MAX(PktKey) FROM VLPackets").value_or(0);
        Statement st = conn.prepare("SELECT * FROM VLPackets WHERE PktKey > ? ORDER BY PktKey");
        st.bind(1, newest - gas_chart_window_row_count(estimate_gas_chart_rows_per_day(0)));
        double sum = 0;
        std::size_t text = 0;
        while (st.step()) {
            for (int c = 0; c < st.column_count(); ++c) {
                const SqlValue v = st.column_value(c);
                if (const auto* d = std::get_if<double>(&v)) {
                    sum += *d;
                } else if (const auto* s = std::get_if<std::string>(&v)) {
                    text += s->size();
                }
            }
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(text);
    });
}

/// SHOW NOW and the tab's selection read the bounds first.
void BM_KeyBounds(benchmark::State& state) {
    jobs().activate(state.range(0));
    timed(state, "bounds", [] { benchmark::DoNotOptimize(query_gas_chart_pkt_key_bounds()); });
}

void BM_SeedOpenCgCycle(benchmark::State& state) {
    jobs().activate(state.range(0));
    const auto db = gas_chart_database_path();
    timed(state, "seed", [&] {
        load_last_cg_cycle_num_on_boot(db);
        benchmark::DoNotOptimize(open_cg_cycle());
    });
}

BENCHMARK(BM_LoadNewestWindow)->Arg(kYoungRows)->Arg(kLongRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteStepNewestWindow)->Arg(kYoungRows)->Arg(kLongRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyBounds)->Arg(kYoungRows)->Arg(kLongRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SeedOpenCgCycle)->Arg(kYoungRows)->Arg(kLongRows)->Unit(benchmark::kMicrosecond);

/// The goals: the load within 1.5 times SQLite stepping the same rows at either size, and the
/// key bounds and the cycle seed as cheap in the long job as in the young one (at most 1.25 times).
void print_summary() {
    const auto seconds = [](const char* name, std::int64_t rows) {
        const auto it = g_seconds.find({name, rows});
        return it == g_seconds.end() ? 0.0 : it->second;
    };
    for (const std::int64_t rows : {kYoungRows, kLongRows}) {
        const double load = seconds("load", rows);
        const double step = seconds("step", rows);
        if (load > 0 && step > 0) {
            fmt::print(
                "Newest window at {} rows: load {:.1f} ms, SQLite stepping {:.1f} ms: ratio {:.2f} (goal at most "
                "1.5) {}\n",
                rows, load * 1e3, step * 1e3, load / step, bench::verdict(load / step <= 1.5));
        }
    }
    for (const auto& [name, what] : {std::pair{"bounds", "Key bounds"}, std::pair{"seed", "Open-cycle seed"}}) {
        const double young = seconds(name, kYoungRows);
        const double old = seconds(name, kLongRows);
        if (young > 0 && old > 0) {
            fmt::print("{}: {:.1f} us at {} rows, {:.1f} us at {} rows: ratio {:.2f} (goal at most 1.25) {}\n", what,
                       old * 1e6, kLongRows, young * 1e6, kYoungRows, old / young, bench::verdict(old / young <= 1.25));
        }
    }
}

}  // namespace

}  // namespace vl

int main(int argc, char** argv) {
    return vl::bench::run_benchmarks(argc, argv, vl::print_summary);
}

#else

int main() {
    return 0;
}

#endif
