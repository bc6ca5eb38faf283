// Events fanned out from the service to 8 host processes on libQuorlink.so (each read by the
// library's event thread and posted to a window the host pumps), beside a futex broadcast to 8
// processes that each acknowledge. The last line gives the time per event as a ratio of the
// broadcast's time per round in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/futex_ping_pong.h"
#include "bench/quorlink_library.h"
#include "bench/self_command.h"
#include "bench/summary_reporter.h"
#include "calls/call_factory.h"
#include "client/client_object.h"
#include "link/service_link.h"
#include "platform/host_window.h"
#include "platform/process.h"
#include "platform/text.h"
#include "serial/events/message_events.h"

namespace {

// Both benchmarks start this same binary again with a mode word and an index, and the children
// meet the parent in shared memory named after the parent's pid. In the event run a BenchService
// thread answers the hosts' calls while the benchmark thread offers events on the same link; in
// the baseline two futex words carry the round and its acknowledgements. Both runs keep one order:
// map the shared words, start the children, time the loop, end the children, unmap.
constexpr int kHosts = 8;

// ---- shared words of a run's children ----

template <class Shared>
Shared* MapShared(const char* what, bool create) {
    // The creator's pid is in the name, so a child finds the object only while the creator is its
    // direct parent.
    const std::string name =
        std::string("/quor-bench-") + what + "." + std::to_string(create ? ::getpid() : ::getppid());
    const int fd = ::shm_open(name.c_str(), O_RDWR | (create ? O_CREAT | O_TRUNC : 0), 0600);
    if (fd < 0) return nullptr;
    // The new object reads as zeros, so the counters and futex words start at 0 without a
    // constructor.
    if (create && ::ftruncate(fd, sizeof(Shared)) != 0) {
        ::close(fd);
        return nullptr;
    }
    void* p = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    return p == MAP_FAILED ? nullptr : static_cast<Shared*>(p);
}

// For the creator only: the name is built from the caller's own pid.
template <class Shared>
void UnmapShared(const char* what, Shared* shared) {
    ::munmap(shared, sizeof(Shared));
    ::shm_unlink((std::string("/quor-bench-") + what + "." + std::to_string(::getpid())).c_str());
}

// A child that fails to start is left out, so the result can be shorter than kHosts and the
// callers must check for that.
std::vector<plat::Process> StartChildren(const char* mode) {
    std::vector<plat::Process> children;
    for (int i = 0; i < kHosts; ++i) {
        auto started = plat::StartProcess(bench::SelfCommand(std::string(mode) + " " + std::to_string(i)), false);
        if (started.process.valid()) children.push_back(std::move(started.process));
    }
    return children;
}

// The fan-out hosts pump forever, so a kill is what ends them.
void EndChildren(std::vector<plat::Process>& children) {
    for (plat::Process& child : children) {
        ::kill(pid_t(child.pid()), SIGKILL);
        child.WaitForExit(5000);
    }
}

// ---- event fan-out through the library ----

struct FanOutCounts {
    // One slot per host, indexed by the number on its command line; only that host adds to it.
    std::atomic<uint32_t> posts[kHosts];
};


// The service half of the run: answers the hosts' calls (attach and detach counted, everything else
// result 1) on a thread of its own while the benchmark offers events.
class BenchService {
public:
    explicit BenchService(std::unique_ptr<ServiceLink> link) : link_(std::move(link)) {
        // Started in the body, when every member is initialised: stop_ and attached_ are declared
        // after thread_, and Answer reads both.
        thread_ = std::thread([this] { Answer(); });
    }
    ~BenchService() {
        // Answer looks at the flag between waits of at most 50 ms; the join must finish before
        // link_ is destroyed, as the thread still uses it.
        stop_.store(true);
        thread_.join();
    }
    uint32_t attached() const { return attached_.load(); }
    ServiceLink& link() { return *link_; }

private:
    void Answer() {
        std::set<uint32_t> clients;
        const plat::WaitTarget target = link_->callTarget();
        while (!stop_.load()) {
            // Any result but 0, the index of the single target, goes back to check stop_.
            if (plat::WaitAny(&target, 1, 50) != 0) continue;
            auto pending = link_->TakeCall();
            if (!pending) continue;
            DecodedCall decoded =
                DecodeCallFrame(CallCode(pending->code), CallDirection::kRequest, pending->frame, pending->length);
            if (!decoded.call || !decoded.accepted) {
                // Each call taken gets some reply, here and when encoding fails below.
                link_->ReplyNothing(*pending);
                continue;
            }
            // Kept by pid, so a host that attaches twice still counts once.
            if (pending->code == 0x1004) clients.insert(pending->callerPid);
            if (pending->code == 0x1005) clients.erase(pending->callerPid);
            // The link learns the count before attached_ does, so a benchmark thread that sees 8
            // there can offer to 8 receivers.
            link_->SetAttachedCount(uint32_t(clients.size()));
            attached_.store(uint32_t(clients.size()));
            // The decoded request itself becomes the reply, its other fields left as they came.
            // The hosts take any login result but 1 as a failure.
            decoded.call->replyResult = 1;
            decoded.call->direction = 0;
            CZTSimpleStream out;
            if (decoded.call->Encode(out) != 1) link_->ReplyNothing(*pending);
            else link_->Reply(*pending, out.GetFrame(), out.GetFrameSize());
        }
    }

