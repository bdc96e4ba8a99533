/*
 * Runs the simulated unit's encoders over one shared set of generated rows and reads each line
 * back with the helpers fields_of and checksum_ok, as a receiver would. The first tests pin the
 * shape of gas, sensor, WITS and probe answer lines: field counts, the place of the packet number,
 * dates and checksums. The fault tests then take one good gas line, spoil it in each named way and
 * check that the damage is of the expected kind. The last test splits a line for writing and joins
 * the pieces again. Rows are shared, so tests work on copies and leave them unchanged.
 */
#include "simunit/VL_SimFaults.h"
#include "simunit/VL_SimWire.h"
#include "tools/simunit/VL_SimLineCheck.h"

#include "core/runtime/VL_Numbers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vl::sim {

using namespace vl::sim::test;

namespace {

/// A few hours of drilling with a trip, so every activity's values pass through the encoder.
const std::vector<PacketRow>& sample_rows() {
    // Built on the first call and kept until the program ends, so the tests share one generation
    // of the rows and see the same values.
    static const std::vector<PacketRow> rows = [] {
        WellConfig config;
        config.seed = 3;
        config.trip_interval_ft = 120;
        return generate_rows(config, 4000);
    }();
    return rows;
}

// Copies the gas values of a row and fills in the three fields that differ by sender: name, packet
// number and lag depth. The shared row stays as generated.
GasFields as_sent(const PacketRow& row, std::string_view serial_and_job, std::int64_t number) {
    GasFields gas = row.gas;
    gas.SerNumJobNum = std::string(serial_and_job);
    gas.packet_number = number;
    gas.TimeLagDepth = 812.4;
    return gas;
}

}  // namespace

TEST(SimWire, GasPacketsPassTheReceiversFieldCountAndChecksum) {
    struct Case {
        GasLayout layout;
        const char* serial_and_job;
        std::size_t fields;
        // Zero-based index of the packet number among the split fields.
        std::size_t number_field;
    };
    for (const Case c :
         {Case{GasLayout::Enhanced, "5123_JOB7", 41, 28}, Case{GasLayout::Standard, "0123_JOB7", 24, 4}}) {
        // Numbering starts again at 1 for each layout and goes up by one a row, so a number taken
        // from the wrong field shows as a mismatch.
        std::int64_t number = 1;
        for (const auto& row : sample_rows()) {
            const std::string line = encode_gas_packet(as_sent(row, c.serial_and_job, number), c.layout);
            const auto f = fields_of(line);
            // The count must stop the test when it is wrong: the checks below index straight into
            // f, up to 36, without a bounds check.
            ASSERT_EQ(f.size(), c.fields) << line;
            ASSERT_TRUE(checksum_ok(line)) << line;
            EXPECT_EQ(parse_int(f[c.number_field]), number) << line;
            if (c.layout == GasLayout::Enhanced) {
                // The enhanced layout joins the star to the serial and job in one field; the
                // standard one sends the star alone, which moves the name to index 1.
                EXPECT_EQ(f[0], "*5123_JOB7");
                EXPECT_TRUE(parse_packet_date_time(f[1], f[2])) << line;
                EXPECT_EQ(f[36], "812.4");
                EXPECT_EQ(f[17].size(), 9u) << "detector sample: 7 characters of volts and two digits";
            } else {
                EXPECT_EQ(f[0], "*");
                EXPECT_EQ(f[1], "0123_JOB7");
                EXPECT_EQ(f[2].size(), 6u) << "date as YYMMDD";
                EXPECT_EQ(f[3].size(), 6u) << "time as HHMMSS";
                // Rebuilds the row's date from the short one: "240315" becomes "2024/03/15".
                EXPECT_EQ("20" + f[2].substr(0, 2) + "/" + f[2].substr(2, 2) + "/" + f[2].substr(4, 2),
                          row.gas.PacketDate);
            }
            ++number;
        }
    }
}

