// Whole files from the test writer, in both page layouts: catalog, definitions, rows, long values,
// changed table designs, and damaged files that must end in an error or a skipped row, never a hang.
#include "las/jetscan/VL_JetDatabase.h"

#include "support/VL_JetWriter.h"
#include "support/VL_TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vl::jetscan {
namespace {

using test::JetColumn;
using test::JetRowPlacement;
using test::JetWriter;

// Collects what the reader reports. The sink captures this object by address, and notes also
// arrive on later calls such as db.table(), so a Notes must outlive the Database that was given
// its sink and must not be copied or moved in between.
struct Notes {
    std::vector<std::pair<Severity, std::string>> lines;
    DiagnosticSink sink() {
        return [this](Severity severity, const std::string& text) { lines.emplace_back(severity, text); };
    }
    bool has(const std::string& part) const {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const auto& l) { return l.second.find(part) != std::string::npos; });
    }
    // Counts warnings and errors; lines of other severities are ignored. A test can therefore
    // expect zero problems although opening a file also leaves a note such as the one about the
    // database version.
    std::size_t problems() const {
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const auto& l) {
            return l.first == Severity::warning || l.first == Severity::error;
        }));
    }
};

// Copies out every row the cursor yields. The same Row is passed to each next(), so push_back has
// to take a copy before the following call overwrites it. The table must live until the function
// returns, which a temporary in the caller's expression does.
std::vector<Row> read_all(const Table& table) {
    std::vector<Row> rows;
    Row row;
    for (auto cursor = table.rows(); cursor.next(row);) {
        rows.push_back(row);
    }
    return rows;
}

// Looks a value up by column name, so tests do not depend on column order. The column must exist,
// since the index is dereferenced directly; row.at() then throws if the row holds fewer values
// than the table has columns.
Value at(const Table& table, const Row& row, const std::string& column) {
    return row.at(*table.column_index(column));
}

// Also checks the kind of the value: std::get throws std::bad_variant_access on a null or on
// another alternative, so a column decoded to the wrong kind fails the test instead of being
// converted.
std::string text(const Value& value) {
    return std::get<std::string>(value);
}
std::int64_t integer(const Value& value) {
    return std::get<std::int64_t>(value);
}

std::string repeated(const std::string& piece, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += piece;
    }
    return out;
}

/// A legacy packet row with every column set from its number.
std::vector<Value> packet_row(std::int64_t number) {
    // For number 10 this gives PACKET_NUM 10, 3 in the other long columns (10 % 7), "E12 *" in
    // ERR_TXT, the column name followed by "10" in other texts, and 10.25 elsewhere. No column is
    // null, and the same number gives the same row again, so tests can rebuild a row to compare it
    // with.
    std::vector<Value> row;
    for (const auto& column : test::tarvo_010_columns()) {
        if (column.type == ColumnType::long_integer) {
            row.emplace_back(column.name == "PACKET_NUM" ? number : number % 7);
        } else if (column.type == ColumnType::text) {
            row.emplace_back(column.name == "ERR_TXT" ? std::string("E12 *") : column.name + std::to_string(number));
        } else {
            // A quarter has an exact binary form, so tests can compare the value read back with ==
            // and need no tolerance.
            row.emplace_back(static_cast<double>(number) + 0.25);
        }
    }
    return row;
}

// Runs each of its tests once per file layout. The parameter is the layout version, 3 or 4, and it
// also fixes the page size the reader must report: 2048 or 4096 bytes.
class JetFile : public ::testing::TestWithParam<int> {
protected:
    int version() const { return GetParam(); }
    std::size_t page_size() const { return version() == 3 ? 2048 : 4096; }
};

INSTANTIATE_TEST_SUITE_P(BothLayouts, JetFile, ::testing::Values(3, 4),
                         [](const ::testing::TestParamInfo<int>& layout) {
                             // Test name suffixes may hold only letters, digits and underscores,
                             // so the version is appended directly, as in Version3.
                             return "Version" + std::to_string(layout.param);
                         });

