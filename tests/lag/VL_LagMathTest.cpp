// The arithmetic of lag depth over small hand-made series (newest row first).
#include "lag/VL_LagMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace vl {

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

/// A series written oldest first, as one reads a job, turned newest first.
std::vector<double> newest_first(std::vector<double> oldest_first) {
    std::reverse(oldest_first.begin(), oldest_first.end());
    return oldest_first;
}

}  // namespace

TEST(LagMath, RenumberingHoldsTheWholeStrokesOfEarlierRows) {
    const std::vector<double> spm{60.0, 60.0, 60.0, 55.0};
    std::vector<double> totals(spm.size());
    const double running = renumber_total_strokes(spm, 6.0, totals);
    EXPECT_EQ(totals, (std::vector<double>{0.0, 6.0, 12.0, 18.0}));
    EXPECT_DOUBLE_EQ(running, 23.5);
    // Rows stored later continue from the sum, rounded down.
    std::vector<double> later(1);
    EXPECT_DOUBLE_EQ(renumber_total_strokes(std::vector<double>{60.0}, 6.0, later, running), 29.5);
    EXPECT_EQ(later[0], 23.0);
}

TEST(LagMath, HeldDepthKeepsTheDrillingDepthOffBottomAndTakesAPullBack) {
    // Oldest first: drilling, a trip whose depth reading wanders up the hole, drilling again, a
    // sidetrack pulled back 262 ft, and a row that reads no number.
    const std::vector<double> drill = newest_first({1000.0, 1010.0, 900.0, 0.0, 1012.0, 750.0, 760.0, kNaN});
    const std::vector<double> bit = newest_first({1000.0, 1010.0, 900.0, 0.0, 1012.0, 750.0, 760.0, 0.0});
    const std::vector<double> flag = newest_first({1.0, 1.0, 0.0, 0.0, 1.0, 0.0, 1.0, 1.0});
    EXPECT_EQ(build_lag_drill_depths(drill, bit, flag),
              newest_first({1000.0, 1010.0, 1010.0, 1010.0, 1012.0, 750.0, 760.0, 760.0}));

    // A set without a flag 1 judges by depth: a hole 60 ft below the bit is off bottom.
    const std::vector<double> no_flags(4, 0.0);
    EXPECT_EQ(build_lag_drill_depths(newest_first({2000.0, 2010.0, 1960.0, 2011.0}),
                                     newest_first({2000.0, 2010.0, 1900.0, 2011.0}), no_flags),
              newest_first({2000.0, 2010.0, 2010.0, 2011.0}));
}

TEST(LagMath, SectionsStartAtADropOfMoreThan200Feet) {
    // Oldest first: 200.0 ft is no new section, 200.1 ft is; a zero depth takes the section it is in.
    const std::vector<double> held = newest_first({1000.0, 800.0, 599.9, 0.0, 650.0});
    EXPECT_EQ(build_section_limits_newest_first(held), (std::vector<std::uint32_t>{2, 2, 2, 4, 4}));

    // The partial run's test runs against the running maximum.
    std::vector<double> window(30, 5000.0);
    std::fill(window.begin(), window.begin() + 11, 3000.0);
    window[10] = 4799.9;
    EXPECT_EQ(section_start_ptr_newest_first(window), 10u);
    EXPECT_EQ(partial_rows_to_write(window.size(), 10u), 11u);
    window[10] = 4800.0;
    window[9] = 4700.0;  // 300 ft below the maximum although only 100 ft below its neighbour
    EXPECT_EQ(section_start_ptr_newest_first(window), 9u);
    EXPECT_EQ(section_start_ptr_newest_first(std::vector<double>(30, 5000.0)), std::nullopt);
    EXPECT_EQ(section_start_ptr_newest_first(std::vector<double>{100.0}), std::nullopt);
    EXPECT_EQ(partial_rows_to_write(2400, std::nullopt), 50u);
    EXPECT_EQ(partial_rows_to_write(7, std::nullopt), 7u);
}

TEST(LagMath, RowsWithoutATimeCountBackFromTheReference) {
    std::vector<double> seconds(12, kNaN);
    seconds[10] = 1000.0;  // the newest row has none: index 10 gives the reference, as index 0's time
    seconds[11] = 990.0;
    fill_row_seconds(seconds, 6.0);
    EXPECT_EQ(seconds[0], 1000.0);
    EXPECT_EQ(seconds[5], 970.0);
    EXPECT_EQ(seconds[10], 1000.0);  // own times stay
    EXPECT_EQ(seconds[11], 990.0);

    std::vector<double> none(3, kNaN);
    fill_row_seconds(none, 6.0);
    EXPECT_TRUE(std::isnan(none[0]) && std::isnan(none[2]));
}