    std::unique_ptr<ServiceLink> link_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<uint32_t> attached_{0};
};

// A host: attaches through its passport login, then pumps its window, freeing each posted copy.
int RunFanOutHost(int index) {
    FanOutCounts* counts = MapShared<FanOutCounts>("fanout", false);
    // The index picks a slot in posts, so one outside 0 to 7 must not get further.
    if (!counts || index < 0 || index >= kHosts) return 2;
    bench::Library library;
    if (!library.call) return 2;
    CZTInitializeFunc init(0x10300, 0);  // not the plug host, which reads last
    library.Call(init);
    // The window is registered before the login attaches this host, so it is in place when the
    // first event arrives.
    plat::HostWindow window;
    CZTRegisterCallbackFunc reg(window.handle(), 0x400);
    library.Call(reg);
    if (bench::LogInWithBenchPassport(library) != 1) return 3;
    for (;;) {
        window.Pump(100, [&](const plat::HostMessage& m) {
            counts->posts[index].fetch_add(1);
            library.free(reinterpret_cast<void*>(m.lParam));
        });
    }
}

void BM_EventFanOutTo8Hosts(benchmark::State& state) {
    bench::UseFreshNamespace("fanout", 0);
    ServiceLink::CreateResult created;
    auto link = ServiceLink::Create(CZTClientObject::PassportDomain(bench::kBenchPassport), created);
    if (!link) return state.SkipWithError("cannot make the service's objects");
    FanOutCounts* counts = MapShared<FanOutCounts>("fanout", true);
    if (!counts) return state.SkipWithError("cannot map the counts");
    // The service must be answering before the hosts start, since their logins wait on its
    // replies.
    auto service = std::make_unique<BenchService>(std::move(link));
    std::vector<plat::Process> hosts = StartChildren("--fanout-host");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (service->attached() < uint32_t(kHosts) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));

    CZTNotifyEvent notice;  // another game attaching: every host posts it to its window
    notice.kind = 2;
    notice.uGameCode = 2;
    // Encoded once, outside the timed loop; only the serial changes from event to event.
    CZTSimpleStream frame;
    notice.Encode(frame);
    ServiceLink::EventOffer offer;
    offer.receivers = kHosts;
    offer.code = notice.code;
    offer.frame = frame.GetFrame();
    offer.size = frame.GetFrameSize();
    uint32_t serial = 0;
    int64_t offered = 0;
    // No return here: after the skip the loop body does not run, and the cleanup below still ends
    // the hosts and removes the shared object.
    if (service->attached() < uint32_t(kHosts)) state.SkipWithError("not every host attached");
    for (auto _ : state) {
        offer.serial = ++serial;
        // Starting as ReadersBusy enters the loop, and a failed TryLockCalls leaves it so and
        // tries again. The lock is released after each offer, and the time spent retrying counts
        // towards the event.
        auto result = ServiceLink::OfferResult::ReadersBusy;
        while (result == ServiceLink::OfferResult::ReadersBusy) {
            if (!service->link().TryLockCalls()) continue;
            result = service->link().OfferEvent(offer);
            service->link().UnlockCalls();
        }
        if (result != ServiceLink::OfferResult::Consumed) {
            state.SkipWithError("an event was not consumed by every host");
            break;
        }
        ++offered;
    }
    // Posts are counted as the hosts pump; the last few may still be on their way.
    const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The slowest host decides: with 1000 events offered and posts of 1000 and 997, fewest is 997
    // and the wait goes on. If it is still 997 at the deadline, the counter reads 0.997.
    uint32_t fewest = 0;
    do {
        fewest = UINT32_MAX;
        for (auto& posts : counts->posts) fewest = std::min(fewest, posts.load());
        if (int64_t(fewest) >= offered) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < settle);
    state.counters["posts_per_event_fewest_host"] = offered ? double(fewest) / double(offered) : 0;
    state.SetItemsProcessed(offered);
    EndChildren(hosts);
    service.reset();
    UnmapShared("fanout", counts);
}

