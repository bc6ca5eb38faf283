// A small call through the real service: this program attaches to a Quorhost it started, as a client
// library does, and makes 0x8007 calls (request in the call area, the service decodes, runs and
// encodes the reply, the client decodes it). Beside it, the bare floor of such a round trip: a futex
// ping-pong between this program and a copy of it, one shared word each way.
//
// The idle resident memory of Quorhost with this one client attached is reported as counters, and
// its last lines name the files whose pages it holds most of (no library should stay resident that
// the idle service does not use, such as libcurl once the report configuration has been fetched).
#include <benchmark/benchmark.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// Resident KiB of each file mapped into process `pid` (anonymous memory under "[anonymous]").
std::map<std::string, uint64_t> ResidentByFile(uint32_t pid) {
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::map<std::string, uint64_t> resident;
    std::string line, file;
    while (std::getline(smaps, line)) {
        if (line.rfind("Rss:", 0) == 0) {
            resident[file.empty() ? "[anonymous]" : file] += std::strtoull(line.c_str() + 4, nullptr, 10);
        } else if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
                   line.find('-') < line.find(' ')) {
            // "start-end perms offset dev inode [path]"
            std::istringstream fields(line);
            std::string skip;
            for (int i = 0; i < 5; ++i) fields >> skip;
            file.clear();
            std::getline(fields >> std::ws, file);
        }
    }
    return resident;
}

std::map<std::string, uint64_t>& IdleResidentByFile() {
    static std::map<std::string, uint64_t> resident;
    return resident;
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
    IdleResidentByFile() = ResidentByFile(link->servicePid());
    uint64_t curl = 0;
    for (const auto& [file, kib] : IdleResidentByFile())
        if (file.find("libcurl") != std::string::npos) curl += kib;
    state.counters["quorhost_libcurl_kib"] = double(curl);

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
    // What the idle service holds, largest first.
    std::vector<std::pair<uint64_t, std::string>> files;
    uint64_t total = 0;
    for (const auto& [file, kib] : IdleResidentByFile()) {
        files.emplace_back(kib, file);
        total += kib;
    }
    std::sort(files.rbegin(), files.rend());
    if (total > 0) std::printf("idle Quorhost: %.1f MiB resident; most of it:\n", double(total) / 1024);
    for (std::size_t i = 0; i < files.size() && i < 12; ++i)
        std::printf("  %6llu KiB %s\n", static_cast<unsigned long long>(files[i].first), files[i].second.c_str());
    benchmark::Shutdown();
    return 0;
}
