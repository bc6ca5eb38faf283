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

namespace {


struct PingPong {
    std::atomic<uint32_t> ping;
    std::atomic<uint32_t> pong;
    std::atomic<uint32_t> stop;
};

void FutexWait(std::atomic<uint32_t>& word, uint32_t value) {
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT, value, nullptr, nullptr, 0);
}
void FutexWake(std::atomic<uint32_t>& word) {
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

// Waits until `word` leaves `seen`, looking a little before sleeping as the platform's events do.
uint32_t AwaitChange(std::atomic<uint32_t>& word, uint32_t seen) {
    for (int spin = 0; spin < 200; ++spin) {
        const uint32_t now = word.load();
        if (now != seen) return now;
    }
    for (;;) {
        const uint32_t now = word.load();
        if (now != seen) return now;
        FutexWait(word, seen);
    }
}

// The words of one run, named after the benchmark process (the peer's parent).
std::string PingName(pid_t owner) { return "/quor-bench-futex." + std::to_string(owner); }

PingPong* MapPingPong(bool create) {
    const std::string name = PingName(create ? ::getpid() : ::getppid());
    const int fd = ::shm_open(name.c_str(), O_RDWR | (create ? O_CREAT | O_TRUNC : 0), 0600);
    if (fd < 0) return nullptr;
    if (create && ::ftruncate(fd, sizeof(PingPong)) != 0) return nullptr;
    void* p = ::mmap(nullptr, sizeof(PingPong), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    return p == MAP_FAILED ? nullptr : static_cast<PingPong*>(p);
}

int RunFutexPeer() {
    PingPong* shared = MapPingPong(false);
    if (!shared) return 2;
    uint32_t seen = 0;
    while (!shared->stop.load()) {
        seen = AwaitChange(shared->ping, seen);
        shared->pong.store(seen);
        FutexWake(shared->pong);
    }
    return 0;
}

std::string SelfPath() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    return n > 0 ? std::string(path, std::size_t(n)) : std::string();
}

void BM_FutexPingPong(benchmark::State& state) {
    PingPong* shared = MapPingPong(true);
    if (!shared) return state.SkipWithError("cannot map the shared words");
    auto peer = plat::StartProcess(u"\"" + plat::Widen(SelfPath()) + u"\" --peer futex", false);
    if (peer.error) return state.SkipWithError("cannot start the peer");
    uint32_t n = 0;
    for (auto _ : state) {
        shared->ping.store(++n);
        FutexWake(shared->ping);
        uint32_t seen = shared->pong.load();
        while (seen != n) seen = AwaitChange(shared->pong, seen);
    }
    shared->stop.store(1);
    shared->ping.store(++n);
    FutexWake(shared->ping);
    peer.process.WaitForExit(5000);
    ::munmap(shared, sizeof(PingPong));
    ::shm_unlink(PingName(::getpid()).c_str());
}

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

BENCHMARK(BM_FutexPingPong)->UseRealTime();
BENCHMARK(BM_ServiceCallRoundTrip)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--peer") == 0) return RunFutexPeer();
    // The service's objects live in a namespace of their own.
    const std::string ns = "bench" + std::to_string(::getpid());
    ::setenv("QUOR_NAMESPACE", ns.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
