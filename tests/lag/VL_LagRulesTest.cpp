// Pumps-on and on-bottom rules of one stored row.
#include "lag/VL_LagRules.h"

#include "core/runtime/VL_G.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vl {

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(LagRules, ValuesReadAsNumbersWithNotANumberForTheRest) {
    EXPECT_EQ(rule_number(SqlValue{}), 0.0);
    EXPECT_EQ(rule_number(SqlValue{std::string("  ")}), 0.0);
    EXPECT_EQ(rule_number(SqlValue{std::string(" 12.5 ")}), 12.5);
    EXPECT_EQ(rule_number(SqlValue{std::int64_t{3}}), 3.0);
    EXPECT_TRUE(std::isnan(rule_number(SqlValue{std::string("deep")})));
    EXPECT_TRUE(std::isnan(rule_number(SqlValue{std::numeric_limits<double>::infinity()})));
    EXPECT_TRUE(std::isnan(rule_number(SqlValue{std::string("inf")})));
    EXPECT_EQ(rule_number(std::optional<double>{}), 0.0);
}

TEST(LagRules, PumpsOnWhenTheTotalRateIsPositive) {
    const std::pair<double, int> cases[] = {{0.0, 0}, {-5.0, 0}, {kNaN, 0}, {0.1, 1}, {114.0, 1}};
    for (const auto& [spm, expected] : cases) {
        EXPECT_EQ(compute_pumps_on_flag_from_total_spm(spm), expected) << spm;
    }
}

TEST(LagRules, OnBottomWhenTheBitIsWithinTheToleranceOfTheHole) {
    const struct {
        double drill, bit, tolerance;
        int expected;
    } cases[] = {
        {5003.0, 5000.0, 3.0, 1},                            // equality counts
        {5003.1, 5000.0, 3.0, 0}, {5000.0, 5002.0, 3.0, 1},  // the bit may be deeper than the recorded hole
        {5000.0, 0.0, 3.0, 0},                               // no bit depth: never on bottom
        {0.0, 0.0, 3.0, 0},       {5000.0, 5000.0, 0.0, 1},  // no tolerance: only when equal
        {5000.1, 5000.0, 0.0, 0}, {kNaN, 5000.0, 3.0, 0},   {5000.0, kNaN, 3.0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compute_on_bottom_flag_from_depths(c.drill, c.bit, c.tolerance), c.expected)
            << c.drill << " " << c.bit << " " << c.tolerance;
    }
    // The setting is read at the call; one that is not a number is no tolerance.
    G_ON_BOTTOM_DEPTH_TOLERANCE_FT.set(10.0);
    EXPECT_EQ(compute_on_bottom_flag_from_depths(5010.0, 5000.0), 1);
    G_ON_BOTTOM_DEPTH_TOLERANCE_FT.set(kNaN);
    EXPECT_EQ(compute_on_bottom_flag_from_depths(5000.5, 5000.0), 0);
    reset_globals_to_defaults();
    EXPECT_EQ(compute_on_bottom_flag_from_depths(5003.0, 5000.0), 1);
}

TEST(LagRules, OffBottomByFlagsOrByDepthInference) {
    EXPECT_FALSE(database_has_on_bottom_flags({}));
    EXPECT_FALSE(database_has_on_bottom_flags(std::vector<double>{0.0, 0.0, kNaN, 2.0}));
    EXPECT_TRUE(database_has_on_bottom_flags(std::vector<double>{0.0, kNaN, 1.0}));

    // A set with flags: only a whole number other than 0 is on bottom; missing counts as 0.
    EXPECT_FALSE(row_is_off_bottom(1.0, 5000.0, 0.0, true));
    EXPECT_TRUE(row_is_off_bottom(0.0, 5000.0, 5000.0, true));
    EXPECT_TRUE(row_is_off_bottom(kNaN, 5000.0, 5000.0, true));

    // Without flags the depths decide.
    const struct {
        double drill, bit;
        bool off;
    } inferred[] = {
        {99.9, 0.0, false},     {100.0, 0.0, true},      {4050.0, 4000.0, false},
        {4050.1, 4000.0, true}, {4000.0, 4500.0, false},  // a bit deeper than the hole is never off bottom by inference
        {kNaN, 0.0, false},     {4050.1, kNaN, false},
    };
    for (const auto& c : inferred) {
        EXPECT_EQ(row_is_off_bottom(0.0, c.drill, c.bit, false), c.off) << c.drill << " " << c.bit;
    }
}

TEST(LagRules, RowAccessors) {
    StarPacketRow row;
    EXPECT_EQ(row_drill_depth_int_ft(row), std::nullopt);  // no value, not 0
    EXPECT_EQ(row_packet_datetime(row), std::nullopt);
    row.DrillDepth = 12.9;
    EXPECT_EQ(row_drill_depth_int_ft(row), 12);
    row.DrillDepth = -2.5;
    EXPECT_EQ(row_drill_depth_int_ft(row), -2);
    row.DrillDepth = std::numeric_limits<double>::infinity();
    EXPECT_EQ(row_drill_depth_int_ft(row), std::nullopt);
    row.PacketDate = "2027/01/04";
    row.PacketTime = "06:00:12";
    EXPECT_EQ(row_packet_datetime(row), (CivilTime{2027, 1, 4, 6, 0, 12}));
    row.PacketTime = "25:00:00";
    EXPECT_EQ(row_packet_datetime(row), std::nullopt);
}

}  // namespace vl