TEST_P(JetFile, CatalogListsUserTablesAndFindsThemByName) {
    JetWriter writer(version());
    writer.add_table("TARVO_DB_010", test::tarvo_010_columns());
    writer.add_table("TARVO_DB_005", test::tarvo_005_columns()).add_row([] {
        std::vector<Value> row;
        for (const auto& column : test::tarvo_005_columns()) {
            if (column.type == ColumnType::text) {
                row.emplace_back(std::string("x"));
            } else {
                // A default-constructed Value is null, which the check of the ID column below
                // relies on.
                row.emplace_back();
            }
        }
        return row;
    }());
    Notes notes;
    const auto db = Database::from_bytes(writer.bytes(), notes.sink());

    EXPECT_EQ(db.version(), version());
    EXPECT_EQ(db.page_size(), page_size());
    // The tables were added with 010 first, so this also checks that the names come back sorted
    // and not in file order.
    EXPECT_EQ(db.table_names(), (std::vector<std::string>{"TARVO_DB_005", "TARVO_DB_010"}));
    // The catalog holds MSysObjects itself, although table_names() leaves it out of the list of
    // user tables.
    EXPECT_TRUE(db.catalog().contains("MSysObjects"));
    EXPECT_FALSE(db.catalog().contains("MSysACEs"));  // a system table
    EXPECT_FALSE(db.catalog().contains("Query1"));    // not a table

    const auto empty = db.table("TARVO_DB_010");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->columns().size(), test::tarvo_010_columns().size());
    EXPECT_EQ(empty->columns()[0].name, "PACKET_NUM");
    EXPECT_EQ(empty->columns()[0].type, ColumnType::long_integer);
    // A table without rows is still found and keeps its columns and index; it just has no data
    // pages. Counting and reading must both end at once with nothing, and the reader leaves a note
    // about it.
    EXPECT_EQ(empty->data_page_count(), 0u);
    EXPECT_EQ(empty->count_rows(), 0u);
    EXPECT_TRUE(read_all(*empty).empty());
    EXPECT_TRUE(notes.has("Table TARVO_DB_010 has no data"));
    ASSERT_EQ(empty->definition().indexes.size(), 1u);
    EXPECT_EQ(empty->definition().indexes[0].name, "PrimaryKey");

    const auto old = db.table("TARVO_DB_005");
    ASSERT_TRUE(old);
    const auto rows = read_all(*old);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(text(at(*old, rows[0], "SERIAL_NUM")), "x");
    EXPECT_TRUE(is_null(at(*old, rows[0], "ID")));

    // An unknown name gives an empty result and a note, not an exception.
    EXPECT_FALSE(db.table("TARVO_DB_011"));
    EXPECT_TRUE(notes.has("Could not find table TARVO_DB_011 in DataBase"));
    // The note shows the code stored in the file header, not the layout number: 0 stands for
    // version 3 and 1 for version 4.
    EXPECT_TRUE(notes.has("DataBase version " + std::to_string(version() == 3 ? 0 : 1)));
}

TEST_P(JetFile, PacketTableReadsBackEveryValueOverManyPages) {
    JetWriter writer(version());
    auto& table = writer.add_table("TARVO_DB_010", test::tarvo_010_columns());
    constexpr std::int64_t count = 3000;
    for (std::int64_t n = 1; n <= count; ++n) {
        auto row = packet_row(n);
        if (n % 10 == 0) {
            // Index 2 relies on the column order of tarvo_010_columns(). Every tenth row gets a
            // null here, 300 of the 3000, so null and filled values mix on the same pages.
            row[2] = std::monostate{};  // DATE_TXT
        }
        table.add_row(row);
    }
    Notes notes;
    const auto db = Database::from_bytes(writer.bytes(), notes.sink());
    const auto packets = db.table("TARVO_DB_010");
    ASSERT_TRUE(packets);
    // Makes sure the rows really spread over many pages; with a few pages the test would say
    // little about the step from one page to the next.
    EXPECT_GT(packets->data_page_count(), 20u);
    EXPECT_EQ(packets->definition().header.row_count, count);

    std::vector<std::pair<std::size_t, std::size_t>> progress;
    // The callback must run once per data page with the pages done and the total. With 40 pages
    // that makes 40 calls, the last one being (40, 40).
    EXPECT_EQ(packets->count_rows([&](std::size_t done, std::size_t pages) { progress.emplace_back(done, pages); }),
              static_cast<std::size_t>(count));
    ASSERT_EQ(progress.size(), packets->data_page_count());
    EXPECT_EQ(progress.back(), std::make_pair(progress.size(), progress.size()));

    auto cursor = packets->rows();
    Row row;
    std::int64_t n = 0;
    while (cursor.next(row)) {
        // Counting along and comparing with PACKET_NUM shows a lost, repeated or reordered row at
        // the first place it happens. The ASSERT stops there, because every later row would fail
        // as well.
        ++n;
        ASSERT_EQ(integer(at(*packets, row, "PACKET_NUM")), n);
        EXPECT_EQ(integer(at(*packets, row, "CGTESTNUM")), n % 7);
        EXPECT_EQ(std::get<double>(at(*packets, row, "AZIMUTH")), static_cast<double>(n) + 0.25);
        EXPECT_EQ(text(at(*packets, row, "ERR_TXT")), "E12 *");
        EXPECT_EQ(text(at(*packets, row, "CGV")), "CGV" + std::to_string(n));
        if (n % 10 == 0) {
            EXPECT_TRUE(is_null(at(*packets, row, "DATE_TXT")));
        } else {
            EXPECT_EQ(text(at(*packets, row, "DATE_TXT")), "DATE_TXT" + std::to_string(n));
        }
    }
    EXPECT_EQ(n, count);
    EXPECT_EQ(cursor.rows_read(), static_cast<std::size_t>(count));
    EXPECT_EQ(cursor.pages_done(), cursor.page_count());
    EXPECT_EQ(notes.problems(), 0u);
}

