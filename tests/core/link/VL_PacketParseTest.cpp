/*
 * Follows a packet from serial text to a filled row: VesperlinePacketBuffer cuts the text into
 * lines, the checksum functions check them, and the parse_validated functions turn gas, sensor and
 * WITS lines into rows or refuse them. The framing tests feed the same stream cut at different
 * places and expect the same lines. The parser tests build valid lines with the fixture's helpers,
 * which add a matching checksum, and then change one thing at a time. Refusals are checked through
 * the missing row and, in many cases, the log record.
 */
#include "core/link/VL_LinkFixture.h"
#include "core/link/VL_PacketBuffer.h"
#include "core/link/VL_PacketParse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace vl::test {
namespace {

// --- Framing ----------------------------------------------------------------------------------

std::vector<std::string> feed_in_pieces(std::string_view stream, const std::vector<std::size_t>& cuts) {
    VesperlinePacketBuffer buffer;
    std::vector<std::string> lines;
    std::size_t from = 0;
    // Cuts are absolute offsets in rising order. A smaller cut after a larger one would make the
    // unsigned cut - from wrap around, and the piece would then run to the end of the stream.
    for (std::size_t cut : cuts) {
        for (auto& line : buffer.feed(stream.substr(from, cut - from))) {
            lines.push_back(std::move(line));
        }
        from = cut;
    }
    // Feeds what follows the last cut, or the whole stream when there are no cuts. An unfinished
    // tail stays in the buffer and is not part of the result.
    for (auto& line : buffer.feed(stream.substr(from))) {
        lines.push_back(std::move(line));
    }
    return lines;
}

struct FramingCase {
    const char* name;
    std::string stream;
    std::vector<std::string> lines;
};

TEST(PacketBuffer, LinesDoNotDependOnWhereReadsSplitTheText) {
    // Expected lines carry no line end. A packet character opens a line even at the end of reply
    // text, so "Error *" yields a bare "*", which is left for the parsers to refuse.
    const FramingCase cases[] = {
        {"one line", "*abc\r", {"*abc"}},
        {"junk before a packet is dropped", "junk\r\n&1,2\r", {"&1,2"}},
        {"every line end, tail kept", "*a\r\n^b\n&c\r*d", {"*a", "^b", "&c"}},
        {"a second packet character stays inside its line", "*abc,de*f&g^h\r\n", {"*abc,de*f&g^h"}},
        {"reply text ending in a star", "Error *\r*1,2\r", {"*", "*1,2"}},
        {"empty lines", "\r\n\r\n\n\r", {}},
        {"UTF-8 inside a line", "*\xC3\xA9,1\r\n&\xE2\x80\x94\r", {"*\xC3\xA9,1", "&\xE2\x80\x94"}},
        {"CR LF between packets", "*1\r\n*2\r\n", {"*1", "*2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(feed_in_pieces(c.stream, {}), c.lines);
        // Runs from 0 to the full size, so an empty read before or after the data is covered as
        // well.
        for (std::size_t cut = 0; cut <= c.stream.size(); ++cut) {
            EXPECT_EQ(feed_in_pieces(c.stream, {cut}), c.lines) << "cut at " << cut;
        }
        std::vector<std::size_t> bytes;
        for (std::size_t i = 1; i < c.stream.size(); ++i) {
            bytes.push_back(i);
        }
        EXPECT_EQ(feed_in_pieces(c.stream, bytes), c.lines) << "byte by byte";
    }
}

TEST_F(LinkTest, OverlongLineIsDroppedWholeHoweverItArrives) {
    const std::size_t limit = VesperlinePacketBuffer::MAX_BUFFER_CHARS;
    const std::string stream = "*ok1\r*" + std::string(limit + 10, 'x') + "*y\r\n&ok2\r";
    const std::vector<std::string> expected{"*ok1", "&ok2"};
    EXPECT_EQ(feed_in_pieces(stream, {}), expected);
    // The long line starts at offset 5, so the cuts at limit + 5, + 6 and + 7 leave limit, limit +
    // 1 and limit + 2 of its characters waiting. Cut 3 falls inside the first good line and the
    // last cut inside "&ok2". The "*y" in the long line's tail must never come out as a line of
    // its own.
    for (std::size_t cut : {std::size_t{3}, std::size_t{6}, limit, limit + 5, limit + 6, limit + 7, limit + 12,
                            limit + 15, stream.size() - 2}) {
        EXPECT_EQ(feed_in_pieces(stream, {cut}), expected) << "cut at " << cut;
    }
    std::vector<std::size_t> chunks;
    for (std::size_t i = 4096; i < stream.size(); i += 4096) {
        chunks.push_back(i);
    }
    EXPECT_EQ(feed_in_pieces(stream, chunks), expected);
    EXPECT_TRUE(logged_line("Vesperline serial buffer overflow ("));

    VesperlinePacketBuffer buffer;
    // This line has no end yet, so the buffer is still discarding. Without the clear() below,
    // "*next" would count as its tail and be lost up to the CR.
    EXPECT_TRUE(buffer.feed("*" + std::string(limit + 1, 'x')).empty());
    buffer.clear();  // a new connection starts clean
    EXPECT_EQ(buffer.feed("*next\r"), std::vector<std::string>{"*next"});
}

// --- Checksum ---------------------------------------------------------------------------------

TEST(Checksum, SumsCodePointsUpToTheLastComma) {
    // The sum is kept modulo 256: 281 - 256 = 25.
    EXPECT_EQ(compute_vesperline_checksum("*ab,"), 25);  // 42 + 97 + 98 + 44 = 281
    // The checksum digits stand after the last comma and so do not count themselves, which lets a
    // received line be summed as it is.
    EXPECT_EQ(compute_vesperline_checksum("*ab,25\r\n"), 25);
    // Trailing commas have to go first. Otherwise the last comma would come after the 25, and the
    // digits would be added to the sum.
    EXPECT_EQ(compute_vesperline_checksum(normalize_packet_line("*ab,25,,,\r\n")), 25);
    EXPECT_EQ(compute_vesperline_checksum("*ab"), 0);
    // The sum is 42 + 233 + 44 = 319, which gives 63. Adding the two UTF-8 bytes instead would
    // give 450 and so 194.
    EXPECT_EQ(compute_vesperline_checksum("*\xC3\xA9,7"), (42 + 0xE9 + 44) & 0xFF);  // é counts as U+00E9
}

TEST(Checksum, ReceivedFieldReadsAsTheUnitWritesIt) {
    // Fractions are cut off and the result is taken modulo 256, so 300 gives 44 and -231 gives 25.
    // Stray letters are skipped, as in 12a3. A number too large is refused and must not fall back
    // to its digits: 1e300 read as 1300 would pass as 20.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"25", 25},
        {"25.9", 25},
        {"281", 25},
        {"-231", 25},
        {"x25", 25},
        {"12a3", 123},
        {"-1", 255},
        {"300", 44},
        {" 7 ", 7},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"nan", std::nullopt},
        {"1e999", std::nullopt},
        {"1e300", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"x99999999999999999999", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parse_received_checksum(text), expected) << text;
    }
}

// --- Gas packets ------------------------------------------------------------------------------

TEST_F(LinkTest, EnhancedPacketFillsEveryWireColumnInOrder) {
    const auto row = parse_validated_packet(EnhancedPacket(42).line() + "\r\n");
    ASSERT_TRUE(row);
    // The star that marks the packet type is taken off the first field; the job part after the
    // underscore stays.
    EXPECT_EQ(row->SerNumJobNum, "5123_JOB42");
    EXPECT_EQ(row->PacketDate, "2024/03/15");
    EXPECT_EQ(row->PacketTime, "09:30:00");
    EXPECT_EQ(row->packet_number, 42);
    EXPECT_EQ(row->CG_Vout, "0.12-3-1");
    EXPECT_EQ(row->ErrorStr, "0");
    for (std::size_t i = 0; i < VL_PACKET_WIRE_FIELD_DEFS.size(); ++i) {
        const auto& def = VL_PACKET_WIRE_FIELD_DEFS[i];
        // The fixture writes field i as "i.5", so a column filled from a neighbouring field shows
        // up as a wrong number. Members of other types are skipped here; those that matter are
        // checked by name above.
        if (const auto* member = std::get_if<std::optional<double> StarPacketRow::*>(&def.member)) {
            EXPECT_EQ((*row).**member, static_cast<double>(i) + 0.5) << def.column;
        }
    }
    EXPECT_FALSE(row->PumpsOnFlag || row->BitDepth || row->PktKey);  // the program's columns come later
}

TEST_F(LinkTest, StandardPacketFillsItsOwnColumnsOnly) {
    const auto row = parse_validated_packet(standard_packet(7));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->SerNumJobNum, "0302");
    EXPECT_EQ(row->PacketDate, "2024/03/15");
    EXPECT_EQ(row->PacketTime, "09:30:00");
    EXPECT_EQ(row->packet_number, 7);
    // The fixture writes field i as "i.25", so each expected value names its wire position:
    // DrillDepth comes from field 5. The jump from 9.25 to 11.25 is the unread field 10, and field
    // 20 is the text column CG_Vout checked below.
    const std::pair<std::optional<double> StarPacketRow::*, double> columns[] = {
        {&StarPacketRow::DrillDepth, 5.25},   {&StarPacketRow::GasUnits, 6.25},     {&StarPacketRow::Oxygen, 7.25},
        {&StarPacketRow::CO2, 8.25},          {&StarPacketRow::H2Sppm, 9.25},       {&StarPacketRow::C1_GU, 11.25},
        {&StarPacketRow::C2_GU, 12.25},       {&StarPacketRow::C3_GU, 13.25},       {&StarPacketRow::IC4_GU, 14.25},
        {&StarPacketRow::NC4_GU, 15.25},      {&StarPacketRow::IC5_GU, 16.25},      {&StarPacketRow::NC5_GU, 17.25},
        {&StarPacketRow::Flow_lph, 18.25},    {&StarPacketRow::SamVac_mmhg, 19.25}, {&StarPacketRow::CGPrs_mmhg, 21.25},
        {&StarPacketRow::CG_Prs_Temp, 22.25},
    };
    for (const auto& [member, value] : columns) {
        EXPECT_EQ((*row).*member, value);
    }
    EXPECT_EQ(row->CG_Vout, "20.25");
    // Field 10 is not read, and the enhanced-only columns stay empty.
    EXPECT_FALSE(row->H2SVolts || row->attenuation || row->HobbsUse || row->TimeLagDepth || row->ErrorStr);
    EXPECT_TRUE(console_has("debug: [note] Parsed Standard Vesperline * packet serial=0302 pkt=7"));
}

