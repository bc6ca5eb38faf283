// Alice's real Quorhost probes a friend's two addresses when the login server tells them: bob, a raw
// client of the login server, is seen from 127.0.0.1 (his virtual address) and names 127.0.0.3 as his
// local one, with one session port for both. One address has a listener that takes the check, the
// other a socket bound there that refuses every connection. The listener is told with packet 54 that
// alice reached it, of the kind of address it was; alice's chat then goes to that address, the one
// her check found reachable, and not to the refused one or the session server.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "infra/locks.h"
#include "platform/net_socket.h"
#include "platform/testing/wait_until.h"
#include "service/net/connection_manager.h"
#include "testpeers/host/host_test_fixture.h"
#include "testpeers/messenger/messenger_server.h"
#include "testpeers/messenger/messenger_testing.h"

namespace {

constexpr uint64_t kAliceKey = uint64_t(1) << 32;
constexpr uint32_t kLocal = 0x0300007F;  // 127.0.0.3, network order

// What the friend's local session server would be sent: each check report and session request,
// every connection kept.
class FriendsLocalServer final : public qmsg::MessengerServer {
public:
    struct Report {
        uint64_t userKey;
        uint32_t virtualAddress;
    };
    ~FriendsLocalServer() override { Stop(); }

    std::vector<Report> Reports() const {
        CSLockGuard guard(lock_);
        return reports_;
    }
    std::vector<uint64_t> SessionRequests() const {
        CSLockGuard guard(lock_);
        return requests_;
    }

protected:
    void OnPacket(CPacketConnection&, CSPacket& packet) override {
        CSLockGuard guard(lock_);
        if (auto* check = dynamic_cast<CCheckConnectionPacket*>(&packet)) {
            reports_.push_back({check->userKey, check->virtualAddress});
        } else if (auto* request = dynamic_cast<CRequestSessionPacket*>(&packet)) {
            requests_.push_back(request->sessionKey);
        }
    }

private:
    mutable CSLock lock_{4000};
    std::vector<Report> reports_;   // under lock_
    std::vector<uint64_t> requests_;  // under lock_
};

class ReachabilityTest : public qtest::HostTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        HostTest::SetUp();
        manager_.SetPacketFactory(&CreateServerPacket);
    }
    // The listener on `taking` and a socket that refuses on `refusing`, at one port.
    bool StartAddresses(uint32_t taking, uint32_t refusing) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            auto listener = std::make_unique<FriendsLocalServer>();
            if (!listener->Start(0, taking)) return false;
            refuser_.Close();
            if (refuser_.Open() && refuser_.Bind({refusing, listener->Port()})) {
                listener_ = std::move(listener);
                return true;
            }
        }
        return false;
    }

    CConnectionManager manager_;
    std::unique_ptr<FriendsLocalServer> listener_;
    plat::NetSocket refuser_;  // bound, never listening: every connect to it is refused
};

TEST_P(ReachabilityTest, TheReachedAddressIsToldItsKindAndTheChatGoesThere) {
    const bool virtualReached = GetParam();
    const uint32_t loopback = plat::LoopbackIpv4();  // where the login server sees bob from
    ASSERT_TRUE(virtualReached ? StartAddresses(loopback, kLocal) : StartAddresses(kLocal, loopback));
    const std::string checked = root() + "/checked", done = root() + "/done";
    auto& alice = Host({"init=1=7", "window", Servers(), Passport(), "wait=online", "friends",
                        "wait=friend-online=bob=30000", "wait-file=" + checked, "chat=bob", "wait-file=" + done,
                        "logout"});
    ASSERT_TRUE(qtest::Says(alice, "logged in", 30000)) << alice.Output();
    qmsg::RawClient bob(manager_);
    ASSERT_TRUE(bob.Connect(server_->Port()));
    bob.Send(qmsg::LoginPacket("bob", "pw-b", kLocal, listener_->Port()));
    auto reply = bob.Expect<CLoginReplyPacket>();
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->result, 0u);

    ASSERT_TRUE(qtest::WaitUntil([&] { return !listener_->Reports().empty(); }, 30000)) << alice.Output();
    const auto reports = listener_->Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].userKey, kAliceKey);
    EXPECT_EQ(reports[0].virtualAddress, virtualReached ? 1u : 0u);

    // The chat goes where the check reached bob's server.
    std::ofstream(checked).put('\n');
    ASSERT_TRUE(qtest::WaitUntil([&] { return !listener_->SessionRequests().empty(); }, 30000))
        << alice.Output();
    EXPECT_EQ(listener_->SessionRequests().size(), 1u);
    std::ofstream(done).put('\n');
    EXPECT_EQ(alice.Wait(30000), 0) << alice.Output();
    EXPECT_NE(alice.Output().find("alice: request a chat session with bob (0xA001): result 1"), std::string::npos) << alice.Output();
}

INSTANTIATE_TEST_SUITE_P(Reached, ReachabilityTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Virtual" : "Local"; });

}  // namespace
