// CPU time and minor page faults of the whole process (every thread), so a benchmark can report what
// each item cost the machine beside its wall-clock rate (on a busy machine the cost stays steadier
// than the rate), and whether the heap handed memory back only to fault it in again.
#pragma once

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace qbench {

inline int64_t ProcessCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// CPU nanoseconds (user and system, every thread, ended ones included) of another process, from
// /proc/<pid>/stat, in clock ticks (10 ms at the usual 100 Hz); -1 when it cannot be read.
inline int64_t ProcessCpuNsOf(int pid) {
    std::FILE* in = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!in) return -1;
    char line[1024];
    const bool read = std::fgets(line, sizeof line, in) != nullptr;
    std::fclose(in);
    // The name in parentheses may hold blanks: the fields after it start at the last ')'.
    const char* rest = read ? std::strrchr(line, ')') : nullptr;
    unsigned long long user = 0, system = 0;
    if (!rest || std::sscanf(rest + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2)
        return -1;
    return int64_t((user + system) * (1000000000ull / uint64_t(::sysconf(_SC_CLK_TCK))));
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
