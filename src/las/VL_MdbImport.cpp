#include "las/VL_MdbImport.h"

#include "las/VL_MdbOdbc.h"
#include "las/jetscan/VL_JetDatabase.h"

#include "core/runtime/VL_Clock.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Shutdown.h"
#include "core/runtime/VL_Utf8.h"
#include "core/store/VL_Database.h"
#include "core/store/VL_Sqlite.h"
#include "platform/VL_Files.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>
#ifdef _WIN32
#include <cwctype>
#endif

namespace vl {

namespace {

namespace fs = std::filesystem;
using jetscan::Value;

// --- Legacy rows ------------------------------------------------------------------------------

/// The TARVO_DB_010 columns the conversion reads, with the TARVO_DB_005 column each is taken from
/// (a second name is tried when the first is missing).
struct LegacyColumn {
    std::string_view name_010;
    std::string_view name_005;
    std::string_view name_005_fallback = {};
};

inline constexpr std::array LEGACY_COLUMNS{
    LegacyColumn{"PACKET_NUM", "ID", "PACKET_NUM"},
    LegacyColumn{"SERIAL_NUM", "SERIAL_NUM"},
    LegacyColumn{"DATE_TXT", "DATE"},
    LegacyColumn{"TIME_TXT", "TIME"},
    LegacyColumn{"DEPTH", "DEPTH"},
    LegacyColumn{"DEPTH_RAW", "DEPTH"},
    LegacyColumn{"GAS_UNITS", "GAS_UNITS"},
    LegacyColumn{"O2", "LEL"},
    LegacyColumn{"CO2", "METHANE"},
    LegacyColumn{"ATTEN", "PPM"},
    LegacyColumn{"TEMP", "TEMP"},
    LegacyColumn{"MIN_FT", "MIN_FT"},
    LegacyColumn{"FT_HR", "FT_HR"},
    LegacyColumn{"LPH", "LPH"},
    LegacyColumn{"SAMPLEVAC", "INLET_PRS"},
    LegacyColumn{"VOLTS", "VOLTS"},
    LegacyColumn{"LOWGUV", "VQ21"},
    LegacyColumn{"HIGHGUV", "VQ6"},
    LegacyColumn{"CGTESTNUM", "CG_TEST_NUM"},
    LegacyColumn{"CGV", "VQ6CG"},
    LegacyColumn{"H2SV", "VQ101"},
    LegacyColumn{"H2S", "H2S"},
    LegacyColumn{"ERR_TXT", "ERR"},
    LegacyColumn{"EXT_AMPS", "EXT_AMPS"},
    LegacyColumn{"CHROM_VAC", "CHROM_VAC"},
    LegacyColumn{"C1", "C1"},
    LegacyColumn{"C2", "C2"},
    LegacyColumn{"C3", "C3"},
    LegacyColumn{"IC4", "IC4"},
    LegacyColumn{"NC4", "NC4"},
    LegacyColumn{"IC5", "IC5"},
    LegacyColumn{"NC5", "NC5"},
    LegacyColumn{"LAG_GU", "LAG_GU"},
    LegacyColumn{"BIT_DEPTH", "BIT_DEPTH"},
    LegacyColumn{"TOTAL_SPM", "TOTAL_SPM"},
    LegacyColumn{"TOTAL_STROKES", "TOTAL_STROKES"},
    LegacyColumn{"INCLINATION", "INCLINATION"},
    LegacyColumn{"AZIMUTH", "AZIMUTH"},
};

enum Col : std::size_t {
    PACKET_NUM,
    SERIAL_NUM,
    DATE_TXT,
    TIME_TXT,
    DEPTH,
    DEPTH_RAW,
    GAS_UNITS,
    O2,
    CO2,
    ATTEN,
    TEMP,
    MIN_FT,
    FT_HR,
    LPH,
    SAMPLEVAC,
    VOLTS,
    LOWGUV,
    HIGHGUV,
    CGTESTNUM,
    CGV,
    H2SV,
    H2S,
    ERR_TXT,
    EXT_AMPS,
    CHROM_VAC,
    C1,
    C2,
    C3,
    IC4,
    NC4,
    IC5,
    NC5,
    LAG_GU,
    BIT_DEPTH,
    TOTAL_SPM,
    TOTAL_STROKES,
    INCLINATION,
    AZIMUTH,
    COLUMN_COUNT,
};
static_assert(COLUMN_COUNT == LEGACY_COLUMNS.size());
static_assert(LEGACY_COLUMNS[AZIMUTH].name_010 == "AZIMUTH");

/// One legacy row under the 010 names; a column the table lacks is null.
using LegacyRow = std::array<Value, COLUMN_COUNT>;

struct LegacyTable {
    std::string table;
    std::vector<LegacyRow> rows;
};

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return std::string(text.substr(first, last - first + 1));
}

/// Number of a value: null, the empty text and anything that is not a finite number give 0.0.
double number_of(const Value& value) {
    return std::visit(
        [](const auto& v) -> double {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                return v ? 1.0 : 0.0;
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return static_cast<double>(v);
            } else if constexpr (std::is_same_v<T, double>) {
                return std::isfinite(v) ? v : 0.0;
            } else if constexpr (std::is_same_v<T, std::string>) {
                return parse_finite(trimmed(v)).value_or(0.0);
            } else {
                return 0.0;
            }
        },
        value);
}

