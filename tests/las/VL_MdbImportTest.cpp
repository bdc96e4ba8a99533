// The legacy import: the conversion of both legacy tables in both page layouts, the swap that
// never loses the previous job, and the IMPORT MDB button from the chooser to the message box.

#include "las/VL_DatabaseSwitch.h"
#include "las/VL_MdbImport.h"
#include "las/VL_MdbOdbc.h"
#include "las/gui/VL_GuiMdbImport.h"

#include "las/VL_FilesLasFixture.h"

#include "charts/VL_ChromatographHooks.h"
#include "charts/VL_ChromatographStore.h"
#include "lag/VL_Lag.h"
#include "las/jetscan/VL_JetDatabase.h"
#include "support/VL_JetWriter.h"

#include "core/runtime/VL_Console.h"
#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Post.h"

#include <QTest>

#include <atomic>
#include <cstdlib>
#include <map>
#include <thread>

namespace vl::test {
namespace {

using jetscan::Value;
using Named = std::map<std::string, Value>;

/// One row of `columns` from the values by name; a column not named is null.
std::vector<Value> row_of(const std::vector<JetColumn>& columns, const Named& values) {
    // The result follows the order of `columns`, not of the values, so one set of named values
    // fits both table designs. A name that no column bears is dropped without an error: a
    // `DEPTH_RAW` value given to a design lacking that column simply vanishes, and a test below
    // counts on that.
    std::vector<Value> row;
    for (const JetColumn& column : columns) {
        const auto found = values.find(column.name);
        row.push_back(found == values.end() ? Value{} : found->second);
    }
    return row;
}

/// The 010 names of the test rows under their TARVO_DB_005 names.
Named as_005(const Named& row) {
    // Names missing from this map pass through unchanged, so columns that both tables spell alike,
    // such as `DEPTH` or `TEMP`, need no entry. A renamed column without an entry here would keep
    // its 010 name, find no column in `row_of` and be stored as null.
    static const std::map<std::string, std::string> renamed{
        {"PACKET_NUM", "ID"},       {"DATE_TXT", "DATE"}, {"TIME_TXT", "TIME"}, {"O2", "LEL"},
        {"SAMPLEVAC", "INLET_PRS"}, {"ERR_TXT", "ERR"},   {"CGV", "VQ6CG"},     {"CGTESTNUM", "CG_TEST_NUM"},
    };
    Named out;
    for (const auto& [name, value] : row) {
        const auto to = renamed.find(name);
        out[to == renamed.end() ? name : to->second] = value;
    }
    return out;
}

/// A job of `count` rows a foot apart while drilling, in chromatograph cycles of 30 packets.
std::vector<Named> drilling_rows(int count) {
    std::vector<Named> rows;
    // Packet numbers start at 1 and have no gaps, which lets the tests compare a stored key with
    // its row position. Depth is 1000.0 + i * 0.1, so packet 1 lies at 1000.1 and packet 3000 at
    // 1300.0. The cycle number is 1 + (i - 1) / 30: packets 1 to 30 give 1, packet 31 gives 2, and
    // 1200 packets end in cycle 40. No `LAG_GU` is set, so a lag depth found after an import of
    // these rows was calculated, not copied.
    for (int i = 1; i <= count; ++i) {
        rows.push_back(Named{{"PACKET_NUM", std::int64_t{i}},
                             {"SERIAL_NUM", std::string("5012_77")},
                             {"DATE_TXT", std::string("2019/04/02")},
                             {"TIME_TXT", fmt::format("{:02}:{:02}:{:02}", i / 3600 % 24, i / 60 % 60, i % 60)},
                             {"DEPTH", 1000.0 + i * 0.1},
                             {"GAS_UNITS", 10.0 + i % 7},
                             {"MIN_FT", 2.0},
                             {"TOTAL_SPM", 90.0},
                             {"TOTAL_STROKES", 9.0 * i},
                             {"BIT_DEPTH", 1000.0 + i * 0.1},
                             {"CGTESTNUM", std::int64_t{1 + (i - 1) / 30}},
                             {"C1", 5.0 + i % 11}});
    }
    return rows;
}

// Writes a file with one legacy table in the page layout of `version`. Rows are given under their
// 010 names for either table and renamed here when the 005 table is asked for. An empty `rows`
// still leaves the table itself in the file, which is a different case from a file without a
// legacy table.
void write_legacy(const std::filesystem::path& path, int version, std::string_view table,
                  const std::vector<Named>& rows) {
    JetWriter writer(version);
    const bool is_005 = table == MDB_TABLE_005;
    JetTableWriter& t = writer.add_table(std::string(table), is_005 ? tarvo_005_columns() : tarvo_010_columns());
    // The column list is taken from the table just added, so the values handed to `add_row` stand
    // in that table's own column order.
    std::vector<JetColumn> columns;
    for (const auto& state : t.columns) {
        columns.push_back(state.design);
    }
    for (const Named& row : rows) {
        t.add_row(row_of(columns, is_005 ? as_005(row) : row));
    }
    writer.save(path);
}

// The members are filled by position in `stored_rows`, so their order must match the SELECT there.
// Exchanging two of the doubles would still compile and would quietly compare the wrong channels.
struct StoredRow {
    std::int64_t key;
    std::string serial, date, error, cg_vout;
    double depth, bd_temp, ktx_temp, dc_volts, ac_volts, oxygen, lag;
};

// Sorted by key, so `got[0]` is the lowest packet whatever order the rows were inserted in. The
// insertion order therefore shows up solely through values carried from one packet to the next,
// such as the two temperatures.
std::vector<StoredRow> stored_rows(const std::filesystem::path& db) {
    Database conn(db, 5.0, Database::Mode::ReadOnly);
    Statement st = conn.prepare(
        "SELECT PktKey, SerNumJobNum, PacketDate, ErrorStr, CG_Vout, DrillDepth, BdTemp, KTXTemp, DC_Volts, ACVolts, "
        "Oxygen, TimeLagDepth FROM VLPackets ORDER BY PktKey");
    std::vector<StoredRow> rows;
    while (st.step()) {
        rows.push_back({st.column_int(0), st.column_text(1), st.column_text(2), st.column_text(3), st.column_text(4),
                        st.column_double(5), st.column_double(6), st.column_double(7), st.column_double(8),
                        st.column_double(9), st.column_double(10), st.column_double(11)});
    }
    return rows;
}

std::int64_t count_of(const std::filesystem::path& db, std::string_view table) {
    Database conn(db, 5.0, Database::Mode::ReadOnly);
    // The -1 stands for a query that gave no value, which keeps it apart from a table that exists
    // and holds 0 rows. The table name goes into the SQL text as it is, so pass a fixed name.
    return conn.query_int(fmt::format("SELECT COUNT(*) FROM {}", table)).value_or(-1);
}

bool present(const std::filesystem::path& p) {
    std::error_code ec;
    // With an error code the check answers false on a file system error instead of throwing, so it
    // can stand inside an expectation.
    return std::filesystem::exists(p, ec);
}

std::size_t page_size_of(int version) {
    return version == 3 ? 2048 : 4096;
}

/// The row slots of each data page of the TARVO_DB_010 table (those naming its definition as their
/// owner), by page number.
std::map<std::size_t, std::size_t> packet_page_slots(const std::string& file, int version) {
    const std::size_t page_size = page_size_of(version);
    // The row count of a data page sits at a different offset in each layout: byte 8 for version
    // 3, byte 12 for version 4.
    const std::size_t slots_at = version == 3 ? 8 : 12;
    // The definition page is looked up in the undamaged file, before any cut. `at` throws if the
    // table is not in the catalog, so a wrong test file fails here and not as an empty page list.
    const std::size_t definition =
        jetscan::Database::from_bytes(jetscan::Bytes(file.begin(), file.end())).catalog().at("TARVO_DB_010");
    // Reads two bytes, low byte first. The detour through `unsigned char` matters where `char` is
    // signed: the bytes F0 01 must give 0x01F0 = 496, while a sign-extended F0 would set all the
    // higher bits.
    const auto u16 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(file[at])) |
               static_cast<std::size_t>(static_cast<unsigned char>(file[at + 1])) << 8;
    };
    std::map<std::size_t, std::size_t> pages;
    // The bound admits whole pages only, so the reads inside the loop stay within the string even
    // if the file ends in a partial page.
    for (std::size_t page = 0; (page + 1) * page_size <= file.size(); ++page) {
        const std::size_t at = page * page_size;
        // The owner is a four-byte page number. Its low half is compared with the definition page
        // and its high half must be zero, so this match works for definition pages below 65536,
        // ample for the small files written here.
        if (u16(at) == 0x0101 && u16(at + 4) == definition && u16(at + 6) == 0) {
            pages[page] = u16(at + slots_at);
        }
    }
    return pages;
}

