// In-process waiting: an unnamed auto-reset event, waiting for any of several events (named ones of
// other processes too), and the ids the locks need.
//
// Every event here is one 32-bit word, 1 while signalled, 0 while not, waited on with the futex call:
// an auto-reset wait consumes the signal (1 -> 0), a manual-reset wait only observes it. Setting a
// signalled event changes nothing, so signals do not pile up. On a multi-processor machine a wait
// looks at the word for kWaitSpin before it sleeps, as an answer from another process often comes
// within microseconds.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>

namespace plat {

// How long a wait looks before it sleeps: longer than a small call takes to be served, so that a
// caller and a service that answer each other at once are not put to sleep and woken on every call
// (two wake-ups, each tens of microseconds on a loaded machine). Measured in time, not in pauses,
// whose length differs tenfold between processors.
inline constexpr std::chrono::microseconds kWaitSpin{20};

// What a wait can end with. Index results of WaitAny are 0..n-1.
inline constexpr int kWaitTimeout = -1;
inline constexpr int kWaitFailed = -2;

// The word of an event as the waiting code sees it. `processShared` is set for words that live in a
// shared block (named events), whose waiters and wakers may be in other processes.
// `sleepers`, when given, counts the threads asleep on the word, so that Set makes no system call
// while nobody sleeps.
struct WaitTarget {
    std::atomic<uint32_t>* word = nullptr;
    bool processShared = false;
    bool manualReset = false;
    std::atomic<uint32_t>* sleepers = nullptr;
};

namespace detail {
bool WaitWord(const WaitTarget& target, int timeoutMs);  // true when signalled (consumed if auto-reset)
void SetWord(const WaitTarget& target);
inline void ResetWord(const WaitTarget& target) { target.word->store(0); }
// Tests force the polling fallback that runs where the kernel has no futex_waitv.
void ForceWaitAnyFallback(bool on);
}  // namespace detail

// Waits up to `timeoutMs` (0: just look) until one of the targets is signalled; returns the lowest
// index among the signalled ones (an auto-reset one is consumed), or kWaitTimeout. At most 64 targets.
int WaitAny(const WaitTarget* targets, int count, int timeoutMs);
inline int WaitAny(std::initializer_list<WaitTarget> targets, int timeoutMs) {
    return WaitAny(targets.begin(), static_cast<int>(targets.size()), timeoutMs);
}

// An unnamed auto-reset event, created not signalled; Set wakes one waiter.
class Event {
public:
    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set() { detail::SetWord(target()); }
    void Reset() { detail::ResetWord(target()); }
    // True when the event was signalled within `timeoutMs` (and is now reset again).
    bool Wait(int timeoutMs) { return detail::WaitWord(target(), timeoutMs); }
    WaitTarget target() { return WaitTarget{&word_, false, false, &sleepers_}; }

private:
    std::atomic<uint32_t> word_{0};
    std::atomic<uint32_t> sleepers_{0};
};

uint32_t CurrentThreadId();  // never 0
int ProcessorCount();         // at least 1

}  // namespace plat
