/*
 * Turns the field tables into SQL and runs it against a job file. A typical store opens a
 * connection, begins a transaction, creates its table if missing, binds the row in field-table
 * order, runs the statement and commits; an exception on the way unwinds the transaction and
 * becomes an empty or Failed result at the public function. Sensor and WITS rows depend on gas
 * rows, because they borrow the newest `PktKey`. `ensure_database` is the start-up path: folder,
 * file, then all five tables at once. The one piece of shared state written here is
 * `G_TotalStrokes`, seeded from the stored maximum.
 */
#include "core/store/VL_Database.h"

#include "core/runtime/VL_Console.h"

#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Guarded.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Numbers.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Utf8.h"
#include "core/store/VL_InfoBlock.h"
#include "core/store/VL_Sqlite.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include <array>
#include <fstream>
#include <span>
#include <stdexcept>
#include <system_error>

namespace vl {

namespace {

/// Throws unless an existing, non-empty file begins with SQLite's 16-byte header. An empty file is
/// an empty database to SQLite and may become one.
void refuse_foreign_file(const std::filesystem::path& db) {
    // The error_code overloads keep these probes from throwing. A missing path, a directory or a
    // failed size query returns here, and the open that follows decides what becomes of it.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(db, ec) || std::filesystem::file_size(db, ec) == 0 || ec) {
        return;
    }
    // The length is given because the header ends in a NUL byte: built from the bare literal, the
    // view would stop at 15 characters and never equal the 16 bytes read.
    static constexpr std::string_view kHeader{"SQLite format 3\0", 16};
    std::array<char, 16> head{};
    std::ifstream in(db, std::ios::binary);
    // An unreadable file gets its own code, so that a permission problem is not reported as a
    // wrong file type.
    if (!in) {
        throw SqliteError(fmt::format("cannot read '{}'", path_to_utf8(db)), SQLITE_CANTOPEN);
    }
    in.read(head.data(), head.size());
    // The count is tested first, so a short file is refused as well: a 5-byte file gives gcount 5,
    // not 16.
    if (in.gcount() != static_cast<std::streamsize>(head.size()) ||
        std::string_view(head.data(), head.size()) != kHeader) {
        throw SqliteError(fmt::format("'{}' is not an SQLite database", path_to_utf8(db)), SQLITE_NOTADB);
    }
}

/// "CREATE TABLE name (key,col TYPE,...)" when the table is missing.
template <class Row>
bool ensure_table(Database& conn, std::string_view table, std::string_view key_ddl,
                  std::span<const FieldDef<Row>> data_defs, std::string_view created_note) {
    if (conn.table_exists(table)) {
        return false;
    }
    // `key_ddl` already declares the key, so `data_defs` must not contain it. For the
    // chromatograph table the text begins "CREATE TABLE VLChromatograph (PktNum INTEGER PRIMARY
    // KEY ...,SerNo INTEGER,PktDateTime INTEGER".
    conn.exec(fmt::format("CREATE TABLE {} ({},{})", table, key_ddl, column_definitions(data_defs)));
    log_info(created_note);
    return true;
}

// `defs` leaves out `PktKey`, hence the extra parameter: two fields A and B give "(PktKey,A,B)
// VALUES (?,?,?)".
template <class Row>
std::string keyed_replace_sql(std::string_view table, std::span<const FieldDef<Row>> defs) {
    return fmt::format("INSERT OR REPLACE INTO {} (PktKey,{}) VALUES ({})", table, column_list(defs),
                       parameter_list(defs.size() + 1));
}

/// Files a sensor or WITS row under the newest gas key.
template <class Row, std::size_t N>
std::optional<std::int64_t> insert_under_newest_key(const std::filesystem::path& db, const Row& row,
                                                    std::string_view table, const std::array<FieldDef<Row>, N>& defs,
                                                    bool (*ensure_own_table)(Database&)) {
    // Built once per instantiation from the first call's arguments. Sensor and WITS rows are
    // different types and so get separate strings; one row type must not be used with two tables.
    static const std::string sql = keyed_replace_sql<Row>(table, defs);
    Database conn = open_job_database(db, VL_STORE_BUSY_TIMEOUT_SEC);
    // The key lookup and the insert share this transaction, so the row is filed under the key that
    // was newest when it was read.
    Transaction tx(conn);
    // The gas table comes first: in a database without it, the MAX query below would fail instead
    // of finding no key.
    ensure_vl_packets_table(conn);
    ensure_own_table(conn);
    const std::optional<std::int64_t> key = get_last_vl_packet_pkt_key(conn);
    // Skipping is not an error, yet the caller receives the same empty result as after a failure;
    // only the log tells the two apart.
    if (!key) {
        tx.commit();  // keeps the tables just ensured
        log_warning(fmt::format("{} insert skipped: no VLPackets row yet (store a * packet first)", table));
        return std::nullopt;
    }
    Statement st = conn.prepare(sql);
    // Parameter 1 is `PktKey`, the first column in the SQL, so the fields start at 2.
    st.bind(1, *key);
    bind_fields<Row>(st, 2, defs, row);
    st.run();
    tx.commit();
    return key;
}

}  // namespace

