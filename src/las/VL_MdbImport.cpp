/*
 * Turns a legacy packet table into a SQLite job database and swaps it in for an older job of the
 * same name. convert_mdb_to_sqlite loads the rows into memory, opens a ConversionScope that marks
 * the import in shared globals, inserts into a temporary file beside the final one, flushes it and
 * renames it. That order matters: the insert's connection is closed before the flush, and the
 * flush precedes the rename. The scope's destructor clears the marks on every ending and settles
 * what becomes of an unswapped file. The path check and the cancel functions at the end work on
 * the same globals.
 */
#include "las/VL_MdbImport.h"

#include "las/VL_MdbImportRows.h"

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

using mdb::cancel_test;
using mdb::LegacyTable;
using mdb::report;

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return std::string(text.substr(first, last - first + 1));
}

// --- Insert -----------------------------------------------------------------------------------

/// Logs the insert at every 5 % and once at the end.
class InsertMilestones {
public:
    // The percentage is rounded down, so 100 comes only with done == count. With count 100000,
    // done 2500 gives 2, below -1 + 5 = 4, and is skipped; 5000 gives 5 and is logged; the next
    // line needs 10 or more. A second call with the final count finds percent == last_ and logs
    // nothing.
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

std::int64_t insert_rows(const fs::path& temp, const LegacyTable& legacy, const ProgressCallback& progress) {
    const auto count = static_cast<std::int64_t>(legacy.size());
    report(progress, "Inserting packets into VLPackets", 0, count);
    Database conn(temp, 5.0, Database::Mode::ReadWrite);
    // Safe while the file is temporary: it is flushed to disk before it is swapped in.
    conn.exec("PRAGMA journal_mode=OFF");
    conn.exec("PRAGMA synchronous=OFF");
    conn.exec("PRAGMA temp_store=MEMORY");
    // A negative cache_size is in KiB, so this is 256 MiB of page cache.
    conn.exec("PRAGMA cache_size=-262144");
    // The table has to exist before the insert is prepared, because SQLite resolves table and
    // column names at that point.
    ensure_vl_packets_table(conn);
    Statement insert = conn.prepare(vl_packets_insert_sql());
    InsertMilestones milestones;
    // One decoder serves the whole run. It is fed the rows in import order, each one before
    // map_row uses it for the same row.
    mdb::MultiplexDecoder decoder;
    std::int64_t inserted = 0;
    double last_report = monotonic();

    // The rows go in batches of 2500, each opened by the cancel test; a row is bound as soon as
    // it is mapped, so no batch of rows is copied. A cancel or failure rolls back what the open
    // transaction holds (its destructor), and the file is removed.
    auto tx = std::make_optional<Transaction>(conn);
    for (std::size_t i = 0; i < legacy.size(); ++i) {
        const mdb::LegacyRow& row = legacy.in_import_order(i);
        // True at 0, 2500, 5000 and so on, so at most one batch is inserted between a cancel and
        // its test.
        if (inserted % MDB_INSERT_BATCH == 0) {
            cancel_test();
        }
        decoder.feed(row);
        bind_fields<StarPacketRow>(insert, 1, VL_PACKET_DB_FIELD_DEFS, mdb::map_row(row, decoder));
        insert.run();
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        insert.reset();
        ++inserted;
        // Within a batch a report needs both a multiple of 2000 and the elapsed interval. At a
        // batch end either is enough: row 2500 reports only after 0.25 s, row 10000 reports
        // regardless of time.
        if (inserted % MDB_INSERT_BATCH != 0) {
            if (inserted % MDB_INSERT_PROGRESS_ROW_INTERVAL == 0 &&
                monotonic() - last_report >= MDB_INSERT_PROGRESS_INTERVAL_SEC) {
                report(progress, "Inserting packets into VLPackets", inserted, count);
                last_report = monotonic();
            }
            continue;
        }
        // Reached only at batch ends, so the commit interval must stay a multiple of the batch
        // size; 20000 is eight batches of 2500.
        if (inserted % MDB_INSERT_COMMIT_EVERY == 0) {
            tx->commit();
            // The finished transaction object goes before the next one begins, since SQLite does
            // not nest BEGIN.
            tx.reset();
            tx.emplace(conn);
        }
        if (monotonic() - last_report >= MDB_INSERT_PROGRESS_INTERVAL_SEC ||
            inserted % MDB_INSERT_PROGRESS_ROW_INTERVAL == 0) {
            report(progress, "Inserting packets into VLPackets", inserted, count);
            milestones.log(inserted, count);
            last_report = monotonic();
        }
    }
    cancel_test();  // a cancel during the last batch
    // Commits the rows since the last periodic commit: of 45000 rows, 40000 are already committed
    // and 5000 are left for here.
    tx->commit();
    milestones.log(inserted, count);
    return inserted;
}

// --- Files ------------------------------------------------------------------------------------

fs::path with_suffix(const fs::path& p, std::string_view suffix) {
    fs::path out = p;
    // Appends to the file name itself, giving "JOB12.db.importing"; operator/ would make the
    // suffix a separate path component.
    out += path_from_utf8(suffix);
    return out;
}

// The link itself is examined, not its target, so a dangling symbolic link counts as present and
// its name as taken.
bool file_present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// True also when there was nothing to remove: fs::remove reports an absent file through its return
// value, not as an error.
bool remove_file(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
    return !ec;
}

/// The file's bytes reach the disk: the insert ran with synchronous writes off.
void flush_file_to_disk(const fs::path& p) {
    // Opened for update, which keeps the contents; a "w" mode would empty the finished database.
    std::FILE* file = platform::open_file(p, "rb+");
    if (file == nullptr) {
        throw MdbImportError(fmt::format("Could not open {} to flush it to disk", path_to_utf8(p)));
    }
    // The result is kept so that the file is closed before a failure is thrown.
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

// The error code travels in the exception, where the swap loop reads it to decide on a retry. An
// existing target is replaced.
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
        // Uses the member, because the parameter has been moved from.
        G_MdbImportPartialSqlitePath.set(path_to_utf8(temp_));
    }
    // A copy's destructor would clear the marks and handle the temporary file while the import
    // still runs.
    ConversionScope(const ConversionScope&) = delete;
    ConversionScope& operator=(const ConversionScope&) = delete;
    ~ConversionScope() {
        G_MdbImportInProgress.set(false);
        G_MdbImportPartialSqlitePath.set("");
        // After a swap the temporary name no longer holds this job, and a failed creation may have
        // left no file at all.
        if (swapped || !file_present(temp_)) {
            return;
        }
        // The cancel state decides here, not the kind of exception: an unrelated failure while a
        // cancel is pending also removes the file.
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
    // Set by convert_mdb_to_sqlite once the swap has returned; any earlier exit leaves it false.
    bool swapped = false;

private:
    fs::path temp_;
};

// Builds a key for comparing paths, not for opening files. weakly_canonical accepts a path whose
// last parts do not exist yet, as with a first import's final name; if it fails, the path is
// normalized by text alone. On Windows separators and letter case are evened out too.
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
    // Trimming serves only this test; a stem with other characters keeps its outer spaces.
    // "A.B.mdb" gives "A.B.db", as only the last extension is dropped.
    if (trimmed(stem).empty()) {
        stem = "imported";
    }
    return stem + ".db";
}