/// Text of a value, trimmed; null gives the empty text.
std::string text_of(const Value& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return {};
            } else if constexpr (std::is_same_v<T, bool>) {
                return v ? "True" : "False";
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return fmt::format("{}", v);
            } else if constexpr (std::is_same_v<T, double>) {
                return format_number(v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return trimmed(v);
            } else {
                return trimmed(repair_utf8(std::string_view(reinterpret_cast<const char*>(v.data()), v.size())));
            }
        },
        value);
}

bool is_empty_value(const Value& value) {
    if (jetscan::is_null(value)) {
        return true;
    }
    const auto* text = std::get_if<std::string>(&value);
    return text != nullptr && text->empty();
}

// --- Progress and cancel ----------------------------------------------------------------------

void report(const ProgressCallback& progress, std::string_view message, std::int64_t current = -1,
            std::int64_t total = -1) {
    if (!progress) {
        return;
    }
    try {
        progress(ProgressReport{message, current, total});
    } catch (...) {
        log_exception("MDB import progress callback failed");
    }
}

void cancel_test() {
    if (import_cancel_requested()) {
        throw MdbImportError(shutdown_requested() ? "MDB import cancelled (program shutting down)."
                                                  : "MDB import cancelled by user.");
    }
}

/// Reports after the first row, after the last and after every k-th.
std::int64_t report_step(std::int64_t count) {
    return std::max<std::int64_t>(1, std::min<std::int64_t>(2000, count / 200));
}

bool due(std::int64_t done, std::int64_t count, std::int64_t step) {
    return done == 1 || done == count || done % step == 0;
}

// --- Reading the legacy table -------------------------------------------------------------------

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