TEST_P(JetFile, EveryColumnKindDecodes) {
    JetWriter writer(version());
    auto& table = writer.add_table("Kinds", {{"Flag", ColumnType::boolean},
                                             {"Small", ColumnType::byte},
                                             {"Short", ColumnType::integer},
                                             {"Long", ColumnType::long_integer},
                                             {"Price", ColumnType::currency},
                                             {"Count", ColumnType::currency},
                                             {"Single", ColumnType::single},
                                             {"Double", ColumnType::double_},
                                             {"When", ColumnType::date_time},
                                             {"Guid", ColumnType::guid},
                                             {"Amount", ColumnType::decimal, 0, 3},
                                             {"Name", ColumnType::text, 60},
                                             {"Blob", ColumnType::binary, 16},
                                             {"Picture", ColumnType::ole}});
    // The Format property decides how a currency value is returned. Price, stored as 12345678
    // ten-thousandths, is 1234.5678 and comes back as the text "$1,234.57". Count has the same
    // type but no format and comes back as the raw integer -5.
    table.set_property("Price", "Format", "$#,##0.00");
    Bytes guid(16);
    for (std::size_t i = 0; i < 16; ++i) {
        guid[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    // A decimal is a sign byte followed by 16 bytes of digits. 0x80 marks it negative, and bytes
    // 13 and 14 hold 0x3039 with the low byte first, which is 12345. The column's scale of 3 turns
    // that into "-12.345".
    Bytes amount(17, 0);
    amount[0] = 0x80;
    amount[13] = 0x39;
    amount[14] = 0x30;  // 12345
    // The values sit where a wrong width or sign would show: 0xC8 must read as 200 and not -56,
    // and 1e-300 is too small for a single. The date counts days from 1899-12-30: day 38496 is
    // 2005-05-24, and 0.954166... of a day is 22:54. The 3000 picture bytes do not fit on one
    // 2048-byte page.
    table.add_row({true, std::int64_t{0xC8}, std::int64_t{-300}, std::int64_t{-70000}, std::int64_t{12345678},
                   std::int64_t{-5}, 2.5, 1e-300, 38496.954166666667, guid, amount,
                   std::string("Bohrung \u00D8 8\u00BD"), Bytes{1, 2, 3}, Bytes(3000, 0xAB)});
    // Null in each column except two: the boolean, which must read as false and not as null, and
    // the name, whose empty text must stay distinct from null.
    table.add_row({false, std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{},
                   std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{},
                   std::string(), std::monostate{}, std::monostate{}});
    Notes notes;
    const auto db = Database::from_bytes(writer.bytes(), notes.sink());
    const auto kinds = db.table("Kinds");
    ASSERT_TRUE(kinds);
    EXPECT_EQ(kinds->columns()[*kinds->column_index("Amount")].scale, 3u);
    EXPECT_EQ(text(kinds->columns()[*kinds->column_index("Price")].properties.at("Format")), "$#,##0.00");
    const auto rows = read_all(*kinds);
    ASSERT_EQ(rows.size(), 2u);
    const Row& full = rows[0];
    EXPECT_EQ(std::get<bool>(at(*kinds, full, "Flag")), true);
    EXPECT_EQ(integer(at(*kinds, full, "Small")), 200);
    EXPECT_EQ(integer(at(*kinds, full, "Short")), -300);
    EXPECT_EQ(integer(at(*kinds, full, "Long")), -70000);
    EXPECT_EQ(text(at(*kinds, full, "Price")), "$1,234.57");
    EXPECT_EQ(integer(at(*kinds, full, "Count")), -5);
    EXPECT_EQ(std::get<double>(at(*kinds, full, "Single")), 2.5);
    EXPECT_EQ(std::get<double>(at(*kinds, full, "Double")), 1e-300);
    EXPECT_EQ(text(at(*kinds, full, "When")), "2005-05-24 22:54:00");
    EXPECT_EQ(text(at(*kinds, full, "Guid")), "a0a1a2a3-a4a5-a6a7-a8a9-aaabacadaeaf");
    EXPECT_EQ(text(at(*kinds, full, "Amount")), "-12.345");
    EXPECT_EQ(text(at(*kinds, full, "Name")), "Bohrung \u00D8 8\u00BD");
    EXPECT_EQ(std::get<Bytes>(at(*kinds, full, "Blob")), (Bytes{1, 2, 3}));
    EXPECT_EQ(std::get<Bytes>(at(*kinds, full, "Picture")), Bytes(3000, 0xAB));

    const Row& empty = rows[1];
    EXPECT_EQ(std::get<bool>(at(*kinds, empty, "Flag")), false);
    for (const char* column : {"Small", "Short", "Long", "Price", "When", "Guid", "Amount", "Blob", "Picture"}) {
        EXPECT_TRUE(is_null(at(*kinds, empty, column))) << column;
    }
    EXPECT_EQ(text(at(*kinds, empty, "Name")), "");
    EXPECT_EQ(notes.problems(), 0u);
}

TEST_P(JetFile, MemosInlineOnOnePageAndInChains) {
    for (const bool compress : {false, true}) {
        JetWriter writer(version());
        writer.compress_text = compress;
        auto& table = writer.add_table("Notes", {{"Id", ColumnType::long_integer}, {"Body", ColumnType::memo}});
        // The lengths lead to different ways of storing: 10 characters, 840 characters, and 30000
        // characters, which exceed either page size even at one byte each and so need a chain. The
        // empty body must come back as empty text, while the row added after the loop holds a real
        // null.
        const std::vector<std::string> bodies{"short note", repeated("gas peak at 4120 ft; ", 40),
                                              repeated("long memo \u00E9 ", 2500), ""};
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            table.add_row({static_cast<std::int64_t>(i), bodies[i]});
        }
        table.add_row({std::int64_t{9}, std::monostate{}});
        Notes notes;
        const auto db = Database::from_bytes(writer.bytes(), notes.sink());
        const auto rows = read_all(*db.table("Notes"));
        ASSERT_EQ(rows.size(), 5u);
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            EXPECT_EQ(text(rows[i][1]), bodies[i]) << "memo " << i << (compress ? " compressed" : "");
        }
        EXPECT_TRUE(is_null(rows[4][1]));
        EXPECT_EQ(notes.problems(), 0u);
    }
}

