// The call-frame scramble over a passport login's frame (~8 KiB) and over a full call area (1 MiB),
// beside a memcpy of the same bytes: the scramble should cost no more than a copy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "calls/call_scramble.h"

namespace {

void BM_ScrambleCallBuffer(benchmark::State& state) {
    std::vector<uint8_t> frame(size_t(state.range(0)), 0x42);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ScrambleCallBuffer(frame.data(), uint32_t(frame.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_MemcpyBaseline(benchmark::State& state) {
    std::vector<uint8_t> frame(size_t(state.range(0)), 0x42), copy(frame.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), frame.data(), frame.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

BENCHMARK(BM_ScrambleCallBuffer)->Arg(8 << 10)->Arg(1 << 20);
BENCHMARK(BM_MemcpyBaseline)->Arg(8 << 10)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
