// The client library as a host uses it: libQuorlink.so loaded with dlopen, entered through its
// exports. A call round trip (host -> library -> Quorhost -> library -> host) beside the bare futex
// ping-pong floor, and the time from a fresh library's first call to an attached service (which
// the library starts itself) beside starting a trivial program.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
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

// One first call in a process of its own (the platform keeps its object namespace for the
// process's life): the library is loaded, initialized, and its first call that needs the service
// starts Quorhost and attaches. The child writes the time of that call, in ns, to the file.
int RunFirstAttachChild(const char* resultPath) {
    Library library;
    if (!library.call) return 2;
    CZTInitializeFunc init(1, 0);
    library.Call(init);
    const auto start = std::chrono::steady_clock::now();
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
// new service. The time is the child's own measure of that call.
void BM_FirstCallToAttachedService(benchmark::State& state) {
    const std::string resultPath = "/tmp/quor-bench-attach." + std::to_string(::getpid());
    int64_t n = 0;
    for (auto _ : state) {
        UseFreshNamespace("attach", ++n);
        std::remove(resultPath.c_str());
        auto child = plat::StartProcess(
            u"\"" + plat::Widen(bench::SelfPath()) + u"\" --first-attach " + plat::Widen(resultPath), false);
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

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QUOR_QUORHOST")) ::setenv("QUOR_QUORHOST", QUORHOST_PATH, 1);
    if (argc == 3 && std::strcmp(argv[1], "--peer") == 0) return bench::RunFutexPeer();
    if (argc == 3 && std::strcmp(argv[1], "--first-attach") == 0) return RunFirstAttachChild(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
