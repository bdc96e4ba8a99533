/*
 * Reads and writes the one well-information row and keeps the values of a single database path in
 * a locked cache. A load first looks in the cache; on a miss it reads the row in a transaction and
 * stores the result for the next caller. A save writes the row and then clears the cache, so the
 * next load goes back to the database. Database errors end here: they are logged and returned as a
 * failed result or false.
 */
#include "core/store/VL_InfoBlockStore.h"

#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Guarded.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Utf8.h"
#include "core/store/VL_Database.h"
#include "core/store/VL_Sqlite.h"

#include <fmt/format.h>

#include <cstdint>
#include <optional>

namespace vl {

namespace {

struct InfoBlockCache {
    // No value while nothing is cached; it then compares unequal to any path, so the lookup
    // misses.
    std::optional<std::filesystem::path> path;
    InfoBlockValues values;
    /// Advanced by every clear, so that a load that read the database before a save cannot put
    /// its older values back into the cache after the save.
    std::uint64_t generation = 0;
};

Guarded<InfoBlockCache> info_block_cache_lock;

// Leaves the values default-constructed when the row is absent, so callers create the table and
// row first.
InfoBlockValues read_info_block_row(Database& conn) {
    static const std::string sql = fmt::format("SELECT {} FROM VLInfoBlock WHERE KeyVal=?",
                                               column_list<InfoBlockValues>(VL_INFO_BLOCK_VALUE_FIELD_DEFS));
    InfoBlockValues values;
    Statement st = conn.prepare(sql);
    st.bind(1, VL_INFO_BLOCK_KEY);
    if (st.step()) {
        read_fields<InfoBlockValues>(st, 0, VL_INFO_BLOCK_VALUE_FIELD_DEFS, values);
    }
    return values;
}

// The key's placeholder comes after those of the columns: two columns A and B would give "SET
// A=?,B=? WHERE KeyVal=?", with the key as parameter 3.
std::string update_sql() {
    std::string assignments;
    for (const auto& def : VL_INFO_BLOCK_VALUE_FIELD_DEFS) {
        assignments += assignments.empty() ? "" : ",";
        assignments += fmt::format("{}=?", def.column);
    }
    return fmt::format("UPDATE VLInfoBlock SET {} WHERE KeyVal=?", assignments);
}

// Resolved at each call, so after a change of job file the cached path no longer matches and the
// new file is read.
std::filesystem::path active_database_path() {
    return resolve_db_path(G_DataBaseFile.get());
}

}  // namespace

InfoBlockValues template_info_block_values() {
    return VL_INFO_BLOCK_TEMPLATE_ROW;
}

ReadResult<InfoBlockValues> load_info_block(const std::filesystem::path& db) {
    // Values and generation are taken under one lock, before the database is opened, so that any
    // later clear shows up as a changed generation.
    const auto [cached, generation] = info_block_cache_lock.with([&](const InfoBlockCache& cache) {
        return std::pair(cache.path == db ? std::optional(cache.values) : std::nullopt, cache.generation);
    });
    if (cached) {
        return ReadResult<InfoBlockValues>::ok(*cached);
    }
    try {
        Database conn = open_job_database(db, VL_INFO_BUSY_TIMEOUT_SEC);
        Transaction tx(conn);
        ensure_vl_info_block_table(conn);
        InfoBlockValues values = read_info_block_row(conn);
        // Loading commits too, because the ensure step may have created the table or the row.
        tx.commit();
        log_info(fmt::format("VLInfoBlock loaded from {}", path_to_utf8(db)));
        info_block_cache_lock.with([&](InfoBlockCache& cache) {
            // If this load noted generation 4 and a save has since moved it to 5, the values still
            // go to the caller but not into the cache.
            if (cache.generation == generation) {
                cache.path = db;
                cache.values = values;
            }
        });
        return ReadResult<InfoBlockValues>::ok(std::move(values));
    } catch (...) {
        log_exception(fmt::format("load_info_block failed for {}", path_to_utf8(db)));
        return ReadResult<InfoBlockValues>::failed();
    }
}

bool save_info_block(const std::filesystem::path& db, const InfoBlockValues& values) {
    static const std::string sql = update_sql();
    bool saved = false;
    try {
        Database conn = open_job_database(db, VL_INFO_BUSY_TIMEOUT_SEC);
        Transaction tx(conn);
        ensure_vl_info_block_table(conn);
        Statement st = conn.prepare(sql);
        // The return value is the next free parameter index: 19 columns from 1 leave 20 for the
        // key.
        const int key_index = bind_fields<InfoBlockValues>(st, 1, VL_INFO_BLOCK_VALUE_FIELD_DEFS, values);
        st.bind(key_index, VL_INFO_BLOCK_KEY);
        st.run();
        tx.commit();
        log_info(fmt::format("VLInfoBlock saved to {}", path_to_utf8(db)));
        saved = true;
    } catch (...) {
        log_exception(fmt::format("save_info_block failed for {}", path_to_utf8(db)));
    }
    // Must follow the commit: clearing earlier would let a load read the old row under the new
    // generation and cache it. It also runs after a failed save.
    invalidate_info_block_cache();
    return saved;
}

void invalidate_info_block_cache() {
    info_block_cache_lock.with([](InfoBlockCache& cache) {
        cache.path.reset();
        cache.values = {};
        ++cache.generation;
    });
}

ReadResult<InfoBlockValues> load_active_info_block() {
    return load_info_block(active_database_path());
}

bool save_active_info_block(const InfoBlockValues& values) {
    return save_info_block(active_database_path(), values);
}

}  // namespace vl