/// Where each 010 column is found in a row of the legacy table; `index_of` finds a column by its
/// exact name.
template <class IndexOf>
std::array<std::optional<std::size_t>, COLUMN_COUNT> column_sources(const IndexOf& index_of, bool is_010) {
    std::array<std::optional<std::size_t>, COLUMN_COUNT> sources{};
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

LegacyTable legacy_rows_from_odbc(OdbcTable read, const std::string& table) {
    const auto index_of = [&](std::string_view name) -> std::optional<std::size_t> {
        const auto at = std::find(read.columns.begin(), read.columns.end(), name);
        return at == read.columns.end()
                   ? std::nullopt
                   : std::optional<std::size_t>(static_cast<std::size_t>(at - read.columns.begin()));
    };
    const auto sources = column_sources(index_of, table == MDB_TABLE_010);
    LegacyTable out{table, {}};
    out.rows.reserve(read.rows.size());
    for (auto& row : read.rows) {
        LegacyRow& legacy = out.rows.emplace_back();
        for (std::size_t c = 0; c < COLUMN_COUNT; ++c) {
            if (sources[c] && *sources[c] < row.size()) {
                legacy[c] = std::move(row[*sources[c]]);
            }
        }
    }
    return out;
}

LegacyTable read_jet_table(const jetscan::Database& db, const std::string& table_name, const fs::path& mdb,
                           const ProgressCallback& progress) {
    const std::optional<jetscan::Table> table = db.table(table_name);
    if (!table) {
        throw MdbImportError(fmt::format("Table {} not found in {}", table_name, path_to_utf8(mdb)));
    }
    LegacyTable out{table_name, {}};
    // The definition keeps the table's row count: fewer rows mean lost pages or damaged rows, and a
    // job imported without them could not be told from a whole one.
    const std::uint32_t expected = table->definition().header.row_count;
    const auto refuse_short = [&](std::int64_t found) {
        if (found < static_cast<std::int64_t>(expected)) {
            throw MdbImportError(fmt::format(
                "The MDB file is damaged or cut short: table {} holds {} row(s), of which only {} could be read.",
                table_name, expected, found));
        }
    };
    if (table->data_page_count() == 0) {
        refuse_short(0);
        return out;
    }

    const auto count = static_cast<std::int64_t>(table->count_rows([&](std::size_t done, std::size_t pages) {
        report(progress, "Counting MDB records", static_cast<std::int64_t>(done), static_cast<std::int64_t>(pages));
        cancel_test();
    }));

    const bool is_010 = table_name == MDB_TABLE_010;
    const auto sources = column_sources([&](std::string_view name) { return table->column_index(name); }, is_010);
    // The sort key: PACKET_NUM when the table has that column, else ID.
    std::optional<std::size_t> key_column = table->column_index("PACKET_NUM");
    if (!key_column) {
        key_column = table->column_index("ID");
    }

    if (count > 0) {
        report(progress, "Reading MDB via jet-scan", 0, count);
    }
    const std::int64_t step = report_step(count);
    struct Keyed {
        double key;
        LegacyRow row;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, count)));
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
        Keyed& item = keyed.emplace_back();
        item.key = key_column && *key_column < row.size() ? number_of(row[*key_column]) : 0.0;
        for (std::size_t c = 0; c < COLUMN_COUNT; ++c) {
            if (sources[c] && *sources[c] < row.size()) {
                item.row[c] = std::move(row[*sources[c]]);
            }
        }
    }

    const auto n = static_cast<std::int64_t>(keyed.size());
    refuse_short(n);
    const std::int64_t build_step = report_step(n);
    for (std::int64_t i = 1; i <= n; ++i) {
        cancel_test();
        if (due(i, n, build_step)) {
            report(progress, "Converting MDB records", i, n);
        }
    }
    report(progress, "Sorting MDB records", 0, n);
    // Stable: rows of equal packet numbers keep their file order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    report(progress, "Sorting MDB records", n, n);
    out.rows.reserve(keyed.size());
    for (Keyed& item : keyed) {
        out.rows.push_back(std::move(item.row));
    }
    return out;
}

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
            report(progress, fmt::format("Read {} row(s) from {} via ODBC.", rows.rows.size(), table));
            log_info(fmt::format("MDB import: read {} row(s) from {} via ODBC ({})", rows.rows.size(), table, *driver));
            return rows;
        } catch (...) {
            odbc_failed = true;
            report(progress, "ODBC read failed; trying jet-scan");
            log_exception(fmt::format("MDB ODBC read failed for {}", path_to_utf8(mdb)));
        }
    }
    try {
        LegacyTable rows = read_jet_table(db, table, mdb, progress);
        report(progress, fmt::format("Read {} row(s) from {} via jet-scan.", rows.rows.size(), table));
        log_info(fmt::format("MDB import: read {} row(s) from {} via jet-scan{}", rows.rows.size(), table,
                             odbc_failed ? " (ODBC read failed; trying jet-scan)" : ""));
        return rows;
    } catch (...) {
        log_exception(fmt::format("MDB jet-scan read failed for {}", path_to_utf8(mdb)));
        try {
            throw;
        } catch (const MdbImportError&) {
            throw;  // a cancel, a table that is not there, a file cut short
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

// --- Row map ----------------------------------------------------------------------------------

/// Four legacy columns each carry two channels: a value above 8000 is the second channel plus
/// 10000. Each row receives the latest value of both channels.
class MultiplexDecoder {
public:
    struct Pair {
        double first = 0.0;
        double second = 0.0;
    };

    void feed(const LegacyRow& row) {
        feed_pair(temp, row[TEMP]);
        feed_pair(sample_vac, row[SAMPLEVAC]);
        feed_pair(volts, row[VOLTS]);
        feed_pair(chrom_vac, row[CHROM_VAC]);
    }

    Pair temp, sample_vac, volts, chrom_vac;

private:
    static void feed_pair(Pair& pair, const Value& value) {
        const double v = number_of(value);
        if (v > MDB_MULTIPLEX_THRESHOLD) {
            pair.second = v - MDB_MULTIPLEX_OFFSET;
        } else {
            pair.first = v;
        }
    }
};

std::string error_text(const Value& value) {
    std::string text = text_of(value);
    if (text.ends_with(" *")) {
        text = trimmed(std::string_view(text).substr(0, text.size() - 2));
    }
    return text;
}

StarPacketRow map_row(const LegacyRow& r, const MultiplexDecoder& d) {
    StarPacketRow p;
    p.SerNumJobNum = text_of(r[SERIAL_NUM]);
    p.PacketDate = text_of(r[DATE_TXT]);
    p.PacketTime = text_of(r[TIME_TXT]);
    p.DrillDepth = is_empty_value(r[DEPTH_RAW]) ? number_of(r[DEPTH]) : number_of(r[DEPTH_RAW]);
    p.GasUnits = number_of(r[GAS_UNITS]);
    p.Oxygen = number_of(r[O2]);
    p.CO2 = number_of(r[CO2]);
    p.attenuation = number_of(r[ATTEN]);
    p.BdTemp = d.temp.first;
    p.ROP_Min_Ft = number_of(r[MIN_FT]);
    p.ROP_Ft_Hr = number_of(r[FT_HR]);
    p.Flow_lph = number_of(r[LPH]);
    p.SamVac_mmhg = d.sample_vac.first;
    p.DC_Volts = d.volts.first;
    p.GU_low_V = number_of(r[LOWGUV]);
    p.GU_high_V = number_of(r[HIGHGUV]);
    p.CG_cycle_num = number_of(r[CGTESTNUM]);
    p.CG_Vout = text_of(r[CGV]);
    p.H2SVolts = number_of(r[H2SV]);
    p.H2Sppm = number_of(r[H2S]);
    p.ErrorStr = error_text(r[ERR_TXT]);
    p.SampPumpSpeed = 0.0;
    p.RSSI = 0.0;
    p.ACVolts = d.volts.second;
    p.ACFreq = 0.0;
    p.P12VAmps = number_of(r[EXT_AMPS]);
    p.KTXTemp = d.temp.second;
    p.CGPrs_mmhg = d.chrom_vac.first;
    p.C1_GU = number_of(r[C1]);
    p.C2_GU = number_of(r[C2]);
    p.C3_GU = number_of(r[C3]);
    p.IC4_GU = number_of(r[IC4]);
    p.NC4_GU = number_of(r[NC4]);
    p.Exh_Prs_mmhg = d.sample_vac.second;
    p.CG_Prs_Temp = d.chrom_vac.second;
    p.HobbsUse = 0.0;
    p.IC5_GU = number_of(r[IC5]);
    p.NC5_GU = number_of(r[NC5]);
    p.PumpsOnFlag = 0;
    p.OnBottomFlag = 0;
    p.Azimuth = number_of(r[AZIMUTH]);
    p.Inclination = number_of(r[INCLINATION]);
    p.TotalStrokes = number_of(r[TOTAL_STROKES]);
    p.TotalSPM = number_of(r[TOTAL_SPM]);
    p.BitDepth = number_of(r[BIT_DEPTH]);
    p.StrokeLagDepth = 0.0;
    p.TimeLagDepth = std::abs(number_of(r[LAG_GU]));
    return p;
}

/// Logs the insert at every 5 % and once at the end.
class InsertMilestones {
public:
    void log(std::int64_t done, std::int64_t count) {
        if (done <= 0 || count <= 0) {
            return;
        }
        const std::int64_t percent = done * 100 / count;
        if (percent == last_ || (percent < last_ + 5 && done != count)) {
            return;
        }
        last_ = percent;
        log_info(fmt::format("MDB import: inserting packets into VLPackets — {} / {} ({:.1f}%)", done, count,
                             static_cast<double>(done) * 100.0 / static_cast<double>(count)));
    }

private:
    std::int64_t last_ = -1;
};

std::int64_t insert_rows(const fs::path& temp, const std::vector<LegacyRow>& rows, const ProgressCallback& progress) {
    const auto count = static_cast<std::int64_t>(rows.size());
    report(progress, "Inserting packets into VLPackets", 0, count);
    Database conn(temp, 5.0, Database::Mode::ReadWrite);
    // Safe while the file is temporary: it is flushed to disk before it is swapped in.
    conn.exec("PRAGMA journal_mode=OFF");
    conn.exec("PRAGMA synchronous=OFF");
    conn.exec("PRAGMA temp_store=MEMORY");
    conn.exec("PRAGMA cache_size=-262144");
    ensure_vl_packets_table(conn);
    Statement insert = conn.prepare(vl_packets_insert_sql());
    InsertMilestones milestones;
    MultiplexDecoder decoder;
    std::vector<StarPacketRow> batch;
    batch.reserve(static_cast<std::size_t>(MDB_INSERT_BATCH));
    std::int64_t inserted = 0;
    double last_report = monotonic();

    auto tx = std::make_optional<Transaction>(conn);
    const auto flush_batch = [&] {
        cancel_test();  // the transaction's destructor rolls back on the way out
        for (const StarPacketRow& row : batch) {
            bind_fields<StarPacketRow>(insert, 1, VL_PACKET_DB_FIELD_DEFS, row);
            insert.run();
            insert.reset();
        }
        inserted += static_cast<std::int64_t>(batch.size());
        batch.clear();
        if (inserted % MDB_INSERT_COMMIT_EVERY == 0) {
            tx->commit();
            tx.reset();
            tx.emplace(conn);
        }
    };

    std::int64_t index = 0;
    for (const LegacyRow& row : rows) {
        ++index;
        decoder.feed(row);
        batch.push_back(map_row(row, decoder));
        if (static_cast<std::int64_t>(batch.size()) < MDB_INSERT_BATCH) {
            if (index % MDB_INSERT_PROGRESS_ROW_INTERVAL == 0 &&
                monotonic() - last_report >= MDB_INSERT_PROGRESS_INTERVAL_SEC) {
                report(progress, "Inserting packets into VLPackets", index, count);
                last_report = monotonic();
            }
            continue;
        }
        flush_batch();
        if (monotonic() - last_report >= MDB_INSERT_PROGRESS_INTERVAL_SEC ||
            index % MDB_INSERT_PROGRESS_ROW_INTERVAL == 0) {
            report(progress, "Inserting packets into VLPackets", index, count);
            milestones.log(index, count);
            last_report = monotonic();
        }
    }
    if (!batch.empty()) {
        flush_batch();
    }
    tx->commit();
    milestones.log(inserted, count);
    return inserted;
}

// --- Files ------------------------------------------------------------------------------------

fs::path with_suffix(const fs::path& p, std::string_view suffix) {
    fs::path out = p;
    out += path_from_utf8(suffix);
    return out;
}

bool file_present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

bool remove_file(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
    return !ec;
}

/// The file's bytes reach the disk: the insert ran with synchronous writes off.
void flush_file_to_disk(const fs::path& p) {
    std::FILE* file = platform::open_file(p, "rb+");
    if (file == nullptr) {
        throw MdbImportError(fmt::format("Could not open {} to flush it to disk", path_to_utf8(p)));
    }
    const bool flushed = platform::flush_to_disk(file);
    std::fclose(file);
    if (!flushed) {
        throw MdbImportError(fmt::format("Could not flush {} to disk", path_to_utf8(p)));
    }
}

bool retryable(const std::error_code& ec) {
    // A file held open by another program: access refused, or (Windows) a sharing violation.
    return ec == std::errc::permission_denied || ec == std::errc::device_or_resource_busy ||
           (ec.category() == std::system_category() && ec.value() == 32);
}

void move_file(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) {
        throw fs::filesystem_error("move failed", from, to, ec);
    }
}

/// Ends the conversion: whatever the ending, the import-state flags go back to idle; an
/// unfinished temporary file is removed after a cancel and kept after a failure.
class ConversionScope {
public:
    explicit ConversionScope(fs::path temp) : temp_(std::move(temp)) {
        G_MdbImportInProgress.set(true);
        G_MdbImportPartialSqlitePath.set(path_to_utf8(temp_));
    }
    ConversionScope(const ConversionScope&) = delete;
    ConversionScope& operator=(const ConversionScope&) = delete;
    ~ConversionScope() {
        G_MdbImportInProgress.set(false);
        G_MdbImportPartialSqlitePath.set("");
        if (swapped || !file_present(temp_)) {
            return;
        }
        if (import_cancel_requested()) {
            if (remove_file(temp_)) {
                log_info(fmt::format("MDB import cancel: removed temp SQLite file {}", path_to_utf8(temp_)));
            } else {
                log_error(fmt::format("MDB import could not remove temp SQLite file {}", path_to_utf8(temp_)));
            }
        } else {
            log_error(fmt::format("MDB import failed: recoverable temp database left at {}", path_to_utf8(temp_)));
        }
    }
    bool swapped = false;

private:
    fs::path temp_;
};

fs::path normalized(const fs::path& p) {
    std::error_code ec;
    fs::path out = fs::weakly_canonical(fs::absolute(p, ec), ec);
    if (ec) {
        out = fs::absolute(p, ec).lexically_normal();
    }
#ifdef _WIN32
    std::wstring text = out.make_preferred().wstring();
    for (wchar_t& c : text) {
        c = static_cast<wchar_t>(std::towlower(c));
    }
    return fs::path(text);
#else
    return out;
#endif
}

}  // namespace

