// One lag chart frame of the newest 5,000 ft of the simulated well at 1380 x 800, against filling
// and copying an image of that size (what the host does with every frame anyway). A frame must stay
// within 16 ms, the host's tick while the tab is shown, so that dragging a slider feels immediate.

#include "VL_BenchFrame.h"
#include "lag/VL_LagChartDraw.h"
#include "support/VL_TempDir.h"

#include <fmt/format.h>

#include <QImage>

#include <map>
#include <memory>
#include <utility>

#if __has_include("simunit/VL_SimJob.h")
#include "simunit/VL_SimJob.h"

namespace vl {

namespace {

using bench::FRAME_H;
using bench::FRAME_W;

/// The chart with the newest 5,000 ft of a deep simulated job, made once.
LagOutputWindow& chart() {
    static std::unique_ptr<LagOutputWindow> made = [] {
        test::TempDir dir;
        sim::JobConfig job;
        job.rows = 110000;
        job.with_sensor_rows = false;
        job.with_wits_rows = false;
        const auto db = dir.path() / "bench.db";
        sim::write_ready_made_job(db, job);
        auto c = std::make_unique<LagOutputWindow>();
        c->set_data(load_packet_data(db), false);
        c->resize_embed(FRAME_W, FRAME_H);
        c->set_initial_view_to_bottom_last_ft(INITIAL_ZOOM_DEPTH_FT);
        const PanelBounds b = c->panel_x_bounds();
        c->last_mouse_pos = std::pair{(b.gas_left + b.gas_right) / 2, c->plot_top + c->plot_height / 2};
        return c;
    }();
    return *made;
}

/// Per display mode: seconds per frame and the multiple of filling and copying the image.
std::map<std::int64_t, std::pair<double, double>> g_frame_seconds;

void BM_LagChartFrame(benchmark::State& state) {
    LagOutputWindow& c = chart();
    c.set_depth_display_mode(static_cast<LagDisplayMode>(state.range(0)));
    const QFont large = lag_chart_font(14);
    const QFont small = lag_chart_font(13);
    QImage canvas(FRAME_W, FRAME_H, QImage::Format_RGB32);
    const double baseline = bench::fill_and_copy_seconds();
    const double per_frame = bench::seconds_per_frame(state, [&] {
        canvas.fill(Qt::black);
        c.draw(canvas, large, small);
        QImage copy = canvas.copy();
        benchmark::DoNotOptimize(copy.constBits());
    });
    state.counters["rows_in_view"] = static_cast<double>(c.data.size());
    state.counters["frame_ms"] = per_frame * 1000.0;
    state.counters["x_fill_copy"] = per_frame / baseline;
    state.counters["within_16ms"] = per_frame <= 0.016 ? 1 : 0;
    g_frame_seconds[state.range(0)] = {per_frame, per_frame / baseline};
}

BENCHMARK(BM_LagChartFrame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

void print_frame_summary() {
    for (const auto& [mode, figures] : g_frame_seconds) {
        fmt::print(
            "Lag chart frame of 5,000 ft at {} x {}, display mode {}: {:.2f} ms, {:.1f} times fill and copy "
            "(goal at most 16 ms) {}\n",
            FRAME_W, FRAME_H, mode, figures.first * 1e3, figures.second, bench::verdict(figures.first <= 0.016));
    }
}

}  // namespace vl

#endif

int main(int argc, char** argv) {
#if __has_include("simunit/VL_SimJob.h")
    return vl::bench::run_offscreen_benchmarks(argc, argv, vl::print_frame_summary);
#else
    return vl::bench::run_offscreen_benchmarks(argc, argv);
#endif
}