TEST(SimWire, SensorAndWitsLinesHaveTheirShapes) {
    for (const auto& row : sample_rows()) {
        const std::string sensor = encode_sensor_packet(row.sensor);
        ASSERT_EQ(sensor.front(), '&');
        ASSERT_EQ(fields_of(sensor).size(), 10u) << sensor;
        ASSERT_TRUE(checksum_ok(sensor)) << sensor;

        for (const bool joined : {false, true}) {
            const std::string wits =
                encode_wits_line(row.wits, "5123", row.gas.PacketDate, row.gas.PacketTime, 9, joined);
            const auto f = fields_of(wits);
            // Joined, the serial shares the first field with the caret and channels start at 4;
            // apart, it takes a field of its own and they start at 5. The date is three fields
            // before the first channel in both forms, at index 1 or 2.
            const std::size_t first_channel = joined ? 4 : 5;
            ASSERT_EQ(f[0], joined ? "^5123" : "^") << wits;
            // Nine channels close the line, so it has 13 fields joined and 14 apart.
            ASSERT_EQ(f.size(), first_channel + 9) << wits;
            EXPECT_EQ(f[first_channel - 3], row.gas.PacketDate);
            for (std::size_t i = first_channel; i < f.size(); ++i) {
                EXPECT_TRUE(is_wits_token(f[i])) << f[i];
            }
            // A token is the four-digit channel code with the value straight after it: depth
            // 1234.5 gives "01081234.5".
            EXPECT_EQ(f[first_channel], "0108" + format_fixed(row.wits.BitDepth, 1));
        }
    }
}

TEST(SimWire, ProbeAnswerNamesTheUnitAndHoldsNoPacketCharacter) {
    for (const auto& [identity, word] :
         {std::pair{Identity::Vesperline, "VESPERLINE"}, std::pair{Identity::Ktx, "KTX"}}) {
        const std::string line = identity_line(identity, 42);
        EXPECT_NE(line.find(word), std::string::npos) << line;
        EXPECT_NE(line.find("0042"), std::string::npos) << line;
        // Searches for any one of the three characters that open gas, sensor and WITS lines, so
        // the answer cannot be read as the start of a packet.
        EXPECT_EQ(line.find_first_of("*&^"), std::string::npos) << line;
    }
}

TEST(SimFaults, EachFaultSpoilsTheLineAsNamed) {
    const std::string line = encode_gas_packet(as_sent(sample_rows()[100], "5123_JOB7", 101), GasLayout::Enhanced);
    Rng rng(11);
    for (int round = 0; round < 50; ++round) {
        const std::string bad_sum = apply_fault(line, Fault::Checksum, rng);
        EXPECT_FALSE(checksum_ok(bad_sum)) << bad_sum;
        // The field count stays right, so this line fails on its checksum and not on its shape.
        EXPECT_EQ(fields_of(bad_sum).size(), 41u);

        const std::string cut = apply_fault(line, Fault::Cut, rng);
        const std::string_view kept = normalized(cut);
        EXPECT_LT(kept.size(), line.size());
        // What is left must be an unchanged beginning of the line: shorter, with no byte altered.
        EXPECT_EQ(line.substr(0, kept.size()), kept);

        const std::string noisy = apply_fault(line, Fault::Noise, rng);
        // Two of the extra bytes are the line end checked next, so at least one more has to be
        // noise.
        EXPECT_GT(noisy.size(), line.size() + 2);
        EXPECT_EQ(noisy.substr(noisy.size() - 2), "\r\n");

        // An absurd number keeps a right checksum: the receiver's value checks must catch it.
        const std::string absurd = apply_fault(line, Fault::Absurd, rng);
        ASSERT_TRUE(checksum_ok(absurd)) << absurd;
        const auto f = fields_of(absurd);
        const auto original = fields_of(line);
        int changed = 0;
        // The last field is left out because the checksum there has to change along with the
        // value.
        for (std::size_t i = 0; i < f.size() - 1; ++i) {
            if (f[i] != original[i]) {
                ++changed;
                const auto v = parse_double(f[i]);
                // Absurd means unreadable as a number, not finite, or beyond 1e19 either way. The
                // test for an empty result comes first, since the others read through it.
                EXPECT_TRUE(!v || !std::isfinite(*v) || std::abs(*v) > 1e19) << f[i];
            }
        }
        EXPECT_EQ(changed, 1) << absurd;
    }
}

TEST(SimFaults, SplitWritesPutTheBytesBackTogether) {
    const std::string bytes =
        encode_gas_packet(as_sent(sample_rows()[7], "5123_JOB7", 8), GasLayout::Enhanced) + "\r\n";
    Rng rng(5);
    const auto pieces = split_for_writes(bytes, rng);
    // At least three pieces, so the line is really broken up; joining them in order must give the
    // same bytes, line end included.
    ASSERT_GT(pieces.size(), 2u);
    std::string joined;
    for (const auto& p : pieces) {
        EXPECT_FALSE(p.empty());
        joined += p;
    }
    EXPECT_EQ(joined, bytes);
}

}  // namespace vl::sim
