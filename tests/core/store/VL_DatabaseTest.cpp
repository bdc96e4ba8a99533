/*
 * Exercises the job database on real SQLite files: creating tables, inserting gas, sensor, WITS
 * and chromatograph rows, and seeding globals from stored rows. A gas insert yields a new key,
 * sensor and WITS inserts file their row under the newest gas key, and chromatograph records bring
 * their own. Expected columns are built from the field tables, so the tests follow when a field is
 * added there. Reads answer ok, empty or failed, and the tests keep the last two apart. The
 * chromatograph insert can also join a caller's open transaction.
 */
#include "core/store/VL_Database.h"

#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Utf8.h"
#include "core/store/VL_InfoBlockStore.h"
#include "core/store/VL_Sqlite.h"
#include "core/store/VL_StoreFixture.h"
#include "support/VL_TempDir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace vl {

namespace {

using test::StoreTest;
using Columns = std::vector<std::pair<std::string, std::string>>;

// Opened read-only so that looking at the schema cannot change the file. Ordering by cid gives the
// declared order, so swapped columns are caught too; a table that does not exist gives an empty
// list.
Columns table_columns(const std::filesystem::path& db, std::string_view table) {
    Database conn(db, 5.0, Database::Mode::ReadOnly);
    Statement st = conn.prepare(fmt::format("SELECT name,type FROM pragma_table_info('{}') ORDER BY cid", table));
    Columns columns;
    while (st.step()) {
        columns.emplace_back(st.column_text(0), st.column_text(1));
    }
    return columns;
}

// PktKey is added by a flag because the gas, sensor and WITS field tables do not list it, whereas
// the chromatograph and info block tables carry their own key column.
template <class Row, std::size_t N>
Columns expected_columns(bool pkt_key_first, const std::array<FieldDef<Row>, N>& defs) {
    Columns columns;
    if (pkt_key_first) {
        columns.emplace_back("PktKey", "INTEGER");
    }
    for (const auto& def : defs) {
        columns.emplace_back(std::string(def.column), std::string(sql_type_name(def.type)));
    }
    return columns;
}

std::int64_t count_rows(const std::filesystem::path& db, std::string_view table) {
    return Database(db, 5.0).query_int(fmt::format("SELECT COUNT(*) FROM {}", table)).value_or(-1);
}

StarPacketRow gas_row(double strokes, std::string serial = "5123_JOB42") {
    StarPacketRow row;
    row.SerNumJobNum = std::move(serial);
    row.TotalStrokes = strokes;
    return row;
}

}  // namespace

TEST_F(StoreTest, NewDatabaseHasEveryTableAsItsFieldTableSaysAndTheTemplateRow) {
    ASSERT_TRUE(ensure_database(db));
    const std::string name = path_to_utf8(db);
    EXPECT_EQ(console,
              (decltype(console){{"info", "Creating new database: " + name}, {"success", "Database ready: " + name}}));

    EXPECT_EQ(table_columns(db, "VLPackets"), expected_columns(true, VL_PACKET_DB_FIELD_DEFS));
    EXPECT_EQ(table_columns(db, "VLSensors"), expected_columns(true, VL_SENSOR_FIELD_DEFS));
    EXPECT_EQ(table_columns(db, "VLWits"), expected_columns(true, VL_WITS_FIELD_DEFS));
    EXPECT_EQ(table_columns(db, "VLChromatograph"), expected_columns(false, VL_CHROMATOGRAPH_FIELD_DEFS));
    EXPECT_EQ(table_columns(db, "VLInfoBlock"), expected_columns(false, VL_INFO_BLOCK_FIELD_DEFS));

    const auto info = load_info_block(db);
    ASSERT_TRUE(info.is_ok());
    EXPECT_EQ(info.value(), template_info_block_values());

    // Opening it again creates nothing and tells the operator nothing.
    console.clear();
    EXPECT_TRUE(ensure_database_file("job.db"));
    EXPECT_TRUE(console.empty());
}

