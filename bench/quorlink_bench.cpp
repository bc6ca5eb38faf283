// The client library as a host uses it: libQuorlink.so loaded with dlopen, entered through its
// exports. A call round trip (host -> library -> Quorhost -> library -> host) beside the bare futex
// ping-pong floor, and the time from a fresh library's first call to an attached service (which
// the library starts itself) beside starting a trivial program.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/futex_ping_pong.h"
#include "calls/call_factory.h"
#include "serial/simple_stream.h"

namespace {

using CallFn = int (*)(uint32_t, const void*, void**, uint32_t*);

struct Library {
    Library() : handle(::dlopen(QUORLINK_PATH, RTLD_NOW | RTLD_LOCAL)) {
        if (handle) call = reinterpret_cast<CallFn>(::dlsym(handle, "ZTCO_CallZTFunc"));
    }
    ~Library() {
        if (handle) ::dlclose(handle);
    }
    // The reply result, or -1 when the export refused the call.
    int64_t Call(CZTFunc& request) {
        CZTSimpleStream out;
        request.direction = 1;
        request.Encode(out);
        void* reply = buffer;
        uint32_t length = sizeof buffer;
        if (call(request.code, out.GetFrame(), &reply, &length) != 1) return -1;
        CZTSimpleStream in;
        in.SetFrame(reply, length, true);
        request.direction = 0;
        request.Decode(in);
        return request.replyResult;
    }
    void* handle;
    CallFn call = nullptr;
    uint8_t buffer[8192];
};

void UseFreshNamespace(const char* what, int64_t n) {
    const std::string ns = std::string("bench") + what + std::to_string(::getpid()) + "_" + std::to_string(n);
    ::setenv("QUOR_NAMESPACE", ns.c_str(), 1);
}

void BM_QuorlinkCallRoundTrip(benchmark::State& state) {
    UseFreshNamespace("rt", 0);
    Library library;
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

// Each iteration: a library loaded afresh in a namespace of its own, so its first call starts and
// attaches a new service. Only that first call is timed.
void BM_FirstCallToAttachedService(benchmark::State& state) {
    int64_t n = 0;
    for (auto _ : state) {
        UseFreshNamespace("attach", ++n);
        state.PauseTiming();
        auto library = std::make_unique<Library>();
        CZTInitializeFunc init(1, 0);
        library->Call(init);
        state.ResumeTiming();
        CZTSetSessionValueFunc set(u"colour", u"blue", 1);
        if (library->Call(set) != 1) {
            state.SkipWithError("no service attached");
            break;
        }
        state.PauseTiming();
        library.reset();  // detaches; the service ends with its last client
        state.ResumeTiming();
    }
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
BENCHMARK(BM_FirstCallToAttachedService)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--peer") == 0) return bench::RunFutexPeer();
    if (!std::getenv("QUOR_QUORHOST")) ::setenv("QUOR_QUORHOST", QUORHOST_PATH, 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