MdbFileConversion convert_mdb_file(const fs::path& mdb, const ProgressCallback& progress) {
    const std::string name = sqlite_db_filename_for_mdb(mdb);
    const MdbConversion done = convert_mdb_to_sqlite(mdb, resolve_db_path(name), progress);
    return {name, done.rows, done.table, done.unread};
}

MdbConversion convert_mdb_to_sqlite(const fs::path& mdb, const fs::path& final_db, const ProgressCallback& progress) {
    std::error_code ec;
    if (!fs::is_regular_file(mdb, ec)) {
        throw MdbImportError(fmt::format("MDB file not found: {}", path_to_utf8(mdb)));
    }
    report(progress, fmt::format("Starting MDB import from {}", path_to_utf8(mdb.filename())));
    const LegacyTable legacy = mdb::load_mdb_rows(mdb, progress);

    ensure_db_dir();
    const fs::path temp = with_suffix(final_db, MDB_TEMP_SUFFIX);
    // A failed import keeps its temporary file, so the next import to the same final name finds it
    // here.
    if (file_present(temp)) {
        report(progress, fmt::format("Removing stale import temp file: {}", path_to_utf8(temp.filename())));
        if (!remove_file(temp)) {
            log_error(fmt::format("MDB import could not remove stale temp file {}", path_to_utf8(temp)));
        }
    }

    // Created before the database file, so that every later return or exception passes through its
    // destructor.
    ConversionScope scope(temp);
    report(progress, fmt::format("Creating SQLite database: {}", path_to_utf8(final_db.filename())));
    if (!initialize_database(temp)) {
        throw MdbImportError(fmt::format("Could not create SQLite database: {}", path_to_utf8(temp)));
    }
    if (legacy.rows.empty()) {
        report(progress, fmt::format("MDB table {} is empty — no packets imported.", legacy.table));
        log_warning(fmt::format("MDB import: no rows in {} from {}", legacy.table, path_to_utf8(mdb)));
        return {0, legacy.table, 0};
    }
    const auto count = static_cast<std::int64_t>(legacy.rows.size());
    const std::int64_t inserted = insert_rows(temp, legacy, progress);

    report(progress, fmt::format("Finalizing SQLite database: {}", path_to_utf8(final_db.filename())), count, count);
    // insert_rows has returned, so its connection is closed. Flushing before the rename keeps
    // unflushed data from standing under the final name.
    flush_file_to_disk(temp);
    finalize_mdb_import_sqlite_swap(temp, final_db);
    scope.swapped = true;

    report(progress, "Packet insert complete", inserted, count);
    log_info(fmt::format("MDB import: packet insert complete — {} row(s) into {}", inserted, path_to_utf8(final_db)));
    log_info(fmt::format("MDB import complete: {} packet row(s) from {} -> {}", inserted, path_to_utf8(mdb),
                         path_to_utf8(final_db)));
    return {inserted, legacy.table, legacy.unread};
}

