// Waiting for words in shared memory that another process changes without waking anyone, or wakes
// for only at the edge of a signal: a bounded spin first (an answer from another processor often
// comes within microseconds, sooner than a sleeping thread is woken), then bounded sleeps.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/sync.h"

namespace plat {

// Processors worth spinning on: none on a single one, where spinning only delays the peer.
bool SpinningPays();
void SpinPause();

// Whether this thread's next look is worth its processor time, judged by how its recent looks ended:
// a look that keeps missing holds a processor that the thread it waits for may need (more runnable
// threads than processors), so while most miss, only every kSpinProbeEvery-th one looks, to notice
// when looks pay again. Each thread judges its own: a thread waits for the same kind of answer.
inline constexpr int kSpinProbeEvery = 16;
bool SpinWorthTrying();
void NoteSpinOutcome(bool answered);

// Looks at `done` until it is true or `budget` has passed, pausing the processor between looks;
// the result of the last look. Never spins on a single processor, nor while this thread's looks
// keep missing (SpinWorthTrying): then it only looks once.
template <class Done>
bool SpinUntil(Done&& done, std::chrono::nanoseconds budget) {
    if (done()) return true;
    if (!SpinningPays() || !SpinWorthTrying()) return false;
    const auto deadline = std::chrono::steady_clock::now() + budget;
    for (;;) {
        // The clock is read every few looks: its cost would otherwise set the pace.
        for (int i = 0; i < 16; ++i) {
            SpinPause();
            if (done()) {
                NoteSpinOutcome(true);
                return true;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            const bool answered = done();
            NoteSpinOutcome(answered);
            return answered;
        }
    }
}

namespace detail {
void SleepOnWord(const WaitTarget& target, uint32_t seen, int timeoutMs);
}

// Sleeps while the event's word reads `seen` and `still` holds, at most `timeoutMs`, counted among
// the event's sleepers, so that a Set after a Reset wakes it. Returns at once when either reads
// otherwise. Counted before it looks, it can miss only a Reset and Set that both fall between that
// look and the sleep, so callers keep `timeoutMs` short and look again.
template <class Still>
void SleepWhileWord(const WaitTarget& target, uint32_t seen, Still&& still, int timeoutMs) {
    if (timeoutMs <= 0) return;
    if (target.sleepers) target.sleepers->fetch_add(1);
    if (target.word->load() == seen && still()) detail::SleepOnWord(target, seen, timeoutMs);
    if (target.sleepers) target.sleepers->fetch_sub(1);
}

}  // namespace plat
