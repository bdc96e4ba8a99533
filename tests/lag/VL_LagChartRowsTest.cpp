// The lag chart's rows: loading, the on-bottom filter, one row per foot, the view window and ranges.
#include "lag/VL_LagChartRows.h"

#include "core/runtime/VL_G.h"
#include "lag/VL_LagFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>

namespace vl {

namespace {

using test::LagJobTest;

LagChartRow chart_row(std::int64_t key, double hole, std::optional<double> gas = std::nullopt) {
    LagChartRow r;
    r.PktNum = key;
    r.HoleDepth = hole;
    r.BitDepth = hole;
    r.GasUnits = gas;
    r.StrokeLagDepth = hole - 100.0;
    r.TimeLagDepth = hole - 90.0;
    return r;
}

/// A drilling row as stored, with both lag depths, gas and a drilling rate.
StarPacketRow stored_row(std::int64_t k, double hole, double bit, std::optional<double> spm = 120.0) {
    StarPacketRow row = test::job_row(k, hole, bit, spm.value_or(0.0), 100.0 * static_cast<double>(k), 1);
    row.TotalSPM = spm;
    row.GasUnits = 40.0;
    row.ROP_Min_Ft = 2.5;
    row.StrokeLagDepth = hole - 300.0;
    row.TimeLagDepth = hole - 310.0;
    return row;
}

class LagChartLoadTest : public LagJobTest {};

}  // namespace

TEST(LagChartRows, OnBottomFilterAndWitsPumpRule) {
    struct Case {
        std::optional<double> hole, bit, spm;
        bool wits;
        bool passes;
    };
    const Case cases[] = {
        {2000.0, 1997.0, 100.0, false, true},         // 3.0 ft off bottom still counts
        {2000.0, 1996.99, 100.0, false, false},       // 3.01 ft does not
        {2000.0, std::nullopt, 100.0, false, false},  // no bit depth
        {std::nullopt, 2000.0, 100.0, false, false},  // no hole depth
        {2000.0, 2000.0, 0.0, true, false},           // WITS feed: pumps off
        {2000.0, 2000.0, std::nullopt, true, true},   // WITS feed: rate unknown
        {2000.0, 2000.0, 0.0, false, true},           // no feed: no pump test
    };
    for (const Case& c : cases) {
        G_WitsFeedActive.set(c.wits);
        LagChartRow r;
        r.HoleDepth = c.hole;
        r.BitDepth = c.bit;
        r.TotalSPM = c.spm;
        EXPECT_EQ(row_passes_lag_chart_load_filters(r), c.passes)
            << c.hole.value_or(-1) << " " << c.bit.value_or(-1) << " " << c.spm.value_or(-1) << " " << c.wits;
    }
    G_WitsFeedActive.set(false);
}

TEST(LagChartRows, NewestPacketOfEachFootStandsForIt) {
    LagChartRows rows{chart_row(10, 2000.2, 5.0), chart_row(11, 2000.9, 7.0), chart_row(12, 2001.4),
                      chart_row(5, -0.5)};
    LagChartRow no_depth = chart_row(13, 0.0);
    no_depth.HoleDepth.reset();
    rows.push_back(no_depth);
    LagChartRows reduced = reduce_to_newest_row_per_foot(rows);
    ASSERT_EQ(reduced.size(), 3U);
    EXPECT_EQ(reduced[0].PktNum, 5);
    EXPECT_EQ(reduced[0].HoleDepth, -1.0);
    EXPECT_EQ(reduced[1].PktNum, 11);
    EXPECT_EQ(reduced[1].HoleDepth, 2000.0);
    EXPECT_EQ(reduced[1].GasUnits, 7.0);   // the newest packet's gas, not the foot's largest
    EXPECT_EQ(rows[1].HoleDepth, 2000.9);  // the caller's rows are left alone

    // Re-drilled after a trip: the foot moves to the bottom of the list.
    rows.push_back(chart_row(900, 2000.5, 1.0));
    reduced = reduce_to_newest_row_per_foot(rows);
    ASSERT_EQ(reduced.size(), 3U);
    EXPECT_EQ(reduced.back().PktNum, 900);
    EXPECT_EQ(reduced.back().HoleDepth, 2000.0);
}

TEST(LagChartRows, RawRowsLoseGasTheyCannotPlaceAndKeepTheirDrillingRate) {
    LagChartRow no_lag = chart_row(3, 2001.0, 80.0);
    no_lag.TimeLagDepth.reset();
    no_lag.ROP_Min_Ft = 1.5;
    LagChartRow no_key = chart_row(0, 2003.0, 5.0);
    no_key.PktNum.reset();
    const LagChartRows rows = process_lag_chart_raw_rows({chart_row(2, 2002.0, 9.0), no_lag, no_key});
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0].PktNum, 2);
    EXPECT_TRUE(row_has_gas(rows[0]));
    EXPECT_EQ(rows[1].PktNum, 3);
    EXPECT_FALSE(rows[1].GasUnits);
    EXPECT_EQ(rows[1].ROP_Min_Ft, 1.5);
    EXPECT_FALSE(row_has_gas(rows[1]));
    EXPECT_FALSE(rows[2].PktNum);  // rows without a key come last
    EXPECT_EQ(max_pktnum(rows), 3);
    EXPECT_FALSE(max_pktnum({}));
}