/// The file cut to its first `pages` pages, as a copy that stopped short leaves it.
std::string first_pages(const std::string& file, int version, std::size_t pages) {
    // Cutting at a page boundary leaves the remaining pages intact, so what is lost is whole pages
    // and the expected row count can be summed page by page.
    return file.substr(0, pages * page_size_of(version));
}

class MdbConversionTest : public LasTest {};

TEST_F(MdbConversionTest, EachLegacyTableInEachLayoutBecomesOrderedPacketRows) {
    // File order 2, 3, 1: the import runs in packet-number order, so the multiplexed channels are
    // decoded in that order too.
    const std::vector<Named> rows{
        {{"PACKET_NUM", std::int64_t{2}},
         {"TEMP", 10042.5},
         {"VOLTS", 10230.0},
         {"DEPTH_RAW", 101.0},
         {"DATE_TXT", std::string("2019/04/02")},
         {"CGV", std::string("0.42")}},
        {{"PACKET_NUM", std::int64_t{3}}, {"TEMP", 36.0}, {"VOLTS", 8000.0}, {"DEPTH", 102.0}},
        {{"PACKET_NUM", std::int64_t{1}},
         {"SERIAL_NUM", std::string(" 5012_77 ")},
         {"TEMP", 35.0},
         {"VOLTS", 12.5},
         {"DEPTH", 100.5},
         {"O2", 20.9},
         {"LAG_GU", -1234.5},
         {"ERR_TXT", std::string("E12 *")}},
    };
    struct Case {
        int version;
        std::string_view table;
        bool both_tables;
    };
    // The file names depend on the version alone. The third case therefore imports over the
    // job3.db of the first, and the fourth over the job4.db of the second, so the exact row count
    // also shows that the previous job was replaced and not added to.
    for (const Case& c : {Case{3, MDB_TABLE_010, false}, Case{4, MDB_TABLE_010, true}, Case{3, MDB_TABLE_005, false},
                          Case{4, MDB_TABLE_005, false}}) {
        SCOPED_TRACE(fmt::format("version {} {}{}", c.version, c.table, c.both_tables ? " beside 005" : ""));
        const std::filesystem::path mdb = dir / fmt::format("JOB{}.mdb", c.version);
        JetWriter writer(c.version);
        const bool is_005 = c.table == MDB_TABLE_005;
        // `t` is last used before the second table is added below, so nothing here depends on the
        // reference outliving another `add_table` call.
        JetTableWriter& t = writer.add_table(std::string(c.table), is_005 ? tarvo_005_columns() : tarvo_010_columns());
        std::vector<JetColumn> columns;
        for (const auto& state : t.columns) {
            columns.push_back(state.design);
        }
        for (const Named& row : rows) {
            t.add_row(row_of(columns, is_005 ? as_005(row) : row));
        }
        // With both tables in one file the 010 table must win. The lone 005 row has key 9, so
        // reading the wrong table, or both, would show in the row count, the keys and
        // `done.table`.
        if (c.both_tables) {
            writer.add_table(std::string(MDB_TABLE_005), tarvo_005_columns())
                .add_row(row_of(tarvo_005_columns(), {{"ID", std::int64_t{9}}}));
        }
        writer.save(mdb);
        const std::filesystem::path db = get_db_dir() / fmt::format("job{}.db", c.version);

        std::vector<std::string> lines;
        const MdbConversion done = convert_mdb_to_sqlite(mdb, db, [&](const ProgressReport& r) {
            // Ticks are left out so that `lines` holds the worded steps, one of which is looked up
            // at the end. The message is copied into a string, as the report is handed over just
            // for the call.
            if (!r.is_tick()) {
                lines.emplace_back(r.message);
            }
        });

        EXPECT_EQ(done.rows, 3);
        EXPECT_EQ(done.table, c.table);
        // The conversion writes beside the target under the name with `.importing` added; after
        // success that name must be gone and the running flag lowered, or later work on this job
        // would stay blocked.
        EXPECT_FALSE(present(db.string() + ".importing"));
        EXPECT_FALSE(G_MdbImportInProgress.get());
        EXPECT_EQ(count_of(db, "VLInfoBlock"), 1);
        const std::vector<StoredRow> got = stored_rows(db);
        ASSERT_EQ(got.size(), 3U);
        EXPECT_EQ(got[0].key, 1);
        // The text is cleaned on the way in: " 5012_77 " loses its outer blanks, and "E12 *" below
        // loses the blank and the star.
        EXPECT_EQ(got[0].serial, "5012_77");
        EXPECT_EQ(got[0].error, "E12");
        // The file holds -1234.5; the stored lag depth is expected without the sign.
        EXPECT_DOUBLE_EQ(got[0].lag, 1234.5);
        EXPECT_DOUBLE_EQ(got[0].oxygen, 20.9);
        // Packet 1 names no `CGV`, so the null from the file has to arrive as empty text.
        EXPECT_EQ(got[0].cg_vout, "");
        EXPECT_EQ(got[1].cg_vout, "0.42");
        EXPECT_EQ(got[1].date, "2019/04/02");
        // 005 files know one depth column only; 010 rows prefer DEPTH_RAW.
        EXPECT_DOUBLE_EQ(got[0].depth, 100.5);
        // Packet 2 gives its depth as `DEPTH_RAW` alone. The 010 import takes the 101.0 from
        // there; in the 005 file the value had no column to go to, so the depth is missing and
        // becomes 0.0.
        EXPECT_DOUBLE_EQ(got[1].depth, is_005 ? 0.0 : 101.0);
        EXPECT_DOUBLE_EQ(got[2].depth, 102.0);
        // One `TEMP` column carries two channels, and a packet updates one while the other keeps
        // its last value. In packet order the column reads 35.0, 10042.5, 36.0: the middle value
        // belongs to the other channel, so this one gives 35, 35, 36.
        EXPECT_EQ((std::vector<double>{got[0].bd_temp, got[1].bd_temp, got[2].bd_temp}),
                  (std::vector<double>{35.0, 35.0, 36.0}));
        // 10042.5 arrives as 42.5 and is then held for packet 3. Packet 1 must show 0.0, as
        // nothing came before it; an import in file order 2, 3, 1 would have carried 42.5 into it.
        EXPECT_EQ((std::vector<double>{got[0].ktx_temp, got[1].ktx_temp, got[2].ktx_temp}),
                  (std::vector<double>{0.0, 42.5, 42.5}));
        // 8000 exactly is a first-channel value.
        EXPECT_EQ((std::vector<double>{got[0].dc_volts, got[1].dc_volts, got[2].dc_volts}),
                  (std::vector<double>{12.5, 12.5, 8000.0}));
        // The 10230.0 of packet 2 is stored as 230.0 and still stands at packet 3, whose own
        // 8000.0 went to the other channel.
        EXPECT_DOUBLE_EQ(got[2].ac_volts, 230.0);
        // This line names the reader that delivered the rows, so the test also fails if they came
        // by another way than the built-in reader.
        EXPECT_NE(std::find(lines.begin(), lines.end(), fmt::format("Read 3 row(s) from {} via jet-scan.", c.table)),
                  lines.end());
    }
}

