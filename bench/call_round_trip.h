// A small call's round trip through libQuorlink.so's export: host -> library -> Quorhost -> library
// -> host, in this process's own object namespace (the library starts the service at the first call
// that needs it). The anchor of the benchmarks of the library's roads.
#pragma once

#include <benchmark/benchmark.h>

#include "bench/quorlink_library.h"
#include "calls/call_factory.h"

namespace bench {

inline constexpr const char* kCallRoundTrip = "BM_QuorlinkCallRoundTrip";

// The library stays loaded for the program's life, as a host keeps it: an unload soon after the
// first calls can hang in the library's destructor while its error-report thread is still loading
// libcurl (it waits for the loader's lock, which the unload holds).
inline Library& RoundTripLibrary() {
    static Library* library = [] {
        UseFreshNamespace("rt", 0);
        return new Library;
    }();
    return *library;
}

inline void BM_QuorlinkCallRoundTrip(benchmark::State& state) {
    Library& library = RoundTripLibrary();
    if (!library.call) return state.SkipWithError("cannot load libQuorlink.so");
    CZTInitializeFunc init(1, 0);
    library.Call(init);
    // Only a login starts the user's service: one to a loopback port where nothing listens attaches
    // the library to its service without reaching any server.
    CZTSetServerInfoFunc servers({ServerInfo(1, u"127.0.0.1", uint16_t(1))});
    library.Call(servers);
    LogInWithBenchPassport(library);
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

inline void RegisterCallRoundTrip() {
    benchmark::RegisterBenchmark(kCallRoundTrip, BM_QuorlinkCallRoundTrip)->UseRealTime();
}

}  // namespace bench