TEST(LagMath, WalkBacksFindTheNewestRowAtOrBeyondTheTarget) {
    // Six rows 6 s apart, drilling 1 ft a packet, 10 strokes a packet, one section.
    const std::vector<double> held{605.0, 604.0, 603.0, 602.0, 601.0, 600.0};
    const std::vector<std::uint32_t> limits(6, 5);
    const std::vector<double> strokes{50.0, 40.0, 30.0, 20.0, 10.0, 0.0};
    const std::vector<double> seconds{1030.0, 1024.0, 1018.0, 1012.0, 1006.0, 1000.0};
    LagCalibration calibration{6000.0, 60.5, 6.0, false};
    // Bottoms-up 605/6000 min = 6.05 s: the first row at or before that is two packets back;
    // 10 strokes back is one packet. Row 4 walks past the oldest row and gets the section's first.
    LagDepths lag = compute_lag_depths(held, limits, strokes, seconds, calibration);
    EXPECT_EQ(lag.tbl, (std::vector<double>{603.0, 602.0, 601.0, 600.0, 600.0, 600.0}));
    // Stroke targets: floor(50 - 10.0) = 40 at row 1; the oldest row's target is negative.
    EXPECT_EQ(lag.sbl, (std::vector<double>{604.0, 603.0, 602.0, 601.0, 600.0, 600.0}));

    // Strokes measured from the section's first row: a second section starts at 100 strokes.
    const std::vector<double> held2{405.0, 404.0, 403.0, 605.0, 604.0, 603.0};
    const std::vector<std::uint32_t> limits2{2, 2, 2, 5, 5, 5};
    const std::vector<double> strokes2{120.0, 110.0, 100.0, 20.0, 10.0, 0.0};
    lag = compute_lag_depths(held2, limits2, strokes2, seconds, LagCalibration{1e9, 40.5, 6.0, false});
    EXPECT_EQ(lag.sbl[0], 404.0);  // relative 20, target floor(20 - 10) = 10: row 1, never the old section
    EXPECT_EQ(lag.sbl[1], 403.0);  // relative 10, target 0

    // Mirrored, or without a rate per stroke, SBL is TBL; no lag rate gives no lag.
    lag = compute_lag_depths(held, limits, strokes, seconds, LagCalibration{6000.0, 60.5, 6.0, true});
    EXPECT_EQ(lag.sbl, lag.tbl);
    lag = compute_lag_depths(held, limits, strokes, seconds, LagCalibration{6000.0, 0.0, 6.0, false});
    EXPECT_EQ(lag.sbl, lag.tbl);
    lag = compute_lag_depths(held, limits, strokes, seconds, LagCalibration{0.0, 60.5, 6.0, false});
    EXPECT_EQ(lag.tbl, std::vector<double>(6, 0.0));

    // Without any time the walk counts packets: 605/6000 min is one whole packet back.
    const std::vector<double> no_times(6, kNaN);
    lag = compute_lag_depths(held, limits, strokes, no_times, calibration);
    EXPECT_EQ(lag.tbl, (std::vector<double>{604.0, 603.0, 602.0, 601.0, 600.0, 600.0}));

    // A held depth of 0 has no lag.
    const std::vector<double> with_zero{605.0, 0.0, 603.0, 602.0, 601.0, 600.0};
    lag = compute_lag_depths(with_zero, limits, strokes, seconds, calibration);
    EXPECT_EQ(lag.tbl[1], 0.0);
    EXPECT_EQ(lag.sbl[1], 0.0);
}

TEST(LagMath, SmoothingAgainstTheNextOlderRow) {
    const struct {
        double hole_newer, hole_older, lag_newer, lag_older, expected;
    } cases[] = {
        {5000.0, 5000.0, 4005.1, 4000.0, 4000.0},  // standing hole: a jump of 5.1 ft is undone
        {5000.0, 5000.0, 4005.0, 4000.0, 4005.0},  // 5.0 ft stays
        {5000.0, 5000.0, 3994.9, 4000.0, 4000.0},
        {5001.0, 5000.0, 4001.6, 4000.0, 4001.0},  // drilling 1 ft: the lag advances at most 1.5 ft
        {5001.0, 5000.0, 4001.5, 4000.0, 4001.5},
        {5001.0, 5000.0, 3999.9, 4000.0, 4001.0},  // and never falls
        {5001.0, 5000.0, 4000.0, 4000.0, 4000.0},
        {4940.0, 5000.0, 3000.0, 4000.0, 3000.0},  // the hole fell more than 50 ft: left alone
        {5001.0, 5000.0, 4010.0, 0.0, 4010.0},     // no older lag
        {5001.0, 0.0, 4010.0, 4000.0, 4010.0},     // no older hole
    };
    for (const auto& c : cases) {
        const std::vector<double> held{c.hole_newer, c.hole_older};
        std::vector<double> tbl{c.lag_newer, c.lag_older};
        std::vector<double> sbl{c.lag_older, c.lag_older};
        enforce_lag_smoothness(held, tbl, sbl);
        EXPECT_DOUBLE_EQ(tbl[0], c.expected) << c.hole_newer << " " << c.lag_newer;
        EXPECT_DOUBLE_EQ(tbl[1], c.lag_older);
        EXPECT_DOUBLE_EQ(sbl[0], c.lag_older);  // each lag on its own
    }
    // A pair compares with the older lag as computed: no cascade from old to new.
    const std::vector<double> held{5000.0, 5000.0, 5000.0};
    std::vector<double> tbl{4012.0, 4006.0, 4000.0};
    std::vector<double> sbl = tbl;
    enforce_lag_smoothness(held, tbl, sbl);
    EXPECT_EQ(tbl, (std::vector<double>{4006.0, 4000.0, 4000.0}));
}

TEST(LagMath, WalkBackBufferCoversTheDeepestRow) {
    EXPECT_EQ(walkback_buffer_packets(0.0, 268.5, 6.0), 2000);
    EXPECT_EQ(walkback_buffer_packets(48000.0, 268.5, 6.0), 2000);  // 1787 + 200
    EXPECT_EQ(walkback_buffer_packets(60000.0, 268.5, 6.0), 2434);  // 2234 + 200
    EXPECT_EQ(lag_packet_interval(0.0), 6.0);
    EXPECT_EQ(lag_packet_interval(-3.0), 6.0);
    EXPECT_EQ(lag_packet_interval(10.0), 10.0);
    EXPECT_EQ(whole_strokes(kNaN), 0.0);
    EXPECT_EQ(whole_strokes(-0.5), -1.0);
}

}  // namespace vl