// ---- the baseline: a futex broadcast to 8 processes ----

struct Broadcast {
    std::atomic<uint32_t> round;
    std::atomic<uint32_t> acks;  // of the current round
    std::atomic<uint32_t> stop;
};

// The plain FUTEX_WAKE, without the private flag, reaches waiters in other processes.
void FutexWakeAll(std::atomic<uint32_t>& word) {
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

int RunBroadcastPeer() {
    Broadcast* shared = MapShared<Broadcast>("broadcast", false);
    if (!shared) return 2;
    uint32_t seen = 0;
    for (;;) {
        // A peer that starts late still joins in: it compares with 0, finds round already at 1 and
        // acknowledges at once.
        seen = bench::AwaitChange(shared->round, seen);
        if (shared->stop.load()) return 0;
        // Only the eighth acknowledgement wakes the parent, so a round costs one wake on the way
        // back.
        if (shared->acks.fetch_add(1) + 1 == uint32_t(kHosts)) bench::FutexWake(shared->acks);
    }
}

void BM_FutexBroadcastTo8Processes(benchmark::State& state) {
    Broadcast* shared = MapShared<Broadcast>("broadcast", true);
    if (!shared) return state.SkipWithError("cannot map the shared words");
    std::vector<plat::Process> peers = StartChildren("--broadcast-peer");
    // With a peer missing acks could never reach 8, so the loop must not run.
    if (peers.size() != std::size_t(kHosts)) state.SkipWithError("cannot start the peers");
    int64_t rounds = 0;
    for (auto _ : state) {
        // Cleared before the round moves on; the other way round, a quick peer's acknowledgement
        // could be wiped and the round would never end.
        shared->acks.store(0);
        shared->round.fetch_add(1);
        FutexWakeAll(shared->round);
        uint32_t acks = shared->acks.load();
        while (acks != uint32_t(kHosts)) acks = bench::AwaitChange(shared->acks, acks);
        ++rounds;
    }
    state.SetItemsProcessed(rounds);
    // Set before the round changes, so a peer woken by the change sees it and exits instead of
    // acknowledging.
    shared->stop.store(1);
    shared->round.fetch_add(1);
    FutexWakeAll(shared->round);
    for (plat::Process& peer : peers) peer.WaitForExit(5000);
    EndChildren(peers);
    UnmapShared("broadcast", shared);
}

// Wall-clock time, because most of the work happens in other processes.
BENCHMARK(BM_FutexBroadcastTo8Processes)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EventFanOutTo8Hosts)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QUOR_QUORHOST")) ::setenv("QUOR_QUORHOST", QUORHOST_PATH, 1);
    // The child modes come before the benchmark library starts, so a child never runs the
    // benchmarks itself.
    if (argc == 3 && std::strcmp(argv[1], "--fanout-host") == 0) return RunFanOutHost(std::atoi(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "--broadcast-peer") == 0) return RunBroadcastPeer();
    benchmark::Initialize(&argc, argv);
    bench::SummaryReporter runs;
    benchmark::RunSpecifiedBenchmarks(&runs);
    const double broadcast = runs.Seconds("BM_FutexBroadcastTo8Processes"), event = runs.Seconds("BM_EventFanOutTo8Hosts");
    // Without both times, as when a filter leaves one out, there is no ratio to print. An event of
    // 30 us beside a broadcast of 20 us prints 1.50x.
    if (broadcast > 0 && event > 0)
        std::printf("event fan-out: %.1f us per event to 8 hosts = %.2fx the futex broadcast to 8 processes (%.1f us); "
                    "aim at most 1.0x\n",
                    event * 1e6, event / broadcast, broadcast * 1e6);
    benchmark::Shutdown();
    return 0;
}