TEST_P(JetFile, RowsWrittenBeforeTheDesignChangedKeepTheirValues) {
    // Seven columns, then two dropped (one fixed, one variable), then four added: the column ids run
    // to 10, so new rows carry a two-byte null bitmap and the oldest rows a one-byte one.
    JetWriter writer(version());
    auto& table = writer.add_table("TARVO_DB_010", {{"PACKET_NUM", ColumnType::long_integer},
                                                    {"SERIAL_NUM", ColumnType::text, 20},
                                                    {"TEMP", ColumnType::double_},
                                                    {"ERR_TXT", ColumnType::text, 20},
                                                    {"VOLTS", ColumnType::double_},
                                                    {"CGV", ColumnType::text, 20},
                                                    {"OK", ColumnType::boolean}});
    table.add_row({std::int64_t{1}, std::string("S1"), 35.0, std::string("E1"), 12.5, std::string("CG1"), true});
    table.drop_column("SERIAL_NUM");
    table.drop_column("TEMP");
    // Rows added after the drops give values for the five remaining columns only. The first row
    // still holds the bytes of SERIAL_NUM and TEMP, so a reader that placed values by their
    // position among the live columns would return "S1" as ERR_TXT and 35.0 as VOLTS.
    table.add_row({std::int64_t{2}, std::string("E2"), 12.0, std::string("CG2"), false});
    table.add_column({"DEPTH", ColumnType::double_});
    table.add_column({"H2S", ColumnType::text, 20});
    table.add_column({"C1", ColumnType::long_integer});
    table.add_column({"C2", ColumnType::text, 20});
    table.add_row({std::int64_t{3}, std::string("E3"), 11.5, std::string("CG3"), true, 5012.5, std::string("0.4"),
                   std::int64_t{77}, std::string("c2")});

    Notes notes;
    const auto db = Database::from_bytes(writer.bytes(), notes.sink());
    const auto packets = db.table("TARVO_DB_010");
    ASSERT_TRUE(packets);
    std::vector<std::string> names;
    for (const auto& column : packets->columns()) {
        names.push_back(column.name);
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"PACKET_NUM", "ERR_TXT", "VOLTS", "CGV", "OK", "DEPTH", "H2S", "C1", "C2"}));
    const auto rows = read_all(*packets);
    ASSERT_EQ(rows.size(), 3u);
    for (std::int64_t n = 1; n <= 3; ++n) {
        const Row& row = rows[static_cast<std::size_t>(n - 1)];
        EXPECT_EQ(integer(at(*packets, row, "PACKET_NUM")), n);
        EXPECT_EQ(text(at(*packets, row, "ERR_TXT")), "E" + std::to_string(n));
        EXPECT_EQ(text(at(*packets, row, "CGV")), "CG" + std::to_string(n));
        EXPECT_EQ(std::get<bool>(at(*packets, row, "OK")), n != 2);
    }
    EXPECT_EQ(std::get<double>(at(*packets, rows[0], "VOLTS")), 12.5);
    EXPECT_EQ(std::get<double>(at(*packets, rows[1], "VOLTS")), 12.0);
    // The first two rows were written before these columns existed and hold nothing for them. That
    // must read as null, not as zero, empty text or neighbouring bytes.
    for (const char* added : {"DEPTH", "H2S", "C1", "C2"}) {
        EXPECT_TRUE(is_null(at(*packets, rows[0], added))) << added;
        EXPECT_TRUE(is_null(at(*packets, rows[1], added))) << added;
    }
    EXPECT_EQ(std::get<double>(at(*packets, rows[2], "DEPTH")), 5012.5);
    EXPECT_EQ(text(at(*packets, rows[2], "H2S")), "0.4");
    EXPECT_EQ(integer(at(*packets, rows[2], "C1")), 77);
    EXPECT_EQ(text(at(*packets, rows[2], "C2")), "c2");
    EXPECT_EQ(notes.problems(), 0u);
}