TEST_F(LinkTest, StandardDateAndTimeRules) {
    // Six digits get the century 20 in front, and a date with separators is read year first, so
    // 15/03/24 becomes 2015/03/24. Parts after the day are dropped. Text of an unexpected length,
    // such as 930 or 15324, is kept as it came.
    const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
        {"240315", "093000", "2024/03/15", "09:30:00"},
        {"20240315", "0930", "2024/03/15", "09:30:00"},
        {"15/03/24", "09:30:00", "2015/03/24", "09:30:00"},
        {"2024-03-15-01", "930", "2024/03/15", "930"},
        {"15324", "NaN", "15324", "0.0"},
    };
    for (const auto& [date, time, want_date, want_time] : cases) {
        const auto row = parse_validated_packet(standard_packet(1, "0302", date, time));
        ASSERT_TRUE(row) << date << " " << time;
        EXPECT_EQ(row->PacketDate, want_date);
        EXPECT_EQ(row->PacketTime, want_time);
    }
    // A blank time refuses the whole packet, unlike an oddly written one.
    EXPECT_FALSE(parse_validated_packet(standard_packet(1, "0302", "240315", " ")));
    EXPECT_TRUE(logged_line("Standard * packet missing date/time: serial='0302'"));
}

TEST_F(LinkTest, StandardSerialChecks) {
    EXPECT_TRUE(parse_validated_packet(standard_packet(1, "5123")));  // accepted, only noted
    EXPECT_TRUE(logged_line("Standard-layout * packet serial 5123 outside 0000-0999 (accepted)"));

    // A star followed by a serial in field 0 is no standard packet: dropped without a record.
    std::string body = "*0302,0302,240315,093000,1";
    for (int i = 5; i <= 22; ++i) {
        body += ",1";
    }
    const std::string before = log_text();
    EXPECT_FALSE(parse_validated_packet(with_checksum(body)));
    EXPECT_EQ(log_text(), before);
}