TEST(LagChartRows, LoadWindowAndTrim) {
    EXPECT_EQ(lag_chart_load_depth_ft(std::nullopt), 5000);
    EXPECT_EQ(lag_chart_load_depth_ft(std::numeric_limits<double>::quiet_NaN()), 5000);
    EXPECT_EQ(lag_chart_load_depth_ft(20.0), 100);
    EXPECT_EQ(lag_chart_load_depth_ft(2500.9), 2500);
    LagChartRows rows;
    for (int k = 1; k <= 10; ++k) {
        rows.push_back(chart_row(k, 1000.0 + k));
    }
    EXPECT_EQ(trim_lag_chart_rows_to_window(rows, 4.0).front().PktNum, 7);
    EXPECT_EQ(trim_lag_chart_rows_to_window(rows, 0.0).size(), 10U);
    EXPECT_EQ(trim_lag_chart_rows_to_window(rows, std::nullopt).size(), 10U);
}

TEST(LagChartRows, PacketDateTimes) {
    const auto compact = parse_pktdatetime(std::string("250316143052"));
    ASSERT_TRUE(compact);
    EXPECT_EQ(*compact, (CivilTime{2025, 3, 16, 14, 30, 52}));
    EXPECT_EQ(parse_pktdatetime(std::string(" 2025/03/16 14:30:52 ")), compact);
    EXPECT_EQ(parse_pktdatetime(std::string("2025/03/16 14:30")), (CivilTime{2025, 3, 16, 14, 30, 0}));
    for (const char* bad : {"2025-03-16 14:30:52", "2025/13/16 14:30:52", "251316143052", "", "soon"}) {
        EXPECT_FALSE(parse_pktdatetime(std::string(bad))) << bad;
    }
    EXPECT_FALSE(parse_pktdatetime(std::nullopt));
}

TEST(LagChartRows, ViewWindowFromZoomAndPan) {
    using Bounds = std::pair<std::int64_t, std::int64_t>;
    EXPECT_EQ(view_record_bounds(10000, 100, 100), Bounds(5000, 10000));
    EXPECT_EQ(view_record_bounds(10000, 100, 0), Bounds(0, 5000));
    EXPECT_EQ(view_record_bounds(10000, 100, 50), Bounds(2500, 7500));
    EXPECT_EQ(view_record_bounds(10000, 15, 100), Bounds(9900, 10000));
    EXPECT_EQ(view_record_bounds(10000, 0, 0), Bounds(0, 100));  // clamped below the narrowest
    EXPECT_EQ(view_record_bounds(50, 15, 30), Bounds(0, 50));
    EXPECT_EQ(view_record_bounds(0, 50, 50), Bounds(0, 0));
    // Half way up the zoom scale, then pans of half a row and a row and a half: halves go to even.
    EXPECT_EQ(view_record_bounds(10000, 57.5, 0).second, 2550);
    EXPECT_EQ(view_record_bounds(101, 15, 50), Bounds(0, 100));  // 0.5 row of pan goes to 0
    EXPECT_EQ(view_record_bounds(103, 15, 50), Bounds(2, 102));  // 1.5 rows go to 2
}