TEST_F(MdbConversionTest, AFileWithoutALegacyTableIsRefusedBeforeAnythingIsWritten) {
    const std::filesystem::path mdb = dir / "other.mdb";
    JetWriter writer(4);
    writer.add_table("Customers", {{"Name", jetscan::ColumnType::text, 40}});
    writer.save(mdb);
    const std::filesystem::path db = get_db_dir() / "other.db";
    // The exception is caught by hand because its wording is checked too: it has to name the
    // tables that were found, here `Customers`, so that the operator can see what kind of file was
    // chosen.
    try {
        convert_mdb_to_sqlite(mdb, db);
        FAIL() << "no error";
    } catch (const MdbImportError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "No Vesperline table found (expected TARVO_DB_010 or TARVO_DB_005). Tables: Customers");
    }
    EXPECT_FALSE(present(db));
    EXPECT_FALSE(present(db.string() + ".importing"));
}

TEST_F(MdbConversionTest, AFileCutShortGivesEveryRowItStillHoldsAndCountsTheRest) {
    // Cut to half its pages, the file still holds the packets of its first pages: each of them is
    // imported, in order, and the rows the table states beyond them are counted as unread. A file
    // cut before its first packet page holds none, and is refused before anything is written.
    struct Case {
        int version;
        bool half;  // else cut before the first packet page
    };
    for (const Case c : {Case{4, true}, Case{3, true}, Case{4, false}}) {
        SCOPED_TRACE(fmt::format("version {} {}", c.version, c.half ? "half" : "no packet page"));
        const std::filesystem::path whole = dir / "whole.mdb";
        write_legacy(whole, c.version, MDB_TABLE_010, drilling_rows(3000));
        const std::string bytes = read_text(whole);
        const std::map<std::size_t, std::size_t> packet_pages = packet_page_slots(bytes, c.version);
        ASSERT_GT(packet_pages.size(), 10U);
        // `kept` is a page count, so pages 0 to kept - 1 survive. Taking the number of the first
        // packet page as the count cuts the file just before that page; the map is sorted by page
        // number, so `begin` is the lowest one.
        const std::size_t kept = c.half ? bytes.size() / page_size_of(c.version) / 2 : packet_pages.begin()->first;
        std::int64_t readable = 0;
        for (const auto& [page, count] : packet_pages) {
            // Adds up the rows of the packet pages that lie before the cut. The expected number
            // comes from the pages themselves, not from the importer, so the two counts check each
            // other.
            readable += page < kept ? static_cast<std::int64_t>(count) : 0;
        }
        const std::filesystem::path mdb = dir / "CUT.mdb";
        write_text(mdb, first_pages(bytes, c.version, kept));
        // Version and cut are both part of the name, so the refused case starts without a database
        // of its own name and the check that none was made means something.
        const std::filesystem::path db = get_db_dir() / fmt::format("cut{}{}.db", c.version, c.half);
        open_log_file(dir / "vesperline.log");

        if (!c.half) {
            try {
                convert_mdb_to_sqlite(mdb, db);
                // `ADD_FAILURE` records the failure and goes on, where `FAIL` would leave the test
                // at once and skip closing the log file below.
                ADD_FAILURE() << "imported";
            } catch (const MdbImportError& e) {
                EXPECT_EQ(std::string(e.what()),
                          "The MDB file is damaged or cut short: table TARVO_DB_010 holds 3000 "
                          "row(s), none of which could be read.");
            }
            close_log_file();
            EXPECT_FALSE(present(db));
            EXPECT_FALSE(present(db.string() + ".importing"));
            continue;
        }
        const MdbConversion done = convert_mdb_to_sqlite(mdb, db);
        // The log is closed before it is read further down, so that its last lines have reached
        // the file.
        close_log_file();

        ASSERT_GT(readable, 0);
        EXPECT_EQ(done.rows, readable);
        // The table's own stated total of 3000 is the measure: imported and unread rows together
        // must give it back.
        EXPECT_EQ(done.unread, 3000 - readable);
        const std::vector<StoredRow> got = stored_rows(db);
        ASSERT_EQ(static_cast<std::int64_t>(got.size()), readable);
        // Assertions end the test at the first wrong row; expectations would repeat the same fault
        // for every later row. Keys running from 1 without a gap show that the rows before the cut
        // survived, not some mixture.
        for (std::size_t i = 0; i < got.size(); ++i) {
            const auto packet = static_cast<std::int64_t>(i) + 1;
            ASSERT_EQ(got[i].key, packet);
            ASSERT_DOUBLE_EQ(got[i].depth, 1000.0 + static_cast<double>(packet) * 0.1) << "row " << packet;
            ASSERT_EQ(got[i].serial, "5012_77");
        }
        EXPECT_NE(read_text(dir / "vesperline.log")
                      .find(fmt::format("MDB import: {} row(s) of TARVO_DB_010 in {} could not be read (damaged or "
                                        "cut short)",
                                        3000 - readable, path_to_utf8(mdb))),
                  std::string::npos);
    }
}

