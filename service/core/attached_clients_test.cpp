#include "service/core/attached_clients.h"

#include <gtest/gtest.h>

#include "platform/testing/helper_process.h"

namespace {

// A process that lives until the test kills it (a minute at most).
qtest::HelperProcess StartHoldingPeer() { return qtest::HelperProcess::Start("fake_host", {"no-domain", "hold=60000"}); }

TEST(AttachedClientsTest, OneRecordPerProcessCountingItsAttaches) {
    auto peer = StartHoldingPeer();
    ASSERT_TRUE(peer.started());
    const uint32_t pid = uint32_t(peer.pid());
    AttachedClients clients;
    ASSERT_TRUE(clients.Attach(pid, 0x3, 7).attached);
    ASSERT_TRUE(clients.Attach(pid, 0, 7).attached);
    EXPECT_EQ(clients.ProcessCount(), 1u);
    EXPECT_EQ(clients.ReceiverCount(), 2u);
    EXPECT_EQ(clients.HasClientWithFlags(0x2), 1u);
    EXPECT_EQ(clients.HasClientWithFlags(0x4), 0u);
    EXPECT_EQ(clients.GameCodeOf(pid), 7u);

    EXPECT_FALSE(clients.Detach(pid));  // one attach left: the record stays
    EXPECT_EQ(clients.ReceiverCount(), 1u);
    EXPECT_FALSE(clients.Detach(pid + 100000));  // not attached: nothing changes
    EXPECT_EQ(clients.ReceiverCount(), 1u);
    const auto last = clients.Detach(pid);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->gameCode, 7u);
    EXPECT_EQ(clients.ProcessCount(), 0u);
}

TEST(AttachedClientsTest, EndedProcessesAreRemovedAndDeadOnesNeverCounted) {
    auto peer = StartHoldingPeer();
    ASSERT_TRUE(peer.started());
    const uint32_t pid = uint32_t(peer.pid());
    AttachedClients clients;
    ASSERT_TRUE(clients.Attach(pid, 0, 9).attached);
    EXPECT_TRUE(clients.RemoveEnded().empty());
    peer.Kill();
    ASSERT_TRUE(peer.Wait(10000));
    const auto ended = clients.RemoveEnded();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].processId, pid);
    EXPECT_EQ(clients.ReceiverCount(), 0u);
    EXPECT_FALSE(clients.Attach(pid, 0, 9).attached);  // gone: not watched, not counted
    EXPECT_EQ(clients.ProcessCount(), 0u);
}

// An attach under the id of a process that ended before its record was removed is not counted on
// that record: the record goes (to be ended as its process is), and the attach stands on its own.
TEST(AttachedClientsTest, AnAttachUnderTheIdOfAnEndedProcessIsNotCountedOnItsRecord) {
    auto peer = StartHoldingPeer();
    ASSERT_TRUE(peer.started());
    const uint32_t pid = uint32_t(peer.pid());
    AttachedClients clients;
    ASSERT_TRUE(clients.Attach(pid, 0, 9).attached);
    peer.Kill();
    ASSERT_TRUE(peer.Wait(10000));
    // No process runs under the id now: a new one that took it would be watched anew instead.
    const AttachedClients::AttachResult again = clients.Attach(pid, 0, 9);
    EXPECT_FALSE(again.attached);
    ASSERT_TRUE(again.ended);
    EXPECT_EQ(again.ended->processId, pid);
    EXPECT_EQ(clients.ProcessCount(), 0u);
    EXPECT_EQ(clients.ReceiverCount(), 0u);
}

}  // namespace
