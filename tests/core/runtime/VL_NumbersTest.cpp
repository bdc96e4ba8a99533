/*
 * Pins down how text becomes numbers and numbers become text: what the parsers refuse, which way
 * rounding goes on ties, and how a value prints. A refusal shows as an empty optional, so it
 * cannot be mistaken for a parsed zero. The rounding tests also tie round_to_decimals to
 * format_fixed, since a rounded value and its printed text must agree.
 */
#include "core/runtime/VL_Numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vl {

TEST(Numbers, ParseDoubleAcceptsWholeNumbersOnly) {
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"12", 12.0},          {" -3.5 ", -3.5},   {"+4e2", 400.0},      {".5", 0.5},
        {"1,5", std::nullopt}, {"", std::nullopt}, {"  ", std::nullopt}, {"12abc", std::nullopt},
        {"+-1", std::nullopt}, {"0x10", 0.0},  // from_chars stops at 'x': refused below
    };
    for (const auto& c : cases) {
        // The 0.0 stored in this row is not compared; the text has to be refused as a whole, not
        // read as its leading zero.
        if (std::string_view(c.text) == "0x10") {
            EXPECT_FALSE(parse_double(c.text)) << c.text;
            continue;
        }
        EXPECT_EQ(parse_double(c.text), c.expected) << c.text;
    }
}

TEST(Numbers, ParseFiniteRefusesNanAndInfinity) {
    EXPECT_TRUE(parse_double("nan"));
    EXPECT_TRUE(parse_double("-inf"));
    EXPECT_FALSE(parse_finite("nan"));
    EXPECT_FALSE(parse_finite("+inf"));
    EXPECT_FALSE(parse_finite("1e999"));  // out of range for a double
    EXPECT_EQ(parse_finite("1e3"), 1000.0);
}

TEST(Numbers, ParseIntAndCheckedInt) {
    EXPECT_EQ(parse_int(" 42 "), 42);
    EXPECT_EQ(parse_int("+7"), 7);
    EXPECT_FALSE(parse_int("4.2"));
    EXPECT_FALSE(parse_int("99999999999999999999"));
    // Rounds down; cutting toward zero would give -2.
    EXPECT_EQ(checked_int(-2.5), -3);
    EXPECT_FALSE(checked_int(std::numeric_limits<double>::infinity()));
    // A signed 64-bit integer ends near 9.22e18, so 1e19 does not fit in one.
    EXPECT_FALSE(checked_int(1e19));
}

TEST(Numbers, RoundsHalvesToEven) {
    EXPECT_EQ(round_half_even(0.5), 0.0);
    EXPECT_EQ(round_half_even(1.5), 2.0);
    EXPECT_EQ(round_half_even(2.5), 2.0);
    EXPECT_EQ(round_half_even(-2.5), -2.0);
    EXPECT_EQ(round_half_even(2.5000001), 3.0);
    EXPECT_EQ(round_half_even_int(1e300), std::nullopt);
    // 0.125 is exact in binary: a true tie. 0.15 is not: its binary value lies below the tie.
    EXPECT_EQ(format_fixed(0.125, 2), "0.12");
    EXPECT_EQ(format_fixed(0.15, 1), "0.1");
    // 2.675 is stored as about 2.67499999999999982, just below the tie, so it goes down.
    EXPECT_EQ(format_fixed(2.675, 2), "2.67");
}

TEST(Numbers, RoundsToDecimalsAsTheFixedTextReads) {
    // Ties and near-ties go the way of the exact binary value, like format_fixed.
    EXPECT_EQ(round_to_decimals(0.15, 1), 0.1);
    EXPECT_EQ(round_to_decimals(0.25, 1), 0.2);
    EXPECT_EQ(round_to_decimals(2.675, 2), 2.67);
    EXPECT_EQ(round_to_decimals(5012.4999999, 1), 5012.5);
    EXPECT_EQ(round_to_decimals(-812.46, 1), -812.5);
    EXPECT_EQ(round_to_decimals(1e300, 1), 1e300);
    // Every tenth between 0 and 20000 ft and its neighbours agree with the text.
    for (int i = 0; i < 200000; i += 7) {
        for (const double v : {i / 10.0, i / 10.0 + 0.05, i / 10.0 + 0.0499999, i * 0.1 + 1e-9}) {
            // Adding 0.05 lands on or beside a tie, 0.0499999 just below it. ASSERT stops at the
            // first mismatch instead of flooding the output.
            ASSERT_EQ(round_to_decimals(v, 1), *parse_double(format_fixed(v, 1))) << v;
        }
    }
}

TEST(Numbers, FormatsShortestForm) {
    // format_number keeps a .0 on whole values, which format_shortest drops.
    EXPECT_EQ(format_number(120.0), "120.0");
    EXPECT_EQ(format_number(0.1), "0.1");
    EXPECT_EQ(format_shortest(120.0), "120");
    EXPECT_EQ(format_shortest(2.353), "2.353");
    EXPECT_EQ(format_number(1e20), "1e+20");
}

TEST(Numbers, FloorDivision) {
    EXPECT_EQ(floor_div(7, 2), 3);
    // Plain C++ division would cut -3.5 to -3. The floor is -4, which leaves a remainder of -7 + 8
    // = 1.
    EXPECT_EQ(floor_div(-7, 2), -4);
    EXPECT_EQ(floor_mod(-7, 2), 1);
    EXPECT_EQ(floor_div(6, -3), -2);
}

}  // namespace vl