TEST_F(MdbConversionTest, ACancelDuringTheInsertRemovesTheTempFileAndKeepsThePreviousJob) {
    const std::filesystem::path mdb = dir / "job.mdb";
    write_legacy(mdb, 4, MDB_TABLE_010, drilling_rows(3000));
    const std::filesystem::path final_db = get_db_dir() / "job.db";
    LasJob previous;
    previous.filler(100, 5);
    previous.store(final_db);
    // The whole file is kept as bytes, so the comparison at the end notices any write to the
    // previous job, not just a changed row count.
    const std::string before = read_text(final_db);
    bool blocked_while_writing = false;

    try {
        convert_mdb_to_sqlite(mdb, final_db, [&](const ProgressReport& r) {
            if (r.message == "Inserting packets into VLPackets") {
                // Asked from inside the callback because the block exists just while the import
                // runs; once the exception arrives here the flag is already down again. The final
                // name must be blocked too, although the rows are still going into the temporary
                // file.
                blocked_while_writing = mdb_import_blocks_database_path(final_db);
                // This merely raises the request. The conversion has to notice it by itself, clean
                // up and end in the exception caught below.
                request_mdb_import_cancel();
            }
        });
        FAIL() << "not cancelled";
    } catch (const MdbImportError& e) {
        EXPECT_EQ(std::string(e.what()), "MDB import cancelled by user.");
    }
    EXPECT_TRUE(blocked_while_writing);
    EXPECT_FALSE(G_MdbImportInProgress.get());
    // An empty path together with the lowered flag returns the import state to rest, so the job
    // can be opened again after the cancel.
    EXPECT_EQ(G_MdbImportPartialSqlitePath.get(), "");
    EXPECT_FALSE(present(final_db.string() + ".importing"));
    EXPECT_EQ(read_text(final_db), before);
}

TEST_F(MdbConversionTest, AFailedSwapPutsThePreviousJobBackUnderItsName) {
    // A temporary file on another volume cannot be moved in: the previous job must come back.
    const std::filesystem::path other_volume = "/dev/shm";
    if (!present(other_volume)) {
        GTEST_SKIP() << "no second volume";
    }
    const std::filesystem::path final_db = get_db_dir() / "job.db";
    LasJob previous;
    previous.filler(100, 5);
    previous.store(final_db);
    const std::string before = read_text(final_db);
    // This directory is shared by the whole machine, so the name is taken from the test's own
    // directory to keep it apart from other files there.
    const std::filesystem::path temp = other_volume / (path_to_utf8(dir.path().filename()) + ".importing");
    write_text(temp, "new job");
    std::error_code probe;
    // Tries out whether a move between the two places really fails. If it succeeds they share one
    // volume, the swap below would succeed as well, and there would be no failure to test.
    std::filesystem::rename(temp, dir / "probe", probe);
    if (!probe) {
        std::filesystem::remove(dir / "probe");
        GTEST_SKIP() << "same volume";
    }

    EXPECT_THROW(finalize_mdb_import_sqlite_swap(temp, final_db), std::filesystem::filesystem_error);

    // After the failure three things must hold: the previous job is back byte for byte, no backup
    // is left beside it, and the new file still stands where it was, so neither job is lost.
    EXPECT_EQ(read_text(final_db), before);
    EXPECT_FALSE(present(final_db.string() + ".preimport"));
    EXPECT_EQ(read_text(temp), "new job");
    // The file lies outside the test's directory, so it has to be removed by hand.
    std::filesystem::remove(temp);

    // A swap that works leaves the new file alone under the name.
    const std::filesystem::path local = get_db_dir() / "job.db.importing";
    write_text(local, "new job");
    finalize_mdb_import_sqlite_swap(local, final_db);
    EXPECT_EQ(read_text(final_db), "new job");
    EXPECT_FALSE(present(local));
    EXPECT_FALSE(present(final_db.string() + ".preimport"));
}

