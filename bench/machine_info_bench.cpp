// One hardware identifier as a sign-in makes it (route, adapters, volume, key file, text), beside
// its first step alone: the route lookup toward the target.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "infra/machine_info.h"
#include "platform/system_sources.h"

namespace {

void BM_RouteLookupOnly(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(plat::MachineSystemSources().RouteInterface(0x7F000001u));
}

void BM_GetHWID(benchmark::State& state) {
    char16_t text[24];
    for (auto _ : state) {
        if (!CBqMachineInfo::GetInstance().GetHWID(u"127.0.0.1", text, 24)) state.SkipWithError("no identifier");
        benchmark::DoNotOptimize(text);
    }
}

void BM_EncodeDecodeText(benchmark::State& state) {
    const HwidRecord record{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    char16_t text[24];
    HwidRecord back{};
    for (auto _ : state) {
        CBqMachineInfo::GetInstance().EncodeHWID(record, text, 24);
        benchmark::DoNotOptimize(DecodeHWIDText(text, back));
    }
}

BENCHMARK(BM_RouteLookupOnly);
BENCHMARK(BM_GetHWID);
BENCHMARK(BM_EncodeDecodeText);

}  // namespace

int main(int argc, char** argv) {
    // The key file is looked for under a root of the bench's own, not the user's.
    const std::string root = "/tmp/quor-bench-" + std::to_string(::getpid());
    ::setenv("QUOR_ROOT", root.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return 0;
}
