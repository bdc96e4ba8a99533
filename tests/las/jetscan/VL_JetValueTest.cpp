// Decoding of single values: dates, currency formats, decimals, texts in both encodings, numbers.
#include "las/jetscan/VL_JetValue.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace vl::jetscan {
namespace {

// Lays out the lowest byte first, as the decoders expect: le(0xFFFE, 2) gives FE FF. Bits above
// the width are dropped. The width may be at most 8, since a shift by 64 is undefined.
Bytes le(std::uint64_t value, std::size_t width) {
    Bytes out;
    for (std::size_t i = 0; i < width; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    return out;
}

// Day 0 is 1899-12-30, and exactly 0.0 stands for no date. For -1.25 one day back gives 12-29, and
// a further quarter day back gives 12-28 18:00. The fraction of a second appears only when it is
// not zero: 0.0000000115740741 days * 86400 is 0.001 s. The last valid day is 2958465, 9999-12-31.
// NaN, infinity and 1e300 have to be caught before a conversion to an integer, which would be
// undefined for them.
TEST(JetValue, DateTextCountsDaysFromTheEndOf1899) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "(Empty Date)"},
        {1.5, "1899-12-31 12:00:00"},
        {-1.25, "1899-12-28 18:00:00"},  // both parts carry the sign
        {45000.25, "2023-03-15 06:00:00"},
        {38496.5000000116, "2005-05-24 12:00:00.001002"},
        {2.0000000115740741, "1900-01-01 00:00:00.001000"},
        {-657434.0, "0100-01-01 00:00:00"},
        {-693593.0, "0001-01-01 00:00:00"},
        {-693594.0, "(Invalid Date)"},  // year 0
        {2958466.0, "(Invalid Date)"},  // 10000-01-01
        {1e300, "(Invalid Date)"},
        {std::numeric_limits<double>::quiet_NaN(), "(Invalid Date)"},
        {std::numeric_limits<double>::infinity(), "(Invalid Date)"},
    };
    for (const auto& [days, text] : cases) {
        EXPECT_EQ(date_text(days), text) << days;
    }
    // The same 1.5 again, now as the eight stored bytes, to cover the step from bytes to double
    // that date_text does not see.
    const Value decoded = decode_value(ColumnType::date_time, le(std::bit_cast<std::uint64_t>(1.5), 8), {});
    EXPECT_EQ(std::get<std::string>(decoded), "1899-12-31 12:00:00");
}

