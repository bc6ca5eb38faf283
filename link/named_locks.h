// Taking the domain's named mutexes: with a bounded wait, or without blocking in a bounded number
// of attempts, a few with a yield between them and the rest with a short sleep, within a few
// milliseconds (as the original platform's zero-time waits span). A mutex whose owner died while
// holding it counts as taken.
#pragma once

#include <functional>

#include "platform/named.h"

inline constexpr int kLockWaitMs = 300000;
inline constexpr int kTryLockTries = 4000;

bool LockWithin(plat::NamedMutex& mutex, int timeoutMs);
// `giveUp`, asked between attempts, ends them early when it says the wait is pointless.
bool TryLockYielding(plat::NamedMutex& mutex, int tries = kTryLockTries, const std::function<bool()>& giveUp = {});

// Releases a mutex taken by the caller when it goes out of scope.
class MutexRelease {
public:
    explicit MutexRelease(plat::NamedMutex& mutex) : mutex_(&mutex) {}
    ~MutexRelease() { mutex_->Unlock(); }
    MutexRelease(const MutexRelease&) = delete;
    MutexRelease& operator=(const MutexRelease&) = delete;

private:
    plat::NamedMutex* mutex_;
};
