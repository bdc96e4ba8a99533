/*
 * Checks how the gas chart picks a window of rows and loads it from the job database. The first
 * tests use plain numbers for the key arithmetic and the estimate of rows per day. The fixture
 * then fills a job whose keys, times and values follow from the row number, so a loaded window can
 * be compared with exact figures, including the WITS values carried forward from earlier rows.
 * Empty, missing and blocked databases have to give an empty model. The last test covers labels
 * and hidden fields, which depend on globals and so resets them at both ends.
 */
#include "charts/VL_ChartsFixture.h"
#include "charts/VL_GasChart.h"
#include "charts/VL_GasChartLoad.h"

#include "core/runtime/VL_Dates.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vl::test {

namespace {

// At 6 s a row, 600 rows fill an hour, so the four hours to midnight take 2400 rows and key 2401
// is the first of the new day.
const CivilTime EVENING{2027, 1, 4, 20, 0, 0};

class GasChartModel : public ChartsTest {
protected:
    /// `count` rows 6 s apart from 20:00, so that the job crosses midnight after 2400 rows; WITS
    /// rows filed under keys 100 (gamma 50) and 2000 (gamma 70).
    void make_job(std::size_t count) {
        insert_rows(count, [](std::size_t i, StarPacketRow& row) {
            const CivilTime t = civil_from_seconds(civil_seconds(EVENING) + 6 * static_cast<std::int64_t>(i));
            row.SerNumJobNum = "*5123_JOB1";
            row.PacketDate = format_packet_date(t);
            row.PacketTime = format_packet_time(t);
            row.DrillDepth = 2500.0 + 0.1 * static_cast<double>(i);
            row.GasUnits = static_cast<double>(i % 50);
            // This sample is stored as text, unlike the number columns around it, so loading has
            // to convert it.
            row.CG_Vout = "0.3000012";
            row.PumpsOnFlag = 1;
        });
        Database conn(db, 5.0);
        // WITSB stays NULL in both rows, so that column must remain without a value however far
        // the others are carried.
        for (const auto& [key, gamma] : {std::pair{100, 50.0}, std::pair{2000, 70.0}}) {
            Statement st = conn.prepare("INSERT INTO VLWits (PktKey, WITSA, WITSB) VALUES (?, ?, NULL)");
            st.bind_all(key, gamma);
            st.run();
        }
    }
};

// The row is found by subtraction, which needs keys without gaps and a key no smaller than the
// first one. A missing value comes back as -1, which none of the expected values equals.
double at(const DataModel& m, std::int64_t key, std::string_view field) {
    const auto row = static_cast<std::size_t>(key - m.pkt_keys.front());
    EXPECT_EQ(m.pkt_keys[row], key);
    return m.value(row, field).value_or(-1.0);
}

}  // namespace

TEST(GasChartWindow, DaySteps) {
    struct Case {
        std::int64_t end;
        std::int64_t days;
        std::int64_t lands;
        bool can;
    };
    // Landing and permission are checked side by side. A step held at the end it started from, as
    // with 1 and 50000, is not allowed. End 0 shows that the two can differ: the sum gives 14400,
    // yet no step is offered.
    const Case cases[] = {
        {5000, -1, 1, true}, {1, -1, 1, false}, {40000, 1, 50000, true}, {50000, 1, 50000, false}, {0, 1, 14400, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shift_gas_chart_window_end_pkt_key(c.end, c.days, 1, 50000, 14400.0), c.lands) << c.end;
        EXPECT_EQ(can_shift_gas_chart_window_pkt_key(c.end, c.days, 1, 50000, 14400.0), c.can) << c.end;
    }
    EXPECT_EQ(shift_gas_chart_window_end_pkt_key(100, -1, 0, 0, 14400.0), 0) << "an empty job";
    // A rate of 0 falls back to 14400 rows a day, and a day and a half of that is 21600. A rate of
    // 10 would give 15 rows and is raised to 50, and a step is never shorter than one row.
    EXPECT_EQ(gas_chart_window_row_count(0), 21600);
    EXPECT_EQ(gas_chart_window_row_count(10), 50);
    EXPECT_EQ(gas_chart_step_row_count(0.2), 1);
    // An end of 0 means the newest key and is not clamped up to the oldest, unlike 2, which
    // becomes 5.
    EXPECT_EQ(clamp_gas_chart_window_end_pkt_key(0, 5, 90), 90);
    EXPECT_EQ(clamp_gas_chart_window_end_pkt_key(2, 5, 90), 5);
    EXPECT_EQ(clamp_gas_chart_window_end_pkt_key(99, 5, 90), 90);
}

