// The client library as a host uses it: libQuorlink.so loaded with dlopen, entered through its
// exports. A call round trip (host -> library -> Quorhost -> library -> host) beside the bare futex
// ping-pong floor. The first attach and the event fan-out: bench/first_attach_bench.cpp.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "bench/futex_ping_pong.h"
#include "bench/quorlink_library.h"
#include "calls/call_factory.h"

namespace {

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

BENCHMARK(bench::BM_FutexPingPong)->UseRealTime();
BENCHMARK(BM_QuorlinkCallRoundTrip)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QUOR_QUORHOST")) ::setenv("QUOR_QUORHOST", QUORHOST_PATH, 1);
    if (argc == 3 && std::strcmp(argv[1], "--peer") == 0) return bench::RunFutexPeer();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
