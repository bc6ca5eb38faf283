/*
 * Implements three locks. CSLock keeps one counter of holds and waiters, and an unlock that finds
 * waiters leaves the counter above zero, so ownership passes to a woken waiter instead of a
 * newcomer. CSRWLock has readers pass through a CSLock that a writer keeps, with a small spin gate
 * ordering the last reader's exit against a writer's arrival. CInterProcLock wraps a named mutex
 * of the platform.
 */
#include "infra/locks.h"

#include <cassert>

#include "infra/default_security.h"

namespace {

// Each wait of a contended Lock is bounded; a waiter whose bound passes stays counted and waits
// again, because the lock is handed to exactly one counted waiter and Lock must return holding it.
constexpr int kWakeWaitMs = 300000;

bool SingleProcessor() {
    static const bool single = plat::ProcessorCount() == 1;
    return single;
}

}  // namespace

// ---- CSLock ----

CSLock::CSLock(int spinCount, [[maybe_unused]] int registerWithWatcher, [[maybe_unused]] int shortWait)
    : spinCount_(SingleProcessor() || spinCount < 0 ? 0 : spinCount) {
    assert(registerWithWatcher == 0 && shortWait == 0);
}

void CSLock::TakeOwnership(uint32_t self) {
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
}

int CSLock::TryLock() {
    const uint32_t self = plat::CurrentThreadId();
    // The bound is inclusive, so a spin count of 0 still makes one attempt.
    for (int attempt = 0; attempt <= spinCount_; ++attempt) {
        int32_t expected = 0;
        if (holdCount_.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
            TakeOwnership(self);
            return 1;
        }
        if (owner_.load(std::memory_order_relaxed) == self) {
            holdCount_.fetch_add(1, std::memory_order_relaxed);
            ++depth_;
            return 1;
        }
    }
    return 0;
}

void CSLock::Lock() {
    if (TryLock()) return;
    const uint32_t self = plat::CurrentThreadId();
    if (holdCount_.fetch_add(1, std::memory_order_acquire) + 1 == 1) {
        TakeOwnership(self);
        return;
    }
    if (owner_.load(std::memory_order_relaxed) == self) {
        ++depth_;
        return;
    }
    while (!wake_.Wait(kWakeWaitMs)) {
    }
    // The increment made before waiting becomes this thread's first hold, so the counter is not
    // raised again.
    TakeOwnership(self);
}

void CSLock::Unlock() {
    assert(owner_.load(std::memory_order_relaxed) == plat::CurrentThreadId());
    if (--depth_ > 0) {
        holdCount_.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
    // Cleared before the counter is released: afterwards a new owner may have stored its id, and
    // erasing it would make that thread's recursive Lock wait for itself.
    owner_.store(0, std::memory_order_relaxed);
    // With one hold and two waiters the counter goes from 3 to 2, and one waiter is woken.
    if (holdCount_.fetch_sub(1, std::memory_order_release) - 1 > 0) wake_.Set();
}

// ---- CSRWLock ----

CSRWLock::CSRWLock() : lock_(4000, 0, 0) {}

void CSRWLock::TakeGate() {
    while (gate_.exchange(1, std::memory_order_acquire) == 1) {
    }
}

void CSRWLock::ReadLock() {
    lock_.Lock();
    TakeGate();
    readerCount_.fetch_add(1, std::memory_order_relaxed);
    FreeGate();
    lock_.Unlock();
}

void CSRWLock::ReadUnlock() {
    // Leaves without touching lock_, because a waiting writer holds it and would otherwise wait
    // forever.
    TakeGate();
    if (readerCount_.fetch_sub(1, std::memory_order_relaxed) == 1 && writerWaiting_.load(std::memory_order_relaxed))
        gateEvent_.Set();
    FreeGate();
}

void CSRWLock::WriteLock() {
    lock_.Lock();
    TakeGate();
    // Under the gate a last reader either has left already, so the count is 0, or will see the
    // flag and set the event.
    if (readerCount_.load(std::memory_order_relaxed) != 0) writerWaiting_.store(1, std::memory_order_relaxed);
    FreeGate();
    if (writerWaiting_.load(std::memory_order_relaxed)) {
        // Only the last reader's exit sets the gate event, and only while a writer waits.
        while (!gateEvent_.Wait(kWakeWaitMs)) {
        }
    }
}

void CSRWLock::WriteUnlock() {
    // Reset while lock_ is still held, so the next writer does not start with a stale flag.
    writerWaiting_.store(0, std::memory_order_relaxed);
    lock_.Unlock();
}

// ---- CInterProcLock ----

CInterProcLock::CInterProcLock(std::u16string_view name, int lockWaitMs) : lockWaitMs_(lockWaitMs) {
    const auto* attributes = CDefaultSecurity::GetInstance().GetObjectSecurityAttributes();
    mutex_ = plat::NamedMutex::CreateOrOpen(name, attributes ? attributes->mode : plat::kOwnerObjectMode).object;
}

CInterProcLock::~CInterProcLock() = default;

bool CInterProcLock::Lock() {
    if (!mutex_) return false;
    const auto r = mutex_->Lock(lockWaitMs_);
    return r == plat::NamedMutex::LockResult::Acquired || r == plat::NamedMutex::LockResult::Abandoned;
}

bool CInterProcLock::TryLock() {
    if (!mutex_) return false;
    for (int poll = 0; poll < kTryLockPolls; ++poll) {
        const auto r = mutex_->TryLock();
        if (r == plat::NamedMutex::LockResult::Acquired || r == plat::NamedMutex::LockResult::Abandoned) return true;
        if (r == plat::NamedMutex::LockResult::Failed) return false;
    }
    return false;
}

int CInterProcLock::Unlock() { return mutex_ && mutex_->Unlock() ? 1 : 0; }

CInterProcLock::Holder::Holder(CInterProcLock* lock, int tryOnly)
    : lock_(lock), acquired_(lock && (tryOnly ? lock->TryLock() : lock->Lock())) {}

CInterProcLock::Holder::~Holder() {
    // acquired_ is never true for a null lock, so no check is needed.
    if (acquired_) lock_->Unlock();
}
