#pragma once
// Registration and the run of a benchmark program that measures in rounds (see BenchFlags.h).
#include <string>
#include <utility>

#include <benchmark/benchmark.h>

namespace quenbry::bench {

// Registers fn(state, args...) under name, reported in milliseconds.
template <class Fn, class... Args>
void RegisterInMs(const std::string& name, double minTime, Fn&& fn, Args&&... args) {
    benchmark::RegisterBenchmark(name.c_str(), std::forward<Fn>(fn), std::forward<Args>(args)...)
        ->MinTime(minTime)
        ->Unit(benchmark::kMillisecond);
}

// Runs what was registered; 1 when argv holds a flag nobody knows.
inline int RunRegistered(int& argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace quenbry::bench