TEST_F(MdbConversionTest, AJobLeftUnderItsBackupNameByACutSwapIsPutBackWhenOpened) {
    // The program stopped between the swap's two moves: the job waits as job.db.preimport and
    // nothing stands under its name. Opening it must not make an empty job there, which the next
    // import's swap would then keep while deleting the real one.
    const std::filesystem::path final_db = get_db_dir() / "job.db";
    const std::filesystem::path backup = final_db.string() + ".preimport";
    LasJob previous;
    previous.filler(100, 5);
    // Storing the job straight under the backup name recreates the state between the two moves
    // without having to stop a real swap.
    previous.store(backup);
    const std::int64_t rows = count_of(backup, "VLPackets");
    ASSERT_GT(rows, 0);

    // Activation itself has to put the job back before it opens the database. Opened first, the
    // missing name could become a new empty job, and the row count below would not match.
    ASSERT_TRUE(activate_database_core("job.db"));
    EXPECT_EQ(count_of(final_db, "VLPackets"), rows);
    EXPECT_FALSE(present(backup));

    // Nothing to put back: the job under its name is left alone, the backup too.
    write_text(backup, "older");
    // The backup now holds plain text, so moving it over the job by mistake would show at once in
    // the packet count. False means that nothing was moved.
    EXPECT_FALSE(restore_cut_import_swap(final_db));
    EXPECT_EQ(count_of(final_db, "VLPackets"), rows);
    EXPECT_EQ(read_text(backup), "older");
}

TEST_F(MdbConversionTest, ThePathsOfTheRunningImportAreBlocked) {
    const std::filesystem::path final_db = get_db_dir() / "job.db";
    EXPECT_FALSE(mdb_import_blocks_database_path(final_db));
    // Flag and path are set by hand, so the rule can be checked without running an import.
    G_MdbImportInProgress.set(true);
    // The suffix is written in capitals on purpose: the final name must still be recognised as the
    // target of this temporary file.
    G_MdbImportPartialSqlitePath.set(path_to_utf8(final_db) + ".IMPORTING");
    EXPECT_TRUE(mdb_import_blocks_database_path(final_db));
    // The temporary file is blocked under its own name as well, and the extra "." in the path must
    // not hide it. Another job in the same directory stays free.
    EXPECT_TRUE(mdb_import_blocks_database_path(get_db_dir() / "." / "job.db.IMPORTING"));
    EXPECT_FALSE(mdb_import_blocks_database_path(get_db_dir() / "vesperline.db"));
    // The partial path is left set here: with the flag down it must block nothing.
    G_MdbImportInProgress.set(false);
    EXPECT_FALSE(mdb_import_blocks_database_path(final_db));
}

// --- IMPORT MDB --------------------------------------------------------------------------------

class MdbImportButtonTest : public FilesLasTabTest {
protected:
    void SetUp() override {
        FilesLasTabTest::SetUp();
        // Starts from the hooks already in place and replaces two of them, so the rest of the set
        // stays as it was.
        DatabaseSwitchHooks hooks = database_switch_hooks();
        hooks.seed_open_chromatograph_cycle = reseed_cg_cycle_after_database_switch;
        hooks.backfill_chromatograph = [](const std::filesystem::path& db, const ProgressCallback& progress) {
            backfill_vl_chromatograph_from_packets(db, progress);
        };
        set_database_switch_hooks(std::move(hooks));
        ChromatographHooks chromatograph;
        // Lets the rebuilding of the cycles ask whether the import has been cancelled.
        chromatograph.import_cancel_requested = import_cancel_requested;
        set_chromatograph_hooks(std::move(chromatograph));
        // The window is fetched when the button is pressed, not when the hook is set, so the hook
        // can be installed before `build` is called.
        set_files_las_tab_hooks(
            FilesLasTabHooks{.import_mdb_database = [this] { import_mdb_database(window.get()); }, .open_with = {}});
        build();
        // The active job, which a refused import must leave as it was.
        LasJob job;
        job.filler(10, 3);
        job.store(old_db);
        old_bytes = read_text(old_db);
    }
    void TearDown() override {
        // The worker must have ended before the hooks are taken away and the fixture is
        // dismantled, since it uses both.
        EXPECT_TRUE(test::process_events_until([] { return !mdb_import_running(); }));
        set_chromatograph_hooks({});
        FilesLasTabTest::TearDown();
    }

    /// Presses IMPORT MDB with `mdb` chosen; waits for the message box that ends the import.
    const DialogRequest& import(const std::filesystem::path& mdb) {
        answer_path(mdb);
        // One press asks twice: first the file chooser, then the closing message box. With 3
        // requests recorded before, the chooser makes 4 and the box 5, hence the wait for more
        // than before + 1. The returned reference points into `asked`, so read it before causing
        // another dialog.
        const std::size_t before = asked.size();
        click("filesLasImportMdb");
        EXPECT_TRUE(test::process_events_until([&] {
            return asked.size() > before + 1 &&
                   (asked.back().kind == DialogKind::Information || asked.back().kind == DialogKind::Error);
        }));
        EXPECT_FALSE(mdb_import_running());
        EXPECT_EQ(mdb_import_dialog(), nullptr);
        return asked.back();
    }

    std::string old_bytes;
};

TEST_F(MdbImportButtonTest, ALegacyJobOfEachTableIsFoundActiveWithRowsCyclesAndLag) {
    for (const std::string_view table : {MDB_TABLE_010, MDB_TABLE_005}) {
        SCOPED_TRACE(table);
        const std::string stem = table == MDB_TABLE_010 ? "JOB010" : "JOB005";
        const std::filesystem::path mdb = dir / (stem + ".mdb");
        write_legacy(mdb, table == MDB_TABLE_010 ? 4 : 3, table, drilling_rows(1200));
        // The counter runs on across both tables, so the test compares it with its value before
        // this import.
        const int lag_reloads = reloads.lag;

        answer_path(mdb);
        const std::size_t before = asked.size();
        click("filesLasImportMdb");
        // One import at a time: the button waits for this one's end.
        EXPECT_FALSE(find("filesLasImportMdb")->isEnabled());
        ASSERT_TRUE(test::process_events_until([&] { return asked.size() > before + 1; }));
        const DialogRequest& box = asked.back();

        const std::filesystem::path db = get_db_dir() / (stem + ".db");
        EXPECT_EQ(box.title.toStdString(), "MDB import complete");
        EXPECT_EQ(box.text.toStdString(), fmt::format("Imported 1200 packet row(s) from {}.mdb\n(table {})\n\nNow "
                                                      "using:\n{}",
                                                      stem, table, path_to_utf8(db)));
        EXPECT_EQ(G_DataBaseFile.get(), stem + ".db");
        EXPECT_EQ(count_of(db, "VLPackets"), 1200);
        // 40 cycles of 30 packets; the newest stays open.
        EXPECT_EQ(count_of(db, "VLChromatograph"), 39);
        Database conn(db, 5.0, Database::Mode::ReadOnly);
        // The written rows carry no lag of their own, so the lag depth checked next must come from
        // the recalculation after the conversion. Together with the cycle count it shows that the
        // later steps ran, not just the copy.
        EXPECT_GT(conn.query_int("SELECT COUNT(*) FROM VLPackets WHERE PumpsOnFlag = 1").value_or(0), 0);
        EXPECT_GT(conn.query_double("SELECT MAX(TimeLagDepth) FROM VLPackets").value_or(0.0), 1000.0);
        EXPECT_TRUE(find("filesLasImportMdb")->isEnabled());
        EXPECT_EQ(reloads.lag, lag_reloads + 1);  // the UI half of the switch ran
        EXPECT_EQ(read_text(old_db), old_bytes);
    }
}

