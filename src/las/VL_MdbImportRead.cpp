// Reading the legacy packet table: the built-in Jet reader always opens the file (it lists the
// tables); an installed Access ODBC driver reads the rows first when there is one, and the Jet
// reader takes over whenever the driver fails.
#include "las/VL_MdbImport.h"
#include "las/VL_MdbImportRows.h"
#include "las/VL_MdbOdbc.h"
#include "las/jetscan/VL_JetDatabase.h"

#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>

namespace vl::mdb {

namespace {

namespace fs = std::filesystem;

/// Reports after the first row, after the last and after every k-th.
std::int64_t report_step(std::int64_t count) {
    return std::max<std::int64_t>(1, std::min<std::int64_t>(2000, count / 200));
}

bool due(std::int64_t done, std::int64_t count, std::int64_t step) {
    return done == 1 || done == count || done % step == 0;
}

std::string join_names(const std::vector<std::string>& names) {
    if (names.empty()) {
        return "(none)";
    }
    std::string out;
    for (const auto& name : names) {
        out += out.empty() ? "" : ", ";
        out += name;
    }
    return out;
}

/// Where each 010 column is found; `index_of` finds a column by its exact name.
template <class IndexOf>
ColumnSources column_sources(const IndexOf& index_of, bool is_010) {
    ColumnSources sources{};
    for (std::size_t c = 0; c < COLUMN_COUNT; ++c) {
        const LegacyColumn& column = LEGACY_COLUMNS[c];
        if (is_010) {
            sources[c] = index_of(column.name_010);
            continue;
        }
        sources[c] = index_of(column.name_005);
        if (!sources[c] && !column.name_005_fallback.empty()) {
            sources[c] = index_of(column.name_005_fallback);
        }
    }
    return sources;
}

/// The import order of rows with these sort keys: by key, equal keys in file order. Empty when
/// the file order is already the import order (as the legacy program wrote its tables).
std::vector<std::uint32_t> import_order(const std::vector<double>& keys) {
    if (std::is_sorted(keys.begin(), keys.end())) {
        return {};
    }
    std::vector<std::uint32_t> order(keys.size());
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    return order;
}

LegacyTable legacy_rows_from_odbc(const OdbcTable& read, const std::string& table) {
    const auto index_of = [&](std::string_view name) -> std::optional<std::size_t> {
        const auto at = std::find(read.columns.begin(), read.columns.end(), name);
        return at == read.columns.end()
                   ? std::nullopt
                   : std::optional<std::size_t>(static_cast<std::size_t>(at - read.columns.begin()));
    };
    const ColumnSources sources = column_sources(index_of, table == MDB_TABLE_010);
    LegacyTable out{table, {}, {}, 0};
    out.rows.reserve(read.rows.size());
    for (const auto& row : read.rows) {
        out.rows.push_back(legacy_row_of(row, sources));
    }
    return out;  // the driver read them in order
}

LegacyTable read_jet_table(const jetscan::Database& db, const std::string& table_name, const fs::path& mdb,
                           const ProgressCallback& progress) {
    const std::optional<jetscan::Table> table = db.table(table_name);
    if (!table) {
        throw MdbImportError(fmt::format("Table {} not found in {}", table_name, path_to_utf8(mdb)));
    }
    LegacyTable out{table_name, {}, {}, 0};
    // The definition keeps the table's row count. Rows that a damaged or lost page took with it are
    // counted as unread, so that the operator learns the job is not whole; a table of which nothing
    // can be read is refused rather than imported as an empty job.
    const auto stated = static_cast<std::int64_t>(table->definition().header.row_count);
    const auto refuse_unreadable = [&](std::int64_t read) {
        if (read == 0 && stated > 0) {
            throw MdbImportError(fmt::format(
                "The MDB file is damaged or cut short: table {} holds {} row(s), none of which could be read.",
                table_name, stated));
        }
    };
    if (table->data_page_count() == 0) {
        refuse_unreadable(0);
        return out;
    }

    const auto count = static_cast<std::int64_t>(table->count_rows([&](std::size_t done, std::size_t pages) {
        report(progress, "Counting MDB records", static_cast<std::int64_t>(done), static_cast<std::int64_t>(pages));
        cancel_test();
    }));

    const bool is_010 = table_name == MDB_TABLE_010;
    const ColumnSources sources =
        column_sources([&](std::string_view name) { return table->column_index(name); }, is_010);
    // The sort key: PACKET_NUM when the table has that column, else ID.
    std::optional<std::size_t> key_column = table->column_index("PACKET_NUM");
    if (!key_column) {
        key_column = table->column_index("ID");
    }

    if (count > 0) {
        report(progress, "Reading MDB via jet-scan", 0, count);
    }
    const std::int64_t step = report_step(count);
    std::vector<double> keys;
    keys.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, count)));
    out.rows.reserve(keys.capacity());
    jetscan::Row row;
    std::int64_t decoded = 0;
    auto cursor = table->rows();
    for (;;) {
        cancel_test();
        if (!cursor.next(row)) {
            break;
        }
        ++decoded;
        if (count > 0 && due(decoded, count, step)) {
            report(progress, "Reading MDB via jet-scan", decoded, count);
        }
        keys.push_back(key_column && *key_column < row.size() ? number_of(row[*key_column]) : 0.0);
        out.rows.push_back(legacy_row_of(row, sources));
    }

    const auto n = static_cast<std::int64_t>(out.rows.size());
    refuse_unreadable(n);
    out.unread = std::max<std::int64_t>(0, stated - n);
    const std::int64_t build_step = report_step(n);
    for (std::int64_t i = 1; i <= n; ++i) {
        cancel_test();
        if (due(i, n, build_step)) {
            report(progress, "Converting MDB records", i, n);
        }
    }
    report(progress, "Sorting MDB records", 0, n);
    out.order = import_order(keys);
    report(progress, "Sorting MDB records", n, n);
    return out;
}

}  // namespace

