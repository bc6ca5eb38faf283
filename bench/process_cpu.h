// CPU time and minor page faults of the whole process (every thread), so a benchmark can report what
// each item cost the machine beside its wall-clock rate (on a busy machine the cost stays steadier
// than the rate), and whether the heap handed memory back only to fault it in again.
#pragma once

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <cstdint>

namespace qbench {

inline int64_t ProcessCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Measures from construction to Report: per item, the process's CPU nanoseconds as
// "cpu_ns_per_item" and its minor page faults as "faults".
class ProcessCpu {
public:
    ProcessCpu() : start_(ProcessCpuNs()), faults_(MinorFaults()) {}
    void Report(benchmark::State& state, int64_t items) const {
        if (items <= 0) return;
        state.counters["cpu_ns_per_item"] = double(ProcessCpuNs() - start_) / double(items);
        state.counters["faults"] = double(MinorFaults() - faults_) / double(items);
    }

private:
    int64_t start_;
    long faults_;
};

}  // namespace qbench