TEST_P(JetFile, DeletedRowsAreSkippedAndMovedRowsFollowed) {
    JetWriter writer(version());
    auto& table = writer.add_table("T", {{"Id", ColumnType::long_integer}, {"Name", ColumnType::text, 20}});
    table.add_row({std::int64_t{1}, std::string("one")});
    table.add_row({std::int64_t{2}, std::string("gone")}, JetRowPlacement::deleted);
    table.add_row({std::int64_t{3}, std::string("moved")}, JetRowPlacement::moved);
    table.add_row({std::int64_t{4}, std::string("four")});
    const auto db = Database::from_bytes(writer.bytes());
    const auto t = db.table("T");
    // Four rows were added, but the deleted one must not count. The moved row counts once and is
    // returned at its original place, between "one" and "four", although its content lies
    // elsewhere. Counting and reading have to agree on this.
    EXPECT_EQ(t->count_rows(), 3u);
    const auto rows = read_all(*t);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(text(rows[0][1]), "one");
    EXPECT_EQ(text(rows[1][1]), "moved");
    EXPECT_EQ(text(rows[2][1]), "four");
}

TEST_P(JetFile, UsageMapOnBitmapPagesListsTheTablePages) {
    JetWriter writer(version());
    // Makes the writer store the usage map as references to separate bitmap pages instead of
    // inline in the map row. The row count and the last packet number together show that the
    // listed pages were read to the end and in order.
    writer.reference_usage_maps = true;
    auto& table = writer.add_table("TARVO_DB_010", test::tarvo_010_columns());
    for (std::int64_t n = 1; n <= 300; ++n) {
        table.add_row(packet_row(n));
    }
    Notes notes;
    const auto db = Database::from_bytes(writer.bytes(), notes.sink());
    const auto rows = read_all(*db.table("TARVO_DB_010"));
    ASSERT_EQ(rows.size(), 300u);
    EXPECT_EQ(integer(rows.back()[0]), 300);
    EXPECT_EQ(notes.problems(), 0u);
}

TEST_P(JetFile, LongDefinitionContinuesOnFurtherPages) {
    std::vector<JetColumn> columns;
    for (int i = 0; i < 200; ++i) {
        // The names alone come to 5290 characters (10 of 25, 90 of 26 and 100 of 27), more than
        // one page in either layout, so the definition has to continue on another page.
        columns.push_back({"COLUMN_WITH_A_LONG_NAME_" + std::to_string(i),
                           i % 3 == 0 ? ColumnType::text : ColumnType::long_integer, 10});
    }
    JetWriter writer(version());
    auto& table = writer.add_table("Wide", columns);
    std::vector<Value> row;
    for (int i = 0; i < 200; ++i) {
        // Follows the same i % 3 rule as the columns above: text for 0, 3, 6 and so on, otherwise
        // a long. The two loops must stay in step, or the values would not fit their columns.
        row.push_back(i % 3 == 0 ? Value(std::to_string(i)) : Value(std::int64_t{i}));
    }
    table.add_row(row);
    const auto db = Database::from_bytes(writer.bytes());
    const auto wide = db.table("Wide");
    ASSERT_EQ(wide->columns().size(), 200u);
    EXPECT_EQ(wide->columns()[199].name, "COLUMN_WITH_A_LONG_NAME_199");
    const auto rows = read_all(*wide);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], row);
}

// ---- Version 3 rows longer than 256 bytes --------------------------------------------------------------

TEST(JetVersion3, OffsetsPastByteBoundariesTakeTheirOwnJump) {
    // Texts laid so that values start before, straddle and follow the 256- and 512-byte boundaries,
    // one of them null right where a jump entry points.
    struct Case {
        // One entry per text column; a monostate stands for null. The loop puts a four-byte Id in
        // front, which shifts every text by that much.
        std::vector<Value> texts;
    };
    // Version 3 keeps value offsets in single bytes, so a position past 255 also needs a jump
    // entry to tell its 256-byte block. In the third case 4 + 250 bytes put the null just before
    // the first boundary, and the next text runs over 512. In the last case the values total 254
    // bytes (4 + 240 + 10) and the two empty texts start at the same offset.
    const Case cases[] = {
        {{repeated("a", 200), repeated("b", 100), std::string("after")}},  // "b" crosses 256
        {{std::string("x"), repeated("c", 600), std::string("tail")}},     // crosses 256 and 512
        {{repeated("d", 250), std::monostate{}, repeated("e", 300), std::string("z")}},
        {{repeated("f", 240), std::string(), std::string(), repeated("g", 10)}},
    };
    for (const auto& c : cases) {
        JetWriter writer(3);
        std::vector<JetColumn> columns{{"Id", ColumnType::long_integer}};
        std::vector<Value> row{std::int64_t{7}};
        for (std::size_t i = 0; i < c.texts.size(); ++i) {
            // The declared size of 255 does not limit what is read: the text of 600 characters
            // must come back whole.
            columns.push_back({"T" + std::to_string(i), ColumnType::text, 255});
            row.push_back(c.texts[i]);
        }
        writer.add_table("Long", columns).add_row(row);
        Notes notes;
        const auto db = Database::from_bytes(writer.bytes(), notes.sink());
        const auto rows = read_all(*db.table("Long"));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0], row);
        EXPECT_EQ(notes.problems(), 0u);
    }
}

