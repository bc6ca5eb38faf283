// The heap setting of our programs, for benchmarks of code that runs in them: main keeps freed heap
// memory as Quorhost and quor-servers do, unless the command line says --default_heap (the C
// library's own trimming, for a comparison in the same build).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "bench/summary_reporter.h"
#include "platform/heap.h"

namespace qbench {

// `summary`, when given, closes the output with lines read from the runs.
inline int RunWithProgramHeap(int argc, char** argv, void (*summary)(const bench::SummaryReporter&) = nullptr) {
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
    bench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (summary) summary(reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace qbench

#define QBENCH_MAIN_WITH_PROGRAM_HEAP() \
    int main(int argc, char** argv) { return qbench::RunWithProgramHeap(argc, argv); }
#define QBENCH_MAIN_WITH_PROGRAM_HEAP_AND_SUMMARY(summary) \
    int main(int argc, char** argv) { return qbench::RunWithProgramHeap(argc, argv, summary); }
