// The lag the engine finds against the simulated well's true lag.
#include "lag/VL_Lag.h"

#include "lag/VL_LagFixture.h"
#include "simunit/VL_SimJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace vl {

namespace {

using test::LagJobTest;

struct Seen {
    sim::WellTruth truth;
    double hole = 0.0;
};

}  // namespace

TEST_F(LagJobTest, LagFollowsTheSimulatedWellsTrueLag) {
    // 50 hours from 2500 ft: drilling with a connection every stand, and the trip at 4000 ft.
    sim::JobConfig job;
    job.rows = 30000;
    job.with_sensor_rows = false;
    job.with_wits_rows = false;
    const sim::WellConfig& config = job.well;
    sim::write_ready_made_job(db, job);
    std::vector<Seen> rows;
    std::set<sim::Activity> activities;
    for (const sim::PacketRow& r : sim::generate_rows(config, job.rows)) {
        rows.push_back({r.truth, r.wits.HoleDepth});
        activities.insert(r.truth.activity);
    }
    ASSERT_TRUE(activities.count(sim::Activity::Connection) && activities.count(sim::Activity::TripOut) &&
                activities.count(sim::Activity::TripIn));
    // Calibrated as the mud logger would: the well's feet per stroke, and per minute at the drilling rate.
    G_Supplied_LagFtPerStrokes.set(config.ft_per_stroke());
    G_Supplied_LagFtPerMin.set(config.ft_per_stroke() * config.drilling_spm_per_pump * config.pump_count);
    ASSERT_EQ(calculate_all_lag(db), LagRunResult::Saved);

    std::vector<double> tbl;
    std::vector<double> sbl;
    {
        Database conn(db, 30.0, Database::Mode::ReadOnly);
        Statement st = conn.prepare("SELECT TimeLagDepth,StrokeLagDepth FROM VLPackets ORDER BY PktKey");
        while (st.step()) {
            tbl.push_back(st.column_double(0));
            sbl.push_back(st.column_double(1));
        }
    }
    ASSERT_EQ(tbl.size(), rows.size());

    // Both walk-backs land on the whole packet at or before their target and the renumbered stroke
    // total trails the well's by one packet's strokes: a row may be off by the hole drilled within
    // two packets of the true origin. Depths travel to a tenth of a foot while the well's own is
    // exact, and off bottom the held depth is the last reading on bottom: 0.2 ft more.
    std::size_t stroke_rows = 0;
    std::size_t time_rows = 0;
    double lag_behind_bit = 0.0;
    for (std::size_t n = 1; n < rows.size(); ++n) {
        const sim::WellTruth& t = rows[n].truth;
        const auto o = static_cast<std::size_t>(t.lag_origin_index);
        if (t.activity != sim::Activity::Drilling || o == 0) {
            continue;
        }
        const double tolerance = rows[std::min(o + 2, n)].hole - rows[o >= 2 ? o - 2 : 0].hole + 0.2;
        // Strokes measure the mud's travel, connections and trips in the window included.
        ASSERT_NEAR(sbl[n], t.true_lag_depth, tolerance) << "row " << n;
        ++stroke_rows;
        lag_behind_bit += rows[n].hole - t.true_lag_depth;
        // Time measures it only while the pumps ran at the calibrated rate all along.
        bool steady = true;
        for (std::size_t i = o; steady && i <= n; ++i) {
            steady = rows[i].truth.activity == sim::Activity::Drilling;
        }
        if (steady) {
            ASSERT_NEAR(tbl[n], t.true_lag_depth, tolerance) << "row " << n;
            ++time_rows;
        }
    }
    EXPECT_GT(stroke_rows, 20000u);
    EXPECT_GT(time_rows, 15000u);
    // The lag is feet behind the bit (tenths are checked), so a lag that merely followed the hole
    // would fail above.
    EXPECT_GT(lag_behind_bit / static_cast<double>(stroke_rows), 5.0);
}

}  // namespace vl
