// The whiteboard session under a scripted session server (a frame peer on 127.0.0.1): what it sends
// when the partner declines while it waits for him.
#include "service/net/session/wb_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>

#include "calls/session_kinds.h"
#include "platform/testing/isolated.h"
#include "service/net/connection_testing.h"
#include "service/net/session/session_testing.h"
#include "testpeers/frame_peer.h"

namespace {

using qsession::Member;
using qsession::TestSessionHost;

constexpr uint64_t kMe = 0x100000001ULL;
constexpr uint64_t kPeer = 0x200000002ULL;
constexpr uint64_t kKey = 0xB0A4D001ULL;
constexpr uint32_t kGame = 0x10000;
constexpr int kBound = 20000;

class WhiteboardSessionTest : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        host_ = std::make_unique<TestSessionHost>();
        CZTClient& service = host_->service();
        service.SetStatus(10);
        service.selfInfo().userKey = kMe;
        CZTRealFriendInfo peer;
        peer.userKey = kPeer;
        peer.status = 10;
        ASSERT_TRUE(service.friendCore().AddRealFriend(peer));
        ASSERT_TRUE(service.clients().Attach(uint32_t(getpid()), kSessionFlagWhiteboard, kGame));
    }
    void TearDown() override {
        board_.reset();
        host_.reset();
        IsolatedTest::TearDown();
    }
    bool Pump(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBound);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            if (const CConnectionNotice n = host_->NextNotice(20)) {
                if (board_ && n.connection == board_->connection()) board_->HandleNetworkEvent(n.kind, n.error);
            }
        }
        return true;
    }

    std::unique_ptr<TestSessionHost> host_;
    std::unique_ptr<CZTWBSession> board_;
};

// Declined while inviting, the whiteboard leaves its room with one leave (53) and ends closed when
// the server closes it. The whiteboard message sent after the refusal marks where the next packet
// out would be: a second leave used to come there.
TEST_F(WhiteboardSessionTest, ADeclinedInvitationLeavesTheRoomOnce) {
    qpeer::FramePeer server;
    qpeer::FrameScript script;
    auto* created = new CReplySessionRequestPacket;
    created->sessionKey = kKey;
    created->result = 0;
    created->members = {Member(kMe, u"me")};
    script.Expect(1).Send(qnet::WireOf(created)).Expect(2).Close();
    ASSERT_TRUE(server.Start(std::move(script)));
    board_ = std::make_unique<CZTWBSession>(*host_, 1001, 0, 0, 0, kGame, 1, kPeer, kGame, 1);
    board_->SetSessionKey(kKey, true);
    board_->AddInvitee(kPeer, kGame, 1);
    ASSERT_TRUE(board_->ConnectToSessionServer(u"127.0.0.1", server.Port(), CZTSession::kSessionServer));
    ASSERT_TRUE(Pump([&] { return board_->status() == CZTSession::kStatus_Inviting; }));

    board_->OnInviteRejected(u"peer", u"Peer", 1);
    board_->SendWBMessage(7, {1, 2, 3});
    ASSERT_TRUE(server.Finish(kBound)) << server.Failure();
    std::vector<uint16_t> codes;
    for (const qpeer::ReceivedFrame& frame : server.Frames()) codes.push_back(frame.code);
    EXPECT_EQ(codes, (std::vector<uint16_t>{50, 53, 61}));
    ASSERT_TRUE(Pump([&] { return board_->status() == CZTSession::kStatus_Closed; }));
    EXPECT_FALSE(board_->alive());
}

}  // namespace