TEST(LagChartRows, TickStepsAndRanges) {
    EXPECT_DOUBLE_EQ(value_tick_step(0, 250), 50.0);
    EXPECT_DOUBLE_EQ(value_tick_step(0, 2), 0.5);
    EXPECT_DOUBLE_EQ(value_tick_step(0, 7), 2.0);
    EXPECT_DOUBLE_EQ(value_tick_step(5, 5), 1.0);
    EXPECT_DOUBLE_EQ(value_tick_step(0, 1234), 500.0);
    EXPECT_DOUBLE_EQ(nice_number(0.0), 1.0);
    EXPECT_DOUBLE_EQ(nice_number(1000.0), 1000.0);
    EXPECT_DOUBLE_EQ(x_for_value(5, 0, 10, 100, 200), 200.0);
    EXPECT_DOUBLE_EQ(x_for_value(5, 3, 3, 100, 200), 200.0);

    LagChartRows rows{chart_row(1, 100, 30.0), chart_row(2, 101, 10.0), chart_row(3, 102)};
    for (LagChartRow& r : rows) {
        r.ROP_Min_Ft = 3.0;
    }
    EXPECT_EQ(get_rop_range(rows), (std::pair{3.0, 4.0}));
    EXPECT_EQ(get_rop_range({}), (std::pair{0.0, 1.0}));
    EXPECT_EQ(get_gas_range(rows), (std::pair{10.0, 30.0}));
    rows[1].TimeLagDepth.reset();  // no longer has gas, nor a loaded value the lag modes can place
    rows[1].GasUnitsFromDB = 500.0;
    rows[1].has_gas_from_db = true;
    rows[0].GasUnits.reset();  // cleared on screen, still loaded
    rows[0].GasUnitsFromDB = 70.0;
    rows[0].has_gas_from_db = true;
    EXPECT_EQ(get_gas_range(rows), (std::pair{0.0, 1.0}));
    EXPECT_EQ(get_gas_range_from_db(rows), (std::pair{70.0, 71.0}));
    const std::vector<std::int64_t> first_only{0};
    EXPECT_EQ(get_gas_range_from_db(rows, first_only), (std::pair{70.0, 71.0}));
}

TEST(LagChartRows, DrawingCapFollowsTheRowsInView) {
    struct Case {
        std::int64_t visible;
        int cap;
    };
    for (const Case c : {Case{0, 1500}, Case{1500, 1500}, Case{1501, 1200}, Case{6000, 1200}, Case{6001, 800},
                         Case{15000, 800}, Case{15001, 400}}) {
        EXPECT_EQ(effective_max_sample_rows(c.visible), c.cap) << c.visible;
    }
}

TEST_F(LagChartLoadTest, InitialLoadKeepsTheNewestStretchOnePerFoot) {
    // 6,200 feet of hole one packet per foot, a trip row off bottom and a row whose gas cannot be placed.
    std::vector<StarPacketRow> rows;
    for (int k = 1; k <= 6200; ++k) {
        rows.push_back(stored_row(k, 100.0 + k, 100.0 + k));
    }
    rows.push_back(stored_row(6201, 6300.5, 3000.0));  // tripping: never loads
    StarPacketRow unplaced = stored_row(6202, 6300.5, 6300.5);
    unplaced.TimeLagDepth.reset();
    rows.push_back(unplaced);
    store(rows);

    const LagChartRows loaded = load_packet_data(db);
    // Deepest 6300.5 ft: read from 6300.5 - 5000 - 500 = 800.5 ft, then trimmed to 5000 feet.
    ASSERT_EQ(loaded.size(), 5000U);
    EXPECT_EQ(loaded.front().PktNum, 1201);
    EXPECT_EQ(loaded.back().PktNum, 6202);
    EXPECT_EQ(loaded.back().HoleDepth, 6300.0);
    EXPECT_FALSE(loaded.back().GasUnits);
    EXPECT_EQ(loaded.back().ROP_Min_Ft, 2.5);
    EXPECT_EQ(loaded.back().PktDateTime.value_or(""), "2027/01/04 16:20:06");
    EXPECT_TRUE(row_has_gas(loaded.front()));

    EXPECT_TRUE(load_packet_data_incremental(db, std::nullopt).empty());
    const LagChartRows newer = load_packet_data_incremental(db, 6199);
    ASSERT_EQ(newer.size(), 2U);  // 6200 and the unplaced row; the tripping row is filtered
    EXPECT_EQ(newer[0].PktNum, 6200);
    EXPECT_EQ(newer[1].HoleDepth, 6300.5);  // neither reduced nor trimmed
}