TEST_F(MdbImportButtonTest, ADamagedFileEndsInTheErrorBoxWithTheActiveJobUntouched) {
    const std::filesystem::path good = dir / "good.mdb";
    write_legacy(good, 4, MDB_TABLE_010, drilling_rows(300));
    const std::string whole = read_text(good);
    std::string scrambled = whole;
    // The first 4096 bytes, one page of this layout, stay intact, so the file still begins like a
    // genuine one and the damage is met deeper in. An XOR with a value other than zero changes
    // each byte it touches.
    for (std::size_t i = 4096; i < scrambled.size(); i += 7) {
        scrambled[i] = static_cast<char>(scrambled[i] ^ 0x5A);
    }
    // Every table definition names itself as its continuation page.
    std::string looping = whole;
    for (std::size_t page = 0; (page + 1) * 4096 <= looping.size(); ++page) {
        char* at = looping.data() + page * 4096;
        // The bytes 02 01 mark a table definition page, and the four bytes from offset 4 name the
        // page that continues it, low byte first. Page 5 thus gets 05 00 00 00 and points at
        // itself; a reader that follows such links without a stop would not come back.
        if (at[0] == 0x02 && at[1] == 0x01) {
            for (int i = 0; i < 4; ++i) {
                at[4 + i] = static_cast<char>((page >> (8 * i)) & 0xFF);
            }
        }
    }
    const std::vector<std::pair<std::string, std::string>> cases{
        {"looping", looping},
        {"cut", first_pages(whole, 4, packet_page_slots(whole, 4).begin()->first)},  // before its first packet page
        {"scrambled", scrambled},
        {"header", whole.substr(0, 40)},
        {"text", "this is not a database\n"},
        {"empty", ""},
    };
    // The cases run one after another in the same window, so each also shows that the failure
    // before it left the button usable. The case name serves as the file name and therefore as the
    // name of the database that must not appear.
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const std::filesystem::path mdb = dir / (name + ".mdb");
        write_text(mdb, bytes);
        const DialogRequest& box = import(mdb);
        ASSERT_EQ(box.kind, DialogKind::Error);
        EXPECT_EQ(box.title.toStdString(), "MDB import failed");
        // Just the fixed head of the message is compared, as the reason after it differs from case
        // to case.
        EXPECT_TRUE(box.text.startsWith(QString::fromStdString("Could not import:\n" + path_to_utf8(mdb) + "\n\n")))
            << box.text.toStdString();
        EXPECT_EQ(G_DataBaseFile.get(), "vesperline.db");
        EXPECT_EQ(read_text(old_db), old_bytes);
        EXPECT_FALSE(present(get_db_dir() / (name + ".db")));
        EXPECT_FALSE(present(get_db_dir() / (name + ".db.importing")));
        // The chosen file belongs to the operator: even a damaged one must be left byte for byte
        // as it was.
        EXPECT_EQ(read_text(mdb), bytes);
    }
}

TEST_F(MdbImportButtonTest, AFileCutToHalfItsPagesIsImportedAsFarAsItReadsAndTheBoxCountsTheRest) {
    const std::filesystem::path whole = dir / "whole.mdb";
    write_legacy(whole, 4, MDB_TABLE_010, drilling_rows(3000));
    const std::string bytes = read_text(whole);
    const std::filesystem::path mdb = dir / "HALF.mdb";
    write_text(mdb, first_pages(bytes, 4, bytes.size() / 4096 / 2));
    const int lag_reloads = reloads.lag;

    const DialogRequest& box = import(mdb);

    const std::filesystem::path db = get_db_dir() / "HALF.db";
    const std::int64_t rows = count_of(db, "VLPackets");
    // About half of the 3000 rows are expected, but the number depends on how many fit on a page
    // and how many pages go to other things, so a range is checked here and the exact count is
    // used in the text below.
    EXPECT_GT(rows, 1000);
    EXPECT_LT(rows, 2000);
    ASSERT_EQ(box.kind, DialogKind::Information);
    EXPECT_EQ(box.title.toStdString(), "MDB import complete");
    EXPECT_EQ(box.text.toStdString(),
              fmt::format("Imported {} packet row(s) from HALF.mdb\n(table TARVO_DB_010)\n\nNow using:\n{}\n\n{} "
                          "row(s) of the table could not be read and were skipped: the MDB file is damaged or cut "
                          "short.",
                          rows, path_to_utf8(db), 3000 - rows));
    // Made and activated as after any import: cycles rebuilt, lag recalculated, the views moved.
    EXPECT_EQ(G_DataBaseFile.get(), "HALF.db");
    EXPECT_EQ(reloads.lag, lag_reloads + 1);
    // The last packet belongs to cycle 1 + (rows - 1) / 30, and that one stays open, which leaves
    // (rows - 1) / 30 finished. With 1500 rows the last is cycle 50 and 49 are stored; with 1501
    // it is cycle 51 and 50 are stored.
    EXPECT_EQ(count_of(db, "VLChromatograph"), (rows - 1) / 30);
    Database conn(db, 5.0, Database::Mode::ReadOnly);
    // Keys start at 1, so a highest key equal to the row count means that no packet is missing in
    // between.
    EXPECT_EQ(conn.query_int("SELECT MAX(PktKey) FROM VLPackets").value_or(0), rows);
    EXPECT_GT(conn.query_double("SELECT MAX(TimeLagDepth) FROM VLPackets").value_or(0.0), 1000.0);
    EXPECT_EQ(read_text(old_db), old_bytes);
}

