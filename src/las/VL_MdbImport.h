#pragma once
// The legacy import: a job database of the earlier logging program (a Jet ".mdb" file with the
// packet table TARVO_DB_010 or the older TARVO_DB_005) becomes a new job database in the DB
// folder, one `VLPackets` row per legacy row in packet-number order.
//
// The legacy table is read whole first: nothing is written until it has been read, so a file that
// is no database, or of whose table no row can be read, leaves every file as it was. Of a damaged
// or cut file the rows that still read are imported and the others counted. The rows go into
// "<final>.importing", which is flushed to disk and swapped in under the final name. During the
// swap the replaced file waits under "<final>.preimport" and goes back under its name when the
// swap fails.
//
// Threads: the conversion runs on the import worker. The three import-state globals are atomics
// or replaced whole; the UI thread, the chart loaders and the chromatograph backfill read them
// without waiting.

#include "core/runtime/VL_Global.h"
#include "core/runtime/VL_Progress.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vl {

/// True from the creation of the temporary database until the conversion ends, whatever the ending.
inline Global<bool> G_MdbImportInProgress{false};
/// The temporary database's full path while `G_MdbImportInProgress` is set (UTF-8); else empty.
inline Global<std::string> G_MdbImportPartialSqlitePath{""};
/// The operator closed the progress window; the conversion stops at its next cancel test.
inline Global<bool> G_MdbImportCancelRequested{false};

inline constexpr std::string_view MDB_TABLE_010 = "TARVO_DB_010";
inline constexpr std::string_view MDB_TABLE_005 = "TARVO_DB_005";
/// A multiplexed legacy value above this carries the second channel, offset by 10000.
inline constexpr double MDB_MULTIPLEX_THRESHOLD = 8000.0;
inline constexpr double MDB_MULTIPLEX_OFFSET = 10000.0;
inline constexpr std::int64_t MDB_INSERT_BATCH = 2500;
inline constexpr std::int64_t MDB_INSERT_COMMIT_EVERY = 20000;
inline constexpr double MDB_INSERT_PROGRESS_INTERVAL_SEC = 0.25;
inline constexpr std::int64_t MDB_INSERT_PROGRESS_ROW_INTERVAL = 2000;
inline constexpr std::string_view MDB_TEMP_SUFFIX = ".importing";
inline constexpr std::string_view MDB_BACKUP_SUFFIX = ".preimport";
inline constexpr int MDB_SWAP_ATTEMPTS = 12;

/// A failure of the import whose text is shown to the operator as it stands.
class MdbImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MdbConversion {
    std::int64_t rows = 0;    // rows inserted
    std::string table;        // the legacy table read
    std::int64_t unread = 0;  // rows of the table that could not be read (damaged or lost pages)
};

struct MdbFileConversion {
    std::string db_file_name;  // base name in the DB folder
    std::int64_t rows = 0;
    std::string table;
    std::int64_t unread = 0;
};

/// "JOB12.mdb" gives "JOB12.db"; a name without a stem gives "imported.db".
std::string sqlite_db_filename_for_mdb(const std::filesystem::path& mdb);

/// Converts into the DB folder's file named by `sqlite_db_filename_for_mdb`. Throws what the
/// conversion throws.
MdbFileConversion convert_mdb_file(const std::filesystem::path& mdb, const ProgressCallback& progress = {});

/// The whole conversion of `mdb` into `final_db`. Throws MdbImportError (or the underlying
/// file, SQLite or Jet error) on failure and on cancel; `final_db` is replaced only by a
/// completed swap. An empty legacy table returns 0 rows and replaces nothing; a table of which
/// some rows cannot be read gives the others and their count.
MdbConversion convert_mdb_to_sqlite(const std::filesystem::path& mdb, const std::filesystem::path& final_db,
                                    const ProgressCallback& progress = {});

/// Moves `temp` in under `final_db`; the file there before waits under the backup name and is
/// put back when the move fails. Retries a file held open elsewhere up to 12 times.
void finalize_mdb_import_sqlite_swap(const std::filesystem::path& temp, const std::filesystem::path& final_db);

/// Puts back the job that a swap cut off between its two moves (the program stopped there) left
/// under its backup name while nothing stands under its own; true when it did. Called before a
/// job is opened by name, so that an empty new job is never created over the absent one.
bool restore_cut_import_swap(const std::filesystem::path& final_db);

/// True while the import writes `db`, or is about to replace it with the temporary file.
bool mdb_import_blocks_database_path(const std::filesystem::path& db);

/// The operator's cancel or program shutdown.
bool import_cancel_requested();
void request_mdb_import_cancel();
void clear_mdb_import_cancel();
void clear_partial_import_sqlite_mark();

}  // namespace vl