TEST_F(StoreTest, ExistingDatabaseGainsMissingTablesAndKeepsItsOwnUnaltered) {
    {
        // The inner scope closes this connection before ensure_database opens the file itself.
        // VLPackets gets a shape of its own, so any change to it would show.
        Database conn(db, 5.0);
        conn.exec("CREATE TABLE VLPackets (PktKey INTEGER PRIMARY KEY AUTOINCREMENT,SerNumJobNum TEXT,Extra REAL)");
        conn.exec("CREATE TABLE VLInfoBlock (KeyVal INTEGER PRIMARY KEY,WellName TEXT)");
        conn.exec("INSERT INTO VLInfoBlock VALUES (2,'other well')");
    }
    ASSERT_TRUE(ensure_database(db));
    EXPECT_TRUE(console.empty());
    EXPECT_EQ(table_columns(db, "VLPackets"),
              (Columns{{"PktKey", "INTEGER"}, {"SerNumJobNum", "TEXT"}, {"Extra", "REAL"}}));
    EXPECT_EQ(table_columns(db, "VLChromatograph"), expected_columns(false, VL_CHROMATOGRAPH_FIELD_DEFS));
    // Row 1 is added empty: the Home form shows empty texts, not the template.
    EXPECT_EQ(count_rows(db, "VLInfoBlock"), 2);
    Database conn(db, 5.0);
    EXPECT_EQ(conn.query_int("SELECT COUNT(*) FROM VLInfoBlock WHERE KeyVal=1 AND WellName IS NULL"), 1);
}

TEST_F(StoreTest, FileThatIsNoDatabaseIsRefusedByEveryOperationAndLeftUntouched) {
    // The text has to be there: SQLite takes a zero-length file for a new database and would
    // accept it.
    const std::string junk = "Not a database\n" + std::string(5000, 'x');
    test::write_text(db, junk);
    EXPECT_FALSE(ensure_database(db));
    EXPECT_FALSE(insert_vl_packet(db, gas_row(1.0)));
    EXPECT_FALSE(insert_vl_sensor(db, {}));
    EXPECT_FALSE(insert_vl_wits(db, {}));
    // PktNum is given so that the file is the only cause of failure; a record without it is
    // refused anyway.
    EXPECT_FALSE(insert_vl_chromatograph(db, ChromatographRecord{.PktNum = 3}));
    EXPECT_TRUE(get_max_total_strokes(db).is_failed());
    EXPECT_TRUE(get_max_vl_packet_pkt_key(db).is_failed());
    EXPECT_TRUE(get_latest_ser_num_job_num(db).is_failed());
    EXPECT_EQ(seed_wits_feed_active_from_database(db), ReadStatus::Failed);
    EXPECT_TRUE(load_info_block(db).is_failed());
    EXPECT_FALSE(save_info_block(db, template_info_block_values()));
    EXPECT_EQ(test::read_text(db), junk);
    EXPECT_FALSE(std::filesystem::exists(path_to_utf8(db) + "-journal"));
}

TEST_F(StoreTest, AGasPacketThatCannotBeStoredIsSaidOnTheConsole) {
    // A full disk or a locked job fails the insert the same way, and the log may not be writable:
    // the console says that the packet is lost, and why.
    test::write_text(db, "Not a database\n" + std::string(5000, 'x'));
    EXPECT_FALSE(insert_vl_packet(db, gas_row(1.0)));
    // The buffer keeps the newest 4096 characters: the line just written ends it.
    const std::string said = get_console_buffer_text();
    EXPECT_NE(said.find("Packet NOT stored in job.db: '" + path_to_utf8(db) + "' is not an SQLite database"),
              std::string::npos)
        << said;
}

TEST_F(StoreTest, ReadsTellAnEmptyJobFromAnUnreadableOne) {
    // A missing file is unreadable, and reading it does not create it.
    EXPECT_TRUE(get_max_vl_packet_pkt_key(db).is_failed());
    EXPECT_TRUE(get_latest_ser_num_job_num(db).is_failed());
    EXPECT_TRUE(get_max_total_strokes(db).is_failed());
    EXPECT_FALSE(database_file_exists(db));

    ASSERT_TRUE(ensure_database(db));
    // Empty is the normal answer for a new job and must not look like Failed, which means the
    // value is unknown.
    EXPECT_TRUE(get_max_vl_packet_pkt_key(db).is_empty());
    EXPECT_TRUE(get_latest_ser_num_job_num(db).is_empty());
    EXPECT_TRUE(get_max_total_strokes(db).is_empty());
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(insert_vl_packet(db, gas_row(i)));
    }
    ASSERT_EQ(get_max_vl_packet_pkt_key(db).value_or(0), 50);

    // Every page after the first (the schema) overwritten: the table can no longer be read.
    std::string bytes = test::read_text(db);
    ASSERT_GT(bytes.size(), 8192u);
    // The first 4096 bytes keep the SQLite header, so the file still passes for a database and the
    // failure arises only when table pages are read.
    std::fill(bytes.begin() + 4096, bytes.end(), '\xA5');
    test::write_text(db, bytes);
    EXPECT_TRUE(get_max_vl_packet_pkt_key(db).is_failed());
    EXPECT_TRUE(get_latest_ser_num_job_num(db).is_failed());
    EXPECT_TRUE(get_max_total_strokes(db).is_failed());
    EXPECT_FALSE(insert_vl_packet(db, gas_row(1.0)));
}