std::string sqlite_db_filename_for_mdb(const fs::path& mdb) {
    std::string stem = path_to_utf8(mdb.filename().stem());
    if (trimmed(stem).empty()) {
        stem = "imported";
    }
    return stem + ".db";
}

MdbFileConversion convert_mdb_file(const fs::path& mdb, const ProgressCallback& progress) {
    const std::string name = sqlite_db_filename_for_mdb(mdb);
    const MdbConversion done = convert_mdb_to_sqlite(mdb, resolve_db_path(name), progress);
    return {name, done.rows, done.table};
}

MdbConversion convert_mdb_to_sqlite(const fs::path& mdb, const fs::path& final_db, const ProgressCallback& progress) {
    std::error_code ec;
    if (!fs::is_regular_file(mdb, ec)) {
        throw MdbImportError(fmt::format("MDB file not found: {}", path_to_utf8(mdb)));
    }
    report(progress, fmt::format("Starting MDB import from {}", path_to_utf8(mdb.filename())));
    const LegacyTable legacy = load_mdb_rows(mdb, progress);

    ensure_db_dir();
    const fs::path temp = with_suffix(final_db, MDB_TEMP_SUFFIX);
    if (file_present(temp)) {
        report(progress, fmt::format("Removing stale import temp file: {}", path_to_utf8(temp.filename())));
        if (!remove_file(temp)) {
            log_error(fmt::format("MDB import could not remove stale temp file {}", path_to_utf8(temp)));
        }
    }

    ConversionScope scope(temp);
    report(progress, fmt::format("Creating SQLite database: {}", path_to_utf8(final_db.filename())));
    if (!initialize_database(temp)) {
        throw MdbImportError(fmt::format("Could not create SQLite database: {}", path_to_utf8(temp)));
    }
    if (legacy.rows.empty()) {
        report(progress, fmt::format("MDB table {} is empty — no packets imported.", legacy.table));
        log_warning(fmt::format("MDB import: no rows in {} from {}", legacy.table, path_to_utf8(mdb)));
        return {0, legacy.table};
    }
    const auto count = static_cast<std::int64_t>(legacy.rows.size());
    const std::int64_t inserted = insert_rows(temp, legacy.rows, progress);

    report(progress, fmt::format("Finalizing SQLite database: {}", path_to_utf8(final_db.filename())), count, count);
    flush_file_to_disk(temp);
    finalize_mdb_import_sqlite_swap(temp, final_db);
    scope.swapped = true;

    report(progress, "Packet insert complete", inserted, count);
    log_info(fmt::format("MDB import: packet insert complete — {} row(s) into {}", inserted, path_to_utf8(final_db)));
    log_info(fmt::format("MDB import complete: {} packet row(s) from {} -> {}", inserted, path_to_utf8(mdb),
                         path_to_utf8(final_db)));
    return {inserted, legacy.table};
}