TEST(GasChartWindow, JumpSlider) {
    EXPECT_EQ(jump_slider_value_to_window_end_pkt_key(0.5, 1, 10000), 5001) << "4999.5 goes to 5000";
    EXPECT_EQ(jump_slider_value_to_window_end_pkt_key(-3, 1, 10000), 1);
    EXPECT_EQ(jump_slider_value_to_window_end_pkt_key(0.5, 7, 7), 7);
    EXPECT_EQ(window_end_pkt_key_to_jump_slider_value(10000, 1, 10000), 1.0);
    EXPECT_EQ(window_end_pkt_key_to_jump_slider_value(0, 1, 10000), 1.0);
    // With a single key there is no span to divide by, so the slider stands at its end.
    EXPECT_EQ(window_end_pkt_key_to_jump_slider_value(7, 7, 7), 1.0);
}

TEST(GasChartWindow, RowsPerDayFromTheNewestStretchWithoutGaps) {
    // Makes 2000 times 6 s apart, with two hours added from index gap_after on. A value of 5000 is
    // past the last row, so that series has no gap.
    auto times = [](std::size_t gap_after) {
        std::vector<std::int64_t> s;
        for (std::size_t i = 0; i < 2000; ++i) {
            s.push_back(static_cast<std::int64_t>(6 * i + (i >= gap_after ? 7200 : 0)));
        }
        return s;
    };
    EXPECT_NEAR(estimate_rows_per_day_from_times(times(5000)), 2000 / (1999 * 6 / 3600.0) * 24, 1e-9);
    EXPECT_NEAR(estimate_rows_per_day_from_times(times(1995)), 2000 / ((1999 * 6 + 7200) / 3600.0) * 24, 1e-9)
        << "five rows after the gap are too few: all rows count";
    // The gap splits the rows in half. The newest 1000 span 999 intervals of 6 s and give about
    // 14414 a day; counting the two hours in as well would pull the rate far down.
    EXPECT_NEAR(estimate_rows_per_day_from_times(times(1000)), 1000 / (999 * 6 / 3600.0) * 24, 1e-9);
    // Three rows are too few for a rate, and twenty equal times have no duration to divide by, so
    // both give the default.
    EXPECT_EQ(estimate_rows_per_day_from_times({0, 6, 12}), GAS_CHART_DEFAULT_ROWS_PER_DAY);
    EXPECT_EQ(estimate_rows_per_day_from_times(std::vector<std::int64_t>(20, 60)), GAS_CHART_DEFAULT_ROWS_PER_DAY);
}

TEST_F(GasChartModel, AnEmptyOrMissingJobGivesAnEmptyWindow) {
    for (const char* name : {"job.db", "missing.db"}) {
        SCOPED_TRACE(name);
        G_DataBaseFile.set(name);
        EXPECT_EQ(query_gas_chart_pkt_key_bounds(), GasChartKeyBounds{});
        EXPECT_EQ(estimate_gas_chart_rows_per_day(0), 14400.0);
        EXPECT_EQ(query_landing_summary_at_window_end(5).pkt_key, 0);
        std::vector<double> progress;
        const auto load = load_window_data_in_background(0, [&](double p) { progress.push_back(p); });
        EXPECT_EQ(load.model.row_count(), 0u);
        EXPECT_TRUE(load.model.fields.empty());
        EXPECT_EQ(load.window_end_pkt_key, 0);
        EXPECT_EQ(load.rows_per_day, 14400.0);
        // The start is reported but no 100 follows, as there was nothing to read.
        EXPECT_EQ(progress, (std::vector<double>{0.0}));
        EXPECT_EQ(gas_chart_window_display_text(&load.model, 0, 0, load.rows_per_day),
                  "Window: PktKey 0\u20130 (~1.5 days @ 14,400 rows/day, 0 rows)");
    }
    EXPECT_FALSE(std::filesystem::exists(ensure_db_dir() / "missing.db")) << "a missing job is not created";
}