TEST_F(StoreTest, LatestSerialAndJobSkipsNewerRowsWithoutOne) {
    ASSERT_TRUE(ensure_database(db));
    // From the newest back, the NULL row, the blanks and the empty text are passed over, and row 2
    // is the answer, with its tab, space and line end trimmed. SQLite's one-argument trim would
    // remove spaces only.
    for (const char* serial : {" 5123_OLD ", "\t5123_JOB42 \r\n", "", "   "}) {
        ASSERT_TRUE(insert_vl_packet(db, gas_row(0.0, serial)));
    }
    ASSERT_TRUE(insert_vl_packet(db, StarPacketRow{}));
    const auto latest = get_latest_ser_num_job_num(db);
    ASSERT_TRUE(latest.is_ok());
    EXPECT_EQ(latest.value(), "5123_JOB42");
}

TEST_F(StoreTest, RowsRoundTripThroughTheirFieldTablesWithNullsAndWithoutNonFiniteNumbers) {
    ASSERT_TRUE(ensure_database(db));

    const StarPacketRow full = test::filled_row(VL_PACKET_DB_FIELD_DEFS);
    const auto key = insert_vl_packet(db, full);
    ASSERT_EQ(key, 1);
    // read_row returns an optional, so a row that is not there fails the comparison instead of
    // passing as a blank one.
    EXPECT_EQ(test::read_row(db, "VLPackets", "PktKey", *key, VL_PACKET_DB_FIELD_DEFS), full);

    StarPacketRow bad;
    // SQLite would keep an infinity as a REAL, but the store writes infinities as NULL, like NaN,
    // so the row reads back equal to a default one.
    bad.GasUnits = std::numeric_limits<double>::infinity();
    bad.Oxygen = -std::numeric_limits<double>::infinity();
    bad.CO2 = std::nan("");
    bad.packet_number = 7;  // never stored
    EXPECT_EQ(insert_vl_packet(db, bad), 2);
    EXPECT_EQ(test::read_row(db, "VLPackets", "PktKey", 2, VL_PACKET_DB_FIELD_DEFS), StarPacketRow{});

    const SensorPacketRow sensor = test::filled_row(VL_SENSOR_FIELD_DEFS);
    EXPECT_EQ(insert_vl_sensor(db, sensor), 2);
    EXPECT_EQ(test::read_row(db, "VLSensors", "PktKey", 2, VL_SENSOR_FIELD_DEFS), sensor);

    const WitsPacketRow wits = test::filled_row(VL_WITS_FIELD_DEFS);
    EXPECT_EQ(insert_vl_wits(db, wits), 2);
    EXPECT_EQ(test::read_row(db, "VLWits", "PktKey", 2, VL_WITS_FIELD_DEFS), wits);

    const ChromatographRecord record = test::filled_row(VL_CHROMATOGRAPH_FIELD_DEFS);
    EXPECT_EQ(insert_vl_chromatograph(db, record), record.PktNum);
    EXPECT_EQ(test::read_row(db, "VLChromatograph", "PktNum", *record.PktNum, VL_CHROMATOGRAPH_FIELD_DEFS), record);
    const ChromatographRecord bare{.PktNum = 9};
    EXPECT_EQ(insert_vl_chromatograph(db, bare), 9);
    EXPECT_EQ(test::read_row(db, "VLChromatograph", "PktNum", 9, VL_CHROMATOGRAPH_FIELD_DEFS), bare);
}

TEST_F(StoreTest, GasKeysAreNeverReusedAfterRowsAreDeleted) {
    ASSERT_TRUE(ensure_database(db));
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(insert_vl_packet(db, gas_row(i)));
    }
    Database(db, 5.0).exec("DELETE FROM VLPackets WHERE PktKey>50");
    EXPECT_EQ(get_max_vl_packet_pkt_key(db).value_or(0), 50);
    // Keys 51 to 60 are gone, yet 61 comes next. A plain INTEGER PRIMARY KEY would go on from the
    // highest row present and give 51, and sensor or WITS rows left under the old 51 would then
    // join the wrong packet.
    EXPECT_EQ(insert_vl_packet(db, gas_row(0.0)), 61);
}