TEST_F(LagChartLoadTest, ShallowJobIsBoundedByKeyAndBadInputGivesNoRows) {
    EXPECT_TRUE(load_packet_data(db).empty());  // empty job
    store(std::vector{stored_row(1, 2000.2, 2000.2), stored_row(2, 2000.9, 2000.9), stored_row(3, 2001.1, 2001.1)});
    const LagChartRows loaded = load_packet_data(db);
    ASSERT_EQ(loaded.size(), 2U);
    EXPECT_EQ(loaded[0].PktNum, 2);

    // A file that is no database, and one without the table, throw to the host.
    const auto junk = dir.path() / "junk.db";
    std::ofstream(junk) << "not a database";
    EXPECT_THROW(load_packet_data(junk), SqliteError);
    const auto bare = dir.path() / "bare.db";
    {
        Database conn(bare, 5.0);
        conn.exec("CREATE TABLE Other (x INTEGER)");
    }
    EXPECT_THROW(load_packet_data(bare), SqliteError);
    EXPECT_THROW(load_packet_data_incremental(bare, 1), SqliteError);
}

TEST_F(LagChartLoadTest, APeriodicReloadFoldsTheNewerRowsIntoTheHeldFeet) {
    // Ten feet drilled, a trip of off-bottom rows at the bottom, then the next feet drilled with
    // several packets each: what the periodic reload joins after its held rows.
    std::vector<StarPacketRow> rows;
    std::int64_t key = 0;
    for (int foot = 0; foot < 10; ++foot) {
        rows.push_back(stored_row(++key, 3000.2 + foot, 3000.2 + foot));
    }
    store(rows);
    const LagChartRows held = load_packet_data(db);
    ASSERT_EQ(held.size(), 10U);

    rows.clear();
    for (int trip = 0; trip < 300; ++trip) {
        rows.push_back(stored_row(++key, 3009.2, 3009.2 - 10.0 - trip));
    }
    store(rows);
    EXPECT_FALSE(load_packet_data_joined(db, held, *max_pktnum(held))) << "no newer row on bottom: no change";

    rows.clear();
    StarPacketRow unplaced = stored_row(++key, 3009.7, 3009.7);  // a held foot, newer
    unplaced.TimeLagDepth.reset();
    rows.push_back(unplaced);
    for (int foot = 10; foot < 14; ++foot) {
        for (int packet = 0; packet < 3; ++packet) {
            rows.push_back(stored_row(++key, 3000.2 + foot + 0.3 * packet, 3000.2 + foot + 0.3 * packet));
        }
    }
    rows.push_back(stored_row(++key, 3013.9, 3000.0));  // off bottom again
    store(rows);

    LagChartRows expected = held;
    const LagChartRows newer = load_packet_data_incremental(db, max_pktnum(held));
    expected.insert(expected.end(), newer.begin(), newer.end());
    expected = reduce_to_newest_row_per_foot(expected);

    const std::optional<LagChartRows> joined = load_packet_data_joined(db, held, *max_pktnum(held));
    ASSERT_TRUE(joined);
    ASSERT_EQ(joined->size(), 14U);
    ASSERT_EQ(joined->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*joined)[i].PktNum, expected[i].PktNum) << i;
        EXPECT_EQ((*joined)[i].HoleDepth, expected[i].HoleDepth) << i;
        EXPECT_EQ((*joined)[i].GasUnits, expected[i].GasUnits) << i;
    }
    // The foot of 3009 ft is now the newer row, whose gas cannot be placed.
    EXPECT_EQ(joined->back().PktNum, key - 1);
    const auto at_3009 =
        std::find_if(joined->begin(), joined->end(), [](const LagChartRow& r) { return r.HoleDepth == 3009.0; });
    ASSERT_NE(at_3009, joined->end());
    EXPECT_EQ(at_3009->PktNum, 311);
    EXPECT_FALSE(at_3009->GasUnits);
}

TEST_F(LagChartLoadTest, DatabasePathFollowsTheActiveJob) {
    EXPECT_EQ(get_db_path(), db);
    G_DataBaseFile.set("other.db");
    EXPECT_EQ(get_db_path().filename(), "other.db");
}

}  // namespace vl