TEST_F(GasChartModel, AWindowNearTheStartIsSizedFromTheRowsAfterItToo) {
    make_job(3000);
    // The expected 14407.2 is the rate of 2000 rows over 1999 intervals. All 3000 rows would give
    // 14404.8, outside the tolerance, so the estimate rests on a sample of 2000.
    EXPECT_NEAR(estimate_gas_chart_rows_per_day(5), 14407.2, 0.1) << "five rows alone would give the default";
    EXPECT_NEAR(estimate_gas_chart_rows_per_day(3000), 14407.2, 0.1);
}

TEST_F(GasChartModel, TheNewestWindowAcrossMidnightWithTheWitsCarriedForward) {
    make_job(3000);
    std::vector<double> progress;
    const auto load = load_window_data_in_background(0, [&](double p) { progress.push_back(p); });
    const DataModel& m = load.model;
    ASSERT_EQ(m.row_count(), 3000u) << "a fresh job fits a 1.5-day window whole";
    EXPECT_EQ(load.window_start_pkt_key, 1);
    EXPECT_EQ(load.window_end_pkt_key, 3000);
    EXPECT_EQ(load.oldest_pkt_key, 1);
    EXPECT_EQ(load.newest_pkt_key, 3000);
    EXPECT_NEAR(load.rows_per_day, 14407.2, 0.1);
    EXPECT_EQ(m.window_row_limit, gas_chart_window_row_count(load.rows_per_day));
    EXPECT_EQ(load.rows_per_hour, 600.0) << "3000 rows over five clock hours";
    EXPECT_EQ(m.times.front(), EVENING);
    // The last row is 2999 * 6 = 17994 s after the first, which is 4:59:54. The rows thus touch
    // the five clock hours from 20 to 0, and 3000 / 5 = 600.
    EXPECT_EQ(m.times.back(), (CivilTime{2027, 1, 5, 0, 59, 54}));
    EXPECT_EQ(gas_chart_window_display_text(&m, load.window_start_pkt_key, load.window_end_pkt_key, load.rows_per_day),
              "Window: PktKey 1\u20133,000 (~1.5 days @ 14,407 rows/day, 3,000 rows)  2027/01/04 \u2013 2027/01/05");

    EXPECT_EQ(m.fields.front(), "PktKey");
    EXPECT_EQ(m.fields.back(), "WITSF");
    EXPECT_EQ(std::count(m.fields.begin(), m.fields.end(), "PacketDate"), 0);
    // Key 2401 is row 2400, so its depth is 2500 + 0.1 * 2400 = 2740.
    EXPECT_EQ(at(m, 2401, "DrillDepth"), 2500.0 + 240.0);
    EXPECT_EQ(at(m, 7, "CG_Vout"), 0.3000012) << "a sample's text reads as its number";
    EXPECT_FALSE(m.value(0, "SerNumJobNum").has_value());
    EXPECT_FALSE(m.value(0, "ROP_Ft_Hr").has_value());
    // Row 98 has key 99, the last one before the first WITS row at key 100. There is nothing to
    // carry forward yet, so it must be empty and not 0.
    EXPECT_FALSE(m.value(98, "WITSA").has_value()) << "before the first WITS row";
    EXPECT_EQ(at(m, 100, "WITSA"), 50.0);
    EXPECT_EQ(at(m, 1999, "WITSA"), 50.0);
    EXPECT_EQ(at(m, 3000, "WITSA"), 70.0) << "the last WITS row stays in force";
    EXPECT_FALSE(m.value(2999, "WITSB").has_value());

    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0.0);
    EXPECT_EQ(progress.back(), 100.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // Progress may be reported about once per 500 rows with a few calls besides, at most 10 here.
    EXPECT_LE(progress.size(), 3000u / 500 + 4);

    const LandingSummary landing = query_landing_summary_at_window_end(2401);
    EXPECT_EQ(landing.pkt_key, 2401);
    EXPECT_EQ(landing.depth, "2740.0");
    EXPECT_EQ(landing.datetime, "2027-01-05 00:00:00");
}

