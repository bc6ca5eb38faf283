#include "service/core/attached_clients.h"

#include <gtest/gtest.h>

#include "platform/testing/helper_process.h"

namespace {

TEST(AttachedClientsTest, OneRecordPerProcessCountingItsAttaches) {
    auto peer = qtest::HelperProcess::Start("fake_host", {"no-domain", "hold=60000"});
    ASSERT_TRUE(peer.started());
    const uint32_t pid = uint32_t(peer.pid());
    AttachedClients clients;
    ASSERT_TRUE(clients.Attach(pid, 0x3, 7));
    ASSERT_TRUE(clients.Attach(pid, 0, 7));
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
    auto peer = qtest::HelperProcess::Start("fake_host", {"no-domain", "hold=60000"});
    ASSERT_TRUE(peer.started());
    const uint32_t pid = uint32_t(peer.pid());
    AttachedClients clients;
    ASSERT_TRUE(clients.Attach(pid, 0, 9));
    EXPECT_TRUE(clients.RemoveEnded().empty());
    peer.Kill();
    ASSERT_TRUE(peer.Wait(10000));
    const auto ended = clients.RemoveEnded();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].processId, pid);
    EXPECT_EQ(clients.ReceiverCount(), 0u);
    EXPECT_FALSE(clients.Attach(pid, 0, 9));  // gone: not watched, not counted
    EXPECT_EQ(clients.ProcessCount(), 0u);
}

}  // namespace
