// Packet 16 on the service's own network: a status of 13 (appear offline) once the packet is taken in
// closes every session, chat room and channel; any other change leaves them open.
#include "service/net/profile_packets.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/testing/isolated.h"
#include "service/core/zt_client.h"
#include "service/net/network_router.h"
#include "service/net/packets/account.h"
#include "service/net/session/session_testing.h"

namespace {

using qsession::TestChannel;
using qsession::TestRoom;

constexpr uint32_t kGame = 0x10000;
constexpr uint32_t kAppearOffline = 13, kOnline = 12;
constexpr uint32_t kWholeRecord = 0x1, kStatusOnly = 0x2, kNicknameOnly = 0x8;

// Stands in for a session that can end without a peer. Having failed already, it goes in the same
// step that closes it, which lets the test count sessions right after a reap.
class FailedSession : public CZTSession {
public:
    FailedSession(SessionHost& host, uint32_t type, uint64_t peer)
        : CZTSession(host, host.service().NextSerialKey(), type, 0, 0, kGame, 1, peer, kGame, 1) {
        SetStatus(kStatus_ConnectionFailed);  // closes at once, with no room to tell
    }
};

// Runs the handler against a real service and router. Receive passes the packet straight to the
// handler, and the tests put sessions, rooms and channels into the router's maps themselves.
class UserInfoChangedTest : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        manager_.SetPacketFactory(&CreateServerPacket);
        service_ = std::make_unique<CZTClient>();
        auto router = std::make_unique<NetworkRouter>(*service_, manager_, notices_);
        // Kept as a plain pointer because the service takes ownership on the next line; it is
        // valid only until TearDown resets the service.
        router_ = router.get();
        service_->SetNetwork(std::move(router));
        service_->SetStatus(kOnline);
    }
    void TearDown() override {
        // The service goes first, and the router with it, while the manager and the event the
        // router was built with still exist.
        service_.reset();
        IsolatedTest::TearDown();
    }
    CZTObjectMaps& maps() { return router_->sessions().objects(); }
    // The nickname and the status are filled in whatever the mask says, so the mask alone decides
    // what the handler takes over.
    void Receive(uint32_t mask, uint32_t status) {
        CUserInfoChangedPacket packet;
        packet.changeMask = mask;
        packet.user.szNickName.Assign(u"Zed");
        packet.user.status = status;
        OnUserInfoChangedPacket(*service_, packet);
    }

    CConnectionManager manager_;
    plat::Event notices_;
    std::unique_ptr<CZTClient> service_;
    NetworkRouter* router_ = nullptr;
};

TEST_F(UserInfoChangedTest, StatusThirteenClosesEverySessionRoomAndChannelAndNoOtherChangeDoes) {
    struct Case {
        const char* what;
        uint32_t mask, status;
        bool closes;
    };
    // The second case separates mask from content: mask 0x8 arrives with status 13, and the
    // service must stay at 12 with everything open.
    const Case cases[] = {
        {"another status", kStatusOnly, kOnline, false},
        {"13 in a record whose status is not taken", kNicknameOnly, kAppearOffline, false},
        {"the status 13", kStatusOnly, kAppearOffline, true},
        {"a whole record of status 13", kWholeRecord, kAppearOffline, true},
    };
    uint32_t key = 5000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A closing case leaves the service at 13, so each case starts again from online.
        service_->SetStatus(kOnline);
        maps().RegisterSession(std::make_unique<FailedSession>(router_->sessions(), kSessionTypeWhiteboard, 1));
        maps().RegisterSession(std::make_unique<FailedSession>(router_->sessions(), kSessionTypeChat, 1));
        // The key rises with each case, 5001 in the first, and the channel's key is derived from
        // the same number.
        auto* room = static_cast<TestRoom*>(maps().RegisterChatRoom(std::make_unique<TestRoom>(++key)));
        auto* channel =
            static_cast<TestChannel*>(maps().RegisterChannel(std::make_unique<TestChannel>(0x70000000 + key, kGame, 1)));

        Receive(c.mask, c.status);
        EXPECT_EQ(service_->status(), c.closes ? kAppearOffline : kOnline);
        // Room and channel are read through plain pointers while the maps own them, so this has to
        // happen before dead objects are reaped.
        EXPECT_EQ(!room->alive, c.closes);
        EXPECT_EQ(channel->closed, c.closes);
        maps().ReapDeadObjects();
        // Two sessions were registered, and the room and channel are not part of this count.
        EXPECT_EQ(maps().SessionCount(), c.closes ? 0u : 2u);

        // What stayed open closes before the next case.
        maps().CloseAllObjects();
        maps().ReapDeadObjects();
        // Stops the test here, since a leftover session would falsify the next case's count.
        ASSERT_EQ(maps().SessionCount(), 0u);
    }
}

}  // namespace
