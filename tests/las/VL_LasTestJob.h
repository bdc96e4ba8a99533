#pragma once
// A small job for the LAS tests: gas rows and WITS rows written into a fresh job database in
// one transaction through the store's own insert, the program's folders in a temporary base
// folder, and the AutoLog box as text.

#include "las/VL_LasGenerate.h"
#include "las/VL_LasInfo.h"
#include "las/VL_LasParam.h"

#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Param.h"
#include "core/runtime/VL_Paths.h"
#include "core/store/VL_Database.h"
#include "core/store/VL_InfoBlockStore.h"
#include "core/store/VL_Sqlite.h"
#include "support/VL_ManualClock.h"
#include "support/VL_TempDir.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vl::test {

/// Gas rows in key order, with WITS rows filed under the row stored just before them.
class LasJob {
public:
    /// A row at `depth` ft; the lag depth goes into both lag columns.
    StarPacketRow& add(double depth, std::optional<double> rop, std::optional<double> gas,
                       std::optional<double> lag = std::nullopt) {
        StarPacketRow& row = rows_.emplace_back();
        row.DrillDepth = depth;
        row.ROP_Min_Ft = rop;
        row.GasUnits = gas;
        row.TimeLagDepth = lag ? lag : std::optional<double>(depth);
        row.StrokeLagDepth = row.TimeLagDepth;
        row.PacketDate = "2024/03/05";
        row.PacketTime = "06:00:00";
        return row;
    }

    /// One row per foot from `from`, half a foot in, ROP 2 and one gas unit.
    void filler(int from, int count) {
        for (int foot = from; foot < from + count; ++foot) {
            add(foot + 0.5, 2.0, 1.0);
        }
    }

    /// A WITS line with record A's value, stored after the rows so far.
    void wits(double record_a) {
        WitsPacketRow w;
        w.PacketDate = "2024/03/05";
        w.PacketTime = "06:00:00";
        w.WITSA = record_a;
        wits_.emplace_back(rows_.size(), w);
    }

    void store(const std::filesystem::path& db) const {
        ASSERT_TRUE(ensure_database(db));
        Database conn(db, 5.0);
        Transaction tx(conn);
        Statement insert = conn.prepare(vl_packets_insert_sql());
        Statement insert_wits = conn.prepare(fmt::format("INSERT OR REPLACE INTO VLWits (PktKey,{}) VALUES (?,{})",
                                                         column_list<WitsPacketRow>(VL_WITS_FIELD_DEFS),
                                                         parameter_list(VL_WITS_FIELD_DEFS.size())));
        std::size_t next_wits = 0;
        for (std::size_t i = 0; i <= rows_.size(); ++i) {
            for (; next_wits < wits_.size() && wits_[next_wits].first == i; ++next_wits) {
                insert_wits.bind(1, conn.last_insert_rowid());
                bind_fields<WitsPacketRow>(insert_wits, 2, VL_WITS_FIELD_DEFS, wits_[next_wits].second);
                insert_wits.run();
                insert_wits.reset();
            }
            if (i < rows_.size()) {
                bind_fields<StarPacketRow>(insert, 1, VL_PACKET_DB_FIELD_DEFS, rows_[i]);
                insert.run();
                insert.reset();
            }
        }
        tx.commit();
    }

private:
    std::vector<StarPacketRow> rows_;
    std::vector<std::pair<std::size_t, WitsPacketRow>> wits_;
};

class LasTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_globals_to_defaults();
        set_base_path(dir.path());
        ensure_las_dir();
        invalidate_info_block_cache();
        db = get_database_path();
        hooks = box.hooks();
        hooks.depth_range = [this](const std::string& start, const std::string& end) { entries = {start, end}; };
        hooks.show_file = [this] { box.append("<file>"); };
    }
    void TearDown() override {
        invalidate_info_block_cache();
        set_base_path({});
        reset_globals_to_defaults();
    }

    LasGenerationResult generate(const LasExportOptions& options, const LasJob& job) {
        job.store(db);
        return generate_las(options, hooks);
    }

    std::filesystem::path primary() const { return primary_las_path(); }
    std::string file() const { return read_text(primary()); }
    /// The file from its column-name line on.
    std::string body() const {
        const std::string text = file();
        const std::size_t at = text.find("# DEPT");
        return at == std::string::npos ? std::string() : text.substr(at);
    }

    ScopedManualClock clock;
    TempDir dir;
    std::filesystem::path db;
    AutoLogText box;
    LasBoxHooks hooks;
    std::pair<std::string, std::string> entries;
};

/// Rows of `count` feet from `from`, each the given literal text after the foot.
inline std::string feet_lines(int from, int count, std::string_view after_foot) {
    std::string out;
    for (int foot = from; foot < from + count; ++foot) {
        out += fmt::format("\r\n{}.0  {}", foot, after_foot);
    }
    return out;
}

/// Default columns (ROP, TOTGAS), space delimiter: the filler's rows and a NULL row.
inline constexpr std::string_view FILLER_ROW = " 2.0000   1.0     ";
inline constexpr std::string_view NULL_ROW = " -999.25  -999.25 ";

}  // namespace vl::test