TEST_F(LinkTest, RefusedGasPacketsLogWhy) {
    const std::string good = EnhancedPacket().body();
    // The 0 is a placeholder after the last comma. It is not summed, so this is the same value
    // with_checksum appends.
    const std::string sum = std::to_string(compute_vesperline_checksum(good + ",0"));
    const std::string wrong = std::to_string((compute_vesperline_checksum(good + ",0") + 1) % 256);
    // The lines with a wrong field count carry a correct checksum, because a checksum failure
    // would be reported first and hide the count. In the last case the 0 breaks the packet just as
    // long as its true sum is not 0.
    const std::pair<std::string, std::string> cases[] = {
        {good + "," + wrong, "Vesperline * checksum fail: computed=" + sum + " received=" + wrong},
        {good + ",abc", "Vesperline * checksum field not parseable: 'abc'"},
        {with_checksum(good + ",extra"), "Vesperline * field count wrong: got 42 expected 41 (enhanced) or 24"},
        {with_checksum(good.substr(0, good.rfind(','))), "Vesperline * field count wrong: got 40 expected 41"},
        {standard_packet(1).substr(0, standard_packet(1).rfind(',')) + ",0", "Vesperline * checksum fail"},
    };
    for (const auto& [line, record] : cases) {
        EXPECT_FALSE(parse_validated_packet(line)) << record;
        EXPECT_TRUE(logged_line(record)) << record;
    }
    // A checksum failure is the only complaint about that line.
    EXPECT_EQ(log_text().find("field count wrong: got 41"), std::string::npos);
    EXPECT_FALSE(parse_validated_packet("&not a gas packet,1"));
    EXPECT_FALSE(parse_validated_packet(""));
}

