/*
 * Checks the generated well by how its rows relate to one another, not against stored figures. A
 * row holds the values the unit would send, rounded as on the wire, beside a truth record of what
 * really happened in the well. The link between rows is lag_origin_index, the row at which the mud
 * now at surface left the bit; the lag and gas tests follow it back and compare. Tolerances allow
 * for the rounding and for packets coming 6 seconds apart.
 */
#include "simunit/VL_SimWell.h"
#include "simunit/VL_SimWire.h"

#include "core/runtime/VL_Numbers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vl::sim {

namespace {

/// About 90 hours with two trips: seed 1 cuts a gas show at about 3990 ft, just before its first trip.
const std::vector<PacketRow>& long_run() {
    // Built on the first call and shared read-only by the tests after that. 55000 packets of 6 s
    // make 330000 s, or about 92 hours.
    static const std::vector<PacketRow> rows = generate_rows(WellConfig{}, 55000);
    return rows;
}

// CG_Vout is a seven-character voltage followed by two digits: at index 7 the number of peaks
// passed in this cycle, at index 8 the component whose window is open.
int peak_digit(const GasFields& gas) {
    return gas.CG_Vout.at(7) - '0';
}
int window_digit(const GasFields& gas) {
    return gas.CG_Vout.at(8) - '0';
}

}  // namespace

TEST(SimWell, SameSeedSameWellOtherSeedOtherWell) {
    auto lines = [](std::uint64_t seed) {
        WellConfig config;
        config.seed = seed;
        std::vector<std::string> out;
        for (const auto& row : generate_rows(config, 3000)) {
            // Comparing the encoded lines takes in the gas, WITS and sensor parts together, in the
            // form they are sent.
            out.push_back(encode_gas_packet(row.gas, GasLayout::Enhanced) +
                          encode_wits_line(row.wits, "5123", "", "", 0) + encode_sensor_packet(row.sensor));
        }
        return out;
    };
    EXPECT_EQ(lines(7), lines(7));
    EXPECT_NE(lines(7), lines(8));

    // Skipping lands on the same row as generating.
    WellGenerator well(WellConfig{});
    // After skipping rows 0 to 2499 the next row is index 2500. This holds only if skipping uses
    // up the random numbers just as generating does.
    well.skip(2500);
    EXPECT_EQ(encode_gas_packet(well.next().gas, GasLayout::Enhanced),
              encode_gas_packet(long_run()[2500].gas, GasLayout::Enhanced));
}

TEST(SimWell, LagIsTheAnnularVolumeOverThePumpOutput) {
    const auto& rows = long_run();
    const WellConfig config;
    const double k = config.strokes_per_ft();
    // Rounding to a tenth of a foot moves a depth by up to 0.05 ft; 0.06 leaves a little room, and
    // k turns feet into strokes.
    const double rounding = 0.06 * k;  // depths are sent to a tenth of a foot
    for (std::size_t n = 1; n < rows.size(); ++n) {
        const auto& t = rows[n].truth;
        ASSERT_NEAR(t.lag_strokes, rows[n].wits.BitDepth * k, rounding) << n;
        // The lag in minutes divides by the pump rate, so rows with the pumps off are left out.
        if (!t.pumps_on) {
            continue;
        }
        ASSERT_NEAR(t.lag_minutes, t.lag_strokes / t.total_spm, 1e-9) << n;
        // The mud at surface left the bit once the strokes since then filled the annulus above it,
        // and the mud that left at the next packet has not yet come up.
        const auto o = static_cast<std::size_t>(t.lag_origin_index);
        ASSERT_LE(o, n);
        ASSERT_NEAR(t.true_lag_depth, rows[o].wits.HoleDepth, 0.06) << n;
        // Early in the run the strokes pumped since row 0 do not yet fill the annulus, so the
        // lower bound cannot hold while the origin is 0.
        if (o > 0) {
            ASSERT_GE(t.total_strokes - rows[o].truth.total_strokes + rounding, rows[o].wits.BitDepth * k) << n;
        }
        if (o + 1 <= n) {
            ASSERT_LT(t.total_strokes - rows[o + 1].truth.total_strokes - rounding, rows[o + 1].wits.BitDepth * k) << n;
        }
    }

    // While drilling at a steady rate the lag in minutes is the packets back to the origin.
    int checked = 0;
    for (std::size_t n = 3000; n < rows.size(); ++n) {
        const auto& t = rows[n].truth;
        const auto o = static_cast<std::size_t>(t.lag_origin_index);
        bool steady = t.activity == Activity::Drilling && o > 0;
        // One row of another activity between the origin and now breaks the steady rate, and the
        // loop stops there.
        for (std::size_t i = o; steady && i <= n; ++i) {
            steady = rows[i].truth.activity == Activity::Drilling;
        }
        if (steady) {
            // A lag of 60 minutes is 600 packets of 6 s, and the check then allows 2 percent and
            // one packet, 13 in all.
            const double packets = t.lag_minutes * 60.0 / config.packet_interval_sec;
            ASSERT_NEAR(static_cast<double>(n - o), packets, 0.02 * packets + 1.0) << n;
            ++checked;
        }
    }
    // Guards against a pass in which hardly a row met the steady condition.
    EXPECT_GT(checked, 10000);
}

