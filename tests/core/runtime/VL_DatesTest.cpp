/*
 * Checks the conversions between a CivilTime and its packet text, ISO-like text, count of seconds
 * from 1970 and twelve-digit number, with the input that each parser refuses.
 */
#include "core/runtime/VL_Dates.h"

#include <gtest/gtest.h>

namespace vl {

TEST(Dates, ParsesPacketDateAndTime) {
    const auto t = parse_packet_date_time("2026/12/29", "06:44:55");
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, (CivilTime{2026, 12, 29, 6, 44, 55}));
    EXPECT_EQ(format_packet_date(*t), "2026/12/29");
    EXPECT_EQ(format_packet_time(*t), "06:44:55");
}

// Two-digit months and the seconds are required here, and the day must exist: 29 February is
// refused for 2026 but accepted for 2024.
TEST(Dates, RefusesMalformedOrImpossibleDates) {
    const std::pair<const char*, const char*> bad[] = {
        {"2026/02/29", "00:00:00"}, {"2026/13/01", "00:00:00"}, {"2026/1/01", "00:00:00"}, {"2026-01-01", "00:00:00"},
        {"2026/01/01", "24:00:00"}, {"2026/01/01", "12:60:00"}, {"2026/01/01", "12:00"},   {"20a6/01/01", "12:00:00"},
    };
    for (const auto& [d, t] : bad) {
        EXPECT_FALSE(parse_packet_date_time(d, t)) << d << " " << t;
    }
    EXPECT_TRUE(parse_packet_date_time("2024/02/29", "23:59:59"));
}

TEST(Dates, CivilSecondsRoundTripAcrossLeapYears) {
    // The last value lies one second before 1970, so its count is negative and the way back must
    // round down to the earlier day.
    for (const CivilTime t : {CivilTime{1970, 1, 1, 0, 0, 0}, CivilTime{2000, 2, 29, 12, 30, 1},
                              CivilTime{2099, 12, 31, 23, 59, 59}, CivilTime{1969, 12, 31, 23, 59, 59}}) {
        EXPECT_EQ(civil_from_seconds(civil_seconds(t)), t);
    }
    EXPECT_EQ(civil_seconds(CivilTime{1970, 1, 2, 0, 0, 0}), 86400);
}

TEST(Dates, YymmddhhmmssRoundTrip) {
    const CivilTime t{2026, 12, 29, 6, 44, 55};
    // The digits are read in pairs, 26 12 29 06 44 55, and need more than 32 bits.
    EXPECT_EQ(to_yymmddhhmmss(t), 261229064455);
    EXPECT_EQ(from_yymmddhhmmss(261229064455), t);
    EXPECT_FALSE(from_yymmddhhmmss(261329064455));
}

TEST(Dates, ParsesIsoText) {
    EXPECT_EQ(parse_date_time("2026-12-29 06:44:55"), (CivilTime{2026, 12, 29, 6, 44, 55}));
    EXPECT_EQ(parse_date_time("2026/12/29 06:44:55"), (CivilTime{2026, 12, 29, 6, 44, 55}));
    EXPECT_FALSE(parse_date_time("2026-12-29T06:44:55"));
}

}  // namespace vl
