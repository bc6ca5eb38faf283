// The friends' reachability checks against a friend's real local session server on 127.0.0.1 and
// a refused address (127.0.0.2, where nothing listens): the accept bits on both sides, the report
// the friend's server takes, the reset of one friend among two whose keys differ only in the high
// half, and the end of every check.
#include "service/net/reachability_checks.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/net_socket.h"
#include "platform/testing/isolated.h"
#include "platform/testing/wait_until.h"
#include "service/core/zt_client.h"
#include "service/net/connection_manager.h"
#include "service/net/packets/server_packets.h"
#include "service/net/session/session_manager.h"

namespace {

using F = CZTCateFriendCoreObject;

constexpr uint64_t kMe = 0x0000000100000001ULL;
constexpr uint64_t kFriend = 0x0000000200000005ULL;
constexpr uint64_t kTwin = 0x0000000300000005ULL;  // the same low half
constexpr uint32_t kLoopback = 0x0100007F;         // 127.0.0.1, network order
constexpr uint32_t kRefused = 0x0200007F;          // 127.0.0.2
constexpr int kBound = 10000;

class ReachabilityChecksTest : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        manager_.SetPacketFactory(&CreateServerPacket);
        serverSide_.SetPacketFactory(&CreateServerPacket);
        service_.selfInfo().userKey = kMe;
        for (uint64_t key : {kFriend, kTwin}) {
            CZTRealFriendInfo f;
            f.userKey = key;
            f.status = 10;
            ASSERT_TRUE(service_.friendCore().AddRealFriend(f));
        }
        // The friend's service knows this user; its local server listens on 127.0.0.1 only.
        CZTRealFriendInfo me;
        me.userKey = kMe;
        me.status = 10;
        me.localAddress = plat::LoopbackIpv4();  // its checks come from this machine
        ASSERT_TRUE(friendService_.friendCore().AddRealFriend(me));
        friendServer_ = std::make_unique<CZTSessionManager>(serverSide_, friendService_.friendCore(),
                                                            CZTSessionManager::Options{plat::LoopbackIpv4()});
        ASSERT_TRUE(friendServer_->Start());
        checks_ = std::make_unique<ReachabilityChecks>(service_, manager_, notices_);
    }
    void TearDown() override {
        checks_.reset();
        friendServer_.reset();
        IsolatedTest::TearDown();
    }
    // Hands the checks their notices until `done`.
    bool Pump(const std::function<bool()>& done) {
        return qtest::WaitUntil(
            [&] {
                notices_.Wait(5);
                while (const CConnectionNotice n = manager_.GetNotice(&notices_)) checks_->OnNotice(n);
                return done();
            },
            kBound);
    }
    uint32_t Flags(uint64_t key) { return service_.friendCore().GetConnAcceptFlag(key); }

    CZTClient service_;
    CZTClient friendService_;
    CConnectionManager manager_, serverSide_;
    plat::Event notices_;
    std::unique_ptr<CZTSessionManager> friendServer_;
    std::unique_ptr<ReachabilityChecks> checks_;
};

TEST_F(ReachabilityChecksTest, AReachedVirtualAddressAndARefusedLocalOneGiveFourAndTwoAndTheFriendHearsOfIt) {
    checks_->Restart(kFriend, kLoopback, kRefused, friendServer_->GetPort());
    EXPECT_EQ(checks_->CountOf(kFriend), 2u);
    ASSERT_TRUE(Pump([&] { return Flags(kFriend) == (F::kReachableVirtual | F::kConnectedLocal); }))
        << Flags(kFriend);
    // The friend's server took the report of its virtual address; the check then closes.
    ASSERT_TRUE(Pump([&] { return friendService_.friendCore().GetConnAcceptFlag(kMe) == F::kReachableVirtual; }))
        << friendService_.friendCore().GetConnAcceptFlag(kMe);
    ASSERT_TRUE(Pump([&] { return checks_->Count() == 0; }));
    EXPECT_EQ(Flags(kTwin), 0u);
}

TEST_F(ReachabilityChecksTest, AResetEndsExactlyThatFriendsChecksAndTheirOutcomesChangeNothing) {
    checks_->Restart(kFriend, kLoopback, kRefused, friendServer_->GetPort());
    checks_->Restart(kTwin, kLoopback, kRefused, friendServer_->GetPort());
    ASSERT_EQ(checks_->Count(), 4u);
    checks_->Reset(kTwin);
    EXPECT_EQ(checks_->CountOf(kTwin), 0u);
    EXPECT_EQ(checks_->CountOf(kFriend), 2u);
    ASSERT_TRUE(Pump([&] { return Flags(kFriend) == (F::kReachableVirtual | F::kConnectedLocal); }));
    EXPECT_EQ(Flags(kTwin), 0u);
    // A new address set starts over: the old checks go, the new ones run.
    checks_->Restart(kFriend, 0, kLoopback, friendServer_->GetPort());
    EXPECT_EQ(checks_->CountOf(kFriend), 1u);
    service_.friendCore().SetConnAcceptFlag(kFriend, 0);
    ASSERT_TRUE(Pump([&] { return Flags(kFriend) == F::kReachableLocal; }));
    ASSERT_TRUE(Pump([&] { return friendService_.friendCore().GetConnAcceptFlag(kMe) & F::kReachableLocal; }));
}

TEST_F(ReachabilityChecksTest, AFriendRemovedMeanwhileChangesNoFlagAndDeleteAllEndsEveryCheck) {
    checks_->Restart(kFriend, kLoopback, kRefused, friendServer_->GetPort());
    checks_->Restart(kTwin, kLoopback, 0, friendServer_->GetPort());
    ASSERT_TRUE(service_.friendCore().RemoveRealFriend(kFriend));
    ASSERT_TRUE(Pump([&] { return checks_->CountOf(kFriend) == 0; }));
    EXPECT_EQ(Flags(kFriend), 0u);
    checks_->DeleteAll();
    EXPECT_EQ(checks_->Count(), 0u);
}

}  // namespace