// ---- Damaged and foreign files -------------------------------------------------------------------------

Bytes sample_file(int version) {
    // The common base of the damage tests: 200 packet rows and one memo of 15000 characters, long
    // enough to be split over several pages. That makes 201 rows in all, a number the tests below
    // count on.
    JetWriter writer(version);
    auto& table = writer.add_table("TARVO_DB_010", test::tarvo_010_columns());
    for (std::int64_t n = 1; n <= 200; ++n) {
        table.add_row(packet_row(n));
    }
    writer.add_table("Notes", {{"Body", ColumnType::memo}}).add_row({repeated("memo ", 3000)});
    return writer.bytes();
}

/// Opens and reads every table; returns the rows read, or throws JetError.
std::size_t read_everything(Bytes bytes, Notes* notes = nullptr) {
    const auto db = Database::from_bytes(std::move(bytes), notes ? notes->sink() : DiagnosticSink{});
    std::size_t rows = 0;
    for (const auto& name : db.table_names()) {
        // A table that comes back empty is passed over, while a JetError from opening or reading
        // leaves the function, so a caller sees either a total or the exception.
        if (const auto table = db.table(name)) {
            rows += read_all(*table).size();
        }
    }
    return rows;
}

TEST(JetDamage, FilesThatAreNoDatabaseFailAtTheHeader) {
    // These are no bytes at all, too few bytes, enough bytes with the wrong content, and a
    // beginning that looks right but breaks off. Each must give the same message, not a read past
    // the end.
    const std::vector<Bytes> foreign{
        {}, {0x00, 0x01, 0x00}, Bytes(5000, 0x41), {0x00, 0x01, 0x00, 0x00, 'J', 'e', 't'}};
    for (const auto& bytes : foreign) {
        try {
            Database::from_bytes(bytes);
            ADD_FAILURE() << "opened " << bytes.size() << " bytes";
        } catch (const JetError& error) {
            EXPECT_STREQ(error.what(), "Failed to parse DB file header. Check it is a valid access database");
        }
    }
    test::TempDir dir;
    Notes notes;
    // A file that cannot be found must both throw and leave a note with its name.
    EXPECT_THROW(Database::open(dir / "missing.mdb", notes.sink()), JetError);
    EXPECT_TRUE(notes.has("missing.mdb not found"));
}

TEST(JetDamage, FileCutShortEndsInAnErrorOrFewerWholeRows) {
    // Wherever the cut falls, also inside a row: each row read is one that was written. A row that
    // ran past the cut is lost, not read from the bytes that are left of it.
    for (const int version : {3, 4}) {
        SCOPED_TRACE(version);
        const Bytes whole = sample_file(version);
        const std::size_t full = read_everything(whole);
        EXPECT_EQ(full, 201u);
        std::vector<Row> written;
        for (std::int64_t n = 1; n <= 200; ++n) {
            written.push_back(packet_row(n));
        }
        std::size_t most = 0;
        // 61 divides neither page size, so the cuts move through the pages instead of hitting the
        // same offsets each time. The 34th step, for example, lands at 2074, which is 26 bytes
        // into the second page of a version 3 file.
        for (std::size_t length = 0; length < whole.size(); length += 61) {
            Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            try {
                const auto db = Database::from_bytes(std::move(cut));
                std::size_t rows = 0;
                for (const auto& name : db.table_names()) {
                    const auto table = db.table(name);
                    if (!table) {
                        continue;
                    }
                    const std::vector<Row> read = read_all(*table);
                    rows += read.size();
                    if (name != "TARVO_DB_010") {
                        continue;
                    }
                    for (const Row& row : read) {
                        // Rows may be lost, so a row's position says nothing; its packet number
                        // finds the original, number 17 being written[16]. The pointer and range
                        // checks come first in the && chain, so a damaged number is never used as
                        // an index.
                        const auto* number = std::get_if<std::int64_t>(&row.at(0));
                        ASSERT_TRUE(number != nullptr && *number >= 1 && *number <= 200 &&
                                    row == written[static_cast<std::size_t>(*number - 1)])
                            << "cut at " << length;
                    }
                }
                EXPECT_LE(rows, full);
                most = std::max(most, rows);
            } catch (const JetError&) {
                // A clear failure is as good as fewer rows.
            }
        }
        // Without this the test would also pass if every cut simply threw. At least one cut must
        // still give more than half of the packet rows.
        EXPECT_GT(most, 100u);
    }
}