Database open_job_database(const std::filesystem::path& db, double busy_timeout_sec, bool create) {
    // This check has to precede the constructor below, which hands the path to SQLite.
    refuse_foreign_file(db);
    // Without `create`, a missing file makes the open fail instead of leaving a new, empty
    // database at a mistyped path.
    return Database(db, busy_timeout_sec, create ? Database::Mode::ReadWriteCreate : Database::Mode::ReadWrite);
}

// `Row` is spelled out in these calls because it cannot be deduced from a std::array passed where
// a span is expected.
bool ensure_vl_packets_table(Database& conn) {
    return ensure_table<StarPacketRow>(conn, VL_PACKETS_TABLE, VL_PACKETS_KEY_DDL, VL_PACKET_DB_FIELD_DEFS,
                                       "VLPackets created with Vesperline packet columns (PktKey PK)");
}

// Passed as a function pointer to `insert_under_newest_key`, as is the WITS counterpart, so both
// must keep this signature.
bool ensure_vl_sensors_table(Database& conn) {
    return ensure_table<SensorPacketRow>(conn, VL_SENSORS_TABLE, VL_SENSORS_KEY_DDL, VL_SENSOR_FIELD_DEFS,
                                         "VLSensors created with KTX sensor columns (PktKey PK, linked to VLPackets)");
}

bool ensure_vl_wits_table(Database& conn) {
    return ensure_table<WitsPacketRow>(conn, VL_WITS_TABLE, VL_WITS_KEY_DDL, VL_WITS_FIELD_DEFS,
                                       "VLWits created with WITS columns (PktKey PK, linked to VLPackets)");
}

bool ensure_vl_chromatograph_table(Database& conn) {
    // The key column is the first field; the rest follow it.
    return ensure_table<ChromatographRecord>(
        conn, VL_CHROMATOGRAPH_TABLE, VL_CHROMATOGRAPH_PKT_NUM_PK_DDL,
        std::span(VL_CHROMATOGRAPH_FIELD_DEFS).subspan(1),
        "VLChromatograph created with Corvane CVChromatograph columns (PktNum PK)");
}

bool ensure_vl_info_block_table(Database& conn) {
    const bool created = ensure_table<InfoBlockValues>(
        conn, VL_INFO_BLOCK_TABLE, VL_INFO_BLOCK_KEYVAL_PK_DDL, VL_INFO_BLOCK_VALUE_FIELD_DEFS,
        "VLInfoBlock created with Corvane CVInfoBlock columns (KeyVal PK)");
    if (created) {
        // The column list includes `KeyVal`, giving 20 parameters: the key is bound to 1 and the
        // 19 template texts to 2 through 20.
        Statement st = conn.prepare(fmt::format("INSERT OR REPLACE INTO VLInfoBlock ({}) VALUES ({})",
                                                column_list<InfoBlockValues>(VL_INFO_BLOCK_FIELD_DEFS),
                                                parameter_list(VL_INFO_BLOCK_FIELD_DEFS.size())));
        st.bind(1, VL_INFO_BLOCK_KEY);
        bind_fields<InfoBlockValues>(st, 2, VL_INFO_BLOCK_VALUE_FIELD_DEFS, VL_INFO_BLOCK_TEMPLATE_ROW);
        st.run();
    } else {
        // OR IGNORE overrides the ON CONFLICT ROLLBACK in the key's declaration. A plain INSERT
        // would hit the existing row 1 and roll back the caller's transaction, including tables
        // created earlier in it. A row added here has NULL in its other columns unless they
        // declare defaults.
        conn.prepare("INSERT OR IGNORE INTO VLInfoBlock (KeyVal) VALUES (?)").bind(1, VL_INFO_BLOCK_KEY).run();
    }
    return created;
}

