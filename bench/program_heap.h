// The heap setting of our programs, for benchmarks of code that runs in them: main keeps freed heap
// memory as Quorhost and quor-servers do, unless the command line says --default_heap (the C
// library's own trimming, for a comparison in the same build). Also the minor page faults of the
// process, which show the heap handing memory back and faulting it in again.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>

#include "platform/heap.h"

namespace qbench {

inline long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Measures from construction to Report: minor page faults per unit (a round, a packet) as "faults".
class FaultCount {
public:
    FaultCount() : start_(MinorFaults()) {}
    void Report(benchmark::State& state, int64_t units) const {
        if (units > 0) state.counters["faults"] = double(MinorFaults() - start_) / double(units);
    }

private:
    long start_;
};

inline int RunWithProgramHeap(int argc, char** argv) {
    bool defaultHeap = false;
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--default_heap") == 0) defaultHeap = true;
        else argv[kept++] = argv[i];
    }
    argc = kept;
    if (!defaultHeap && !plat::KeepFreedHeapMemory()) std::fprintf(stderr, "note: this heap takes no settings\n");
    benchmark::AddCustomContext("heap", defaultHeap ? "the C library's default" : "kept as our programs keep it");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace qbench

#define QBENCH_MAIN_WITH_PROGRAM_HEAP() \
    int main(int argc, char** argv) { return qbench::RunWithProgramHeap(argc, argv); }
