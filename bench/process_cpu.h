// CPU time of the whole process (every thread), so a benchmark can report what each item cost the
// machine beside its wall-clock rate; on a busy machine the cost stays steadier than the rate.
#pragma once

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdint>

namespace qbench {

inline int64_t ProcessCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Measures from construction to Report: the process's CPU nanoseconds per item as "cpu_ns_per_item".
class ProcessCpu {
public:
    ProcessCpu() : start_(ProcessCpuNs()) {}
    void Report(benchmark::State& state, int64_t items) const {
        if (items > 0) state.counters["cpu_ns_per_item"] = double(ProcessCpuNs() - start_) / double(items);
    }

private:
    int64_t start_;
};

}  // namespace qbench