TEST(JetValue, CurrencyFollowsTheColumnFormat) {
    struct Case {
        // In ten-thousandths of the currency unit: 5000 is 0.5, hence 50.00% as a percentage.
        std::int64_t count;
        const char* format;
        const char* text;
    };
    // The sign stands after the currency symbol, and a value that rounds to zero loses it: -5 is
    // -0.0005 and gives 0.00. For halves, 150 is 0.015 and 250 is 0.025, and both give 0.02.
    // General Number keeps five significant digits, so 1234.5678 becomes 1,234.6. In Scientific,
    // 9995 rounds up to 10.00e+03 and must carry into the exponent as 1.00e+04; zero has a
    // spelling of its own with a capital E. The smallest 64-bit count has no positive counterpart,
    // so its sign cannot be removed by negating it as a signed number.
    const Case cases[] = {
        {5000, "Percent", "50.00%"},
        {12345678, "$#,##0.00;($#,##0.00)", "$1,234.57"},
        {-12345678, "$", "$-1,234.57"},
        {123456789012, "\u20AC#,##0.00", "\u20AC12,345,678.90"},
        {0, "Fixed", "0.00"},
        {0, "$#,##0.00", "$0.00"},
        {0, "Percent", "0.00%"},
        {0, "General Number", "0"},
        {0, "Scientific", "0.00E+00"},
        {5, "Standard", "0.00"},  // 0.0005 to two decimals
        {-50000, "Standard", "-5.00"},
        {-5, "Standard", "0.00"},
        {50, "Fixed", "0.00"},  // halves go to the even neighbour
        {150, "Fixed", "0.02"},
        {250, "Fixed", "0.02"},
        {12345678, "General Number", "1,234.6"},
        {12345678, "Scientific", "1.23e+03"},
        {99950000, "Scientific", "1.00e+04"},
        {12, "Scientific", "1.20e-03"},
        {std::numeric_limits<std::int64_t>::min(), "Standard", "-922,337,203,685,477.58"},
        {777, "Long Date", "777"},  // no such currency format: the count as it is
    };
    for (const auto& c : cases) {
        EXPECT_EQ(currency_text(c.count, c.format), c.text) << c.count << " " << c.format;
    }

    std::vector<std::string> notes;
    const Diagnostics diagnostics([&](Severity, const std::string& text) { notes.push_back(text); });
    // A format that does not suit money leaves a different note for zero than for other counts,
    // and zero gives an empty text instead of "0". The exact count of two notes shows that each
    // call reports once.
    EXPECT_EQ(currency_text(0, "Yes/No", &diagnostics), "");
    EXPECT_EQ(currency_text(7, "Yes/No", &diagnostics), "7");
    // An assertion and not an expectation, because the lines below index into the vector.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], "parse_type got unknown format while parsing money field Yes/No");
    EXPECT_EQ(notes[1], "parse_money_type - unsupported format: Yes/No value 7 may be wrong");

    // Without a "Format" property the count itself is the value.
    const Properties formatted{{"Format", std::string("Percent")}};
    // The kind of value changes with the property: a whole number without a format, a text with
    // one. Callers that use std::get have to know which they will meet.
    EXPECT_EQ(std::get<std::int64_t>(decode_value(ColumnType::currency, le(5000, 8), {})), 5000);
    EXPECT_EQ(std::get<std::string>(decode_value(ColumnType::currency, le(5000, 8), {4, 6, &formatted})), "50.00%");
}

TEST(JetValue, DecimalsCarryTheColumnScale) {
    // Builds the 17 stored bytes: a sign byte, 0x80 for negative, then four 32-bit words. The most
    // significant word comes first, but the bytes within each word run lowest first, so the number
    // cannot be read as one plain little- or big-endian integer.
    auto decimal = [](bool negative, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3, std::uint32_t w4) {
        Bytes bytes{static_cast<std::uint8_t>(negative ? 0x80 : 0)};
        for (const auto word : {w1, w2, w3, w4}) {
            const Bytes part = le(word, 4);
            bytes.insert(bytes.end(), part.begin(), part.end());
        }
        return bytes;
    };
    // When the scale exceeds the digits, zeros fill the gap: 5 at scale 6 is 0.000005.
    EXPECT_EQ(decimal_text(decimal(false, 0, 0, 0, 5), 6), "0.000005");
    EXPECT_EQ(decimal_text(decimal(false, 0, 0, 0, 1234567), 2), "12345.67");
    EXPECT_EQ(decimal_text(decimal(false, 0, 0, 0, 1234567), 0), "1234567");
    EXPECT_EQ(decimal_text(decimal(true, 0, 0, 0, 1234567), 4), "-123.4567");
    // A set sign bit on a zero must not produce "-0.00".
    EXPECT_EQ(decimal_text(decimal(true, 0, 0, 0, 0), 2), "0.00");
    EXPECT_EQ(decimal_text(decimal(false, 1, 0, 0, 0), 0), "79228162514264337593543950336");  // 2^96
    // The third word counts units of 2^32, so 1 there is 4294967296, and scale 3 puts the point
    // before the last three digits. This would fail if the words were taken in the wrong order.
    EXPECT_EQ(decimal_text(decimal(false, 0, 0, 1, 0), 3), "4294967.296");

    EXPECT_EQ(std::get<std::string>(decode_value(ColumnType::decimal, decimal(false, 0, 0, 0, 1999), {4, 2})), "19.99");
    std::vector<std::string> notes;
    const Diagnostics diagnostics([&](Severity, const std::string& text) { notes.push_back(text); });
    // A value of the wrong length is handed back as raw bytes along with a note, so the data is
    // kept and the reader can go on.
    const Value short_value = decode_value(ColumnType::decimal, Bytes(9, 1), {4, 2, nullptr, &diagnostics});
    EXPECT_EQ(std::get<Bytes>(short_value), Bytes(9, 1));
    EXPECT_EQ(notes, std::vector<std::string>{"Relative numeric field has invalid length 9, expected 17"});
}

