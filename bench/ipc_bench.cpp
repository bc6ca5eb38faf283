// Cross-process round trip through two named auto-reset events (the call/reply hand-shake of the
// shared block), beside the same ping-pong of one byte through a pair of pipes. The peer is this
// program started again with "--peer events" or "--peer pipe". The events look at their word for a
// few microseconds before they sleep; the pipe goes to the kernel every time.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/self_command.h"
#include "platform/known_folders.h"
#include "platform/named.h"
#include "platform/process.h"

extern char** environ;

namespace {

constexpr int kPeerIdleMs = 5000;

int RunEventsPeer() {
    auto ping = plat::NamedEvent::Open(u"bench.ping");
    auto pong = plat::NamedEvent::Open(u"bench.pong");
    auto stop = plat::NamedEvent::Open(u"bench.stop");
    if (!ping || !pong || !stop) return 2;
    const plat::WaitTarget targets[] = {ping->target(), stop->target()};
    while (plat::WaitAny(targets, 2, kPeerIdleMs) == 0) pong->Set();
    return 0;
}

int RunPipePeer() {
    char byte;
    while (::read(0, &byte, 1) == 1) {
        if (::write(1, &byte, 1) != 1) return 2;
    }
    return 0;
}

void BM_NamedEventPingPong(benchmark::State& state) {
    auto ping = plat::NamedEvent::Create(u"bench.ping", false, false).object;
    auto pong = plat::NamedEvent::Create(u"bench.pong", false, false).object;
    auto stop = plat::NamedEvent::Create(u"bench.stop", true, false).object;
    if (!ping || !pong || !stop) return state.SkipWithError("cannot create the events");
    auto peer = plat::StartProcess(bench::SelfCommand("--peer events"), false);
    if (peer.error) return state.SkipWithError("cannot start the peer");
    for (auto _ : state) {
        ping->Set();
        if (!pong->Wait(kPeerIdleMs)) {
            state.SkipWithError("the peer did not answer");
            break;
        }
    }
    stop->Set();
    peer.process.WaitForExit(kPeerIdleMs * 2);
}

void BM_PipePingPong(benchmark::State& state) {
    int toPeer[2], fromPeer[2];
    if (::pipe(toPeer) != 0 || ::pipe(fromPeer) != 0) return state.SkipWithError("cannot make pipes");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toPeer[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromPeer[1], 1);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    const std::string self = plat::ExecutablePath();
    char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>("--peer"), const_cast<char*>("pipe"), nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toPeer[0]);
    ::close(fromPeer[1]);
    if (rc == 0) {
        char byte = 'x';
        for (auto _ : state) {
            if (::write(toPeer[1], &byte, 1) != 1 || ::read(fromPeer[0], &byte, 1) != 1) {
                state.SkipWithError("the peer did not answer");
                break;
            }
        }
    } else {
        state.SkipWithError("cannot start the peer");
    }
    ::close(toPeer[1]);  // end of input ends the peer
    ::close(fromPeer[0]);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
}

BENCHMARK(BM_NamedEventPingPong)->UseRealTime();
BENCHMARK(BM_PipePingPong)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--peer") == 0)
        return std::strcmp(argv[2], "events") == 0 ? RunEventsPeer() : RunPipePeer();
    // The events live in a namespace of their own, which the peer inherits.
    const std::string ns = "bench" + std::to_string(::getpid());
    ::setenv("QUOR_NAMESPACE", ns.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
