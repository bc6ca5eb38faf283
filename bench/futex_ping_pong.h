// The bare floor of a cross-process round trip: a futex ping-pong between the benchmark and a copy
// of itself started with "--peer futex", one shared word each way. A benchmark program includes
// this once, registers BM_FutexPingPong and answers "--peer" with RunFutexPeer from its main.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

#include "bench/self_command.h"
#include "platform/process.h"
#include "platform/spin_wait.h"

namespace bench {

struct PingPong {
    std::atomic<uint32_t> ping;
    std::atomic<uint32_t> pong;
    std::atomic<uint32_t> stop;
};

inline void FutexWait(std::atomic<uint32_t>& word, uint32_t value) {
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT, value, nullptr, nullptr, 0);
}
inline void FutexWake(std::atomic<uint32_t>& word) {
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

// Looks at `word` for as long as the waits of the call and event hand-shakes look before they sleep
// (plat::kAnswerWaitSpin), so the floor waits as the measured road does: its value once it left
// `seen`, else `seen`.
inline uint32_t SpinWhile(std::atomic<uint32_t>& word, uint32_t seen) {
    uint32_t now = seen;
    plat::SpinUntil([&] { return (now = word.load()) != seen; }, plat::kAnswerWaitSpin);
    return now;
}

// Waits until `word` leaves `seen`.
inline uint32_t AwaitChange(std::atomic<uint32_t>& word, uint32_t seen) {
    if (const uint32_t now = SpinWhile(word, seen); now != seen) return now;
    for (;;) {
        const uint32_t now = word.load();
        if (now != seen) return now;
        FutexWait(word, seen);
    }
}

// AwaitChange with a bound: the value once it left `seen`, or `seen` when `timeoutMs` passed first.
inline uint32_t AwaitChangeFor(std::atomic<uint32_t>& word, uint32_t seen, int timeoutMs) {
    if (const uint32_t now = SpinWhile(word, seen); now != seen) return now;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const uint32_t now = word.load();
        if (now != seen) return now;
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds(0)) return seen;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec wait{time_t(ns / 1000000000), long(ns % 1000000000)};
        ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT, seen, &wait, nullptr, 0);
    }
}

// Waits until the counter `word` reaches `target`; false when `timeoutMs` passed first.
inline bool AwaitAtLeast(std::atomic<uint32_t>& word, uint32_t target, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (uint32_t now = word.load(); int32_t(now - target) < 0; now = word.load()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        AwaitChangeFor(word, now, int(left.count()));
    }
    return true;
}

// The words of one run, named after the benchmark process (the peer's parent).
inline std::string PingName(pid_t owner) { return "/quor-bench-futex." + std::to_string(owner); }

inline PingPong* MapPingPong(bool create) {
    const std::string name = PingName(create ? ::getpid() : ::getppid());
    const int fd = ::shm_open(name.c_str(), O_RDWR | (create ? O_CREAT | O_TRUNC : 0), 0600);
    if (fd < 0) return nullptr;
    if (create && ::ftruncate(fd, sizeof(PingPong)) != 0) return nullptr;
    void* p = ::mmap(nullptr, sizeof(PingPong), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    return p == MAP_FAILED ? nullptr : static_cast<PingPong*>(p);
}

inline int RunFutexPeer() {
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

inline void BM_FutexPingPong(benchmark::State& state) {
    PingPong* shared = MapPingPong(true);
    if (!shared) return state.SkipWithError("cannot map the shared words");
    auto peer = plat::StartProcess(SelfCommand("--peer futex"), false);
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

}  // namespace bench