bool database_file_exists(const std::filesystem::path& db) {
    // An error while querying the path counts as "no such file", and a directory gives false too.
    std::error_code ec;
    return std::filesystem::is_regular_file(db, ec);
}

bool initialize_database(const std::filesystem::path& db) {
    try {
        Database conn = open_job_database(db, VL_STORE_BUSY_TIMEOUT_SEC, true);
        // Declared after the connection and so destroyed before it: when a step throws, the
        // rollback still has an open connection. A failure in the last table therefore also undoes
        // the first.
        Transaction tx(conn);
        ensure_vl_packets_table(conn);
        ensure_vl_sensors_table(conn);
        ensure_vl_wits_table(conn);
        ensure_vl_chromatograph_table(conn);
        ensure_vl_info_block_table(conn);
        tx.commit();
        log_info(fmt::format(
            "Database initialized: {} (VLPackets {}, VLSensors {}, VLWits {}, VLChromatograph {} cols, VLInfoBlock {} "
            "cols)",
            path_to_utf8(db), VL_PACKET_DB_FIELD_DEFS.size(), VL_SENSOR_FIELD_DEFS.size(), VL_WITS_FIELD_DEFS.size(),
            VL_CHROMATOGRAPH_FIELD_DEFS.size(), VL_INFO_BLOCK_FIELD_DEFS.size()));
        return true;
    } catch (...) {
        log_exception(fmt::format("initialize_database failed for {}", path_to_utf8(db)));
        return false;
    }
}

bool ensure_database(const std::filesystem::path& db) {
    const std::string name = path_to_utf8(db);
    try {
        // The folder that will hold the file: the DB folder for every job of the program.
        if (db.has_parent_path()) {
            // Does nothing when the folder already exists. A bare file name has no parent path and
            // skips this call, which would fail on an empty path.
            std::filesystem::create_directories(db.parent_path());
        }
    } catch (...) {
        log_exception(fmt::format("ensure_database could not create the DB folder for {}", name));
        return false;
    }
    // Must be read before `initialize_database`, which creates the file; afterwards every database
    // would look like an existing one. An empty file counts as existing.
    const bool is_new = !database_file_exists(db);
    if (is_new) {
        log_info(fmt::format("Database file not found; creating from scratch: {}", name));
        write("info", fmt::format("Creating new database: {}", name));
    } else {
        log_info(fmt::format("Using existing database: {}", name));
    }
    if (!initialize_database(db)) {
        return false;
    }
    if (is_new) {
        log_info(fmt::format("New database created from scratch: {}", name));
        write("success", fmt::format("Database ready: {}", name));
    }
    return true;
}

bool ensure_database_file(std::string_view file_name) {
    return ensure_database(resolve_db_path(file_name));
}

const std::string& vl_packets_insert_sql() {
    // Column order and binding order both come from `VL_PACKET_DB_FIELD_DEFS`, so parameter n is
    // entry n of that table, counted from 1. The string is static, so the returned reference stays
    // valid between calls.
    static const std::string sql =
        fmt::format("INSERT INTO VLPackets ({}) VALUES ({})", column_list<StarPacketRow>(VL_PACKET_DB_FIELD_DEFS),
                    parameter_list(VL_PACKET_DB_FIELD_DEFS.size()));
    return sql;
}