TEST_F(GasChartModel, AnEarlierWindowReadsOnlyItsRowsAndTheWitsRowInForce) {
    make_job(3000);
    // The window is counted back from its end: 1000 rows up to key 2500 start at 2500 - 1000 + 1 =
    // 1501.
    const DataModel m = load_gas_chart_model({}, 2500, 1000, 0);
    ASSERT_EQ(m.row_count(), 1000u);
    EXPECT_EQ(m.window_start_pkt_key, 1501);
    EXPECT_EQ(m.window_end_pkt_key, 2500);
    EXPECT_EQ(at(m, 1501, "WITSA"), 50.0) << "carried from the WITS row before the window";
    EXPECT_EQ(at(m, 2000, "WITSA"), 70.0);
    EXPECT_EQ(load_gas_chart_model({}, 99999, 100, 0).window_end_pkt_key, 3000) << "past the newest: the newest";
    EXPECT_EQ(load_gas_chart_model({}, 0, 100, 0).window_start_pkt_key, 2901);

    // A database the legacy import is writing reads as one without data.
    ChromatographHooks h = chromatograph_hooks();
    // The hooks in force are copied and one of them is replaced, so the others keep working. It
    // answers for this job's file alone.
    h.mdb_import_blocks_database_path = [this](const std::filesystem::path& p) { return p == db; };
    set_chromatograph_hooks(h);
    // The same call returned rows just before the hook was set, so the empty result comes from the
    // block.
    EXPECT_EQ(load_gas_chart_model({}, 0, 100, 0).row_count(), 0u);
}

TEST(GasChartFields, LabelsAndHiddenNames) {
    reset_globals_to_defaults();
    EXPECT_EQ(gas_chart_display_label("GasUnits"), "Gas Units");
    EXPECT_EQ(gas_chart_display_label("WITSA"), "Gamma Depth");
    // A label of blanks counts as none and gives the built-in name, while a real one is trimmed.
    G_RecordCEntry2.set("  ");
    EXPECT_EQ(gas_chart_display_label("WITSC"), "WITS_C");
    G_RecordBEntry2.set(" API ");
    EXPECT_EQ(gas_chart_display_label("WITSB"), "API");
    EXPECT_EQ(gas_chart_display_label("Mystery"), "Mystery");
    // The list is split at commas, the parts are trimmed and the empty one is dropped. PktKey is
    // hidden without being listed. The setting stays in force below, which is why Oxygen is
    // missing from the default fields too.
    G_GasChartHideFields.set(" Oxygen,, CO2 ");
    const auto hidden = get_gas_chart_hidden_fields();
    EXPECT_TRUE(hidden.contains("Oxygen") && hidden.contains("CO2") && hidden.contains("PktKey"));
    EXPECT_FALSE(hidden.contains("BitDepth"));
    const auto fields = gas_chart_default_field_names();
    EXPECT_EQ(fields.front(), "DrillDepth");
    EXPECT_EQ(std::count(fields.begin(), fields.end(), "CG_Vout"), 0) << "text columns are left out";
    EXPECT_EQ(std::count(fields.begin(), fields.end(), "Oxygen"), 0);
    EXPECT_EQ(fields.back(), "WITSF");
    // This test has no fixture to clean up after it, so the globals are put back here for the
    // tests that follow.
    reset_globals_to_defaults();
}

}  // namespace vl::test
