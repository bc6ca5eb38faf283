#include "link/named_locks.h"

#include <thread>

namespace {

bool Taken(plat::NamedMutex::LockResult r) {
    return r == plat::NamedMutex::LockResult::Acquired || r == plat::NamedMutex::LockResult::Abandoned;
}

}  // namespace

bool LockWithin(plat::NamedMutex& mutex, int timeoutMs) { return Taken(mutex.Lock(timeoutMs)); }

bool TryLockYielding(plat::NamedMutex& mutex, int tries, const std::function<bool()>& giveUp) {
    for (int attempt = 0; attempt < tries; ++attempt) {
        const auto r = mutex.TryLock();
        if (Taken(r)) return true;
        if (r == plat::NamedMutex::LockResult::Failed || (giveUp && giveUp())) return false;
        std::this_thread::yield();
    }
    return false;
}