std::optional<std::int64_t> insert_vl_packet(const std::filesystem::path& db, const StarPacketRow& row) {
    try {
        // `create` stays false: if the file has gone, the packet is reported as not stored instead
        // of starting a new database.
        Database conn = open_job_database(db, VL_STORE_BUSY_TIMEOUT_SEC);
        Transaction tx(conn);
        ensure_vl_packets_table(conn);
        Statement st = conn.prepare(vl_packets_insert_sql());
        bind_fields<StarPacketRow>(st, 1, VL_PACKET_DB_FIELD_DEFS, row);
        st.run();
        // SQLite keeps this value per connection, so inserts made through other connections cannot
        // change it. It has to be read before this connection inserts anything else.
        const std::int64_t key = conn.last_insert_rowid();
        // The key is returned only after the commit; if the commit throws, the caller gets no
        // value, not a key without a row.
        tx.commit();
        return key;
    } catch (...) {
        log_exception(fmt::format("insert_vl_packet failed for {}", path_to_utf8(db)));
        // The operator must learn that a packet is lost: a full disk or a locked database leaves
        // no trace in a log that cannot be written either.
        write("error", fmt::format("Packet NOT stored in {}: {}", path_to_utf8(db.filename()),
                                   exception_text(std::current_exception())));
        return std::nullopt;
    }
}

// The table must exist; callers ensure or check that first. On an empty table MAX still yields one
// row, holding NULL, which becomes no value.
std::optional<std::int64_t> get_last_vl_packet_pkt_key(Database& conn) {
    // MAX over the integer primary key reads one page at the end of the table.
    return conn.query_int("SELECT MAX(PktKey) FROM VLPackets");
}

ReadResult<std::int64_t> get_max_vl_packet_pkt_key(const std::filesystem::path& db) {
    try {
        Database conn = open_job_database(db, VL_STORE_BUSY_TIMEOUT_SEC);
        // A missing table is reported as Empty and is not created, so this lookup leaves the
        // schema untouched.
        if (!conn.table_exists(VL_PACKETS_TABLE)) {
            return ReadResult<std::int64_t>::empty();
        }
        const std::optional<std::int64_t> key = get_last_vl_packet_pkt_key(conn);
        return key ? ReadResult<std::int64_t>::ok(*key) : ReadResult<std::int64_t>::empty();
    } catch (...) {
        log_exception(fmt::format("get_max_vl_packet_pkt_key failed for {}", path_to_utf8(db)));
        return ReadResult<std::int64_t>::failed();
    }
}

ReadResult<std::string> get_latest_ser_num_job_num(const std::filesystem::path& db) {
    try {
        Database conn = open_job_database(db, VL_STORE_BUSY_TIMEOUT_SEC);
        if (!conn.table_exists(VL_PACKETS_TABLE)) {
            return ReadResult<std::string>::empty();
        }
        // Walks back from the newest key and stops at the first row that carries the field.
        Statement st = conn.prepare(
            "SELECT SerNumJobNum FROM VLPackets WHERE TRIM(SerNumJobNum,' '||char(9,10,13))<>'' "
            "ORDER BY PktKey DESC LIMIT 1");
        // One condition drops both kinds of unusable row: a blank field trims to '', and for a
        // NULL field the comparison is itself NULL, which WHERE does not accept.
        if (!st.step()) {
            return ReadResult<std::string>::empty();
        }
        // The SQL trims only to test the row; the selected column is still raw, so it is trimmed
        // again here.
        return ReadResult<std::string>::ok(std::string(trim(st.column_text(0))));
    } catch (...) {
        log_exception(fmt::format("get_latest_ser_num_job_num failed for {}", path_to_utf8(db)));
        return ReadResult<std::string>::failed();
    }
}

ReadResult<double> get_max_total_strokes(const std::filesystem::path& db) {
    try {
        Database conn = open_job_database(db, VL_STORE_BUSY_TIMEOUT_SEC);
        Transaction tx(conn);
        ensure_vl_packets_table(conn);
        // MAX ignores NULL: rows holding 1200, NULL and 3400.5 give 3400.5, and a table with only
        // NULLs gives no value.
        const std::optional<double> strokes = conn.query_double("SELECT MAX(TotalStrokes) FROM VLPackets");
        // Keeps the table if it was just created, although the function otherwise only reads.
        tx.commit();
        return strokes ? ReadResult<double>::ok(*strokes) : ReadResult<double>::empty();
    } catch (...) {
        log_exception(fmt::format("get_max_total_strokes failed for {}", path_to_utf8(db)));
        return ReadResult<double>::failed();
    }
}