bool restore_cut_import_swap(const fs::path& final_db) {
    const fs::path backup = with_suffix(final_db, MDB_BACKUP_SUFFIX);
    // With both files present the new job was already in place and only the backup's removal was
    // missed, so the backup is not put back.
    if (!file_present(backup) || file_present(final_db)) {
        return false;
    }
    // A swap cut off between its two moves: the backup is the previous job, put it back.
    log_warning(fmt::format("MDB import: restoring previous database from {}", path_to_utf8(backup)));
    move_file(backup, final_db);
    return true;
}

void finalize_mdb_import_sqlite_swap(const fs::path& temp, const fs::path& final_db) {
    // Checked before anything moves, so the current job is not set aside with nothing to replace
    // it.
    if (!file_present(temp)) {
        throw MdbImportError(fmt::format("MDB import temp database missing: {}", path_to_utf8(temp)));
    }
    const fs::path backup = with_suffix(final_db, MDB_BACKUP_SUFFIX);
    // A restored job is now the final file and is set aside again below. A backup that was not
    // restored is left over from a completed swap.
    if (!restore_cut_import_swap(final_db) && file_present(backup)) {
        if (!remove_file(backup)) {
            log_error(fmt::format("MDB import could not remove stale backup {}", path_to_utf8(backup)));
        }
    }

    // Leaves only by return or throw. Each retry starts from the state of the first attempt,
    // because a job moved aside has been put back.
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
                    // Rethrows the original move failure, not ec. The job stays under its backup
                    // name, where restore_cut_import_swap can find it.
                    throw;
                }
            }
            // The twelfth failure is final. The eleven waits before it grow from 0.2 to 2.2 and
            // add up to 13.2.
            if (!retryable(failure.code()) || attempt + 1 >= MDB_SWAP_ATTEMPTS) {
                throw;
            }
            log_warning(fmt::format("MDB import swap attempt {} failed: {}", attempt + 1, failure.what()));
            sleep(0.2 * (attempt + 1));
            continue;
        }
        // The new job is already in place, so a backup that cannot be removed is only a warning;
        // the next swap for this name tries again.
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
    // The two globals are read separately, so the import may end between the reads and leave the
    // path empty.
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
            // The lowercase copy serves the suffix test and the original name is cut, keeping its
            // case: "JOB12.db.importing" has 18 characters, less 10 leaves "JOB12.db".
            final_db = temp.parent_path() / path_from_utf8(name.substr(0, name.size() - MDB_TEMP_SUFFIX.size()));
        }
        const fs::path wanted = normalized(db);
        return wanted == normalized(temp) || wanted == normalized(final_db);
    } catch (...) {
        return false;
    }
}

// Shutdown counts as a cancel, so ConversionScope removes the temporary file then too.
bool import_cancel_requested() {
    return G_MdbImportCancelRequested.get() || shutdown_requested();
}

void request_mdb_import_cancel() {
    G_MdbImportCancelRequested.set(true);
}

// convert_mdb_to_sqlite does not reset the flag itself; a cancel stays in force until this call. A
// shutdown request is unaffected.
void clear_mdb_import_cancel() {
    G_MdbImportCancelRequested.set(false);
}

// Clears the path alone. Even with the in-progress flag still set, mdb_import_blocks_database_path
// then answers false.
void clear_partial_import_sqlite_mark() {
    G_MdbImportPartialSqlitePath.set("");
}

}  // namespace vl