TEST(JetDamage, UnknownVersionCodeAndShortLastPage) {
    Bytes bytes = sample_file(3);
    // Byte 0x14 holds the version code. An unknown code leads to a note and the version 3 layout,
    // not to a refusal.
    bytes[0x14] = 7;
    bytes.resize(bytes.size() + 1000, 0);
    Notes notes;
    const auto db = Database::from_bytes(bytes, notes.sink());
    EXPECT_EQ(db.version(), 3);
    EXPECT_TRUE(notes.has("Unknown database version 7 Trying to parse database as version 3"));
    EXPECT_TRUE(
        notes.has("DB is not full or PAGE_SIZE is wrong. page size: 2048 DB length " + std::to_string(bytes.size())));
    // The 1000 added bytes do not fill a page, yet they count as one: the division drops them and
    // the + 1 brings them back. None of the 200 rows may be lost over it.
    EXPECT_EQ(db.page_count(), bytes.size() / 2048 + 1);
    EXPECT_EQ(read_all(*db.table("TARVO_DB_010")).size(), 200u);
}

std::size_t page_of(const Database& db, const std::string& table) {
    // The catalog maps a table name to the number of its definition page. Multiplied by the page
    // size it gives the place in the file, which the tests below use to damage one chosen table.
    return db.catalog().at(table);
}

TEST(JetDamage, DefinitionChainThatLoopsOrLeavesTheDefinitionsFailsTheTable) {
    for (const std::uint32_t next : {0u, 1u, 0xFFFFFFu}) {  // itself, a page of no definition, outside the file
        Bytes bytes = sample_file(4);
        const std::size_t page = page_of(Database::from_bytes(bytes), "TARVO_DB_010");
        // The table's own page number is known only once the file is built, so 0 in the list
        // stands for it.
        const std::uint32_t target = next == 0 ? static_cast<std::uint32_t>(page) : next;
        for (std::size_t i = 0; i < 4; ++i) {
            // Bytes 4 to 7 of a definition page hold the number of the page where the definition
            // continues, low byte first. 0xFFFFFF is written as FF FF FF 00.
            bytes[page * 4096 + 4 + i] = static_cast<std::uint8_t>(target >> (8 * i));
        }
        Notes notes;
        const auto db = Database::from_bytes(bytes, notes.sink());
        // Opening the file still succeeds; the damaged chain is met only when this table is asked
        // for.
        EXPECT_THROW(db.table("TARVO_DB_010"), JetError) << next;
        EXPECT_TRUE(notes.has("Failed to parse table header"));
        EXPECT_EQ(read_all(*db.table("Notes")).size(), 1u);  // the rest of the file still reads
    }
}

/// Data pages whose owner field is the given value (long value pages carry "LVAL").
std::vector<std::size_t> pages_owned_by(const Bytes& bytes, std::size_t page_size, std::uint32_t owner) {
    std::vector<std::size_t> pages;
    for (std::size_t p = 0; p * page_size < bytes.size(); ++p) {
        const std::uint8_t* page = bytes.data() + p * page_size;
        // The owner is stored low byte first. The top byte is cast to unsigned before the shift,
        // because a value of 0x80 or more shifted by 24 would not fit in an int.
        const std::uint32_t field = page[4] | page[5] << 8 | page[6] << 16 | static_cast<std::uint32_t>(page[7]) << 24;
        // The page type has to be checked as well, since the same four bytes mean something else
        // on other pages, such as the next page number on a definition page.
        if (page[0] == 1 && page[1] == 1 && field == owner) {
            pages.push_back(p);
        }
    }
    return pages;
}

TEST(JetDamage, LongValueChainThatLoopsFallsBackToTheRawBytes) {
    for (const int version : {3, 4}) {
        const std::size_t page_size = version == 3 ? 2048 : 4096;
        Bytes bytes = sample_file(version);
        // Each part of the chain is the only row of its page; point every part back at the first one.
        const auto lval = pages_owned_by(bytes, page_size, 0x4C41564C);
        ASSERT_GE(lval.size(), 3u);
        for (const auto page : lval) {
            // The list of row offsets starts after the page header, which is 10 bytes long in
            // version 3 and 14 in version 4. Each part is row 0 of its page, so the first entry is
            // the one needed. Its upper bits are flags, which the mask 0x0FFF removes below.
            const std::size_t slots_at = version == 3 ? 10 : 14;
            const std::size_t row = bytes[page * page_size + slots_at] | bytes[page * page_size + slots_at + 1] << 8;
            // A row pointer is the page number shifted left by 8 with the row number in the low
            // byte, so page 9, row 0 is 0x900. The target page also gets a pointer to itself,
            // which closes the loop whichever part is read first.
            const std::uint32_t first = static_cast<std::uint32_t>(lval.back()) << 8;
            for (std::size_t i = 0; i < 4; ++i) {
                bytes[page * page_size + (row & 0x0FFF) + i] = static_cast<std::uint8_t>(first >> (8 * i));
            }
        }
        Notes notes;
        const auto db = Database::from_bytes(bytes, notes.sink());
        const auto rows = read_all(*db.table("Notes"));
        ASSERT_EQ(rows.size(), 1u);
        // The row is kept although its text cannot be put together: the field comes back as bytes
        // instead of a string.
        EXPECT_EQ(std::get<Bytes>(rows[0][0]).size(), 12u);  // the long value header itself
        EXPECT_TRUE(notes.has("Long value chain returns to row"));
        EXPECT_TRUE(notes.has("Failed to parse memo field. Using data as bytes"));
    }
}

