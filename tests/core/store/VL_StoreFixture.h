#pragma once
// A job database in a fresh DB folder, the shared state at its defaults, and the console notes
// of the store captured.

#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Paths.h"
#include "core/store/VL_Database.h"
#include "core/store/VL_InfoBlockStore.h"
#include "support/VL_TempDir.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vl::test {

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_globals_to_defaults();
        set_base_path(dir.path());
        db = ensure_db_dir() / "job.db";
        register_mirror_callback(mirror_);
        invalidate_info_block_cache();
    }
    void TearDown() override {
        unregister_mirror_callback(mirror_);
        invalidate_info_block_cache();
        set_base_path({});
        reset_globals_to_defaults();
    }

    TempDir dir;
    std::filesystem::path db;
    std::vector<std::pair<std::string, std::string>> console;
    ConsoleMirror mirror_ =
        std::make_shared<ConsoleMirrorCallback>([this](std::string_view style, std::string_view text) {
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
                text.remove_suffix(1);
            }
            console.emplace_back(style, text);
        });
};

/// A row with every field of `defs` set to a value of its own (by position, so that two
/// columns swapped in an insert show up).
template <class Row, std::size_t N>
Row filled_row(const std::array<FieldDef<Row>, N>& defs) {
    Row row{};
    for (std::size_t i = 0; i < N; ++i) {
        std::visit(
            [&](auto member) {
                using M = decltype(member);
                if constexpr (std::is_same_v<M, std::optional<std::int64_t> Row::*>) {
                    row.*member = static_cast<std::int64_t>(1000 + i);
                } else if constexpr (std::is_same_v<M, std::optional<double> Row::*>) {
                    row.*member = static_cast<double>(i) + 0.25;
                } else if constexpr (std::is_same_v<M, std::optional<std::string> Row::*> ||
                                     std::is_same_v<M, std::string Row::*>) {
                    row.*member = "text " + std::to_string(i) + " \xC3\xA9";
                }
            },
            defs[i].member);
    }
    return row;
}

/// The columns of `defs` of the row under `key_column` = `key`, read back through the field table.
template <class Row, std::size_t N>
std::optional<Row> read_row(const std::filesystem::path& db, std::string_view table, std::string_view key_column,
                            std::int64_t key, const std::array<FieldDef<Row>, N>& defs) {
    Database conn(db, 5.0, Database::Mode::ReadOnly);
    Statement st = conn.prepare(fmt::format("SELECT {} FROM {} WHERE {}=?", column_list<Row>(defs), table, key_column));
    st.bind(1, key);
    if (!st.step()) {
        return std::nullopt;
    }
    Row row{};
    read_fields<Row>(st, 0, defs, row);
    return row;
}

}  // namespace vl::test