TEST_F(LinkTest, AbsurdNumbersAreNoValues) {
    // The exact words NaN, +INF and -INF stand for 0.0. Other spellings, overflowing numbers and
    // hex give an empty column, but the packet itself is still accepted.
    const std::pair<const char*, std::optional<double>> reals[] = {
        {"NaN", 0.0},           {"+INF", 0.0},         {"-INF", 0.0},           {"inf", std::nullopt},
        {"nan", std::nullopt},  {"INF", std::nullopt}, {"1e999", std::nullopt}, {"-1e999", std::nullopt},
        {"1e308", 1e308},       {" 12.5 ", 12.5},      {"", std::nullopt},      {"abc", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& [text, value] : reals) {
        // line() computes the checksum after set(), so the changed value reaches the number parser
        // instead of failing the checksum.
        const auto row = parse_validated_packet(EnhancedPacket().set("DrillDepth", text).line());
        ASSERT_TRUE(row) << text;
        EXPECT_EQ(row->DrillDepth, value) << text;
    }
    // Fractions are cut toward zero, so -3.7 gives -3. The largest 64-bit value must be read as an
    // integer: as a double it would round up to 9223372036854775808, which is out of range.
    const std::pair<const char*, std::optional<std::int64_t>> integers[] = {
        {"42.9", 42},
        {"-3.7", -3},
        {"1e3", 1000},
        {"NaN", 0},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", std::nullopt},
        {"1e308", std::nullopt},
        {"inf", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, value] : integers) {
        const auto row = parse_validated_packet(EnhancedPacket().set("packet_number", text).line());
        ASSERT_TRUE(row) << text;
        EXPECT_EQ(row->packet_number, value) << text;
    }
    const auto row = parse_validated_packet(EnhancedPacket().set("ErrorStr", "NaN").line());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->ErrorStr, "0.0");  // the words are replaced in text columns too
}