TEST_F(StoreTest, SensorAndWitsRowsAreFiledUnderTheNewestGasRowTheLastOneWinning) {
    ASSERT_TRUE(ensure_database(db));
    // Without a gas row there is no key to file under, so the insert is refused and leaves no row
    // behind.
    EXPECT_FALSE(insert_vl_sensor(db, SensorPacketRow{.IR1CO2ADC = 1.0}));
    EXPECT_FALSE(insert_vl_wits(db, WitsPacketRow{.witsdata = "0108123.4"}));
    EXPECT_EQ(count_rows(db, "VLSensors"), 0);
    EXPECT_EQ(count_rows(db, "VLWits"), 0);

    for (int i = 0; i < 41; ++i) {
        ASSERT_TRUE(insert_vl_packet(db, gas_row(i)));
    }
    EXPECT_EQ(insert_vl_sensor(db, SensorPacketRow{.IR1CO2ADC = 1.0}), 41);
    // The second row for key 41 replaces the first whole: read back below, IR1CO2ADC is unset
    // again and O2_adc holds 2.0.
    EXPECT_EQ(insert_vl_sensor(db, SensorPacketRow{.O2_adc = 2.0}), 41);
    EXPECT_EQ(insert_vl_wits(db, WitsPacketRow{.witsdata = "first"}), 41);
    EXPECT_EQ(insert_vl_wits(db, WitsPacketRow{.witsdata = "second"}), 41);
    EXPECT_EQ(count_rows(db, "VLSensors"), 1);
    EXPECT_EQ(test::read_row(db, "VLSensors", "PktKey", 41, VL_SENSOR_FIELD_DEFS), SensorPacketRow{.O2_adc = 2.0});
    EXPECT_EQ(test::read_row(db, "VLWits", "PktKey", 41, VL_WITS_FIELD_DEFS), WitsPacketRow{.witsdata = "second"});

    // A new gas packet moves the target key to 42, and the sensor row under 41 stays, which makes
    // two.
    ASSERT_EQ(insert_vl_packet(db, gas_row(41)), 42);
    EXPECT_EQ(insert_vl_sensor(db, SensorPacketRow{.H2S_adc = 3.0}), 42);
    EXPECT_EQ(count_rows(db, "VLSensors"), 2);
}

TEST_F(StoreTest, InsertsGainTheirTableInADatabaseThatLacksIt) {
    // One unrelated table makes this a valid database file without the store's tables. The gas
    // insert has to come before the WITS one, which takes its key from it.
    Database(db, 5.0).exec("CREATE TABLE Other (a INTEGER)");
    EXPECT_EQ(insert_vl_packet(db, gas_row(1.0)), 1);
    EXPECT_EQ(insert_vl_wits(db, WitsPacketRow{}), 1);
    EXPECT_EQ(insert_vl_chromatograph(db, ChromatographRecord{.PktNum = 1}), 1);
    EXPECT_EQ(table_columns(db, "VLWits"), expected_columns(true, VL_WITS_FIELD_DEFS));
}

TEST_F(StoreTest, DuplicateChromatographKeyFailsAndRollsBackTheCallersTransaction) {
    ASSERT_TRUE(ensure_database(db));
    ASSERT_EQ(insert_vl_chromatograph(db, ChromatographRecord{.PktNum = 5, .CG_Cycle_Counter = 3.0}), 5);
    // Chromatograph rows are not replaced the way sensor rows are: the second record with key 5 is
    // refused and the counter stays 3.0.
    EXPECT_FALSE(insert_vl_chromatograph(db, ChromatographRecord{.PktNum = 5, .CG_Cycle_Counter = 4.0}));
    EXPECT_FALSE(insert_vl_chromatograph(db, ChromatographRecord{.CG_Cycle_Counter = 4.0}));  // no key of its own
    EXPECT_EQ(count_rows(db, "VLChromatograph"), 1);
    EXPECT_EQ(test::read_row(db, "VLChromatograph", "PktNum", 5, VL_CHROMATOGRAPH_FIELD_DEFS)->CG_Cycle_Counter, 3.0);

    {
        Database conn(db, 5.0);
        // tx is declared after conn and so ends first, while the connection is still there. It is
        // not committed: key 10 goes in, the duplicate 5 fails, and after the block key 10 is
        // gone, so the count is still 1.
        Transaction tx(conn);
        EXPECT_EQ(insert_vl_chromatograph(db, ChromatographRecord{.PktNum = 10}, &conn), 10);
        EXPECT_FALSE(insert_vl_chromatograph(db, ChromatographRecord{.PktNum = 5}, &conn));
    }
    EXPECT_EQ(count_rows(db, "VLChromatograph"), 1);

    {
        Database conn(db, 5.0);
        Transaction tx(conn);
        EXPECT_EQ(insert_vl_chromatograph(db, ChromatographRecord{.PktNum = 11}, &conn), 11);
        tx.commit();  // committed by its owner, not by the insert
    }
    EXPECT_EQ(count_rows(db, "VLChromatograph"), 2);
}