TEST(SimWell, GasAtSurfaceIsTheGasCutOneLagEarlier) {
    const auto& rows = long_run();
    for (const auto& row : rows) {
        if (row.truth.pumps_on) {
            const double cut = rows[static_cast<std::size_t>(row.truth.lag_origin_index)].truth.cut_gas_units;
            ASSERT_NEAR(row.gas.GasUnits, cut, 0.05 * cut + 0.1) << row.index;
        }
    }

    // The show: cut at the bit first, at surface a lag of strokes later.
    std::size_t cut_at = 0;
    // Finds the first row where the gas cut at the bit reaches five times the background.
    while (cut_at < rows.size() && rows[cut_at].truth.cut_gas_units < 5 * rows[cut_at].truth.background_gas_units) {
        ++cut_at;
    }
    ASSERT_LT(cut_at, rows.size());
    std::size_t seen_at = cut_at;
    // Moves on to the first row whose surface mud left the bit at or after the show.
    while (seen_at < rows.size() && rows[seen_at].truth.lag_origin_index < static_cast<std::int64_t>(cut_at)) {
        ++seen_at;
    }
    ASSERT_LT(seen_at, rows.size());
    const auto& cut = rows[cut_at];
    const auto& seen = rows[seen_at];
    EXPECT_GT(seen.gas.GasUnits, 0.95 * cut.truth.cut_gas_units);
    // One row earlier the mud at surface was cut before the show, so its gas is still under the
    // five-fold limit, give or take the rounding.
    EXPECT_LT(rows[seen_at - 1].gas.GasUnits, 1.05 * 5 * cut.truth.background_gas_units);
    // A 6 s packet is a tenth of a minute, hence a tenth of the strokes per minute. The arrival
    // cannot be placed more finely than that.
    const double strokes_per_packet = seen.truth.total_spm / 10.0;
    EXPECT_NEAR(seen.truth.total_strokes - cut.truth.total_strokes, cut.truth.lag_strokes, strokes_per_packet + 1.0);
    EXPECT_NEAR(seen.truth.true_lag_depth, cut.wits.HoleDepth, 0.2);
}