TEST_F(MdbImportButtonTest, ACancelAfterTheSwitchStillBringsTheViewsToTheNewJob) {
    // The operator closes the window while the cycles are rebuilt: the new job is active by then,
    // so the views must follow it although no message box ends the import.
    DatabaseSwitchHooks hooks = database_switch_hooks();
    // Stands in for the real rebuild and holds the worker at that point. The close is posted to
    // the UI thread, which owns the window, and the worker waits until the cancel is raised;
    // without the wait the import could finish before the window was closed.
    hooks.backfill_chromatograph = [this](const std::filesystem::path&, const ProgressCallback&) {
        post_to_ui([] {
            if (MdbImportProgressDialog* dialog = mdb_import_dialog()) {
                dialog->close();
            }
        });
        EXPECT_TRUE(test::wait_until([] { return G_MdbImportCancelRequested.get(); }));
    };
    set_database_switch_hooks(std::move(hooks));
    const std::filesystem::path mdb = dir / "LATE.mdb";
    write_legacy(mdb, 4, MDB_TABLE_010, drilling_rows(50));
    const int lag_reloads = reloads.lag;
    answer_path(mdb);
    const std::size_t before = asked.size();
    click("filesLasImportMdb");

    ASSERT_TRUE(test::process_events_until([] { return !mdb_import_running(); }));
    EXPECT_EQ(asked.size(), before + 1);  // the chooser only
    EXPECT_EQ(G_DataBaseFile.get(), "LATE.db");
    EXPECT_EQ(reloads.lag, lag_reloads + 1);
    // The request must be cleared at the end, or the next import would find itself cancelled from
    // the start.
    EXPECT_FALSE(G_MdbImportCancelRequested.get());
    EXPECT_TRUE(find("filesLasImportMdb")->isEnabled());
    EXPECT_NE(get_console_buffer_text().find("MDB import: cancelled by user"), std::string::npos);
}

TEST_F(MdbImportButtonTest, ClosingTheWindowAtEachStageStopsWhatThatStageAllows) {
    // The operator closes the progress window while the worker is at a given stage. The worker is
    // held at a console note of that stage until the close has raised the cancel, so the stage
    // cannot run past the close. Reading and inserting stop at once and leave the active job as it
    // was; the lag recalculation runs to its end and the new job, active by then, is shown.
    struct Stage {
        const char* name;
        const char* note;  // console text the worker writes while in that stage
        bool switched;     // the new job is active afterwards
    };
    const Stage stages[] = {
        {"reading", "Loading MDB file into jet-scan", false},
        {"inserting", "Creating SQLite database: ", false},
        {"lag", "Lag populate flags", true},
    };
    const std::thread::id ui = std::this_thread::get_id();
    for (const Stage& stage : stages) {
        SCOPED_TRACE(stage.name);
        // One flag for each stage, and atomic because the callback runs on whichever thread writes
        // to the console.
        std::atomic<bool> held{false};
        const auto mirror = std::make_shared<const ConsoleMirrorCallback>([&](std::string_view, std::string_view text) {
            // The order of these tests matters. Lines from the UI thread are let through first,
            // since waiting there would stop the very event loop that has to close the window. The
            // flag is exchanged only after the note has matched, so it records that the stage was
            // reached, and later lines with the same note pass without another wait.
            if (std::this_thread::get_id() == ui || text.find(stage.note) == std::string_view::npos ||
                held.exchange(true)) {
                return;
            }
            post_to_ui([] {
                if (MdbImportProgressDialog* dialog = mdb_import_dialog()) {
                    dialog->close();
                }
            });
            EXPECT_TRUE(test::wait_until([] { return G_MdbImportCancelRequested.get(); }));
        });
        register_mirror_callback(mirror);
        const std::string stem = fmt::format("CANCEL_{}", stage.name);
        const std::filesystem::path mdb = dir / (stem + ".mdb");
        write_legacy(mdb, 4, MDB_TABLE_010, drilling_rows(3000));
        const std::filesystem::path db = get_db_dir() / (stem + ".db");
        // Read anew for each stage, so the comparison does not depend on which job an earlier
        // stage left active.
        const std::string active_before = G_DataBaseFile.get();
        const int lag_reloads = reloads.lag;
        answer_path(mdb);
        const std::size_t before = asked.size();
        click("filesLasImportMdb");

        ASSERT_TRUE(test::process_events_until([] { return !mdb_import_running(); }));
        // The callback holds references to this turn's locals, so it must be unregistered before
        // the loop moves on.
        unregister_mirror_callback(mirror);
        // Without this check a reworded console note would go unnoticed: the import would simply
        // run through without being held.
        EXPECT_TRUE(held.load());
        EXPECT_EQ(asked.size(), before + 1);  // the chooser only: no message box
        EXPECT_EQ(mdb_import_dialog(), nullptr);
        EXPECT_FALSE(G_MdbImportCancelRequested.get());
        EXPECT_FALSE(G_MdbImportInProgress.get());
        EXPECT_TRUE(find("filesLasImportMdb")->isEnabled());
        EXPECT_FALSE(present(db.string() + ".importing"));
        EXPECT_NE(get_console_buffer_text().find("MDB import: cancelled by user"), std::string::npos);
        if (stage.switched) {
            EXPECT_EQ(G_DataBaseFile.get(), stem + ".db");
            EXPECT_EQ(reloads.lag, lag_reloads + 1);
            // The cancel came during the lag step, yet all 3000 rows and a calculated lag must be
            // there: the job shown is a complete one.
            EXPECT_EQ(count_of(db, "VLPackets"), 3000);
            Database conn(db, 5.0, Database::Mode::ReadOnly);
            EXPECT_GT(conn.query_double("SELECT MAX(TimeLagDepth) FROM VLPackets").value_or(0.0), 1000.0);
        } else {
            EXPECT_EQ(G_DataBaseFile.get(), active_before);
            EXPECT_EQ(reloads.lag, lag_reloads);
            EXPECT_FALSE(present(db));
            EXPECT_EQ(read_text(old_db), old_bytes);
        }
    }
}

