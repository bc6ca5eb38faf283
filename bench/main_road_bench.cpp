// The main road of a host: libQuorlink.so loaded with dlopen and entered through its exports, each
// measurement beside its baseline in the same run:
// - a small call's round trip (host -> library -> Quorhost -> library -> host) beside the bare futex
//   ping-pong between two processes (aim: at most 2x);
// - the time from a fresh host's first call to an attached service (the library starts Quorhost
//   itself) beside starting a trivial program (aim: at most 100 ms).
// The last line of the output gives the ratio and the first attach in ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/futex_ping_pong.h"
#include "bench/quorlink_library.h"
#include "bench/self_command.h"
#include "calls/call_factory.h"
#include "platform/process.h"

namespace {

// ---- round trip ----

void BM_QuorlinkCallRoundTrip(benchmark::State& state) {
    bench::UseFreshNamespace("rt", 0);
    bench::Library library;
    if (!library.call) return state.SkipWithError("cannot load libQuorlink.so");
    CZTInitializeFunc init(1, 0);
    library.Call(init);
    CZTSetSessionValueFunc set(u"colour", u"blue", 1);
    if (library.Call(set) != 1) return state.SkipWithError("the library did not reach a service");
    for (auto _ : state) {
        CZTGetSessionValueFunc get(u"colour");
        if (library.Call(get) < 0) {
            state.SkipWithError("the call failed");
            break;
        }
        benchmark::DoNotOptimize(get.value.c_str());
    }
}

// ---- first attach ----

// One host in a process of its own (the platform keeps its object namespace for the process's
// life): the library is loaded, and the time runs from its first call (initialize, answered in the
// library) to the reply of the first call that needs the service, which starts Quorhost and
// attaches. The child writes that time, in ns, to the file.
int RunFirstAttachChild(const char* resultPath) {
    bench::Library library;
    if (!library.call) return 2;
    const auto start = std::chrono::steady_clock::now();
    CZTInitializeFunc init(1, 0);
    library.Call(init);
    CZTSetSessionValueFunc set(u"colour", u"blue", 1);
    if (library.Call(set) != 1) return 3;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    std::FILE* out = std::fopen(resultPath, "w");
    if (!out) return 4;
    std::fprintf(out, "%lld\n", static_cast<long long>(ns.count()));
    std::fclose(out);
    return 0;
}

// Each iteration: a fresh host process in a namespace of its own, so that its first call starts a
// new service. The time is the child's own measure.
void BM_FirstCallToAttachedService(benchmark::State& state) {
    const std::string resultPath = "/tmp/quor-bench-attach." + std::to_string(::getpid());
    int64_t n = 0;
    for (auto _ : state) {
        bench::UseFreshNamespace("attach", ++n);
        std::remove(resultPath.c_str());
        auto child = plat::StartProcess(bench::SelfCommand("--first-attach " + resultPath), false);
        if (!child.process.valid() || !child.process.WaitForExit(60000) || child.process.ExitCode() != 0) {
            state.SkipWithError("the host process failed");
            break;
        }
        long long ns = 0;
        if (std::FILE* in = std::fopen(resultPath.c_str(), "r")) {
            if (std::fscanf(in, "%lld", &ns) != 1) ns = 0;
            std::fclose(in);
        }
        if (ns <= 0) {
            state.SkipWithError("no time reported");
            break;
        }
        state.SetIterationTime(double(ns) / 1e9);
    }
    std::remove(resultPath.c_str());
}

void BM_SpawnTrivialProgram(benchmark::State& state) {
    for (auto _ : state) {
        auto started = plat::StartProcess(u"/bin/true", false);
        if (!started.process.valid()) return state.SkipWithError("cannot start /bin/true");
        started.process.WaitForExit(10000);
    }
}

BENCHMARK(bench::BM_FutexPingPong)->UseRealTime();
BENCHMARK(BM_QuorlinkCallRoundTrip)->UseRealTime();
BENCHMARK(BM_SpawnTrivialProgram)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstCallToAttachedService)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// ---- the summary line ----

// The console output as usual, keeping each benchmark's time per iteration (the median when runs
// are repeated) for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    SummaryReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            seconds_[run.run_name.function_name] =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Seconds per iteration, or 0 when the benchmark did not run or failed.
    double Seconds(const std::string& name) const {
        const auto found = seconds_.find(name);
        return found == seconds_.end() ? 0 : found->second;
    }

private:
    std::map<std::string, double> seconds_;
};

void PrintSummary(const SummaryReporter& times) {
    const double pingPong = times.Seconds("bench::BM_FutexPingPong");
    const double roundTrip = times.Seconds("BM_QuorlinkCallRoundTrip");
    const double spawn = times.Seconds("BM_SpawnTrivialProgram");
    const double attach = times.Seconds("BM_FirstCallToAttachedService");
    if (pingPong > 0 && roundTrip > 0)
        std::printf("main road: call round trip %.2f us = %.2fx the futex ping-pong (%.2f us); aim at most 2x\n",
                    roundTrip * 1e6, roundTrip / pingPong, pingPong * 1e6);
    if (attach > 0)
        std::printf("main road: first call to an attached service %.1f ms (starting /bin/true %.2f ms); aim at most "
                    "100 ms\n",
                    attach * 1e3, spawn * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QUOR_QUORHOST")) ::setenv("QUOR_QUORHOST", QUORHOST_PATH, 1);
    if (argc == 3 && std::strcmp(argv[1], "--peer") == 0) return bench::RunFutexPeer();
    if (argc == 3 && std::strcmp(argv[1], "--first-attach") == 0) return RunFirstAttachChild(argv[2]);
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter);
    benchmark::Shutdown();
    return 0;
}