bool restore_cut_import_swap(const fs::path& final_db) {
    const fs::path backup = with_suffix(final_db, MDB_BACKUP_SUFFIX);
    if (!file_present(backup) || file_present(final_db)) {
        return false;
    }
    // A swap cut off between its two moves: the backup is the previous job, put it back.
    log_warning(fmt::format("MDB import: restoring previous database from {}", path_to_utf8(backup)));
    move_file(backup, final_db);
    return true;
}

void finalize_mdb_import_sqlite_swap(const fs::path& temp, const fs::path& final_db) {
    if (!file_present(temp)) {
        throw MdbImportError(fmt::format("MDB import temp database missing: {}", path_to_utf8(temp)));
    }
    const fs::path backup = with_suffix(final_db, MDB_BACKUP_SUFFIX);
    if (!restore_cut_import_swap(final_db) && file_present(backup)) {
        if (!remove_file(backup)) {
            log_error(fmt::format("MDB import could not remove stale backup {}", path_to_utf8(backup)));
        }
    }

    for (int attempt = 0;; ++attempt) {
        bool moved_aside = false;
        try {
            if (file_present(final_db)) {
                move_file(final_db, backup);
                moved_aside = true;
            }
            move_file(temp, final_db);
        } catch (const fs::filesystem_error& failure) {
            if (moved_aside) {
                // The previous job goes back under its name; the new one stays under the temp name.
                std::error_code ec;
                fs::rename(backup, final_db, ec);
                if (ec) {
                    log_error(fmt::format("MDB import could not put {} back as {}: {}", path_to_utf8(backup),
                                          path_to_utf8(final_db), ec.message()));
                    throw;
                }
            }
            if (!retryable(failure.code()) || attempt + 1 >= MDB_SWAP_ATTEMPTS) {
                throw;
            }
            log_warning(fmt::format("MDB import swap attempt {} failed: {}", attempt + 1, failure.what()));
            sleep(0.2 * (attempt + 1));
            continue;
        }
        if (file_present(backup) && !remove_file(backup)) {
            log_warning(fmt::format("MDB import: left previous database backup at {}", path_to_utf8(backup)));
        }
        return;
    }
}

bool mdb_import_blocks_database_path(const fs::path& db) {
    if (!G_MdbImportInProgress.get()) {
        return false;
    }
    const std::string marked = G_MdbImportPartialSqlitePath.get();
    if (marked.empty()) {
        return false;
    }
    try {
        const fs::path temp = path_from_utf8(marked);
        fs::path final_db = temp;
        std::string name = path_to_utf8(temp.filename());
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower.ends_with(MDB_TEMP_SUFFIX)) {
            final_db = temp.parent_path() / path_from_utf8(name.substr(0, name.size() - MDB_TEMP_SUFFIX.size()));
        }
        const fs::path wanted = normalized(db);
        return wanted == normalized(temp) || wanted == normalized(final_db);
    } catch (...) {
        return false;
    }
}

bool import_cancel_requested() {
    return G_MdbImportCancelRequested.get() || shutdown_requested();
}

void request_mdb_import_cancel() {
    G_MdbImportCancelRequested.set(true);
}

void clear_mdb_import_cancel() {
    G_MdbImportCancelRequested.set(false);
}

void clear_partial_import_sqlite_mark() {
    G_MdbImportPartialSqlitePath.set("");
}

}  // namespace vl
