// A small call through the real service: this program attaches to a Quorhost it started, as a client
// library does, and makes 0x8007 calls (request in the call area, the service decodes, runs and
// encodes the reply, the client decodes it). Beside it, the bare floor of such a round trip: a futex
// ping-pong between this program and a copy of it, one shared word each way.
//
// The idle resident memory of Quorhost with this one client attached is reported as a counter.
#include <benchmark/benchmark.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "calls/core.h"
#include "calls/settings.h"
#include "link/client_link.h"
#include "platform/process.h"
#include "platform/text.h"
#include "bench/futex_ping_pong.h"

namespace {

// A "Name: <n> kB" line of /proc/<pid>/status.
uint64_t StatusKiB(uint32_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name + ":", 0) == 0) return std::strtoull(line.c_str() + name.size() + 1, nullptr, 10);
    }
    return 0;
}

void BM_ServiceCallRoundTrip(benchmark::State& state) {
    const std::u16string domain = u"bench-service-call";
    auto service = plat::StartProcess(u"\"" + plat::Widen(QUORHOST_PATH) + u"\" -domain:" + domain, false);
    if (service.error) return state.SkipWithError("cannot start Quorhost");
    std::unique_ptr<ClientLink> link;
    for (int attempt = 0; attempt < 2000 && !link; ++attempt) {
        link = ClientLink::Open(domain).link;
        if (!link) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!link) return state.SkipWithError("Quorhost does not serve");
    const ClientLink::CallOptions options;
    CZTAttachToZTCOServerFunc attach(plat::CurrentProcessId(), 1, 0, 1, 0);
    if (link->Call(attach, options) != ClientLink::CallOutcome::Replied || attach.replyResult != 1)
        return state.SkipWithError("attach refused");
    CZTSetSessionValueFunc set(u"colour", u"blue", 1);
    link->Call(set, options);

    for (auto _ : state) {
        CZTGetSessionValueFunc get(u"colour");
        if (link->Call(get, options) != ClientLink::CallOutcome::Replied) {
            state.SkipWithError("the call failed");
            break;
        }
        benchmark::DoNotOptimize(get.value.c_str());
    }
    // Idle: the service waits in its loop with one client attached.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    // All resident pages, and those of its own (most of the rest are libraries shared with others).
    state.counters["quorhost_rss_kib"] = double(StatusKiB(link->servicePid(), "VmRSS"));
    state.counters["quorhost_anon_kib"] = double(StatusKiB(link->servicePid(), "RssAnon"));

    CZTDetachFromZTCOServerFunc detach(plat::CurrentProcessId());
    link->Call(detach, options);
    link.reset();
    service.process.WaitForExit(10000);
}

BENCHMARK(bench::BM_FutexPingPong)->UseRealTime();
BENCHMARK(BM_ServiceCallRoundTrip)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--peer") == 0) return bench::RunFutexPeer();
    // The service's objects live in a namespace of their own.
    const std::string ns = "bench" + std::to_string(::getpid());
    ::setenv("QUOR_NAMESPACE", ns.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
