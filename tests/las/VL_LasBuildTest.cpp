// Per-foot reduction: which row stands for a foot, pull-backs, and the date and time of a row.

#include "las/VL_LasBuild.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vl {
namespace {

// Feeds rows to the per-foot reduction and checks which row ends up standing for a foot, then
// checks the date and time of a row, the progress line and the export query. In the reduction
// table, rows go through offer() in order; an accepted row writes its own number into last(), so
// entries() shows who won. The order of rows matters, because a result depends on the rows before
// it.
struct Row {
    std::optional<double> depth;
    std::optional<double> compared;
};

struct ReductionCase {
    std::string name;
    bool pull_backs;
    std::vector<Row> rows;
    /// (foot, number of the row that stands for it, counted from 1).
    std::vector<std::pair<double, int>> expected;
    // Foot reached before the first pull-back, or nothing when there was none: 5000.5 followed by
    // 4700.5 gives 5000.0.
    std::optional<double> first_max_depth;
};

TEST(LasReductionTest, EachFootKeepsTheRowTheRulesChoose) {
    const std::vector<ReductionCase> cases{
        {"best ROP of the foot", false, {{1000.2, 2}, {1000.7, 5}, {1000.9, 3}}, {{1000, 2}}, std::nullopt},
        {"first row at 0 only raises the best",
         false,
         {{1000.1, 0}, {1000.2, 5}, {1000.3, 7}},
         {{1000, 3}},
         std::nullopt},
        {"first row at 0 and one better row", false, {{1000.1, 0}, {1000.2, 5}}, {{1000, 1}}, std::nullopt},
        {"no value counts as 0", false, {{1000.1, std::nullopt}, {1000.2, 4}, {1000.3, 6}}, {{1000, 3}}, std::nullopt},
        {"rows at 0 or below wait for the first foot",
         true,
         {{0.4, 9}, {-250.0, 9}, {std::nullopt, 9}, {12.5, 1}},
         {{12, 4}},
         std::nullopt},
        {"LAS 2.0 hole depth only deepens",
         false,
         {{5000.5, 1}, {4700.5, 1}, {4701.5, 1}, {5001.5, 1}},
         {{5000, 1}, {5001, 4}},
         std::nullopt},
        {"a pull-back of more than 200 ft opens a section",
         true,
         {{5000.5, 1}, {4700.5, 1}, {4701.5, 1}, {5001.5, 1}},
         {{5000, 1}, {4700, 2}, {4701, 3}, {5001, 4}},
         5000.0},
        {"a pull-back of exactly 200 ft does not",
         true,
         {{5000.5, 1}, {4800.5, 1}, {5001.5, 1}},
         {{5000, 1}, {5001, 3}},
         std::nullopt},
        {"foot 0 after 250 ft is a pull-back", true, {{250.5, 1}, {0.5, 1}, {0.7, 8}}, {{250, 1}, {0, 2}}, 250.0},
    };
    for (const ReductionCase& c : cases) {
        SCOPED_TRACE(c.name);
        FootReducer reducer(c.pull_backs);
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            if (reducer.offer(c.rows[i].depth, c.rows[i].compared) != FootReducer::Action::Skip) {
                // The number overwrites that of the row being beaten. With values 2, 5 and 3 on
                // one foot the entry gets 1, then 2, and the third row is skipped.
                reducer.last().set_value(1, static_cast<double>(i + 1));
            }
        }
        std::vector<std::pair<double, int>> kept;
        for (const LasEntry& entry : reducer.entries()) {
            kept.emplace_back(entry.foot, static_cast<int>(entry.value(1).value_or(0)));
        }
        EXPECT_EQ(kept, c.expected);
        EXPECT_EQ(reducer.first_max_depth(), c.first_max_depth);
    }
}

TEST(LasReductionTest, DateAndTimeComeFromTheRowOrTheClock) {
    const CivilTime clock_now{2027, 1, 4, 6, 5, 9};
    struct Case {
        std::optional<std::string_view> date, time;
        std::string expected_date, expected_time;
    };
    // Date and time are used as a pair: in the last case the time is readable, but the missing
    // date makes both come from the clock. The fraction in 14:07:09.5 is cut off.
    for (const Case& c :
         {Case{"2024/03/05", "14:07:09.5", "240305", "140709"}, Case{"24/03/05", "14:07:09", "240305", "140709"},
          Case{"2024-03-05", "1:07", "270104", "060509"}, Case{std::nullopt, "14:07:09", "270104", "060509"}}) {
        const auto [date, time] = las_yymmdd_and_hhmmss(c.date, c.time, clock_now);
        EXPECT_EQ(std::string(date.data(), 6), c.expected_date);
        EXPECT_EQ(std::string(time.data(), 6), c.expected_time);
    }
}

TEST(LasReductionTest, ProgressLineIsRewrittenAtMostAboutTwoHundredTimes) {
    std::vector<std::string> lines;
    LasBoxHooks hooks;
    hooks.progress = [&](const std::string& line, bool final) { lines.push_back(line + (final ? "|" : "")); };
    {
        LasProgressLine progress(hooks, 1000);
        // Rows count from 1. The expected 0.1% and 0.6% are rows 1 and 6, a step of 5, so 1000
        // rows give 200 lines; the opening 0.0% and the final 100.0% make 202, within the bound
        // below.
        for (int i = 1; i <= 1000; ++i) {
            progress.row(i);
        }
        progress.finish(1000);
    }
    EXPECT_EQ(lines.front(), "Parse and remove duplicates - 0.0%");
    EXPECT_EQ(lines[1], "Parse and remove duplicates - 0.1%");
    EXPECT_EQ(lines[2], "Parse and remove duplicates - 0.6%");
    EXPECT_EQ(lines.back(), "Parse and remove duplicates - 100.0%|");
    EXPECT_LE(lines.size(), 203u);
    EXPECT_EQ(LasProgressLine::text(85, 200), "Parse and remove duplicates - 42.5%");
    // A count past the total is held at 100.0%.
    EXPECT_EQ(LasProgressLine::text(300, 200), "Parse and remove duplicates - 100.0%");
}

TEST(LasReductionTest, TheExportQueryTakesOnlyTheThreeDepthColumns) {
    EXPECT_NE(corvane_las_export_sql("TimeLagDepth").find("SELECT p.TimeLagDepth,"), std::string::npos);
    // A name that is not an accepted depth column falls back to DrillDepth, and its text does not
    // reach the query.
    EXPECT_NE(corvane_las_export_sql("x; DROP TABLE VLPackets").find("SELECT p.DrillDepth,"), std::string::npos);
    EXPECT_EQ(corvane_las_export_sql("x; DROP TABLE VLPackets").find("DROP"), std::string::npos);
}

}  // namespace
}  // namespace vl
