// The legacy import at the size of a long legacy job: converting 500,000 TARVO_DB_010 rows (read with
// the built-in Jet reader, decoded, sorted, mapped and inserted) must take at most 2 times what SQLite
// itself takes to insert the same 500,000 packet rows, already in memory, into a new job database with
// the import's settings (one prepared statement, journal and synchronous writes off, the same cache);
// the conversion's peak memory may be at most the legacy file's size plus 400 MB.
//
//   vl_bench_VL_MdbImportBench [--rows N]
//
// The legacy file is written by a child process, so that the writer's memory is not counted.

#include "las/VL_MdbImport.h"

#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Paths.h"
#include "core/store/VL_Database.h"
#include "core/store/VL_Sqlite.h"
#include "support/VL_JetWriter.h"
#include "support/VL_TempDir.h"

#include "VL_BenchMemory.h"
#include "VL_BenchRun.h"

#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace vl;
using jetscan::ColumnType;
using jetscan::Value;

double seconds_of(const auto& fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// A drilling job of `rows` legacy packets, six seconds apart, in chromatograph cycles of 30.
void write_legacy_job(const std::filesystem::path& mdb, std::int64_t rows) {
    test::JetWriter writer(4);
    // A table of tens of thousands of pages has its usage maps on pages of their own.
    writer.reference_usage_maps = true;
    const std::vector<test::JetColumn> columns = test::tarvo_010_columns();
    test::JetTableWriter& table = writer.add_table("TARVO_DB_010", columns);
    for (std::int64_t n = 1; n <= rows; ++n) {
        const std::int64_t seconds = n * 6;
        std::vector<Value> row;
        row.reserve(columns.size());
        for (const test::JetColumn& column : columns) {
            if (column.name == "PACKET_NUM") {
                row.emplace_back(n);
            } else if (column.name == "CGTESTNUM") {
                row.emplace_back(1 + (n - 1) / 30);
            } else if (column.name == "SERIAL_NUM") {
                row.emplace_back(std::string("5012_77"));
            } else if (column.name == "DATE_TXT") {
                row.emplace_back(
                    fmt::format("2019/{:02}/{:02}", 1 + seconds / 86400 / 28 % 12, 1 + seconds / 86400 % 28));
            } else if (column.name == "TIME_TXT") {
                row.emplace_back(
                    fmt::format("{:02}:{:02}:{:02}", seconds / 3600 % 24, seconds / 60 % 60, seconds % 60));
            } else if (column.name == "CGV") {
                row.emplace_back(fmt::format("{:.3f}", 0.4 + static_cast<double>(n % 97) / 100.0));
            } else if (column.name == "ERR_TXT") {
                row.emplace_back(std::string(n % 500 == 0 ? "E3 *" : "0"));
            } else if (column.name == "TEMP") {
                row.emplace_back(n % 2 == 0 ? 10041.5 : 35.0 + static_cast<double>(n % 10) / 10.0);
            } else if (column.type == ColumnType::text) {
                row.emplace_back(std::string());
            } else {
                row.emplace_back(1000.0 + static_cast<double>(n) * 0.05 + static_cast<double>(column.name.size()));
            }
        }
        table.add_row(std::move(row));
    }
    writer.save(mdb);
}

/// Writes the legacy job in a child process; false when it failed.
bool write_legacy_job_apart(const std::filesystem::path& mdb, std::int64_t rows) {
    const pid_t child = fork();
    if (child == 0) {
        try {
            write_legacy_job(mdb, rows);
            _exit(0);
        } catch (...) {
            _exit(1);
        }
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<StarPacketRow> read_packets(const std::filesystem::path& db) {
    Database conn(db, 5.0, Database::Mode::ReadOnly);
    Statement st = conn.prepare(
        fmt::format("SELECT {} FROM VLPackets ORDER BY PktKey", column_list<StarPacketRow>(VL_PACKET_DB_FIELD_DEFS)));
    std::vector<StarPacketRow> rows;
    while (st.step()) {
        read_fields<StarPacketRow>(st, 0, VL_PACKET_DB_FIELD_DEFS, rows.emplace_back());
    }
    return rows;
}

/// SQLite's own bulk insert of `rows` into a new job database, with the import's settings.
void bulk_insert(const std::filesystem::path& db, const std::vector<StarPacketRow>& rows) {
    initialize_database(db);
    Database conn(db, 5.0, Database::Mode::ReadWrite);
    conn.exec("PRAGMA journal_mode=OFF");
    conn.exec("PRAGMA synchronous=OFF");
    conn.exec("PRAGMA temp_store=MEMORY");
    conn.exec("PRAGMA cache_size=-262144");
    Statement insert = conn.prepare(vl_packets_insert_sql());
    Transaction tx(conn);
    for (const StarPacketRow& row : rows) {
        bind_fields<StarPacketRow>(insert, 1, VL_PACKET_DB_FIELD_DEFS, row);
        insert.run();
        insert.reset();
    }
    tx.commit();
}

}  // namespace

int main(int argc, char** argv) {
    std::int64_t rows = 500'000;
    if (argc == 3 && std::string_view(argv[1]) == "--rows") {
        rows = vl::parse_int(argv[2]).value_or(rows);
    }
    vl::test::TempDir dir;
    const std::filesystem::path mdb = dir / "LEGACY.mdb";
    fmt::print("Writing a legacy job of {} rows...\n", rows);
    if (!write_legacy_job_apart(mdb, rows)) {
        fmt::print("the legacy job could not be written\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    set_base_path(dir.path());
    const double file_mb = static_cast<double>(std::filesystem::file_size(mdb)) / (1024.0 * 1024.0);

    const std::filesystem::path db = get_db_dir() / "LEGACY.db";
    const double before_mb = bench::rss_mb();
    bench::reset_peak_rss();
    MdbConversion done;
    // When each stage began, for the breakdown below.
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> stages;
    const auto start = std::chrono::steady_clock::now();
    const double convert_s = seconds_of([&] {
        done = convert_mdb_to_sqlite(mdb, db, [&](const ProgressReport& r) {
            if (stages.empty() || stages.back().first != r.message) {
                stages.emplace_back(std::string(r.message), std::chrono::steady_clock::now());
            }
        });
    });
    const auto end = std::chrono::steady_clock::now();
    const double peak_mb = bench::peak_rss_mb() - before_mb;
    if (done.rows != rows) {
        fmt::print("only {} of {} rows were imported\n", done.rows, rows);
        return 1;
    }

    const std::vector<StarPacketRow> packets = read_packets(db);
    const double insert_s = seconds_of([&] { bulk_insert(dir / "bulk.db", packets); });

    const double ratio = convert_s / insert_s;
    const double memory_goal = file_mb + 400.0;
    fmt::print("Legacy import of {} rows ({:.0f} MB file)\n", rows, file_mb);
    fmt::print("  conversion {:.2f} s, SQLite bulk insert {:.2f} s: ratio {:.2f} (goal at most 2) {}\n", convert_s,
               insert_s, ratio, bench::verdict(ratio <= 2.0));
    for (std::size_t i = 0; i < stages.size(); ++i) {
        const auto from = i == 0 ? start : stages[i].second;
        const auto to = i + 1 < stages.size() ? stages[i + 1].second : end;
        if (const double s = std::chrono::duration<double>(to - from).count(); s >= 0.01) {
            fmt::print("    {:<40} {:.2f} s\n", stages[i].first, s);
        }
    }
    fmt::print("  peak memory {:.0f} MB above the start (goal at most {:.0f} MB) {}\n", peak_mb, memory_goal,
               bench::verdict(peak_mb <= memory_goal));
    return 0;
}