LegacyTable load_mdb_rows(const fs::path& mdb, const ProgressCallback& progress) {
    report(progress, "Detecting Vesperline table in MDB");
    report(progress, "Loading MDB file into jet-scan");
    const jetscan::Database db = jetscan::Database::open(mdb, [](jetscan::Severity severity, const std::string& text) {
        if (severity == jetscan::Severity::error) {
            log_error("jet-scan: " + text);
        } else if (severity == jetscan::Severity::warning) {
            log_warning("jet-scan: " + text);
        }
    });
    std::vector<std::string> names = db.table_names();
    std::sort(names.begin(), names.end());
    const auto has = [&](std::string_view name) { return std::find(names.begin(), names.end(), name) != names.end(); };
    std::string table;
    std::string order;
    if (has(MDB_TABLE_010)) {
        table = MDB_TABLE_010;
        order = "PACKET_NUM";
    } else if (has(MDB_TABLE_005)) {
        table = MDB_TABLE_005;
        order = "ID";
    } else {
        throw MdbImportError(fmt::format("No Vesperline table found (expected {} or {}). Tables: {}", MDB_TABLE_010,
                                         MDB_TABLE_005, join_names(names)));
    }
    report(progress, fmt::format("Found table {} (order by {}).", table, order));

    const std::optional<std::string> driver = find_access_odbc_driver();
    bool odbc_failed = false;
    if (driver) {
        try {
            const std::string message = fmt::format("Reading MDB via ODBC driver: {}", *driver);
            LegacyTable rows =
                legacy_rows_from_odbc(read_odbc_table(*driver, mdb, table, order, cancel_test,
                                                      [&](std::int64_t fetched, std::int64_t count) {
                                                          if (fetched == 1 || fetched == count || fetched % 2000 == 0) {
                                                              report(progress, message, fetched, count);
                                                          }
                                                      }),
                                      table);
            report(progress, fmt::format("Read {} row(s) from {} via ODBC.", rows.size(), table));
            log_info(fmt::format("MDB import: read {} row(s) from {} via ODBC ({})", rows.size(), table, *driver));
            return rows;
        } catch (...) {
            odbc_failed = true;
            report(progress, "ODBC read failed; trying jet-scan");
            log_exception(fmt::format("MDB ODBC read failed for {}", path_to_utf8(mdb)));
        }
    }
    try {
        LegacyTable rows = read_jet_table(db, table, mdb, progress);
        report(progress, fmt::format("Read {} row(s) from {} via jet-scan.", rows.size(), table));
        log_info(fmt::format("MDB import: read {} row(s) from {} via jet-scan{}", rows.size(), table,
                             odbc_failed ? " (ODBC read failed; trying jet-scan)" : ""));
        if (rows.unread > 0) {
            log_warning(fmt::format("MDB import: {} row(s) of {} in {} could not be read (damaged or cut short)",
                                    rows.unread, table, path_to_utf8(mdb)));
        }
        return rows;
    } catch (...) {
        log_exception(fmt::format("MDB jet-scan read failed for {}", path_to_utf8(mdb)));
        try {
            throw;
        } catch (const MdbImportError&) {
            throw;  // a cancel, a table that is not there, a table of which nothing could be read
        } catch (...) {
            if (driver) {
                throw;
            }
            throw MdbImportError(
                "Could not read the MDB file. Install Microsoft Access Database Engine (ACE ODBC) or ensure jet-scan "
                "can parse this database.");
        }
    }
}

}  // namespace vl::mdb
