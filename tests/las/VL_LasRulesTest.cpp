// Fix Voids and the rules check on small LAS files written by hand.

#include "las/VL_LasRules.h"

#include "core/runtime/VL_G.h"
#include "support/VL_TempDir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vl {
namespace {

using test::read_text;
using test::TempDir;
using test::write_text;

// There is no line break after ~ASCII, because each case's rows begin with their own "\r\n". The
// assembled file therefore ends without a final line break.
constexpr std::string_view COLUMNS = "# DEPT   ROP      TOTGAS  \r\n~ASCII";

// `rows` and `expected` hold only the data part; the test puts COLUMNS in front of both. When
// `repaired` is 0, `expected` is not read and stays empty.
struct VoidCase {
    std::string name;
    std::string rows;
    std::string expected;
    int repaired;
    // Zero-based index of the date column, with the time in the column after it: 2 for depth, ROP,
    // date, time.
    std::optional<std::size_t> date_column = std::nullopt;
};

TEST(LasFixVoidsTest, ShortRunsOfNullRowsTakeTheAverageOfTheirNeighbours) {
    // A repaired run gets one flat average, not a slope: 1.0000 and 2.0000 give 1.5000 in all
    // three rows. Decimals follow the more precise neighbour, so 12.5 and 13.25 average 12.875 and
    // are written as 12.88, while 10 and 13 average 11.5 and become 12. Date and time are averaged
    // as one moment: 235900 and 000100 the next day meet at 240306 000000, and 140000 and 150001
    // give 143000, with the half second dropped.
    const std::vector<VoidCase> cases{
        {"three rows",
         "\r\n1000.0   1.0000   10.0    \r\n1001.0   -999.25  -999.25 \r\n1002.0   -999.25  -999.25 "
         "\r\n1003.0   -999.25  -999.25 \r\n1004.0   2.0000   14.0    ",
         "\r\n1000.0   1.0000   10.0    \r\n1001.0   1.5000   12.0    \r\n1002.0   1.5000   12.0    "
         "\r\n1003.0   1.5000   12.0    \r\n1004.0   2.0000   14.0    ",
         3},
        {"five rows stay",
         "\r\n1000.0   1.0000   10.0    \r\n1001.0   -999.25  -999.25 \r\n1002.0   -999.25  -999.25 "
         "\r\n1003.0   -999.25  -999.25 \r\n1004.0   -999.25  -999.25 \r\n1005.0   -999.25  -999.25 "
         "\r\n1006.0   2.0000   14.0    ",
         "", 0},
        {"first and last rows stay",
         "\r\n1000.0   -999.25  -999.25 \r\n1001.0   1.0000   10.0    \r\n1002.0   -999.25  -999.25 ", "", 0},
        {"decimals of the more precise neighbour; halves to even",
         "\r\n1000.0   12.5     10      \r\n1001.0   -999.25  -999.25 \r\n1002.0   13.25    13      ",
         "\r\n1000.0   12.5     10      \r\n1001.0   12.88    12      \r\n1002.0   13.25    13      ", 1},
        {"a NULL neighbour leaves its column",
         "\r\n1000.0   -999.25  10.0    \r\n1001.0   -999.25  -999.25 \r\n1002.0   2.0000   14.0    ",
         "\r\n1000.0   -999.25  10.0    \r\n1001.0   -999.25  12.0    \r\n1002.0   2.0000   14.0    ", 1},
        {"date and time midway, across midnight",
         "\r\n1000.0   1.0      240305   235900  \r\n1001.0   -999.25  -999.25  -999.25 "
         "\r\n1002.0   3.0      240306   000100  ",
         "\r\n1000.0   1.0      240305   235900  \r\n1001.0   2.0      240306   000000  "
         "\r\n1002.0   3.0      240306   000100  ",
         1, 2},
        {"date and time midway within a day",
         "\r\n1000.0   240229   140000  \r\n1001.0   -999.25  -999.25 \r\n1002.0   240229   150001  ",
         "\r\n1000.0   240229   140000  \r\n1001.0   240229   143000  \r\n1002.0   240229   150001  ", 1, 1},
        {"comma rows keep their delimiter", "\r\n1000.0  ,1.0     \r\n1001.0  ,-999.25 \r\n1002.0  ,2.0     ",
         "\r\n1000.0  ,1.0     \r\n1001.0  ,1.5     \r\n1002.0  ,2.0     ", 1},
    };
    for (const VoidCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string before = std::string(COLUMNS) + c.rows;
        write_text(dir / "a.las", before);
        // The result counts rows, not cells: three rows with two filled columns each return 3, and
        // a row with just one column filled still counts as 1.
        EXPECT_EQ(fix_las_void_rows(dir / "a.las", -999.25, 4, c.date_column), c.repaired);
        // With nothing repaired, the file must keep its exact text, padding and line ends
        // included.
        EXPECT_EQ(read_text(dir / "a.las"), c.repaired == 0 ? before : std::string(COLUMNS) + c.expected);
    }
    // A file that does not exist counts as zero repairs and must not throw.
    TempDir dir;
    EXPECT_EQ(fix_las_void_rows(dir / "missing.las", -999.25), 0);
}

TEST(LasRulesCheckTest, TheHeaderIsComparedWithTheData) {
    // This header agrees with rows at 1000, 1001 and 1002, so a case built on it reports only what
    // its own rows get wrong.
    const std::string well =
        "~Well\r\nSTRT.FT    1000:    Start Depth\r\nSTOP.FT    1002:    Stop Depth\r\n"
        "STEP.FT    1.0:    Step Value\r\nNULL.    -999.25:    NULL Value\r\n";
    struct Case {
        std::string name;
        std::string text;
        std::vector<std::string> issues;
    };
    // The last DEPT is that of the final row in the file, not the deepest one: 5000.0 occurs in
    // the first data section, yet STOP is compared with 4701.0.
    const std::vector<Case> cases{
        {"passes", well + "~ASCII\r\n1000.0 1\r\n1001.0 1\r\n1002.0 1", {}},
        {"no header", "# DEPT   ROP\r\n1000.0 1\r\n1001.0 1", {"No numeric DEPT rows found in data section."}},
        {"empty", "", {"LAS file is empty."}},
        {"a later section reaches the last depth",
         "~Well\r\nSTRT.FT 1000 : a\r\nSTOP.FT 5000 : b\r\nSTEP.FT 2 : c\r\n~Log_Data[1] | ~Log_Definition[1]\r\n"
         "1000.0 1\r\n5000.0 1\r\n~Log_Data[2] | ~Log_Definition[1]\r\n4700.0 1\r\n4701.0 1",
         {"STOP (5000.0) does not match last DEPT (4701.0) [LAS 3.0 ~Well].",
          "STEP (2.0) must be 1.0 for Vesperline LAS export.", "NULL. value missing or unreadable in ~Well section."}},
        {"start deeper than asked",
         well + "~A\r\n1001.0 1\r\n1002.0 1",
         {"STRT (1000.0) does not match first DEPT (1001.0) [LAS 3.0 ~Well]."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_text(dir / "a.las", c.text);
        // Comparing whole vectors also fixes the order of the issues.
        EXPECT_EQ(validate_las_file(dir / "a.las"), c.issues);
    }
    TempDir dir;
    const std::vector<std::string> unreadable = validate_las_file(dir / "missing.las");
    // ASSERT ends the test here on a wrong size, so the index below cannot run past an empty
    // vector.
    ASSERT_EQ(unreadable.size(), 1u);
    EXPECT_TRUE(unreadable[0].starts_with("Could not read LAS file: "));
}

TEST(LasRulesCheckTest, TheReportListsAtMostTwentyIssues) {
    std::string box;
    LasBoxHooks hooks;
    hooks.append = [&](const std::string& text) { box += text; };
    std::vector<std::string> issues;
    // Two more than the limit: the heading must still give the full count of 22 while the list
    // ends at issue 20.
    for (int i = 1; i <= 22; ++i) {
        issues.push_back("issue " + std::to_string(i));
    }
    log_las_validation_issues("a.las", issues, hooks);
    EXPECT_TRUE(box.starts_with("\nLAS rules check (22 issue(s)):\n  - issue 1\n  - issue 2\n"));
    EXPECT_TRUE(box.ends_with("  - issue 20\n"));
    // The hook only appends, so the first report has to go before the empty list can be shown to
    // write nothing.
    box.clear();
    log_las_validation_issues("a.las", {}, hooks);
    EXPECT_EQ(box, "");
}

}  // namespace
}  // namespace vl
