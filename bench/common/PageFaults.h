#pragma once
// Minor page faults of this process: memory the C library handed back to the system and takes
// again costs one each, and their price differs much more between machines than the work between
// them does.
#include <sys/resource.h>

#include <benchmark/benchmark.h>

namespace quenbry::bench {

inline long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Counts the faults of the timed iterations of one benchmark into its "faults" counter, per
// iteration. Faults taken while the timing is paused are counted too; keep that part small.
class FaultCounter {
public:
    explicit FaultCounter(benchmark::State& state) : state_(state), start_(MinorFaults()) {}
    ~FaultCounter() {
        state_.counters["faults"] = benchmark::Counter(static_cast<double>(MinorFaults() - start_),
                                                       benchmark::Counter::kAvgIterations);
    }
    FaultCounter(const FaultCounter&) = delete;
    FaultCounter& operator=(const FaultCounter&) = delete;

private:
    benchmark::State& state_;
    long start_;
};

}  // namespace quenbry::bench
