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

#include <map>
#include <memory>

#if __has_include("simunit/VL_SimWell.h")
#include "simunit/VL_SimJob.h"
#include "simunit/VL_SimWell.h"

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

void BM_LoadNewestWindow(benchmark::State& state) {
    jobs().activate(state.range(0));
    std::size_t rows = 0;
    for (auto _ : state) {
        const GasChartWindowLoad load = load_window_data_in_background(0);
        rows = load.model.row_count();
        benchmark::DoNotOptimize(load.model.columns.data());
    }
    state.counters["rows"] = static_cast<double>(rows);
}

/// The floor: SQLite stepping through the same rows, reading every column once.
void BM_SqliteStepNewestWindow(benchmark::State& state) {
    jobs().activate(state.range(0));
    const auto db = gas_chart_database_path();
    for (auto _ : state) {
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
    }
}

/// SHOW NOW and the tab's selection read the bounds first.
void BM_KeyBounds(benchmark::State& state) {
    jobs().activate(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(query_gas_chart_pkt_key_bounds());
    }
}

void BM_SeedOpenCgCycle(benchmark::State& state) {
    jobs().activate(state.range(0));
    const auto db = gas_chart_database_path();
    for (auto _ : state) {
        load_last_cg_cycle_num_on_boot(db);
        benchmark::DoNotOptimize(open_cg_cycle());
    }
}

BENCHMARK(BM_LoadNewestWindow)->Arg(25000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteStepNewestWindow)->Arg(25000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyBounds)->Arg(25000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SeedOpenCgCycle)->Arg(25000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace vl

#endif

BENCHMARK_MAIN();