TEST(SimWell, ConnectionsEveryStandWithPumpsOffAndBitOffBottom) {
    const auto& rows = long_run();
    std::vector<double> depths;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        // Takes the first row of a connection and passes over the rest, so that one stop is
        // measured once.
        if (rows[i].truth.activity != Activity::Connection || rows[i - 1].truth.activity == Activity::Connection) {
            continue;
        }
        std::size_t end = i;
        int pumps_off = 0;
        while (rows[end].truth.activity == Activity::Connection) {
            pumps_off += rows[end].truth.pumps_on ? 0 : 1;
            // The last row is let off, since the bit may be back on bottom by then.
            if (rows[end + 1].truth.activity == Activity::Connection) {
                EXPECT_FALSE(rows[end].truth.on_bottom) << end;
            }
            ++end;
        }
        // 15 packets of 6 s are 90 s, and the limit of 100 below is ten minutes.
        EXPECT_GE(pumps_off, 15) << "at least a minute and a half of pumps off, at " << i;
        EXPECT_LT(end - i, 100u) << "a few minutes, at " << i;
        // Row i + 30 lies three minutes into the stop, when the bit must hang more than 20 ft
        // above the depth at which the connection began.
        EXPECT_GT(rows[i].wits.HoleDepth - rows[i + 30].wits.BitDepth, 20.0) << "picked up off bottom, at " << i;
        depths.push_back(rows[i].wits.HoleDepth);
    }
    ASSERT_GT(depths.size(), 20u);
    for (std::size_t i = 1; i < depths.size(); ++i) {
        const double gap = depths[i] - depths[i - 1];
        EXPECT_TRUE(std::abs(gap - 90.0) < 1.0 || std::abs(gap - 180.0) < 1.0) << gap;  // a trip takes one's place
    }
}

TEST(SimWell, TripPullsTheBitOutWithPumpsMostlyOffAndDrillsOnFromBottom) {
    WellConfig config;
    // A trip after 200 ft brings one within these 9000 rows, 15 hours of well time.
    config.trip_interval_ft = 200;
    config.start_depth_ft = 1500;
    const auto rows = generate_rows(config, 9000);
    std::size_t tripping = 0;
    std::size_t pumping = 0;
    double deepest_gap = 0;
    std::size_t back_drilling = 0;
    for (const auto& row : rows) {
        const auto a = row.truth.activity;
        if (a == Activity::TripOut || a == Activity::BitChange || a == Activity::TripIn) {
            ++tripping;
            pumping += row.truth.pumps_on ? 1 : 0;
            deepest_gap = std::max(deepest_gap, row.wits.HoleDepth - row.wits.BitDepth);
            EXPECT_FALSE(row.truth.on_bottom);
        } else if (tripping > 0 && a == Activity::Drilling && back_drilling == 0) {
            back_drilling = static_cast<std::size_t>(row.index);
            EXPECT_NEAR(row.wits.BitDepth, row.wits.HoleDepth, 0.2);
        }
    }
    ASSERT_GT(tripping, 500u);
    EXPECT_LT(pumping, tripping / 10);
    // With the bit at surface the gap equals the hole depth at that time. The last row is deeper
    // by what was drilled since, which the 300 ft allow for.
    EXPECT_NEAR(deepest_gap, rows.back().wits.HoleDepth, 300.0) << "pulled to surface";
    EXPECT_GT(back_drilling, 0u);
}

