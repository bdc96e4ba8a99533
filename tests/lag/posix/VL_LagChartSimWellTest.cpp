// The lag chart of the simulated well: what the initial load keeps of a ready-made job, and a frame of it.
#include "lag/VL_LagChartDraw.h"

#include "lag/VL_LagFixture.h"
#include "simunit/VL_SimJob.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <set>

namespace vl {

namespace {

class LagChartSimWellTest : public test::LagJobTest {};

}  // namespace

TEST_F(LagChartSimWellTest, ChartOfTheSimulatedWellHoldsTheNewestFootOfEachFootDrilled) {
    sim::JobConfig job;
    job.rows = 30000;  // through the trip at 4000 ft, so the feet near it are drilled again
    job.with_sensor_rows = false;
    sim::write_ready_made_job(db, job);
    const LagChartRows rows = load_packet_data(get_db_path());
    ASSERT_GT(rows.size(), 500U);

    std::set<double> feet;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const LagChartRow& r = rows[i];
        ASSERT_TRUE(r.HoleDepth && r.BitDepth && r.PktNum);
        EXPECT_EQ(*r.HoleDepth, std::floor(*r.HoleDepth));
        EXPECT_TRUE(feet.insert(*r.HoleDepth).second) << *r.HoleDepth;
        if (i > 0) {
            EXPECT_LT(*rows[i - 1].PktNum, *r.PktNum);
        }
        if (row_has_gas(r)) {
            EXPECT_LE(*r.StrokeLagDepth, *r.HoleDepth + 1.0);
        }
    }
    // The incremental load past the newest key finds nothing new.
    EXPECT_TRUE(load_packet_data_incremental(db, max_pktnum(rows)).empty());

    // Each display mode draws the gas of every sampled gas row; the lag modes lift it.
    LagOutputWindow chart;
    chart.set_data(rows, false);
    chart.resize_embed(1380, 800);
    chart.set_initial_view_to_bottom_last_ft(INITIAL_ZOOM_DEPTH_FT);
    QImage canvas(1380, 800, QImage::Format_RGB32);
    std::vector<int> depth_y;
    for (const LagDisplayMode mode : {LagDisplayMode::Depth, LagDisplayMode::StrokeLag, LagDisplayMode::TimeLag}) {
        chart.set_depth_display_mode(mode);
        canvas.fill(Qt::black);
        chart.draw(canvas, lag_chart_font(14), lag_chart_font(13));
        ASSERT_FALSE(chart.last_gas_hit.empty());
        if (mode == LagDisplayMode::Depth) {
            for (const TracePoint& p : chart.last_gas_hit) {
                depth_y.push_back(p.y);
            }
            continue;
        }
        ASSERT_EQ(chart.last_gas_hit.size(), depth_y.size());
        int lifted = 0;
        for (std::size_t i = 0; i < depth_y.size(); ++i) {
            EXPECT_LE(chart.last_gas_hit[i].y, depth_y[i] + 1);
            lifted += chart.last_gas_hit[i].y < depth_y[i] ? 1 : 0;
        }
        EXPECT_GT(lifted, static_cast<int>(depth_y.size()) / 2);
    }
}

}  // namespace vl
