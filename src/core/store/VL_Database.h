#pragma once
// The job database: its five tables, their creation, and every read and write of its rows.
//
// Each operation opens its own connection to the path it is given, does its work in one
// transaction, commits where it writes and closes the connection on every path; a failure
// discards the uncommitted work and is logged. No connection outlives an operation. Only
// `ensure_database` creates a file, and nothing writes into a file that is not an SQLite database.
//
// Threads: any (the acquisition thread stores packets, the UI thread and the import, LAS and lag
// threads read). Separate connections, SQLite's file locking and the busy time-outs serialise them.

#include "core/store/VL_Chromatograph.h"
#include "core/store/VL_Packets.h"
#include "core/store/VL_ReadResult.h"
#include "core/store/VL_Sensors.h"
#include "core/store/VL_Wits.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vl {

class Database;

/// Busy time-out of the packet, sensor, WITS and chromatograph stores and of the start-up reads, seconds.
inline constexpr double VL_STORE_BUSY_TIMEOUT_SEC = 30.0;
/// Busy time-out of the well-information row and the WITS-feed seed, seconds.
inline constexpr double VL_INFO_BUSY_TIMEOUT_SEC = 5.0;

/// Opens a connection to a job database with the given busy time-out. Refuses (SQLITE_NOTADB) an
/// existing file that does not begin with SQLite's header, before SQLite touches it; creates the
/// file only when `create` is set. Throws SqliteError.
Database open_job_database(const std::filesystem::path& db, double busy_timeout_sec, bool create = false);

// --- Schema ---------------------------------------------------------------------------------
// Each creates its table when no table of that name exists (an existing one is used unchanged,
// never altered) and logs the creation. True when it created the table.

bool ensure_vl_packets_table(Database& conn);
bool ensure_vl_sensors_table(Database& conn);
bool ensure_vl_wits_table(Database& conn);
bool ensure_vl_chromatograph_table(Database& conn);
/// Also makes sure row 1 exists: the template row in a new table, an empty row in an existing one.
bool ensure_vl_info_block_table(Database& conn);

/// The path names an existing file.
bool database_file_exists(const std::filesystem::path& db);

/// Creates the file when missing and every missing table, in one transaction. False on failure
/// (logged), for example when the file is not an SQLite database.
bool initialize_database(const std::filesystem::path& db);

/// Ensures the DB folder, then `initialize_database`, with the operator told when a new database
/// is created. False when the database cannot be created or opened.
bool ensure_database(const std::filesystem::path& db);
/// `ensure_database` on a file name inside the DB folder.
bool ensure_database_file(std::string_view file_name);

// --- Gas rows -------------------------------------------------------------------------------

/// INSERT of the 47 data columns of `VLPackets` in table order, one parameter each.
const std::string& vl_packets_insert_sql();

/// Stores one gas row (SQLite assigns `PktKey`, never reusing a key) and returns its key; no
/// value when it could not be stored. `packet_number` and `PktKey` of the row are not stored.
std::optional<std::int64_t> insert_vl_packet(const std::filesystem::path& db, const StarPacketRow& row);

/// MAX(`PktKey`) of `VLPackets` on an open connection; no value when the table is empty.
std::optional<std::int64_t> get_last_vl_packet_pkt_key(Database& conn);

/// MAX(`PktKey`); Empty for a job without gas rows; Failed when it cannot be read.
ReadResult<std::int64_t> get_max_vl_packet_pkt_key(const std::filesystem::path& db);

/// The serial-and-job field of the newest gas row that carries one, trimmed. Empty when no row
/// carries one; Failed when the database cannot be read.
ReadResult<std::string> get_latest_ser_num_job_num(const std::filesystem::path& db);

/// MAX(`TotalStrokes`) (the table is created when missing); Empty when no row holds a value.
/// Reads the whole table: start-up and database switch only.
ReadResult<double> get_max_total_strokes(const std::filesystem::path& db);

/// Seeds `G_TotalStrokes` from the database: the stored maximum, or 0.0 for a job without
/// strokes. When the database cannot be read the running total is left as it is and Failed is
/// returned, so that a passing lock never restarts the stroke count of a job at zero.
ReadStatus load_g_total_strokes_on_boot(const std::filesystem::path& db);

// --- Sensor and WITS rows -------------------------------------------------------------------
// Filed under the `PktKey` of the newest gas row, replacing a row already filed there; before the
// first gas row nothing is stored (a warning is logged). The key, or no value.

std::optional<std::int64_t> insert_vl_sensor(const std::filesystem::path& db, const SensorPacketRow& row);
std::optional<std::int64_t> insert_vl_wits(const std::filesystem::path& db, const WitsPacketRow& row);

// --- Chromatograph cycles -------------------------------------------------------------------

/// Stores one cycle record and returns its `PktNum`; no value when it could not be stored (a
/// record without `PktNum`, a duplicate `PktNum`, a database error). With `conn` the work runs on
/// that connection and the caller owns the transaction (a duplicate key rolls all of it back);
/// without, on a connection of its own, committed, rolled back on failure.
std::optional<std::int64_t> insert_vl_chromatograph(const std::filesystem::path& db, const ChromatographRecord& record,
                                                    Database* conn = nullptr);

}  // namespace vl
