/*
 * Checks the instance lock inside one process, against a peer process, and after that peer is
 * killed. The peer prints its line only once its attempt is decided, so reading it first puts both
 * sides in a known order. A holding peer's exit is awaited before the lock is expected to be free.
 */
#include "platform/instance_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/named.h"
#include "platform/testing/helper_process.h"
#include "platform/testing/isolated.h"

namespace {

using plat::InstanceLock;

class InstanceLockTest : public qtest::IsolatedTest {
protected:
    // Starts a peer that tries the lock and waits until it said what it got.
    qtest::HelperProcess StartPeer(const std::string& name, std::string& said) {
        auto peer = qtest::HelperProcess::Start("instance_lock", {name});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // On timeout the loop just ends, leaving `said` without a newline, so the caller's
        // comparison fails instead of hanging.
        while ((said = peer.Output()).find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return peer;
    }
};

TEST_F(InstanceLockTest, OneHolderAtATimeAndProbingTakesNothing) {
    EXPECT_FALSE(InstanceLock::IsHeld(u"svc"));
    InstanceLock::Result result;
    auto first = InstanceLock::TryAcquire(u"svc", &result);
    ASSERT_TRUE(first);
    EXPECT_EQ(result, InstanceLock::Result::Acquired);
    EXPECT_TRUE(InstanceLock::IsHeld(u"svc"));
    EXPECT_TRUE(InstanceLock::IsHeld(u"svc"));  // a probe leaves the lock as it was

    // The lock belongs to the open file description, so a second open conflicts even within one
    // process.
    EXPECT_FALSE(InstanceLock::TryAcquire(u"svc", &result));
    EXPECT_EQ(result, InstanceLock::Result::HeldElsewhere);
    EXPECT_FALSE(InstanceLock::IsHeld(u"other"));

    first.reset();
    EXPECT_FALSE(InstanceLock::IsHeld(u"svc"));
    EXPECT_TRUE(InstanceLock::TryAcquire(u"svc"));
}

TEST_F(InstanceLockTest, AnotherProcessIsRefusedWhileHeldAndGetsItAfter) {
    auto mine = InstanceLock::TryAcquire(u"svc");
    ASSERT_TRUE(mine);
    std::string said;
    auto busy = StartPeer("svc", said);
    EXPECT_EQ(said, "busy\n");
    EXPECT_EQ(busy.Wait(10000), 1);

    mine.reset();
    auto holder = StartPeer("svc", said);
    EXPECT_EQ(said, "held\n");
    EXPECT_TRUE(InstanceLock::IsHeld(u"svc"));
    EXPECT_FALSE(InstanceLock::TryAcquire(u"svc"));
    // The peer creates this event before trying the lock, so it exists once "held" is printed.
    plat::NamedEvent::Create(u"svc!release", true, false).object->Set();
    EXPECT_EQ(holder.Wait(10000), 0);
    EXPECT_FALSE(InstanceLock::IsHeld(u"svc"));
}

TEST_F(InstanceLockTest, AKilledHolderLeavesNothingHeld) {
    std::string said;
    auto holder = StartPeer("svc", said);
    ASSERT_EQ(said, "held\n");
    holder.Kill();
    ASSERT_TRUE(holder.Wait(10000));
    // A killed peer runs no destructor: its lock file stays, but without a lock, and the next
    // attempt reuses it.
    EXPECT_FALSE(InstanceLock::IsHeld(u"svc"));
    EXPECT_TRUE(InstanceLock::TryAcquire(u"svc"));
}

}  // namespace