TEST_F(MdbImportButtonTest, TheProgressLogKeepsTheNewest48LinesAndClosingItCancels) {
    int cancels = 0;
    auto* dialog = new MdbImportProgressDialog(window.get(), [&] { ++cancels; });
    for (int i = 1; i <= 49; ++i) {
        dialog->append_line(fmt::format("Reading MDB via jet-scan {}", i));
    }
    EXPECT_EQ(dialog->log_line_count(), 48);
    const QString text = dialog->log_view()->toPlainText();
    EXPECT_TRUE(text.startsWith("Reading MDB via jet-scan 2\n")) << text.left(60).toStdString();
    EXPECT_TRUE(text.endsWith("Reading MDB via jet-scan 49\n"));
    dialog->close();
    // Exactly one call: closing must report the cancel once and not a second time as the window
    // goes away.
    EXPECT_EQ(cancels, 1);
}

TEST_F(MdbImportButtonTest, AnEmptyLegacyTableImportsNothingAndKeepsTheActiveJob) {
    const std::filesystem::path mdb = dir / "EMPTY.mdb";
    // The table is there but states no rows. That is not an error like a missing table or rows
    // that cannot be read, so the box is the information kind, but the active job is not exchanged
    // for an empty one.
    write_legacy(mdb, 4, MDB_TABLE_010, {});
    const DialogRequest& box = import(mdb);
    EXPECT_EQ(box.kind, DialogKind::Information);
    EXPECT_TRUE(box.text.startsWith("Imported 0 packet row(s) from EMPTY.mdb")) << box.text.toStdString();
    EXPECT_EQ(G_DataBaseFile.get(), "vesperline.db");
    EXPECT_EQ(read_text(old_db), old_bytes);
}

TEST(MdbOdbcTest, ThePathCannotAddAttributesToTheConnectionText) {
    // Inside braces a semicolon is ordinary text, but a closing brace would end the value, so it
    // has to be doubled: `x}.mdb` becomes `x}}.mdb`. Without that, the text after the brace could
    // be read as further attributes.
    EXPECT_EQ(odbc_connection_text("Microsoft Access Driver (*.mdb)", "/jobs/a;PWD=x}.mdb"),
              "DRIVER={Microsoft Access Driver (*.mdb)};DBQ={/jobs/a;PWD=x}}.mdb};");
}

#ifndef _WIN32
TEST_F(MdbConversionTest, AnAccessDriverThatCannotReadTheFileGivesWayToTheJetReader) {
    // Another database's driver registered under the Access driver's name: it is found and tried,
    // and the built-in reader takes over when it cannot read the table.
    const std::filesystem::path driver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
    if (!present(driver)) {
        GTEST_SKIP() << "no ODBC driver to register";
    }
#if defined(__SANITIZE_ADDRESS__)
    // The driver manager unloads the borrowed driver together with the few bytes it keeps for
    // good, which the leak checker then reports from an unknown module.
    GTEST_SKIP() << "the borrowed ODBC driver's own allocations cannot be told apart under the leak checker";
#endif
    // The section name is the name under which the driver is registered, so it must be one that
    // the search for an Access driver accepts; the library behind it is a different one.
    write_text(dir / "odbcinst.ini", "[Microsoft Access Driver (*.mdb)]\nDriver=" + driver.string() + "\n");
    const char* previous = std::getenv("ODBCSYSINI");
    // Copied because the pointer from `getenv` may no longer be good once the variable is changed.
    // Afterwards `previous` serves solely to tell whether the variable was set at all.
    const std::string kept = previous != nullptr ? previous : "";
    ::setenv("ODBCSYSINI", dir.path().c_str(), 1);
    const std::optional<std::string> found = find_access_odbc_driver();
    // Called on both ways out, and before the expectations, so the changed variable does not reach
    // later tests in the same process. A variable that was not set before is removed, not set to
    // empty text.
    const auto restore = [&] {
        if (previous != nullptr) {
            ::setenv("ODBCSYSINI", kept.c_str(), 1);
        } else {
            ::unsetenv("ODBCSYSINI");
        }
    };
    if (!found) {
        restore();
        GTEST_SKIP() << "the ODBC client read its driver list in this process before ODBCSYSINI was set";
    }

    const std::filesystem::path mdb = dir / "JOB.mdb";
    write_legacy(mdb, 4, MDB_TABLE_010, drilling_rows(3));
    std::vector<std::string> lines;
    const MdbConversion done = convert_mdb_to_sqlite(mdb, get_db_dir() / "JOB.db", [&](const ProgressReport& r) {
        if (!r.is_tick()) {
            lines.emplace_back(r.message);
        }
    });
    restore();

    EXPECT_EQ(found, std::optional<std::string>("Microsoft Access Driver (*.mdb)"));
    EXPECT_EQ(done.rows, 3);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ODBC read failed; trying jet-scan"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Read 3 row(s) from TARVO_DB_010 via jet-scan."), lines.end());
}
#endif

TEST_F(MdbConversionTest, StatusLinesKeepTheLastPercentAndDropTrailingStops) {
    // Handed to each call and updated by it, so the lines below build on one another and their
    // order matters.
    double last = 0.0;
    // Negative numbers mean that no progress is known, so the last percentage is repeated, here
    // the initial 0.
    EXPECT_EQ(format_mdb_status_line("MDB import started", -1, -1, -1.0, last), "MDB import started — 0.00% complete");
    EXPECT_EQ(format_mdb_status_line("Reading", 40, 100, -1.0, last), "Reading — 40.00% complete");
    // Outer blanks, the dots and the ellipsis character go, and the 40 from the call before is
    // kept.
    EXPECT_EQ(format_mdb_status_line("  Sorting MDB records ... \u2026", -1, -1, -1.0, last),
              "Sorting MDB records — 40.00% complete");
    // 7 of 5 would be 140 percent and is held at 100; an empty message is replaced by "Working". A
    // percentage given directly, as the 185 below, is held at 100 in the same way.
    EXPECT_EQ(format_mdb_status_line("", 7, 5, -1.0, last), "Working — 100.00% complete");
    EXPECT_EQ(format_mdb_status_line("Lag", -1, -1, 185.0, last), "Lag — 100.00% complete");
}

}  // namespace
}  // namespace vl::test
