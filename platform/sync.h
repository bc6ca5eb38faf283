// In-process waiting: an unnamed auto-reset event, waiting for any of several events (named ones of
// other processes too), and the ids the locks need.
//
// Every event here is one 32-bit word, 1 while signalled, 0 while not, waited on with the futex call:
// an auto-reset wait consumes the signal (1 -> 0), a manual-reset wait only observes it. Setting a
// signalled event changes nothing, so signals do not pile up. On a multi-processor machine a wait
// looks at the word a little while before it sleeps, as an answer from another process often comes
// within microseconds; a wait for such an answer may say how long to look.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>

namespace plat {

// How long the waits of the call and event hand-shakes between a client and its service look before
// they sleep: longer than a small call takes to be served, so that the two sides answer each other
// while both still look, instead of sleeping and being woken on every call (two wake-ups of 5-30 us
// on a loaded machine, where the usual look of 200 pauses lasts 2-3 us on some processors).
inline constexpr std::chrono::microseconds kAnswerWaitSpin{20};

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
// True when signalled (consumed if auto-reset). `spin`: how long to look first; zero for the usual look.
bool WaitWord(const WaitTarget& target, int timeoutMs, std::chrono::nanoseconds spin = {});
void SetWord(const WaitTarget& target);
inline void ResetWord(const WaitTarget& target) { target.word->store(0); }
// Tests force the polling fallback that runs where the kernel has no futex_waitv.
void ForceWaitAnyFallback(bool on);
}  // namespace detail

// Waits up to `timeoutMs` (0: just look) until one of the targets is signalled; returns the lowest
// index among the signalled ones (an auto-reset one is consumed), or kWaitTimeout. At most 64 targets.
// `spin` as for WaitWord.
int WaitAny(const WaitTarget* targets, int count, int timeoutMs, std::chrono::nanoseconds spin = {});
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
int ProcessorCount();         // those this process may run on, at least 1

}  // namespace plat
