#include "platform/spin_wait.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace plat {

bool SpinningPays() {
    static const bool pays = ProcessorCount() > 1;
    return pays;
}

namespace {

// The share of this thread's recent looks that were answered, in 1/1024: a moving average that
// weighs the last look 1/8. A fresh thread expects its looks to pay.
constexpr int kOddsOne = 1024;
constexpr int kOddsWorthSpinning = kOddsOne / 2;

struct SpinOdds {
    int answered = kOddsOne;
    int skipped = 0;
};
thread_local SpinOdds t_odds;

}  // namespace

bool SpinWorthTrying() {
    if (t_odds.answered >= kOddsWorthSpinning) return true;
    if (++t_odds.skipped < kSpinProbeEvery) return false;
    t_odds.skipped = 0;
    return true;
}

void NoteSpinOutcome(bool answered) { t_odds.answered += ((answered ? kOddsOne : 0) - t_odds.answered) / 8; }

void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

namespace detail {

void SleepOnWord(const WaitTarget& target, uint32_t seen, int timeoutMs) {
    timespec ts;
    ts.tv_sec = timeoutMs / 1000;
    ts.tv_nsec = static_cast<long>(timeoutMs % 1000) * 1000000L;
    const int op = target.processShared ? FUTEX_WAIT : (FUTEX_WAIT | FUTEX_PRIVATE_FLAG);
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(target.word), op, seen, &ts, nullptr, 0);
}

}  // namespace detail

}  // namespace plat
