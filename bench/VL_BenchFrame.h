#pragma once
// What the chart frame benchmarks share: the host's frame size, the time of one frame, the
// yardstick of filling and copying an image that size, and a main that draws off-screen.

#include "VL_BenchRun.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>

#include <chrono>
#include <cstdlib>
#include <functional>

namespace vl::bench {

/// The chart area of a maximised host window on the rig's screen, pixels.
inline constexpr int FRAME_W = 1380;
inline constexpr int FRAME_H = 800;

/// Mean seconds of one call of `frame` over the benchmark's iterations.
template <class Frame>
double seconds_per_frame(benchmark::State& state, Frame&& frame) {
    double total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        frame();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return state.iterations() == 0 ? 0.0 : total / static_cast<double>(state.iterations());
}

/// Seconds to fill a frame-sized image and copy it: what the host does with every frame anyway,
/// and so the measure a frame's cost is given in.
inline double fill_and_copy_seconds() {
    QImage canvas(FRAME_W, FRAME_H, QImage::Format_RGB32);
    constexpr int reps = 200;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i) {
        canvas.fill(Qt::black);
        QImage copy = canvas.copy();
        benchmark::DoNotOptimize(copy.constBits());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / reps;
}

/// Runs the registered benchmarks with an off-screen display (unless one is chosen), then `after`.
inline int run_offscreen_benchmarks(int argc, char** argv, const std::function<void()>& after = {}) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    return run_benchmarks(argc, argv, after);
}

}  // namespace vl::bench
