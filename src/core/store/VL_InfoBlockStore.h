#pragma once
// Loading and saving the well-information row, with a cache of the last values loaded so that
// the Home tab and the LAS headers do not read the database each time.
//
// Threads: any. The cache has a lock of its own, taken only to read, fill or clear it, never
// across a database call.

#include "core/store/VL_InfoBlock.h"
#include "core/store/VL_ReadResult.h"

#include <filesystem>

namespace vl {

namespace detail {
inline constexpr auto info_block_entry_field_defs() {
    std::array<InfoBlockFieldDef, 16> defs{};
    for (std::size_t i = 0; i < defs.size(); ++i) {
        defs[i] = VL_INFO_BLOCK_VALUE_FIELD_DEFS[i];
    }
    return defs;
}
inline constexpr auto info_block_text_field_defs() {
    std::array<InfoBlockFieldDef, 3> defs{};
    for (std::size_t i = 0; i < defs.size(); ++i) {
        defs[i] = VL_INFO_BLOCK_VALUE_FIELD_DEFS[16 + i];
    }
    return defs;
}
}  // namespace detail

/// The single-line entries of the Home form, `NullValue` to `UniqueWellID`.
inline constexpr auto VL_INFO_BLOCK_ENTRY_FIELD_DEFS = detail::info_block_entry_field_defs();
inline constexpr auto VL_INFO_BLOCK_ENTRY_COLUMNS = column_names(VL_INFO_BLOCK_ENTRY_FIELD_DEFS);
/// The three multi-line contact blocks.
inline constexpr auto VL_INFO_BLOCK_TEXT_FIELD_DEFS = detail::info_block_text_field_defs();
inline constexpr auto VL_INFO_BLOCK_TEXT_COLUMNS = column_names(VL_INFO_BLOCK_TEXT_FIELD_DEFS);
static_assert(VL_INFO_BLOCK_ENTRY_COLUMNS.back() == "UniqueWellID" &&
              VL_INFO_BLOCK_TEXT_COLUMNS.front() == "LoggingCompanyB");

/// A fresh copy of the template values.
InfoBlockValues template_info_block_values();

/// The values of row 1, from the cache when it holds this same path. The row is created when
/// missing (with the template in a new table, empty in an existing one). Failed when the database
/// cannot be read: the caller decides what to show (the Home form shows the template) and must
/// not take it for the stored row.
ReadResult<InfoBlockValues> load_info_block(const std::filesystem::path& db);

/// Writes all 19 value columns of row 1 and clears the cache. False when it could not be written.
bool save_info_block(const std::filesystem::path& db, const InfoBlockValues& values);

void invalidate_info_block_cache();

/// The same on the active job database.
ReadResult<InfoBlockValues> load_active_info_block();
bool save_active_info_block(const InfoBlockValues& values);

}  // namespace vl