TEST_F(StoreTest, StrokeTotalIsSeededFromTheJobAndKeptWhenItCannotBeRead) {
    ASSERT_TRUE(ensure_database(db));
    // Starting from a value other than 0 tells the outcomes apart: an empty job sets the total to
    // 0, while a failed read leaves it alone, so a file error does not wipe the stroke count.
    G_TotalStrokes.set(77.0);
    EXPECT_EQ(load_g_total_strokes_on_boot(db), ReadStatus::Empty);
    EXPECT_EQ(G_TotalStrokes.get(), 0.0);

    // The newest row has no total and is passed over: from 10, 250.5 and NULL comes 250.5.
    for (std::optional<double> strokes : {std::optional(10.0), std::optional(250.5), std::optional<double>()}) {
        StarPacketRow row;
        row.TotalStrokes = strokes;
        ASSERT_TRUE(insert_vl_packet(db, row));
    }
    EXPECT_EQ(load_g_total_strokes_on_boot(db), ReadStatus::Ok);
    EXPECT_EQ(G_TotalStrokes.get(), 250.5);

    EXPECT_EQ(load_g_total_strokes_on_boot(dir / "missing.db"), ReadStatus::Failed);
    EXPECT_EQ(G_TotalStrokes.get(), 250.5);
}

TEST_F(StoreTest, WitsFeedFlagIsSeededFromStoredRowsAndNeverCleared) {
    ASSERT_TRUE(ensure_database(db));
    EXPECT_EQ(seed_wits_feed_active_from_database(db), ReadStatus::Empty);
    EXPECT_FALSE(wits_feed_available());

    ASSERT_TRUE(insert_vl_packet(db, gas_row(0.0)));
    ASSERT_TRUE(insert_vl_wits(db, WitsPacketRow{.witsdata = "0108123.4"}));
    EXPECT_EQ(seed_wits_feed_active_from_database(db), ReadStatus::Ok);
    EXPECT_TRUE(wits_feed_available());

    // A switch to a job without WITS rows, or to one that cannot be read, leaves it set.
    const auto other = get_db_dir() / "other.db";
    ASSERT_TRUE(ensure_database(other));
    // Ok although this job has no WITS rows: the flag is already set, whereas a new database gave
    // Empty while it was unset.
    EXPECT_EQ(seed_wits_feed_active_from_database(other), ReadStatus::Ok);
    EXPECT_TRUE(wits_feed_available());

    // Cleared by hand, since seeding does not do it. With the flag unset, the dropped table shows
    // up as Failed and the flag stays false.
    G_WitsFeedActive.set(false);
    Database(other, 5.0).exec("DROP TABLE VLWits");
    EXPECT_EQ(seed_wits_feed_active_from_database(other), ReadStatus::Failed);
    EXPECT_FALSE(wits_feed_available());
}

// Lower-case letters work too: b finds its own entry and f gives the label WITS_F. The code is 0
// for f but empty for g, and an empty letter still gives the bare prefix WITS_ as its label.
TEST(WitsRecordDefaults, CodeAndLabelPerLetter) {
    struct Case {
        const char* letter;
        const char* code;
        const char* label;
    };
    for (const Case& c : {Case{"A", "0821", "Gamma Depth"}, Case{"b", "0824", "Gamma"}, Case{"f", "0", "WITS_F"},
                          Case{"g", "", "WITS_G"}, Case{"", "", "WITS_"}}) {
        SCOPED_TRACE(c.letter);
        EXPECT_EQ(default_wits_record_entry1(c.letter), c.code);
        EXPECT_EQ(default_wits_record_entry2(c.letter), c.label);
    }
}

}  // namespace vl
