#include "platform/sync.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

#include "platform/spin_wait.h"

namespace plat {
namespace {

std::atomic<bool> g_forceFallback{false};
// 1 unknown, 2 available, 0 missing: futex_waitv came with Linux 5.16, and sandboxes may refuse it.
std::atomic<int> g_waitvState{1};

using Clock = std::chrono::steady_clock;

timespec ToTimespec(std::chrono::nanoseconds d) {
    if (d.count() < 0) d = std::chrono::nanoseconds(0);
    timespec ts;
    ts.tv_sec = static_cast<time_t>(d.count() / 1000000000);
    ts.tv_nsec = static_cast<long>(d.count() % 1000000000);
    return ts;
}

int FutexOp(const WaitTarget& t, int op) { return t.processShared ? op : (op | FUTEX_PRIVATE_FLAG); }

void CountSleeper(const WaitTarget& t, int delta) {
    if (t.sleepers) t.sleepers->fetch_add(static_cast<uint32_t>(delta));
}

// Sleeps while the word is 0, at most `remaining`. The sleeper is counted before the kernel looks at
// the word, so a Set that finds no sleeper counted came before that look and is seen by it.
void FutexWaitZero(const WaitTarget& t, std::chrono::nanoseconds remaining) {
    const timespec ts = ToTimespec(remaining);
    CountSleeper(t, 1);
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(t.word), FutexOp(t, FUTEX_WAIT), 0u, &ts, nullptr, 0);
    CountSleeper(t, -1);
}

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

int SpinRounds() {
    static const int rounds = ProcessorCount() > 1 ? 200 : 0;
    return rounds;
}

void FutexWake(const WaitTarget& t, int count) {
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(t.word), FutexOp(t, FUTEX_WAKE), count, nullptr, nullptr, 0);
}

bool TryTake(const WaitTarget& t) {
    if (t.manualReset) return t.word->load() == 1;
    uint32_t expected = 1;
    return t.word->compare_exchange_strong(expected, 0);
}

Clock::time_point DeadlineAfter(int timeoutMs) {
    return Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
}

// Sleeps until one of the words may have changed or the deadline passed; returns the index the
// kernel woke us for, or -1.
int SleepOnAny(const WaitTarget* targets, int count, Clock::time_point deadline) {
    if (!g_forceFallback.load() && g_waitvState.load() != 0) {
        struct futex_waitv waiters[64] = {};
        for (int i = 0; i < count; ++i) {
            waiters[i].val = 0;
            waiters[i].uaddr = reinterpret_cast<uintptr_t>(targets[i].word);
            waiters[i].flags = FUTEX_32 | (targets[i].processShared ? 0 : FUTEX_PRIVATE_FLAG);
        }
        for (int i = 0; i < count; ++i) CountSleeper(targets[i], 1);
        // futex_waitv takes an absolute time on the clock it is given.
        timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const auto left = deadline - Clock::now();
        timespec abs = ToTimespec(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec) +
                                  std::chrono::duration_cast<std::chrono::nanoseconds>(left));
        const long r = ::syscall(SYS_futex_waitv, waiters, count, 0, &abs, CLOCK_MONOTONIC);
        const int error = errno;
        for (int i = 0; i < count; ++i) CountSleeper(targets[i], -1);
        errno = error;
        if (r >= 0) {
            g_waitvState.store(2);
            return static_cast<int>(r);
        }
        if (errno != ENOSYS && errno != EPERM) {
            g_waitvState.store(2);
            return -1;  // a word was already non-zero, a signal, or the time-out: the caller looks again
        }
        g_waitvState.store(0);
    }
    // Fallback: sleep on the first word in short slices and look at all of them after each.
    const auto slice = std::chrono::milliseconds(1);
    const auto left = deadline - Clock::now();
    FutexWaitZero(targets[0], left < slice ? std::chrono::duration_cast<std::chrono::nanoseconds>(left) : slice);
    return -1;
}

}  // namespace

namespace detail {

bool WaitWord(const WaitTarget& target, int timeoutMs, std::chrono::nanoseconds spin) {
    const auto deadline = DeadlineAfter(timeoutMs);
    if (timeoutMs > 0 && spin.count() > 0) {
        if (SpinUntil([&] { return TryTake(target); }, spin)) return true;
    } else if (timeoutMs > 0 && SpinRounds() > 0 && SpinWorthTrying()) {
        for (int i = SpinRounds(); i > 0; --i, Pause())
            if (TryTake(target)) {
                NoteSpinOutcome(true);
                return true;
            }
        NoteSpinOutcome(false);
    }
    for (;;) {
        if (TryTake(target)) return true;
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return false;
        FutexWaitZero(target, left);
    }
}

void SetWord(const WaitTarget& target) {
    if (target.word->exchange(1) == 1) return;  // already signalled: nobody sleeps on it
    if (target.sleepers && target.sleepers->load() == 0) return;
    FutexWake(target, target.manualReset ? INT_MAX : 1);
}

void ForceWaitAnyFallback(bool on) { g_forceFallback.store(on); }

}  // namespace detail

int WaitAny(const WaitTarget* targets, int count, int timeoutMs, std::chrono::nanoseconds spin) {
    if (count <= 0 || count > 64) return kWaitFailed;
    if (count == 1) return detail::WaitWord(targets[0], timeoutMs, spin) ? 0 : kWaitTimeout;
    const auto deadline = DeadlineAfter(timeoutMs);
    if (timeoutMs > 0 && spin.count() > 0) {
        int taken = -1;
        const auto takeFirst = [&] {
            for (int i = 0; i < count && taken < 0; ++i)
                if (TryTake(targets[i])) taken = i;
            return taken >= 0;
        };
        if (SpinUntil(takeFirst, spin)) return taken;
    }
    int wokenFor = -1;
    int spins = timeoutMs > 0 && spin.count() <= 0 && SpinRounds() > 0 && SpinWorthTrying() ? SpinRounds() : 0;
    const int lookRounds = spins;
    for (;;) {
        for (int i = 0; i < count; ++i) {
            if (!TryTake(targets[i])) continue;
            if (spins > 0 && spins < lookRounds) NoteSpinOutcome(true);
            // Set woke one waiter of an auto-reset event for us; if we took another event instead,
            // hand that wake on so a sole waiter of it does not sleep through its signal.
            if (wokenFor >= 0 && wokenFor != i && !targets[wokenFor].manualReset &&
                targets[wokenFor].word->load() == 1)
                FutexWake(targets[wokenFor], 1);
            return i;
        }
        if (spins > 0) {
            if (--spins == 0) NoteSpinOutcome(false);
            Pause();
            continue;
        }
        if (Clock::now() >= deadline) return kWaitTimeout;
        const int woken = SleepOnAny(targets, count, deadline);
        if (woken >= 0) wokenFor = woken;
    }
}

uint32_t CurrentThreadId() {
    // Locks ask on every acquisition; the id of a thread never changes, so ask the kernel once.
    thread_local const uint32_t id = static_cast<uint32_t>(::gettid());
    return id;
}

int ProcessorCount() {
    // The processors this process may run on, not those the machine has: a process held to one
    // processor gains nothing from a spin, however many the machine has.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) return CPU_COUNT(&allowed);
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n < 1 ? 1 : static_cast<int>(n);
}

}  // namespace plat
