#include "link/named_locks.h"

#include <chrono>
#include <thread>

namespace {

// The first attempts yield between them; the later ones sleep a little, within a bounded span. A
// yield keeps the CPU whenever the holder waits for that very CPU (a host just answered, about to
// let go of the calls lock, is woken where its service runs), so thousands of them held the release
// back by a millisecond or more while the loop spun.
constexpr int kYieldingAttempts = 16;
constexpr auto kPause = std::chrono::microseconds(20);
constexpr auto kSleepingSpan = std::chrono::milliseconds(4);

bool Taken(plat::NamedMutex::LockResult r) {
    return r == plat::NamedMutex::LockResult::Acquired || r == plat::NamedMutex::LockResult::Abandoned;
}

}  // namespace

bool LockWithin(plat::NamedMutex& mutex, int timeoutMs) { return Taken(mutex.Lock(timeoutMs)); }

bool TryLockYielding(plat::NamedMutex& mutex, int tries, const std::function<bool()>& giveUp) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point sleepingSince{};
    for (int attempt = 0; attempt < tries; ++attempt) {
        const auto r = mutex.TryLock();
        if (Taken(r)) return true;
        if (r == plat::NamedMutex::LockResult::Failed || (giveUp && giveUp())) return false;
        if (attempt < kYieldingAttempts) {
            std::this_thread::yield();
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (attempt == kYieldingAttempts) sleepingSince = now;
        else if (now - sleepingSince > kSleepingSpan) return false;
        std::this_thread::sleep_for(kPause);
    }
    return false;
}
