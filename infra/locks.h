// Locks of this system: CSLock (recursive, for the threads of one process: spins on an interlocked
// counter, then sleeps on an event), CSRWLock (CSLock plus shared entries), CInterProcLock (a named
// mutex shared by the processes of a domain) and the scoped guards of all three.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/named.h"
#include "platform/sync.h"

class CSLock {
public:
    // Every lock of the system uses 4000. On a single-processor machine there is no spinning.
    // Callers pass (4000, 0, 0): no lock registers with a deadlock watcher and none asks for a
    // short wait, so this system has neither and the two flags must stay 0.
    explicit CSLock(int spinCount = 4000, int registerWithWatcher = 0, int shortWait = 0);
    ~CSLock() = default;
    CSLock(const CSLock&) = delete;
    CSLock& operator=(const CSLock&) = delete;

    int TryLock();  // 1 when the caller now holds it (first or recursive hold), else 0
    void Lock();    // returns only once the caller holds it
    void Unlock();  // one Unlock per successful Lock or TryLock

private:
    void TakeOwnership(uint32_t self);
    plat::Event wake_;
    int spinCount_;
    std::atomic<int32_t> holdCount_{0};  // the owner's holds plus the threads waiting in Lock
    std::atomic<uint32_t> owner_{0};
    int32_t depth_ = 0;  // touched by the owner only
};

// Shared entries count in under the CSLock and do not hold it; an exclusive entry holds the CSLock
// and waits until the readers have left. Shared entries are not recursive-aware: a thread that holds
// one must not ask for the exclusive entry.
class CSRWLock {
public:
    CSRWLock();
    ~CSRWLock() = default;
    CSRWLock(const CSRWLock&) = delete;
    CSRWLock& operator=(const CSRWLock&) = delete;

    void ReadLock();
    void ReadUnlock();
    void WriteLock();
    void WriteUnlock();

private:
    void TakeGate();
    void FreeGate() { gate_.store(0, std::memory_order_release); }
    CSLock lock_;
    std::atomic<int32_t> gate_{0};
    std::atomic<int32_t> writerWaiting_{0};
    std::atomic<int32_t> readerCount_{0};
    plat::Event gateEvent_;
};

// Enters in the constructor, leaves in the destructor.
template <class Lock, void (Lock::*Enter)(), void (Lock::*Leave)()>
class CScopedEntry {
public:
    explicit CScopedEntry(Lock& lock) : lock_(&lock) { (lock_->*Enter)(); }
    ~CScopedEntry() { (lock_->*Leave)(); }
    CScopedEntry(const CScopedEntry&) = delete;
    CScopedEntry& operator=(const CScopedEntry&) = delete;

private:
    Lock* lock_;
};

using CSLockGuard = CScopedEntry<CSLock, &CSLock::Lock, &CSLock::Unlock>;
using CSReadGuard = CScopedEntry<CSRWLock, &CSRWLock::ReadLock, &CSRWLock::ReadUnlock>;
using CSWriteGuard = CScopedEntry<CSRWLock, &CSRWLock::WriteLock, &CSRWLock::WriteUnlock>;

// A named mutex, created or opened unowned with the object policy of CDefaultSecurity. A mutex
// whose owner ended while holding it counts as acquired.
class CInterProcLock {
public:
    static constexpr int kLockWaitMs = 300000;
    static constexpr int kTryLockPolls = 4000;

    // `lockWaitMs` is the bound of Lock; only tests pass another value.
    explicit CInterProcLock(std::u16string_view name, int lockWaitMs = kLockWaitMs);
    virtual ~CInterProcLock();
    CInterProcLock(const CInterProcLock&) = delete;
    CInterProcLock& operator=(const CInterProcLock&) = delete;

    bool Lock();     // false on time-out, or when the mutex could not be created
    bool TryLock();  // up to 4000 polls without waiting
    int Unlock();    // 1 released, 0 failed

    // Takes the lock for a scope; releases it only when it was acquired. Callers test Acquired()
    // before they touch what the mutex guards. A null lock is never acquired.
    class Holder {
    public:
        Holder(CInterProcLock* lock, int tryOnly);
        virtual ~Holder();
        Holder(const Holder&) = delete;
        Holder& operator=(const Holder&) = delete;
        bool Acquired() const { return acquired_; }

    private:
        CInterProcLock* lock_;
        bool acquired_;
    };

private:
    std::unique_ptr<plat::NamedMutex> mutex_;
    int lockWaitMs_;
};
