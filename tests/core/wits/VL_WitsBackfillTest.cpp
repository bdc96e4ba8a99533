// Record columns of a WITS row and their backfill over a whole job database.
#include "core/runtime/VL_Shutdown.h"
#include "core/store/VL_StoreFixture.h"
#include "core/wits/VL_WitsParse.h"

#include <gtest/gtest.h>

#include <atomic>

namespace vl {

namespace {

using Records = std::array<std::optional<double>, 6>;

// Each test stores raw WITS text next to record columns preset to 9, runs the backfill over the
// whole database file and reads the columns back, so a 9 that survives proves the row was not
// rewritten. The result is compared as rows updated, rows to do and, on failure, a true flag.
// Hooks are global, so they are dropped after each test, before the base fixture is torn down.
class WitsBackfillTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        ASSERT_TRUE(ensure_database(db));
    }
    void TearDown() override {
        set_wits_hooks({});
        StoreTest::TearDown();
    }

    /// Stores a WITS row directly, its record columns all set to 9.
    void store(std::int64_t key, std::optional<std::string> witsdata) {
        Database conn(db, 5.0);
        conn.prepare(
                "INSERT INTO VLWits (PktKey, witsdata, WITSA, WITSB, WITSC, WITSD, WITSE, WITSF) "
                "VALUES (?, ?, 9, 9, 9, 9, 9, 9)")
            .bind_all(key, witsdata)
            .run();
    }

    Records records(std::int64_t key) {
        const auto row = test::read_row(db, "VLWits", "PktKey", key, VL_WITS_RECORD_FIELD_DEFS);
        // A missing row is reported here, because the empty Records returned for it would
        // otherwise pass for a row whose columns were cleared.
        EXPECT_TRUE(row) << key;
        return row ? Records{row->WITSA, row->WITSB, row->WITSC, row->WITSD, row->WITSE, row->WITSF} : Records{};
    }
};

constexpr Records kUntouched{9.0, 9.0, 9.0, 9.0, 9.0, 9.0};

}  // namespace

TEST_F(WitsBackfillTest, PopulateSetsEveryRecordColumnOfTheRow) {
    WitsPacketRow row;
    row.WITSC = 1.0;
    populate_wits_record_columns(row, "08211234.5,0824 55,00007");
    EXPECT_EQ((Records{row.WITSA, row.WITSB, row.WITSC, row.WITSD, row.WITSE, row.WITSF}),
              (Records{1234.5, 55.0, 7.0, 7.0, 7.0, 7.0}));
    // 0821abc carries no number, so all six columns are emptied; values left from the line before
    // must not survive.
    populate_wits_record_columns(row, "0821abc");
    EXPECT_EQ((Records{row.WITSA, row.WITSB, row.WITSC, row.WITSD, row.WITSE, row.WITSF}), Records{});
}

TEST_F(WitsBackfillTest, RewritesEveryRowWithWitsDataFromTheCodesNowInForce) {
    EXPECT_EQ(backfill_vl_wits_record_columns(db), (WitsBackfillResult{0, 0}));

    // "108" is padded to 0108 and finds 3990, while "x" is no code and leaves WITSD empty. B keeps
    // its default 0824 and finds 55.
    G_RecordCEntry1.set("108");
    G_RecordDEntry1.set("x");
    set_wits_hooks({.record_entry1_text = [](char letter) { return letter == 'A' ? "0110" : ""; }});
    store(1, "01104000,01083990,0824 55");
    store(2, " \t ");
    store(3, std::nullopt);
    store(4, "07132.5");  // no record channel: values go, the row is rewritten all the same

    // Rows 1 and 4 count. Blank and NULL texts are left out of both numbers, not just out of the
    // updates.
    EXPECT_EQ(backfill_vl_wits_record_columns(db), (WitsBackfillResult{2, 2}));
    EXPECT_EQ(records(1), (Records{4000.0, 55.0, 3990.0, {}, {}, {}}));
    EXPECT_EQ(records(2), kUntouched);
    EXPECT_EQ(records(3), kUntouched);
    EXPECT_EQ(records(4), Records{});
}

TEST_F(WitsBackfillTest, LongJobIsReadInStepsAndEveryRowIsDone) {
    {
        Database conn(db, 5.0);
        Transaction tx(conn);
        Statement insert = conn.prepare("INSERT INTO VLWits (PktKey, witsdata) VALUES (?, ?)");
        for (std::int64_t key = 1; key <= 1234; ++key) {
            insert.reset();
            // Keys run 3, 6, ... 3702, so reading in steps has to cope with gaps. Key 3702 holds
            // 08211234, which gives WITSA 1234 = 3702 / 3.
            insert.bind_all(key * 3, fmt::format("0821{}", key)).run();
        }
        tx.commit();
    }
    EXPECT_EQ(backfill_vl_wits_record_columns(db), (WitsBackfillResult{1234, 1234}));
    Database conn(db, 5.0);
    EXPECT_EQ(conn.query_int("SELECT COUNT(*) FROM VLWits WHERE WITSA = PktKey / 3"), 1234);
}

TEST_F(WitsBackfillTest, StopRequestKeepsTheRowsDoneSoFar) {
    for (std::int64_t key = 1; key <= 3; ++key) {
        store(key, "08211");
    }
    // The record codes are asked for six times per row: stop once the first row is done.
    std::atomic<int> calls{0};
    // The sixth call belongs to row 1, which is still written; the stop takes effect before row 2.
    set_wits_hooks({.record_entry1_text = [&](char) {
        if (++calls == 6) {
            G_StopAllThreads.set(true);
        }
        return std::string();
    }});
    EXPECT_EQ(backfill_vl_wits_record_columns(db), (WitsBackfillResult{1, 3}));
    EXPECT_EQ(records(1), (Records{1.0, {}, {}, {}, {}, {}}));
    EXPECT_EQ(records(2), kUntouched);
}

TEST_F(WitsBackfillTest, FailureChangesNothingAndReportsNoRowUpdated) {
    {
        Database conn(db, 5.0);
        // Without WITSB to WITSF the update cannot run. Both rows are still counted, and the sum
        // stays 9 + 9 = 18.
        conn.exec(
            "DROP TABLE VLWits; CREATE TABLE VLWits (PktKey INTEGER PRIMARY KEY, witsdata TEXT, WITSA REAL);"
            "INSERT INTO VLWits VALUES (1, '08211', 9), (2, '08212', 9);");
    }
    EXPECT_EQ(backfill_vl_wits_record_columns(db), (WitsBackfillResult{0, 2, true}));
    Database conn(db, 5.0);
    EXPECT_EQ(conn.query_double("SELECT SUM(WITSA) FROM VLWits"), 18.0);

    const auto not_a_database = dir / "notes.db";
    test::write_text(not_a_database, "not SQLite at all");
    EXPECT_EQ(backfill_vl_wits_record_columns(not_a_database), (WitsBackfillResult{0, 0, true}));
    EXPECT_EQ(test::read_text(not_a_database), "not SQLite at all");
}

}  // namespace vl
