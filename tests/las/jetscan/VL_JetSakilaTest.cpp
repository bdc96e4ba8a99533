// A real Access file (Jet 4) with figures worked out from the database's SQL edition. Skipped where the
// shared test data is not present.
#include "las/jetscan/VL_JetDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vl::jetscan {
namespace {

// The folder is a macro set by the build. A missing file only skips the tests, while a missing
// macro stops the compilation.
const std::filesystem::path sakila = std::filesystem::path(VL_SHARED_DATA_DIR) / "sakila.mdb";

// Opens the database anew for each test and collects what the reader reports on the way. A test
// therefore fails on a warning or an error even if all its figures are right.
class Sakila : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the bodies may use db_ without a
        // check of their own. TearDown still runs and finds no problems.
        if (!std::filesystem::exists(sakila)) {
            GTEST_SKIP() << sakila << " is not here";
        }
        // The callback holds this fixture's address and can be called while later reads go on, not
        // just during open, so it writes to a member and not to a local.
        db_.emplace(Database::open(sakila, [this](Severity severity, const std::string& text) {
            if (severity == Severity::warning || severity == Severity::error) {
                problems_.push_back(text);
            }
        }));
    }
    // The text after the check is evaluated only when the check fails, so front() is not called on
    // an empty vector.
    void TearDown() override { EXPECT_TRUE(problems_.empty()) << problems_.front(); }

    Table table(const std::string& name) {
        auto found = db_->table(name);
        EXPECT_TRUE(found) << name;
        return *found;
    }

    /// Walks a table, summing one whole-number column and counting the nulls of another.
    struct Walk {
        std::size_t rows = 0;
        std::int64_t sum = 0;
        std::size_t nulls = 0;
    };
    // Both column names must exist in the table. The summed column must hold a whole number in
    // every row, because std::get throws on a null; the other column may be of any type.
    Walk walk(const Table& t, const std::string& summed, const std::string& nullable) {
        const std::size_t s = *t.column_index(summed);
        const std::size_t n = *t.column_index(nullable);
        Walk result;
        // One Row serves the whole walk and is filled again by each successful next(), so nothing
        // may keep a reference into it from one row to the next.
        Row row;
        for (auto cursor = t.rows(); cursor.next(row);) {
            ++result.rows;
            result.sum += std::get<std::int64_t>(row[s]);
            result.nulls += is_null(row[n]) ? 1 : 0;
        }
        return result;
    }

    std::optional<Database> db_;
    std::vector<std::string> problems_;
};

TEST_F(Sakila, CatalogListsTheUserTables) {
    EXPECT_EQ(db_->version(), 4);
    // The comparison covers order as well as content: the names are expected alphabetically, with
    // no system tables among them.
    EXPECT_EQ(db_->table_names(),
              (std::vector<std::string>{"actor", "address", "category", "city", "country", "customer", "film",
                                        "film_actor", "film_category", "film_text", "inventory", "language", "payment",
                                        "rental", "staff", "store"}));
}

TEST_F(Sakila, PaymentAndRentalFigures) {
    const Table payment = table("payment");
    const Walk payments = walk(payment, "payment_id", "rental_id");
    EXPECT_EQ(payments.rows, 16049u);
    EXPECT_EQ(payment.count_rows(), 16049u);
    // This is 1 + 2 + ... + 16049 = 16049 * 16050 / 2, so a row that is skipped, read twice or
    // misread shows up here even when the row count is right.
    EXPECT_EQ(payments.sum, 128793225);
    EXPECT_EQ(payments.nulls, 5u);
    // A second walk over the same Table has to start from the first row again.
    EXPECT_EQ(walk(payment, "customer_id", "rental_id").sum, 4769164);

    const Table rental = table("rental");
    const Walk rentals = walk(rental, "inventory_id", "return_date");
    EXPECT_EQ(rentals.rows, 16044u);
    EXPECT_EQ(rentals.sum, 36770322);
    EXPECT_EQ(rentals.nulls, 183u);

    const std::size_t id = *rental.column_index("rental_id");
    const std::size_t date = *rental.column_index("rental_date");
    Row row;
    // Without this flag the test would pass if no row had the id 1, since the check inside the
    // loop would not run.
    bool found = false;
    for (auto cursor = rental.rows(); cursor.next(row);) {
        if (std::get<std::int64_t>(row[id]) == 1) {
            EXPECT_EQ(std::get<std::string>(row[date]), "2005-05-24 22:53:30");
            found = true;
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(Sakila, FilmFiguresTitlesAndMemos) {
    const Table film = table("film");
    const Walk films = walk(film, "length", "original_language_id");
    EXPECT_EQ(films.rows, 1000u);
    EXPECT_EQ(films.sum, 115272);

    const std::size_t id = *film.column_index("film_id");
    const std::size_t title = *film.column_index("title");
    const std::size_t description = *film.column_index("description");
    // Counted over all descriptions, so one badly decoded memo changes the total. An "é" is the
    // bytes C3 A9: C3 & C0 is C0 and counts, A9 & C0 is 80 and does not, which makes one
    // character.
    std::size_t characters = 0;
    Row row;
    for (auto cursor = film.rows(); cursor.next(row);) {
        // get_if gives null for a value that is not text, so a null description adds nothing
        // instead of throwing.
        if (const auto* memo = std::get_if<std::string>(&row[description])) {
            // UTF-8: count the bytes that begin a character.
            characters += static_cast<std::size_t>(
                std::count_if(memo->begin(), memo->end(), [](char c) { return (c & 0xC0) != 0x80; }));
        }
        if (std::get<std::int64_t>(row[id]) == 1000) {
            EXPECT_EQ(std::get<std::string>(row[title]), "ZORRO ARK");
        }
        if (std::get<std::int64_t>(row[id]) == 1) {
            // Decimals are fixed-length columns.
            EXPECT_EQ(std::get<std::string>(row[*film.column_index("rental_rate")]), "0.99");
            EXPECT_EQ(std::get<std::string>(row[*film.column_index("replacement_cost")]), "20.99");
        }
    }
    EXPECT_EQ(characters, 93842u);
    // The value arrives as text, so the checks above would also pass for a text column; this one
    // pins the declared type.
    EXPECT_EQ(film.columns()[*film.column_index("rental_rate")].type, ColumnType::decimal);
    EXPECT_FALSE(film.columns()[description].properties.empty());
}

// The columns come from the table's definition and not from its rows, and the first next() must
// already report the end.
TEST_F(Sakila, TableWithoutRowsStillHasItsColumns) {
    const Table text = table("film_text");
    EXPECT_EQ(text.columns().size(), 3u);
    EXPECT_EQ(text.count_rows(), 0u);
    Row row;
    auto cursor = text.rows();
    EXPECT_FALSE(cursor.next(row));
}

}  // namespace
}  // namespace vl::jetscan
