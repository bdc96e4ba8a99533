#pragma once
// What every benchmark program shares: the word beside a figure and its goal, and a main that runs
// the registered benchmarks before the program's summary of them.

#include <benchmark/benchmark.h>

#include <functional>

namespace vl::bench {

/// "met" or "MISSED", printed beside a figure and its goal.
inline const char* verdict(bool met) {
    return met ? "met" : "MISSED";
}

/// Runs the registered benchmarks, then `after` (the summary of what they measured).
inline int run_benchmarks(int argc, char** argv, const std::function<void()>& after = {}) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    if (after) {
        after();
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace vl::bench
