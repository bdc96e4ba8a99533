#include "core/store/VL_Wits.h"

#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Utf8.h"
#include "core/store/VL_Database.h"
#include "core/store/VL_Sqlite.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace vl {

namespace {

const WitsRecordDefault* record_default(std::string_view letter) {
    if (letter.size() != 1) {
        return nullptr;
    }
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter.front())));
    const auto it = std::find_if(G_WITS_RECORD_AF_DEFAULTS.begin(), G_WITS_RECORD_AF_DEFAULTS.end(),
                                 [&](const WitsRecordDefault& d) { return d.letter == upper; });
    return it != G_WITS_RECORD_AF_DEFAULTS.end() ? &*it : nullptr;
}

}  // namespace

std::string default_wits_record_entry1(std::string_view letter) {
    const WitsRecordDefault* d = record_default(letter);
    return d != nullptr ? std::string(d->code) : std::string();
}

std::string default_wits_record_entry2(std::string_view letter) {
    if (const WitsRecordDefault* d = record_default(letter)) {
        return std::string(d->label);
    }
    std::string label = "WITS_";
    for (const char c : letter) {
        label += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return label;
}

void mark_wits_feed_active() {
    G_WitsFeedActive.set(true);
}

bool wits_feed_available() {
    return G_WitsFeedActive.get();
}

ReadStatus seed_wits_feed_active_from_database(const std::filesystem::path& db) {
    if (G_WitsFeedActive.get()) {
        return ReadStatus::Ok;
    }
    try {
        Database conn = open_job_database(db, VL_INFO_BUSY_TIMEOUT_SEC);
        // Start-up and database switch only: counts the whole table.
        const std::int64_t rows = conn.query_int("SELECT COUNT(*) FROM VLWits").value_or(0);
        if (rows == 0) {
            return ReadStatus::Empty;
        }
        G_WitsFeedActive.set(true);
        log_info(fmt::format("WITS feed active: {} row(s) in VLWits", rows));
        return ReadStatus::Ok;
    } catch (...) {
        log_exception(fmt::format("seed_wits_feed_active_from_database failed for {}", path_to_utf8(db)));
        return ReadStatus::Failed;
    }
}

}  // namespace vl
