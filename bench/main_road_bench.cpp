// The main road of a host: libQuorlink.so loaded with dlopen and entered through its exports, each
// measurement beside its baseline in the same run:
// - a small call's round trip (host -> library -> Quorhost -> library -> host) beside the bare futex
//   ping-pong between two processes (aim: at most 1.5x);
// - the time from a fresh host's first call to an attached service (the library starts Quorhost
//   itself) beside starting a trivial program (aim: at most 50 ms on two cores);
// - a chat message from one user's host to the other's window, and messages per second one way,
//   beside the call round trip and a loopback TCP round trip (bench/chat_road.h);
// - a 64 MiB file from one user to the other beside a raw loopback TCP copy (bench/file_road.h).
// The last lines of the output give the ratios, the first attach in ms and the sessions' routes.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/call_round_trip.h"
#include "bench/chat_road.h"
#include "bench/file_road.h"
#include "bench/futex_ping_pong.h"
#include "bench/quorlink_library.h"
#include "bench/self_command.h"
#include "bench/summary_reporter.h"
#include "bench/two_users.h"
#include "bench/user_host.h"
#include "calls/call_factory.h"
#include "platform/process.h"

namespace {

// The names the summary reads (the call round trip's is bench::kCallRoundTrip).
constexpr const char* kFutexPingPong = "bench::BM_FutexPingPong";
constexpr const char* kSpawn = "BM_SpawnTrivialProgram";
constexpr const char* kFirstAttach = "BM_FirstCallToAttachedService";

// ---- first attach ----

// A loopback port where nothing listens (a bound socket kept open, so no other program takes it):
// the first login's messenger connection is refused there and goes to no other host.
uint16_t ClosedLoopbackPort() {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

// One host in a process of its own (the platform keeps its object namespace for the process's
// life): the library is loaded, and the time runs from its first call (initialize, answered in the
// library) to the reply of the host's own passport login, the first call that needs the service,
// which starts Quorhost and attaches. The child writes that time, in ns, to the file, and ends at
// once, without the library's destructors: the service is left to end by itself.
int RunFirstAttachChild(const char* resultPath) {
    const uint16_t loginPort = ClosedLoopbackPort();
    if (loginPort == 0) return 5;
    bench::Library& library = *new bench::Library;
    if (!library.call) return 2;
    const auto start = std::chrono::steady_clock::now();
    CZTInitializeFunc init(1, 0);
    library.Call(init);
    CZTSetServerInfoFunc servers({ServerInfo(kServerKindLogin, u"127.0.0.1", loginPort)});
    if (library.Call(servers) != 1) return 3;
    if (bench::LogInWithBenchPassport(library) != 1) return 3;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    std::FILE* out = std::fopen(resultPath, "w");
    if (!out) return 4;
    std::fprintf(out, "%lld\n", static_cast<long long>(ns.count()));
    std::fclose(out);
    std::_Exit(0);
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

void RegisterMainRoad() {
    benchmark::RegisterBenchmark(kFutexPingPong, bench::BM_FutexPingPong)->UseRealTime();
    bench::RegisterCallRoundTrip();
    benchmark::RegisterBenchmark(kSpawn, BM_SpawnTrivialProgram)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(kFirstAttach, BM_FirstCallToAttachedService)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(10);
    bench::RegisterChatRoad();
    bench::RegisterFileRoad();
}

// ---- the summary line ----

void PrintSummary(const bench::SummaryReporter& times) {
    const double pingPong = times.Seconds(kFutexPingPong);
    const double roundTrip = times.Seconds(bench::kCallRoundTrip);
    const double spawn = times.Seconds(kSpawn);
    const double attach = times.Seconds(kFirstAttach);
    if (pingPong > 0 && roundTrip > 0)
        std::printf("main road: call round trip %.2f us = %.2fx the futex ping-pong (%.2f us); aim at most 1.5x\n",
                    roundTrip * 1e6, roundTrip / pingPong, pingPong * 1e6);
    if (attach > 0)
        std::printf("main road: first call to an attached service %.1f ms (starting /bin/true %.2f ms); aim at most "
                    "50 ms on two cores\n",
                    attach * 1e3, spawn * 1e3);
    bench::PrintChatSummary(times);
    bench::PrintFileSummary(times);
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QUOR_QUORHOST")) ::setenv("QUOR_QUORHOST", QUORHOST_PATH, 1);
    if (argc == 3 && std::strcmp(argv[1], "--peer") == 0) return bench::RunFutexPeer();
    if (argc == 3 && std::strcmp(argv[1], "--first-attach") == 0) return RunFirstAttachChild(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "--bench-user") == 0)
        return bench::RunUserHost(std::atoi(argv[2]), std::atol(argv[3]));
    benchmark::Initialize(&argc, argv);
    RegisterMainRoad();
    bench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter);
    bench::TwoUsers::EndShared();
    benchmark::Shutdown();
    return 0;
}