TEST(JetDamage, MovedRowPointingAtItselfIsSkipped) {
    JetWriter writer(4);
    auto& table = writer.add_table("T", {{"Id", ColumnType::long_integer}});
    table.add_row({std::int64_t{1}});
    table.add_row({std::int64_t{2}}, JetRowPlacement::moved);
    table.add_row({std::int64_t{3}});
    Bytes bytes = writer.bytes();
    const std::size_t definition = page_of(Database::from_bytes(bytes), "T");
    const std::size_t page = pages_owned_by(bytes, 4096, static_cast<std::uint32_t>(definition)).front();
    // Slot 1 lies at 14 + 2 * 1 = 16. The mask drops the flag bits in the upper half of the high
    // byte; they stay set in the file, so the reader still takes this row for a moved one.
    const std::size_t slot = bytes[page * 4096 + 16] | (bytes[page * 4096 + 17] & 0x0F) << 8;  // slot 1
    // For a moved row the slot leads to a pointer and not to values. It is overwritten with the
    // row's own address: on page 12, slot 1, that is 0xC01. Following it must end, and only this
    // row may be lost.
    const std::uint32_t self = static_cast<std::uint32_t>(page << 8 | 1);
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[page * 4096 + slot + i] = static_cast<std::uint8_t>(self >> (8 * i));
    }
    Notes notes;
    const auto db = Database::from_bytes(bytes, notes.sink());
    const auto rows = read_all(*db.table("T"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(integer(rows[0][0]), 1);
    EXPECT_EQ(integer(rows[1][0]), 3);
    EXPECT_GT(notes.problems(), 0u);
}

TEST(JetDamage, UsageMapDecidesWhichOwnedPagesAreRead) {
    Bytes bytes = sample_file(4);
    const auto db = Database::from_bytes(bytes);
    const std::size_t definition = page_of(db, "TARVO_DB_010");
    const auto owned = pages_owned_by(bytes, 4096, static_cast<std::uint32_t>(definition));

    // A copy of a released page still names the table as its owner: its rows are not read twice.
    Bytes stale = bytes;
    // The bytes are taken from the untouched original, because vector::insert must not be given a
    // range of the vector it inserts into. The new last page is not listed in the usage map, so
    // the count must stay at 200.
    stale.insert(stale.end(), bytes.begin() + static_cast<std::ptrdiff_t>(owned.front() * 4096),
                 bytes.begin() + static_cast<std::ptrdiff_t>(owned.front() * 4096 + 4096));
    EXPECT_EQ(read_all(*Database::from_bytes(stale).table("TARVO_DB_010")).size(), 200u);

    // A map that names pages outside the file cannot be trusted: every owned page is read.
    const std::size_t map_pointer =
        bytes[definition * 4096 + 55] | bytes[definition * 4096 + 56] << 8 | bytes[definition * 4096 + 57] << 16;
    // The pointer to the map has the same form as other row pointers: 0x000503 means row 3 of page
    // 5. The three bytes read above cover page numbers up to 65535, far more than this sample has.
    const std::size_t map_page = map_pointer >> 8;
    const std::size_t row_slot = map_pointer & 0xFF;
    const std::size_t slot_at = map_page * 4096 + 14 + 2 * row_slot;
    const std::size_t row_at = map_page * 4096 + ((bytes[slot_at] | bytes[slot_at + 1] << 8) & 0x0FFF);
    ASSERT_EQ(bytes[row_at], 0);  // an inline map
    // This is the high byte of the four-byte start page, so the map now begins at page 0x7F000000
    // or later and describes no page of the file.
    bytes[row_at + 4] = 0x7F;     // its first page moves far past the end
    Notes notes;
    // With the map set aside, the owner fields decide, and each owned page is read once, so the
    // count is again 200.
    EXPECT_EQ(read_all(*Database::from_bytes(bytes, notes.sink()).table("TARVO_DB_010")).size(), 200u);
    EXPECT_TRUE(notes.has("Usage map"));
}

TEST(JetDamage, CatalogWithoutDataFailsTheOpen) {
    for (const int version : {3, 4}) {
        const std::size_t page_size = version == 3 ? 2048 : 4096;
        Bytes bytes = sample_file(version);
        // Page 2 holds the definition of the catalog table, so its data pages name 2 as their
        // owner. Clearing the low byte turns that into 0, and the open itself must throw rather
        // than return a database without tables.
        for (const auto page : pages_owned_by(bytes, page_size, 2)) {
            bytes[page * page_size + 4] = 0;  // the catalog's pages now belong to no table
        }
        EXPECT_THROW(Database::from_bytes(bytes), JetError);
    }
}

}  // namespace
}  // namespace vl::jetscan
