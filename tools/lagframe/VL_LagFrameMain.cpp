// VesperlineLagFrame: draws one frame of the lag chart per display mode into PNG files.
//
//   VesperlineLagFrame --out DIR [--db PATH] [--rows N] [--seed N] [--width W] [--height H] [--scale S]
//
// Without --db a ready-made job of N packets of the simulated well is written into DIR first.
// The frames are `lag-depth.png`, `lag-stroke_lag.png` and `lag-time_lag.png` at W x H logical
// pixels (default 1380 x 800) times the scale (1, 1.5 or 2), the newest 5000 ft in view and the
// pointer over the middle of the gas panel in the hole-depth frame.
#include "core/runtime/VL_Numbers.h"
#include "lag/VL_LagChartDraw.h"
#include "simunit/VL_SimJob.h"

#include <fmt/format.h>

#include <QGuiApplication>
#include <QImage>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {  // NOLINT(concurrency-mt-unsafe): no thread runs yet
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    std::filesystem::path out;
    std::filesystem::path db;
    vl::sim::JobConfig job;
    job.rows = 60000;
    job.with_sensor_rows = false;
    int width = 1380;
    int height = 800;
    double scale = 1.0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view key = argv[i];
        const std::string value = argv[i + 1];
        const auto number = vl::parse_int(value);
        if (key == "--out") {
            out = value;
        } else if (key == "--db") {
            db = value;
        } else if (key == "--rows" && number && *number > 0) {
            job.rows = *number;
        } else if (key == "--seed" && number && *number >= 0) {
            job.well.seed = static_cast<std::uint64_t>(*number);
        } else if (key == "--width" && number && *number > 0 && *number < 10000) {
            width = static_cast<int>(*number);
        } else if (key == "--height" && number && *number > 0 && *number < 10000) {
            height = static_cast<int>(*number);
        } else if (key == "--scale" && vl::parse_finite(value) && *vl::parse_finite(value) >= 1.0 &&
                   *vl::parse_finite(value) <= 4.0) {
            scale = *vl::parse_finite(value);
        } else {
            fmt::print(stderr, "unknown or bad option {} {}\n", key, value);
            return 2;
        }
    }
    if (out.empty()) {
        fmt::print(stderr,
                   "usage: VesperlineLagFrame --out DIR [--db PATH] [--rows N] [--seed N] [--width W] "
                   "[--height H] [--scale S]\n");
        return 2;
    }
    try {
        std::filesystem::create_directories(out);
        if (db.empty()) {
            db = out / "lagframe.db";
            std::filesystem::remove(db);
            vl::sim::write_ready_made_job(db, job);
        }
        vl::LagOutputWindow chart;
        chart.set_data(vl::load_packet_data(db), false);
        chart.resize_embed(width, height);
        chart.set_initial_view_to_bottom_last_ft(vl::INITIAL_ZOOM_DEPTH_FT);
        const QFont large = vl::lag_chart_font(14);
        const QFont small = vl::lag_chart_font(13);
        const struct {
            vl::LagDisplayMode mode;
            const char* name;
        } modes[] = {{vl::LagDisplayMode::Depth, "depth"},
                     {vl::LagDisplayMode::StrokeLag, "stroke_lag"},
                     {vl::LagDisplayMode::TimeLag, "time_lag"}};
        for (const auto& m : modes) {
            chart.set_depth_display_mode(m.mode);
            const vl::PanelBounds b = chart.panel_x_bounds();
            if (m.mode == vl::LagDisplayMode::Depth) {
                chart.last_mouse_pos =
                    std::pair{(b.gas_left + b.gas_right) / 2, chart.plot_top + chart.plot_height / 2};
            } else {
                chart.last_mouse_pos.reset();
            }
            QImage canvas(static_cast<int>(std::lround(width * scale)), static_cast<int>(std::lround(height * scale)),
                          QImage::Format_RGB32);
            canvas.setDevicePixelRatio(scale);
            canvas.fill(Qt::black);
            chart.draw(canvas, large, small);
            const std::filesystem::path file = out / fmt::format("lag-{}.png", m.name);
            if (!canvas.save(QString::fromStdString(file.string()), "PNG")) {
                fmt::print(stderr, "VesperlineLagFrame: cannot write {}\n", file.string());
                return 1;
            }
            fmt::print("{}: {} rows, {} gas points drawn\n", file.string(), chart.data.size(),
                       chart.last_gas_hit.size());
        }
        return 0;
    } catch (const std::exception& e) {
        fmt::print(stderr, "VesperlineLagFrame: {}\n", e.what());
        return 1;
    }
}
