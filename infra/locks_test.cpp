/*
 * Drives the lock classes with real threads and the inter-process lock with child processes. The
 * thread tests keep counters of who is inside a lock and check that they never show a forbidden
 * mix; a plain, non-atomic total reveals lost updates. The inter-process tests start a child that
 * takes a named lock and reports through an event, then probe the same name from this process. The
 * child's hold ends either by a release event or by killing it, and both endings must leave the
 * lock obtainable.
 */
#include "infra/locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/testing/helper_process.h"
#include "platform/testing/isolated.h"
#include "platform/text.h"

namespace {

// Spins until `done()` or 10 s pass; true when it became true.
template <class F>
bool Within10s(F done) {
    // A steady clock keeps the limit at 10 s even when the system time is changed during a test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// Asks from a new thread because the lock is recursive: a TryLock by the thread that already holds
// it would succeed and prove nothing. A successful probe is undone at once, so the lock is left as
// it was found. The join comes before `got` is read, so a plain int is enough.
int TryFromOtherThread(CSLock& lock) {
    int got = -1;
    std::thread([&] {
        got = lock.TryLock();
        if (got) lock.Unlock();
    }).join();
    return got;
}

TEST(CSLockTest, RecursiveHoldsEndWithTheLastUnlock) {
    CSLock lock(4000, 0, 0);
    lock.Lock();
    EXPECT_EQ(lock.TryLock(), 1);
    lock.Lock();
    // Lock, TryLock and Lock made three holds. The probe runs before each Unlock, so it must fail
    // with 3, 2 and 1 holds left, and succeed only after the loop.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(TryFromOtherThread(lock), 0) << "after " << i << " unlocks";
        lock.Unlock();
    }
    EXPECT_EQ(TryFromOtherThread(lock), 1);
}

class CSLockStressTest : public ::testing::TestWithParam<int> {};

TEST_P(CSLockStressTest, ExcludesAndHandsTheLockToOneWaiterAtATime) {
    // Spin count 0 sends nearly every contended Lock to sleep on the wake event.
    CSLock lock(GetParam());
    constexpr int kThreads = 16, kRounds = 5000;
    // Deliberately not atomic: if two threads were ever inside together, increments could be lost
    // and the total would miss 16 * 5000 = 80000.
    long counter = 0;
    std::atomic<int> inside{0}, overlaps{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Threads 0, 4, 8 and 12 try first. A failed try falls through to the blocking
                // path, so a round adds exactly one to `counter` whichever way it goes.
                if (t % 4 == 0 && lock.TryLock()) {
                    ++counter;
                    lock.Unlock();
                    continue;
                }
                CSLockGuard outer(lock);
                // fetch_add returns the value before the addition, so anything but 0 means another
                // thread is between here and the fetch_sub.
                if (inside.fetch_add(1) != 0) ++overlaps;
                {
                    CSLockGuard inner(lock);  // recursion inside the contended path
                    ++counter;
                }
                // Must come before `outer` is destroyed. After the unlock, the next owner could
                // still see this thread counted and report an overlap that never happened.
                inside.fetch_sub(1);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(counter, long{kThreads} * kRounds);
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(TryFromOtherThread(lock), 1);  // nothing left held or counted
}

INSTANTIATE_TEST_SUITE_P(Spins, CSLockStressTest, ::testing::Values(4000, 0));

TEST(CSRWLockTest, ReadersShareTheLock) {
    CSRWLock lock;
    std::atomic<int> inside{0};
    bool bothSeen[2] = {false, false};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&, r] {
            CSReadGuard guard(lock);
            ++inside;
            // Each reader stays inside its guard until it has seen both, and `inside` is never
            // lowered, so the slower one still finds 2. With an exclusive lock the first reader
            // would time out and report false instead of hanging the test.
            bothSeen[r] = Within10s([&] { return inside.load() == 2; });
        });
    }
    for (auto& th : readers) th.join();
    EXPECT_TRUE(bothSeen[0] && bothSeen[1]);
}