TEST(SimWell, ChromatographCyclesCarryPeaksInOrderAndReportTheirGasNextCycle) {
    const auto& rows = long_run();
    const WellConfig config;
    const std::size_t per_cycle = 40;  // 240 s of 6 s packets
    // The bound keeps the first row of the following cycle within reach, as the component gases
    // are read from it.
    for (std::size_t start = 0; start + 2 * per_cycle <= 6000; start += per_cycle) {
        int last_peak = 0;
        for (std::size_t j = 0; j < per_cycle; ++j) {
            const auto& gas = rows[start + j].gas;
            ASSERT_EQ(gas.CG_cycle_num, rows[start].gas.CG_cycle_num);
            const double seconds = static_cast<double>(j) * config.packet_interval_sec;
            int expected_peaks = 0;
            int expected_window = 0;
            for (int k = 0; k < CG_COMPONENT_COUNT; ++k) {
                expected_peaks += config.cg_retention_sec[k] <= seconds ? 1 : 0;
                // Windows reach 8 s to either side of a peak and are numbered from 1, with 0 for
                // none. A peak at 30 s has the packets at 24, 30 and 36 s in its window; where two
                // windows overlap, the later component wins.
                expected_window = std::abs(seconds - config.cg_retention_sec[k]) <= 8.0 ? k + 1 : expected_window;
            }
            ASSERT_EQ(peak_digit(gas), expected_peaks) << gas.CG_Vout;
            ASSERT_EQ(window_digit(gas), expected_window) << gas.CG_Vout;
            ASSERT_GE(peak_digit(gas), last_peak);
            last_peak = peak_digit(gas);
        }
        EXPECT_EQ(rows[start + per_cycle].gas.CG_cycle_num, rows[start].gas.CG_cycle_num + 1);
        // The cycle's component gases arrive with the first packet of the next cycle and add up to
        // the gas of its injection.
        const auto& next = rows[start + per_cycle].gas;
        const double components =
            next.C1_GU + next.C2_GU + next.C3_GU + next.IC4_GU + next.NC4_GU + next.IC5_GU + next.NC5_GU;
        EXPECT_NEAR(components, rows[start].gas.GasUnits, 0.05 * rows[start].gas.GasUnits + 0.1) << start;
    }
}

TEST(SimWell, ReadingsStayInBelievableRanges) {
    struct Range {
        const char* name;
        // Pointers to members let one loop test the fields by name and limits, so a new reading
        // needs just a new row in the table.
        double GasFields::*field;
        double low;
        double high;
    };
    const Range ranges[] = {
        {"Flow_lph", &GasFields::Flow_lph, 50, 70},
        {"SamVac_mmhg", &GasFields::SamVac_mmhg, -150, 50},
        {"DC_Volts", &GasFields::DC_Volts, 12.5, 15.5},
        {"ACVolts", &GasFields::ACVolts, 105, 130},
        {"ACFreq", &GasFields::ACFreq, 50, 70},
        {"CGPrs_mmhg", &GasFields::CGPrs_mmhg, 900, 1300},
        {"attenuation", &GasFields::attenuation, 50, 120},
        {"BdTemp", &GasFields::BdTemp, 60, 150},
        {"KTXTemp", &GasFields::KTXTemp, 60, 120},
        {"SampPumpSpeed", &GasFields::SampPumpSpeed, 20, 75},
        {"P12VAmps", &GasFields::P12VAmps, -5, 5},
        {"Oxygen", &GasFields::Oxygen, 15, 21.5},
        {"CO2", &GasFields::CO2, 0, 1},
        {"CG_Prs_Temp", &GasFields::CG_Prs_Temp, 140, 160},
        {"GasUnits", &GasFields::GasUnits, 0, 5000},
        {"H2Sppm", &GasFields::H2Sppm, 0, 100},
    };
    for (const auto& row : long_run()) {
        for (const auto& r : ranges) {
            const double v = row.gas.*r.field;
            ASSERT_TRUE(v >= r.low && v <= r.high) << r.name << " = " << v << " at " << row.index;
        }
        // An unreadable voltage becomes -1, which fails the range check below instead of passing
        // unseen.
        const double volts = parse_double(std::string_view(row.gas.CG_Vout).substr(0, 7)).value_or(-1.0);
        ASSERT_TRUE(volts >= 0.0 && volts < 4.8) << row.gas.CG_Vout;
        ASSERT_GE(row.wits.BitDepth, 0.0);
        // Bit and hole depth are rounded to a tenth of a foot, so a hair of slack is given for the
        // bit on bottom.
        ASSERT_LE(row.wits.BitDepth, row.wits.HoleDepth + 0.05);
    }
}

}  // namespace vl::sim
