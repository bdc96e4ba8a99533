#pragma once
// A job database in a fresh folder, active as the program's job, with the shared state at its
// defaults and the lag engine's memory forgotten; rows go in by one transaction of prepared inserts.

#include "core/runtime/VL_Dates.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Paths.h"
#include "core/store/VL_Database.h"
#include "core/store/VL_Sqlite.h"
#include "lag/VL_Lag.h"
#include "support/VL_TempDir.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <vector>

namespace vl::test {

class LagJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_globals_to_defaults();
        forget_stroke_source_cache();
        set_base_path(dir.path());
        db = ensure_db_dir() / "job.db";
        G_DataBaseFile.set("job.db");
        ASSERT_TRUE(ensure_database(db));
    }
    void TearDown() override {
        forget_stroke_source_cache();
        set_base_path({});
        reset_globals_to_defaults();
    }

    /// Stores the rows in one transaction; their keys follow on from the stored ones.
    void store(std::span<const StarPacketRow> rows) {
        Database conn(db, 30.0);
        Transaction tx(conn);
        Statement st = conn.prepare(vl_packets_insert_sql());
        for (const auto& row : rows) {
            bind_fields<StarPacketRow>(st, 1, VL_PACKET_DB_FIELD_DEFS, row);
            st.run();
            st.reset();
        }
        tx.commit();
    }

    /// One column of the row with key `key`; no value for NULL or no row.
    std::optional<double> stored(std::string_view column, std::int64_t key) {
        Database conn(db, 30.0, Database::Mode::ReadOnly);
        Statement st = conn.prepare(fmt::format("SELECT {} FROM VLPackets WHERE PktKey=?", column));
        st.bind(1, key);
        return st.step() ? st.column_optional_double(0) : std::nullopt;
    }

    TempDir dir;
    std::filesystem::path db;
};

/// A gas row of a job that starts at 06:00:00 on 2027-01-04 with a packet every 6 s; `k` counts
/// from 1.
inline StarPacketRow job_row(std::int64_t k, double drill, double bit, double spm, double strokes, int on_bottom) {
    const CivilTime t = civil_from_seconds(civil_seconds(CivilTime{2027, 1, 4, 6, 0, 0}) + 6 * (k - 1));
    StarPacketRow row;
    row.SerNumJobNum = "5123_JOB42";
    row.PacketDate = format_packet_date(t);
    row.PacketTime = format_packet_time(t);
    row.DrillDepth = drill;
    row.BitDepth = bit;
    row.TotalSPM = spm;
    row.TotalStrokes = strokes;
    row.PumpsOnFlag = spm > 0.0 ? 1 : 0;
    row.OnBottomFlag = on_bottom;
    return row;
}

}  // namespace vl::test