ReadStatus load_g_total_strokes_on_boot(const std::filesystem::path& db) {
    const ReadResult<double> strokes = get_max_total_strokes(db);
    // Tested before the set below, so that the 0.0 fallback is never written for a read that
    // failed.
    if (strokes.is_failed()) {
        log_warning(fmt::format("G_TotalStrokes not loaded from {}: the database could not be read (kept {})",
                                path_to_utf8(db), format_number(G_TotalStrokes.get())));
        return ReadStatus::Failed;
    }
    // Reached for Ok and Empty only. For Empty the 0.0 replaces whatever total a previously opened
    // job left behind.
    G_TotalStrokes.set(strokes.value_or(0.0));
    log_info(fmt::format("G_TotalStrokes loaded on boot from VLPackets.TotalStrokes MAX: {} (db={})",
                         format_number(G_TotalStrokes.get()), path_to_utf8(db)));
    return strokes.status();
}

std::optional<std::int64_t> insert_vl_sensor(const std::filesystem::path& db, const SensorPacketRow& row) {
    try {
        return insert_under_newest_key(db, row, VL_SENSORS_TABLE, VL_SENSOR_FIELD_DEFS, &ensure_vl_sensors_table);
    } catch (...) {
        log_exception(fmt::format("insert_vl_sensor failed for {}", path_to_utf8(db)));
        return std::nullopt;
    }
}

// Sensor and WITS rows go to separate tables, so one of each can share a `PktKey`; a second WITS
// row before the next gas packet replaces the first.
std::optional<std::int64_t> insert_vl_wits(const std::filesystem::path& db, const WitsPacketRow& row) {
    try {
        return insert_under_newest_key(db, row, VL_WITS_TABLE, VL_WITS_FIELD_DEFS, &ensure_vl_wits_table);
    } catch (...) {
        log_exception(fmt::format("insert_vl_wits failed for {}", path_to_utf8(db)));
        return std::nullopt;
    }
}

namespace {

// Neither begins nor commits a transaction, which lets a caller store many cycles in one.
std::int64_t insert_chromatograph_on(Database& conn, const ChromatographRecord& record) {
    static const std::string sql = fmt::format("INSERT INTO VLChromatograph ({}) VALUES ({})",
                                               column_list<ChromatographRecord>(VL_CHROMATOGRAPH_FIELD_DEFS),
                                               parameter_list(VL_CHROMATOGRAPH_FIELD_DEFS.size()));
    // Checked before any statement runs, so a rejected record leaves the caller's transaction as
    // it was.
    if (!record.PktNum) {
        // SQLite would hand a NULL key the next free number: a record is stored under its own key only.
        throw std::invalid_argument("chromatograph record has no PktNum");
    }
    ensure_vl_chromatograph_table(conn);
    Statement st = conn.prepare(sql);
    // Starts at 1 because `PktNum` has a member in the field table and is bound with the rest,
    // unlike the separately bound `KeyVal`.
    bind_fields<ChromatographRecord>(st, 1, VL_CHROMATOGRAPH_FIELD_DEFS, record);
    st.run();
    return *record.PktNum;
}

}  // namespace

std::optional<std::int64_t> insert_vl_chromatograph(const std::filesystem::path& db, const ChromatographRecord& record,
                                                    Database* conn) {
    try {
        // `db` serves only the log message on this path. Exceptions are still caught below, so the
        // caller must check for an empty result: after a duplicate key its transaction is gone,
        // and later statements on that connection would commit one by one.
        if (conn != nullptr) {
            return insert_chromatograph_on(*conn, record);
        }
        Database own = open_job_database(db, VL_STORE_BUSY_TIMEOUT_SEC);
        Transaction tx(own);
        const std::int64_t key = insert_chromatograph_on(own, record);
        tx.commit();
        return key;
    } catch (...) {
        log_exception(fmt::format("insert_vl_chromatograph failed for {}", path_to_utf8(db)));
        return std::nullopt;
    }
}

}  // namespace vl