TEST(UnitSerial, LastFourDigitsOfTheSerial) {
    // Digits after the underscore must not count, or the last four would be 2342. A text without
    // digits gives -1, which cannot be mistaken for a serial.
    EXPECT_EQ(unit_serial_from_wire("*5123_JOB42"), 5123);
    EXPECT_EQ(unit_serial_from_wire("0302"), 302);
    EXPECT_EQ(unit_serial_from_wire("*123456_J"), 3456);
    EXPECT_EQ(unit_serial_from_wire("ABC"), -1);
    EXPECT_EQ(unit_serial_from_wire(""), -1);
}

// --- Sensor packets and WITS lines ------------------------------------------------------------

TEST_F(LinkTest, SensorPacketFillsItsEightColumns) {
    // The commas after the checksum must be stripped before fields are counted. The sum covers NaN
    // as sent (78 + 97 + 78 = 253), not its replacement 0.0 (142), so the check has to come before
    // the replacement.
    const auto row = parse_validated_sensor_packet(sensor_packet("1,2,3,4,5,6,7,NaN") + ",,,\r\n");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->IR1CO2ADC, 1.0);
    EXPECT_EQ(row->IR1RefADC, 2.0);
    EXPECT_EQ(row->IR2C1ADC, 3.0);
    EXPECT_EQ(row->IR2RefADC, 4.0);
    EXPECT_EQ(row->CG_adc, 5.0);
    EXPECT_EQ(row->CG_Temp, 6.0);
    EXPECT_EQ(row->O2_adc, 7.0);
    EXPECT_EQ(row->H2S_adc, 0.0);

    // The tag, seven values and the checksum make 9 fields. The sum is correct, so the count is
    // what refuses the line.
    EXPECT_FALSE(parse_validated_sensor_packet(sensor_packet("1,2,3,4,5,6,7")));
    EXPECT_TRUE(logged_line("Vesperline & field count wrong: got 9 expected 10"));
    // The field count is right here, but the characters add up to 1101, which gives 77 and not the
    // 0 received.
    EXPECT_FALSE(parse_validated_sensor_packet("&KTX,1,2,3,4,5,6,7,8,0"));
    EXPECT_TRUE(logged_line("Vesperline & checksum fail"));
}

TEST_F(LinkTest, WitsLinesOfBothForms) {
    // The caret may stand alone in field 0 or be joined to the serial, which shifts every later
    // field by one. These lines carry no checksum: the last value is data and belongs in witsdata.
    for (const char* line : {"^,5123,2024/03/15,09:30:00,17,0108123.4,0110125.0\r",
                             "^5123,2024/03/15,09:30:00,17,0108123.4,0110125.0,,"}) {
        const auto row = parse_validated_wits_packet(line);
        ASSERT_TRUE(row) << line;
        EXPECT_EQ(row->PacketDate, "2024/03/15");
        EXPECT_EQ(row->PacketTime, "09:30:00");
        // Everything after the 17 is joined again with commas, while the trailing commas of the
        // second form are gone.
        EXPECT_EQ(row->witsdata, "0108123.4,0110125.0");
        EXPECT_FALSE(row->WITSA);
    }
    const auto bare = parse_validated_wits_packet("^,5123,2024/03/15,09:30:00,17");
    ASSERT_TRUE(bare);
    // A line that ends after the 17 is accepted, with witsdata empty rather than an empty string.
    EXPECT_FALSE(bare->witsdata);

    EXPECT_FALSE(parse_validated_wits_packet("^,5123,2024/03/15"));
    EXPECT_TRUE(logged_line("Vesperline ^ field layout invalid: got 3 fields line=^,5123,2024/03/15"));
    // The blank date has enough fields to pass the layout check, so it is refused by the later
    // date and time check.
    EXPECT_FALSE(parse_validated_wits_packet("^,5123, ,09:30:00,17,0108123.4"));
    EXPECT_TRUE(logged_line("Vesperline ^ packet missing date/time: line="));
    EXPECT_FALSE(parse_validated_wits_packet("*,5123,2024/03/15,09:30:00,17"));
}

}  // namespace
}  // namespace vl::test