TEST(JetValue, TextsDecodeByFileVersion) {
    struct Case {
        int version;
        Bytes bytes;
        const char* text;
    };
    // Version 4 text is UTF-16 with the low byte first, unless it begins with FF FE, which here
    // marks one byte per character. The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600. After the lone D800 the next unit, 'b', must survive. In version 3, E9 followed by
    // 'p' is not valid UTF-8, so the bytes are read as Latin-1.
    const Case cases[] = {
        {4, {0xFF, 0xFE, 'a', 'b', 'c'}, "abc"},              // compressed
        {4, {0xFF, 0xFE, 'B', 0xF8, 'h', 'r'}, "B\u00F8hr"},  // compressed, one byte per character
        {4, {'a', 0, 'b', 0}, "ab"},
        {4, {0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE}, "\u20AC\U0001F600"},  // surrogate pair
        {4, {'a', 0, 0x00, 0xD8, 'b', 0, 'c'}, "ab"},                   // lone surrogate and odd byte dropped
        {4, {'a', 0, 0, 0, 'b', 0}, "ab"},                              // NUL removed
        {3, {'d', 0xC3, 0xA9, 'p'}, "d\u00E9p"},                        // UTF-8
        {3, {'d', 0xE9, 'p'}, "d\u00E9p"},                              // not UTF-8: Latin-1
        {3, {'a', 0, 'b'}, "ab"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_text(c.bytes, c.version), c.text) << c.version << " " << c.text;
    }
}

// Byte is unsigned, so C8 is 200, while the two- and four-byte integers are signed and must be
// sign-extended to 64 bits: FFFE is -2.
TEST(JetValue, NumbersGuidsAndShortValues) {
    EXPECT_EQ(std::get<std::int64_t>(decode_value(ColumnType::byte, Bytes{0xC8}, {})), 200);
    EXPECT_EQ(std::get<std::int64_t>(decode_value(ColumnType::integer, le(0xFFFE, 2), {})), -2);
    EXPECT_EQ(std::get<std::int64_t>(decode_value(ColumnType::long_integer, le(0x80000000, 4), {})), -2147483648LL);
    EXPECT_EQ(std::get<std::int64_t>(decode_value(ColumnType::complex, le(42, 4), {})), 42);
    // A single is widened to double; 1.5 is exact in both, so the comparison needs no tolerance.
    EXPECT_EQ(std::get<double>(decode_value(ColumnType::single, le(std::bit_cast<std::uint32_t>(1.5f), 4), {})), 1.5);
    EXPECT_EQ(std::get<double>(decode_value(ColumnType::double_, le(std::bit_cast<std::uint64_t>(-0.1), 8), {})), -0.1);
    Bytes guid;
    for (std::uint8_t i = 0; i < 16; ++i) {
        // 17 is 0x11, so byte i prints as the same hex digit twice. The expected text thus shows
        // the bytes in stored order, with no group swapped.
        guid.push_back(static_cast<std::uint8_t>(i * 17));
    }
    EXPECT_EQ(std::get<std::string>(decode_value(ColumnType::guid, guid, {})), "00112233-4455-6677-8899-aabbccddeeff");
    // An unknown type yields an empty text, not the raw bytes that a value too short for its type
    // gives.
    EXPECT_EQ(std::get<std::string>(decode_value(static_cast<ColumnType>(99), Bytes{1, 2}, {})), "");

    // Too few bytes for the type: the raw bytes, never a read past them.
    EXPECT_EQ(std::get<Bytes>(decode_value(ColumnType::double_, Bytes{1, 2, 3}, {})), (Bytes{1, 2, 3}));
    EXPECT_EQ(std::get<Bytes>(decode_value(ColumnType::guid, Bytes(15, 0), {})), Bytes(15, 0));
}

}  // namespace
}  // namespace vl::jetscan