TEST(CSRWLockTest, WritersExcludeReadersAndEachOtherUnderStress) {
    CSRWLock lock;
    std::atomic<int> readers{0}, writers{0}, faults{0};
    long written = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 12; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3000; ++i) {
                // Threads 0, 3, 6 and 9 write and the other eight read, which gives the 4 * 3000 =
                // 12000 writes expected at the end.
                if (t % 3 == 0) {
                    CSWriteGuard guard(lock);
                    // A writer must find neither another writer nor a reader; a reader below
                    // checks for writers only, since other readers may be inside with it.
                    if (writers.fetch_add(1) != 0 || readers.load() != 0) ++faults;
                    ++written;
                    writers.fetch_sub(1);
                } else {
                    CSReadGuard guard(lock);
                    readers.fetch_add(1);
                    if (writers.load() != 0) ++faults;
                    readers.fetch_sub(1);
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(faults, 0);
    EXPECT_EQ(written, 4 * 3000);
}

TEST(CSRWLockTest, AWriterWaitsForTheReaderInside) {
    CSRWLock lock;
    std::atomic<bool> writerIn{false}, writerStarted{false};
    lock.ReadLock();
    std::thread writer([&] {
        // Set before the guard is requested, so it tells the main thread that the writer is
        // running, not that it is already waiting.
        writerStarted = true;
        CSWriteGuard guard(lock);
        writerIn = true;
    });
    ASSERT_TRUE(Within10s([&] { return writerStarted.load(); }));
    // Whatever the writer managed meanwhile, it cannot be inside while this reader is.
    for (int i = 0; i < 1000; ++i) {
        EXPECT_FALSE(writerIn.load());
        std::this_thread::yield();
    }
    lock.ReadUnlock();
    writer.join();
    EXPECT_TRUE(writerIn.load());
}

// ---- inter-process lock ----

class InterProcLockTest : public qtest::IsolatedTest {
protected:
    // The event exists before the child starts, so its signal cannot come too early to be seen. On
    // return the child has reported that it is ready, or the expectation has failed with its
    // output. EXPECT is used because gtest's fatal ASSERT macros cannot appear in a function that
    // returns a value.
    qtest::HelperProcess StartHolder(const std::string& name) {
        auto ready = plat::NamedEvent::Create(plat::Widen(name + "!ready"), true, false);
        auto child = qtest::HelperProcess::Start("interproc", {"hold", name});
        EXPECT_TRUE(ready.object->Wait(10000)) << child.Output();
        return child;
    }
};

TEST_F(InterProcLockTest, HeldElsewhereTryFailsLockTimesOutHolderReleasesNothing) {
    CInterProcLock lock(u"_QUORLINK_Global_Lock_dom_", 100);
    auto child = StartHolder("_QUORLINK_Global_Lock_dom_");
    EXPECT_FALSE(lock.TryLock());
    EXPECT_FALSE(lock.Lock());  // the injected 100 ms bound
    {
        // Both holders end with this block, so if one wrongly released a lock it never got, the
        // TryLock that follows would succeed.
        CInterProcLock::Holder tryHolder(&lock, 1);
        EXPECT_FALSE(tryHolder.Acquired());
        CInterProcLock::Holder waitHolder(&lock, 0);
        EXPECT_FALSE(waitHolder.Acquired());
    }
    EXPECT_FALSE(lock.TryLock());  // still the peer's
    EXPECT_EQ(lock.Unlock(), 0);

    // The name is the lock's name plus "!release", the counterpart of "!ready" in StartHolder.
    // Waiting for the child's exit ensures the lock is free before the next attempt.
    auto release = plat::NamedEvent::Create(u"_QUORLINK_Global_Lock_dom_!release", true, false);
    release.object->Set();
    EXPECT_EQ(child.Wait(10000), 0) << "the peer's own Unlock must succeed";
    {
        CInterProcLock::Holder holder(&lock, 1);
        EXPECT_TRUE(holder.Acquired());
    }
    EXPECT_TRUE(lock.TryLock());
    EXPECT_EQ(lock.Unlock(), 1);
}

TEST_F(InterProcLockTest, AbandonedByAKilledProcessCountsAsAcquired) {
    // Two names are needed because an abandoned lock can be taken over only once: TryLock gets one
    // and Lock the other.
    CInterProcLock forTry(u"lk");
    CInterProcLock forLock(u"lk2");
    auto a = StartHolder("lk");
    auto b = StartHolder("lk2");
    a.Kill();
    b.Kill();
    // Kill alone does not show that the processes are gone; the locks are tried only after both
    // exits have been seen.
    ASSERT_TRUE(a.Wait(10000) && b.Wait(10000));
    EXPECT_TRUE(forTry.TryLock());
    EXPECT_EQ(forTry.Unlock(), 1);
    EXPECT_TRUE(forLock.Lock());
    EXPECT_EQ(forLock.Unlock(), 1);
}

TEST(InterProcLockHolderTest, ANullLockIsNeverAcquired) {
    CInterProcLock::Holder holder(nullptr, 0);
    EXPECT_FALSE(holder.Acquired());
}

}  // namespace
