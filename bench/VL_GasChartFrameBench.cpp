// One gas chart frame of a full 1.5-day window (21,600 rows of the simulated well) zoomed out at
// 1380 x 800, with the traces a new job shows and with ten, against filling and copying an image
// of that size (what the host does with every frame anyway). The host ticks every 16 ms while the
// operator drags: a default frame must fit in that, ten traces in two ticks.

#include "VL_BenchFrame.h"
#include "charts/VL_GasChartLoad.h"
#include "charts/gui/VL_GasChartEmbed.h"
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Paths.h"
#include "support/VL_TempDir.h"

#include <fmt/format.h>

#include <QImage>

#include <map>
#include <memory>
#include <set>
#include <string>

#if __has_include("simunit/VL_SimJob.h")
#include "simunit/VL_SimJob.h"

namespace vl {

namespace {

using bench::FRAME_H;
using bench::FRAME_W;
constexpr std::int64_t WINDOW_ROWS = 21600;

/// Per traces argument: seconds a frame, its goal, times filling and copying, traces drawn.
struct FrameFigures {
    double seconds = 0;
    double goal = 0;
    double x_fill_copy = 0;
    std::size_t traces = 0;
};
std::map<std::int64_t, FrameFigures> g_frame_figures;

/// The chart over the newest window of a simulated job, zoomed all the way out; made once.
GasChartEmbed& chart() {
    static test::TempDir dir;
    static std::unique_ptr<GasChartEmbed> made = [] {
        set_base_path(dir.path());
        sim::JobConfig job;
        job.rows = WINDOW_ROWS;
        job.with_sensor_rows = false;
        sim::write_ready_made_job(ensure_db_dir() / "bench.db", job);
        G_DataBaseFile.set("bench.db");
        ensure_chart_settings_file(get_chart_settings_file_path());
        GasChartWindowLoad load = load_window_data_in_background(0);
        auto c = std::make_unique<GasChartEmbed>(get_chart_settings_file_path(), nullptr, std::move(load.model),
                                                 load.rows_per_hour);
        c->resize(FRAME_W, FRAME_H);
        c->apply_startup_view();
        c->zoom_slider.value = 0.0;
        c->set_hover_y(FRAME_H / 2);
        return c;
    }();
    return *made;
}

/// Ticks the default traces, or ten gas and detector traces.
void choose_traces(GasChartEmbed& c, bool ten) {
    static const std::set<std::string> TEN{"GasUnits", "Oxygen", "CO2",    "C1_GU",     "C2_GU",
                                           "C3_GU",    "IC4_GU", "NC4_GU", "ROP_Ft_Hr", "CG_Vout"};
    const auto defaults = load_checkbox_settings(c.settings_path);
    for (auto& box : c.checkboxes) {
        const auto saved = saved_trace_checkbox_state(box.label, defaults);
        box.checked = ten ? (TEN.contains(box.label) || box.label == "DrillDepth" || box.label == "PumpsOnFlag" ||
                             box.label == "OnBottomFlag")
                          : saved.value_or(false);
    }
}

void BM_GasChartFrame(benchmark::State& state) {
    GasChartEmbed& c = chart();
    const bool ten = state.range(0) == 10;
    choose_traces(c, ten);
    const double goal = ten ? 0.033 : 0.016;
    const double baseline = bench::fill_and_copy_seconds();
    const double per_frame = bench::seconds_per_frame(state, [&] {
        c.tick({}, true);
        QImage copy = c.get_surface().copy();
        benchmark::DoNotOptimize(copy.constBits());
    });
    std::size_t traces = 0;
    for (const auto& f : c.ticked_fields()) {
        traces += is_depth_field(f) || is_flag_field(f) ? 0 : 1;
    }
    state.counters["rows_in_view"] = static_cast<double>(gas_chart_view(0.0, 1.0, WINDOW_ROWS).visible);
    state.counters["traces"] = static_cast<double>(traces);
    state.counters["frame_ms"] = per_frame * 1000.0;
    state.counters["goal_ms"] = goal * 1000.0;
    state.counters["x_fill_copy"] = per_frame / baseline;
    state.counters["within_goal"] = per_frame <= goal ? 1 : 0;
    g_frame_figures[state.range(0)] = {per_frame, goal, per_frame / baseline, traces};
}

BENCHMARK(BM_GasChartFrame)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace

void print_frame_summary() {
    for (const auto& [arg, figures] : g_frame_figures) {
        fmt::print(
            "Gas chart frame of 21,600 rows at {} x {}, {} traces: {:.2f} ms, {:.1f} times fill and copy "
            "(goal at most {:.0f} ms) {}\n",
            FRAME_W, FRAME_H, figures.traces, figures.seconds * 1e3, figures.x_fill_copy, figures.goal * 1e3,
            bench::verdict(figures.seconds <= figures.goal));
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
