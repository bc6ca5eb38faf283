// The session's state machine under scripted servers (frame peers on 127.0.0.1): the transition
// table as the server's packets drive it, the move to the session server and the rejoin, the
// fall-back after a connect failure, and the hello and the time-outs on a clock of the test's.
#include "service/net/session/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

#include "calls/general_session.h"
#include "infra/smart_stream.h"
#include "platform/clock.h"
#include "platform/testing/isolated.h"
#include "service/net/connection_testing.h"
#include "service/net/session/chat_log_hook.h"
#include "service/net/session/session_testing.h"
#include "testpeers/frame_peer.h"
#include "testpeers/messenger/session_server.h"

namespace {

using qpeer::FramePeer;
using qpeer::FrameScript;
using qsession::Member;
using qsession::TestSessionHost;

constexpr uint64_t kMe = 0x100000001ULL;
constexpr uint64_t kPeer = 0x200000002ULL;
constexpr uint64_t kThird = 0x300000003ULL;
constexpr uint64_t kKey = 0xABCD0001ULL;
constexpr uint32_t kGame = 0x10000;
constexpr int kBound = 10000;

class SteppedClock final : public plat::Clock {
public:
    std::atomic<uint32_t> ticks{100000};
    uint32_t TickCount() override { return ticks.load(); }
    plat::SystemTime LocalTime() override { return {}; }
    int64_t UnixTime() override { return 0; }
    void Advance(uint32_t ms) { ticks.fetch_add(ms); }
};

CReplySessionRequestPacket* Reply(uint8_t result, std::vector<CZTSessionMemberInfo> members = {}, uint8_t multi = 0) {
    auto* p = new CReplySessionRequestPacket;
    p->sessionKey = kKey;
    p->result = result;
    p->multiFlag = multi;
    p->members = std::move(members);
    return p;
}

std::vector<uint8_t> Bytes(CSPacket* packet) { return qnet::WireOf(packet); }

// A frame the session sent, read back as its class.
template <class P>
std::unique_ptr<P, qsession::ReleasePacket> Read(const qpeer::ReceivedFrame& frame) {
    std::unique_ptr<P, qsession::ReleasePacket> p(new P);
    CISmartStream in;
    EXPECT_EQ(frame.code, uint16_t(P::kCode));
    EXPECT_TRUE(in.Open(frame.body.data(), frame.body.size()));
    EXPECT_TRUE(p->Deserialize(in));
    return p;
}

// A port nobody listens on any more: a connect there is refused.
uint16_t ClosedPort() {
    FramePeer gone;
    EXPECT_TRUE(gone.Start(FrameScript{}));
    const uint16_t port = gone.Port();
    gone.Stop();
    return port;
}

std::vector<uint16_t> CodesOf(const std::vector<qpeer::ReceivedFrame>& frames) {
    std::vector<uint16_t> codes;
    for (const auto& f : frames) codes.push_back(f.code);
    return codes;
}

class SessionStateTest : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        plat::SetClock(&clock_);
        host_ = std::make_unique<TestSessionHost>();
        CZTClient& service = host_->service();
        service.SetStatus(10);
        service.selfInfo().userKey = kMe;
        service.selfInfo().szLoginID = u"me";
        for (uint64_t friendKey : {kPeer, kThird}) {
            CZTRealFriendInfo f;
            f.userKey = friendKey;
            f.status = 10;
            ASSERT_TRUE(service.friendCore().AddRealFriend(f));
        }
    }
    void TearDown() override {
        session_.reset();
        host_.reset();
        plat::SetClock(nullptr);
        IsolatedTest::TearDown();
    }

    CZTSession& Make(bool withInvitee, bool multi = false) {
        session_ = std::make_unique<CZTSession>(*host_, 1001, kSessionTypeChat, 0, 0, kGame, 1, kPeer, kGame, 1);
        session_->SetSessionKey(kKey, true);
        if (multi) session_->SetMulti();
        if (withInvitee) session_->AddInvitee(kPeer, kGame, 1);
        return *session_;
    }
    // Hands the session its connection's notices until `done` or the bound.
    bool Pump(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBound);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            if (const CConnectionNotice n = host_->NextNotice(20)) {
                if (session_ && n.connection == session_->connection()) session_->HandleNetworkEvent(n.kind, n.error);
            }
        }
        return true;
    }
    // The events posted since the last look, without the info changes (0xA005).
    std::vector<uint32_t> Events() {
        std::vector<uint32_t> codes = host_->TakeEventCodes();
        std::erase(codes, 0xA005u);
        return codes;
    }

    SteppedClock clock_;
    std::unique_ptr<TestSessionHost> host_;
    std::unique_ptr<CZTSession> session_;
};

TEST_F(SessionStateTest, TheTransitionTableAsTheServersPacketsDriveIt) {
    CZTSessionMemberInfo me = Member(kMe, u"me"), peer = Member(kPeer, u"peer"), third = Member(kThird, u"third");
    CZTSessionMemberInfo peerOffline = peer;
    peerOffline.status = 14;
    using S = CZTSession;
    const struct Row {
        const char* name;
        bool invitee, multi;
        uint32_t addressKind;
        std::vector<std::vector<uint8_t>> sends;  // after the join; also after the hook, when it runs
        uint32_t hookAt = 99;                     // the status at which `hook` runs once
        std::function<void(CZTSession&)> hook;
        std::vector<std::vector<uint8_t>> sendsAfterHook;
        bool closes = false;  // the server closes once the session's frames are in
        std::vector<uint16_t> frames;  // what the server read, in order
        uint32_t status;
        std::vector<uint32_t> events;  // after 0xA001
        std::size_t members, invitations;
        bool multiAfter = false;
    } rows[] = {
        {"created, one-to-one: inviting", true, false, S::kSessionServer, {Bytes(Reply(0, {me}))}, 99, {}, {},
         false, {50}, S::kStatus_Inviting, {}, 1, 1},
        {"created, multi: established", true, true, S::kSessionServer, {Bytes(Reply(0, {me}))}, 99, {}, {}, false,
         {50}, S::kStatus_SessionEstablished, {0xA002}, 1, 1, true},
        {"created with nobody to invite: rejected, and the room left", false, false, S::kSessionServer,
         {Bytes(Reply(0, {me}))}, 99, {}, {}, false, {50, 53}, S::kStatus_Connected, {0xA00A}, 1, 0},
        {"joined", false, false, S::kSessionServer, {Bytes(Reply(1, {peer, me}))}, 99, {}, {}, false, {50},
         S::kStatus_SessionEstablished, {0xA002}, 2, 0},
        {"joined a room of three: multi", false, false, S::kSessionServer, {Bytes(Reply(1, {peer, third, me}))}, 99,
         {}, {}, false, {50}, S::kStatus_SessionEstablished, {0xA002}, 3, 0, true},
        {"refused by the server", true, false, S::kSessionServer, {Bytes(Reply(2))}, 99, {}, {}, false, {50},
         S::kStatus_ConnectionFailed, {0xA003}, 0, 0},
        {"the invitee comes", true, false, S::kSessionServer,
         {Bytes(Reply(0, {me})), Bytes(qsession::Control(0, peer))}, 99, {}, {}, false, {50},
         S::kStatus_SessionEstablished, {0xA002}, 2, 1},
        {"the invitee comes while a close is pending: a forced leave", true, false, S::kSessionServer,
         {Bytes(Reply(0, {me}))}, S::kStatus_Inviting,
         [](CZTSession& s) {
             s.WantClose(false);  // only pending while inviting
             s.SendMyMemberInfo();
         },
         {Bytes(qsession::Control(0, peer))}, false, {50, 52, 53}, S::kStatus_SessionEstablished, {}, 2, 1},
        {"a member leaves", false, false, S::kSessionServer,
         {Bytes(Reply(1, {peer, me})), Bytes(qsession::Control(1, peer))}, 99, {}, {}, false, {50},
         S::kStatus_SessionEstablished, {0xA002, 0xA007}, 1, 0},
        {"a member goes offline", false, false, S::kSessionServer,
         {Bytes(Reply(1, {peer, me})), Bytes(qsession::Control(2, peerOffline))}, 99, {}, {}, false, {50},
         S::kStatus_SessionEstablished, {0xA002, 0xA008}, 2, 0},
        {"the server closes: failed", false, false, S::kSessionServer, {Bytes(Reply(1, {peer, me}))}, 99, {}, {},
         true, {50}, S::kStatus_ConnectionFailed, {0xA002, 0xA003}, 0, 0},
        {"a leave, then the server's close: closed", false, false, S::kSessionServer, {Bytes(Reply(1, {peer, me}))},
         S::kStatus_SessionEstablished, [](CZTSession& s) { s.WantClose(false); }, {}, true, {50, 53},
         S::kStatus_Closed, {0xA002}, 0, 0},
        {"the session server's own move: left, then failed at its close", false, false, S::kSessionServer,
         {Bytes(Reply(1, {peer, me})), Bytes(qsession::Control(3, {}, u"127.0.0.1", 1))}, 99, {}, {}, true,
         {50, 53}, S::kStatus_ConnectionFailed, {0xA002, 0xA003}, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FrameScript script;
        script.Expect(1);
        for (const auto& bytes : row.sends) script.Send(bytes);
        const int hookFrames = row.hook ? 1 : 0;  // the hook's packet tells the server to go on
        if (row.hook && !row.sendsAfterHook.empty()) script.Expect(hookFrames);
        for (const auto& bytes : row.sendsAfterHook) script.Send(bytes);
        const int rest = int(row.frames.size()) - 1 - (row.hook && !row.sendsAfterHook.empty() ? 1 : 0);
        if (rest > 0) script.Expect(rest);
        if (row.closes) script.Close();
        FramePeer server;
        ASSERT_TRUE(server.Start(std::move(script)));
        CZTSession& session = Make(row.invitee, row.multi);
        host_->invitations.clear();
        Events();
        ASSERT_TRUE(session.ConnectToSessionServer(u"127.0.0.1", server.Port(), row.addressKind));
        EXPECT_EQ(session.status(), uint32_t(S::kStatus_Connecting));
        bool hooked = false;
        std::vector<uint32_t> events;
        const bool reached = Pump([&] {
            if (row.hook && !hooked && session.status() == row.hookAt) {
                hooked = true;
                row.hook(session);
            }
            for (uint32_t code : Events()) events.push_back(code);
            return session.status() == row.status && server.Frames().size() == row.frames.size() &&
                   events.size() >= row.events.size() && (!row.closes || !session.connection());
        });
        EXPECT_TRUE(reached) << "status " << session.status() << "; " << server.Failure();
        EXPECT_TRUE(server.Finish(kBound)) << server.Failure();
        EXPECT_EQ(CodesOf(server.Frames()), row.frames);
        EXPECT_EQ(events, row.events);
        EXPECT_EQ(session.members().size(), row.members);
        EXPECT_EQ(host_->invitations.size(), row.invitations);
        EXPECT_EQ(session.multi(), row.multiAfter);
        EXPECT_EQ(session.alive(), row.status != S::kStatus_Closed);
        session_.reset();
    }
}

TEST_F(SessionStateTest, TheJoinCarriesTheKeyTheOwnRecordAndAForcedLeaveReasonTwo) {
    FrameScript script;
    script.Expect(1).Send(Bytes(Reply(1, {Member(kPeer, u"peer"), Member(kMe, u"me")}))).Expect(1);
    FramePeer server;
    ASSERT_TRUE(server.Start(std::move(script)));
    CZTSession& session = Make(false);
    ASSERT_TRUE(session.ConnectToSessionServer(u"127.0.0.1", server.Port(), CZTSession::kSessionServer));
    ASSERT_TRUE(Pump([&] { return session.status() == CZTSession::kStatus_SessionEstablished; }));
    CZTGSWantCloseFunc close(1001, 1);
    EXPECT_EQ(session.OnFunc(close), 1u);
    EXPECT_EQ(close.replyResult, 1u);
    ASSERT_TRUE(server.Finish(kBound)) << server.Failure();
    const auto frames = server.Frames();
    ASSERT_EQ(frames.size(), 2u);
    auto join = Read<CRequestSessionPacket>(frames[0]);
    EXPECT_EQ(join->sessionKey, kKey);
    EXPECT_EQ(join->multiFlag, 0u);
    EXPECT_EQ(join->uGameCode, kGame);
    EXPECT_EQ(join->member.userKey, kMe);
    EXPECT_EQ(join->member.szLoginID.view(), u"me");
    EXPECT_EQ(Read<CLeaveSessionPacket>(frames[1])->reason, 2);
}

TEST_F(SessionStateTest, AnInviteOnALocalServerMovesTheRoomOnceAndInvitesAfterEveryEarlierMemberIsBack) {
    // The session server the room moves to: the session rejoins, the peer comes back.
    FramePeer backup;
    FrameScript rejoin;
    rejoin.Expect(1)
        .Send(Bytes(Reply(0, {Member(kMe, u"me")})))
        .Pause(100)
        .Send(Bytes(qsession::Control(0, Member(kPeer, u"peer"))));
    ASSERT_TRUE(backup.Start(std::move(rejoin)));
    // The peer's local server holds the room this session opened, and relays its move to every
    // member.
    FramePeer local;
    FrameScript room;
    room.Expect(1)
        .Send(Bytes(Reply(0, {Member(kMe, u"me")})))
        .Send(Bytes(qsession::Control(0, Member(kPeer, u"peer"))))
        .Expect(1)  // the session's order to move
        .Send(Bytes(qsession::Control(3, {}, u"127.0.0.1", backup.Port())))
        .Expect(1)  // its leave
        .Close();
    ASSERT_TRUE(local.Start(std::move(room)));
    CZTSession& session = Make(true);
    session.SetServerAddress(u"127.0.0.1", backup.Port());
    ASSERT_TRUE(session.ConnectToSessionServer(u"127.0.0.1", local.Port(), CZTSession::kPeerLocalServer));
    ASSERT_TRUE(Pump([&] { return session.status() == CZTSession::kStatus_SessionEstablished; }));
    ASSERT_EQ(host_->invitations.size(), 1u);  // the peer's, naming the peer's own server
    EXPECT_EQ(host_->invitations[0].invitation.host, u"local");
    host_->invitations.clear();

    CZTGSInviteUserFunc first(1001, kThird, kGame, 1);
    CZTGSInviteUserExFunc second(1001, kThird + 1, 0, 0, kGame, 2);
    CZTRealFriendInfo other;
    other.userKey = kThird + 1;
    other.status = 11;
    ASSERT_TRUE(host_->service().friendCore().AddRealFriend(other));
    EXPECT_EQ(session.OnFunc(first), 1u);
    EXPECT_EQ(first.replyResult, 1u);
    EXPECT_EQ(session.OnFunc(second), 1u);
    EXPECT_EQ(second.replyResult, 1u);
    EXPECT_EQ(session.invitees().size(), 2u);
    EXPECT_TRUE(host_->invitations.empty());

    ASSERT_TRUE(Pump([&] { return session.status() == CZTSession::kStatus_SessionEstablished && session.invitees().empty(); }));
    EXPECT_TRUE(local.Finish(kBound)) << local.Failure();
    EXPECT_TRUE(backup.Finish(kBound)) << backup.Failure();
    const auto frames = local.Frames();
    ASSERT_EQ(CodesOf(frames), (std::vector<uint16_t>{50, 52, 53}));  // one move for two invitations
    auto move = Read<CSessionControlPacket>(frames[1]);
    EXPECT_EQ(move->kind, 3);
    EXPECT_EQ(move->port, backup.Port());
    EXPECT_EQ(Read<CLeaveSessionPacket>(frames[2])->reason, 2);
    EXPECT_EQ(session.addressKind(), uint32_t(CZTSession::kSessionServer));
    EXPECT_TRUE(session.multi());
    ASSERT_EQ(host_->invitations.size(), 2u);
    for (const auto& sent : host_->invitations) {
        EXPECT_EQ(sent.invitation.host, u"127.0.0.1");  // the session server's host
        EXPECT_EQ(sent.invitation.port, backup.Port());
        EXPECT_EQ(sent.invitation.multi, 1u);
    }
    EXPECT_EQ(host_->invitations[0].invitation.peerUserKey, kThird);
    EXPECT_EQ(host_->invitations[1].invitation.peerUserKey, kThird + 1);
}

TEST_F(SessionStateTest, AMemberThatJoinedARoomOnALocalServerCannotMoveItAndItsInviteIsRefused) {
    // Only the member the room was created for moves a room on a local server: an order from another
    // is ignored there, so the invitation would wait for a move that never comes.
    FramePeer local;
    FrameScript room;
    room.Expect(1).Send(Bytes(Reply(1, {Member(kPeer, u"peer"), Member(kMe, u"me")}))).Expect(1);
    ASSERT_TRUE(local.Start(std::move(room)));
    CZTSession& session = Make(false);
    session.SetServerAddress(u"127.0.0.1", 4321);
    host_->localPort = local.Port();  // the peer plays the own local server
    ASSERT_TRUE(session.ConnectToSessionServer(u"127.0.0.1", local.Port(), CZTSession::kOwnLocalServer));
    ASSERT_TRUE(Pump([&] { return session.status() == CZTSession::kStatus_SessionEstablished; }));
    CZTGSInviteUserFunc invite(1001, kThird, kGame, 1);
    EXPECT_EQ(session.OnFunc(invite), 1u);
    EXPECT_EQ(invite.replyResult, 0u);
    EXPECT_TRUE(session.invitees().empty());
    session.SendMyMemberInfo();  // the next frame out: a record change, no move
    ASSERT_TRUE(local.Finish(kBound)) << local.Failure();
    const auto frames = local.Frames();
    ASSERT_EQ(CodesOf(frames), (std::vector<uint16_t>{50, 52}));
    EXPECT_EQ(Read<CSessionControlPacket>(frames[1])->kind, 2);
    EXPECT_TRUE(host_->invitations.empty());
}

TEST_F(SessionStateTest, ARejoinThatNobodyAnswersInTimeIsLeftOnTheTick) {
    FramePeer backup;
    FrameScript rejoin;
    rejoin.Expect(1).Send(Bytes(Reply(0, {Member(kMe, u"me")}))).Expect(1);
    ASSERT_TRUE(backup.Start(std::move(rejoin)));
    FramePeer local;
    FrameScript room;
    room.Expect(1)
        .Send(Bytes(Reply(1, {Member(kPeer, u"peer"), Member(kMe, u"me")})))
        .Send(Bytes(qsession::Control(3, {}, u"127.0.0.1", backup.Port())))
        .Expect(1)
        .Close();
    ASSERT_TRUE(local.Start(std::move(room)));
    CZTSession& session = Make(false);
    host_->localPort = local.Port();
    ASSERT_TRUE(session.ConnectToSessionServer(u"127.0.0.1", local.Port(), CZTSession::kOwnLocalServer));
    ASSERT_TRUE(Pump([&] { return session.status() == CZTSession::kStatus_Rejoined; }));
    EXPECT_EQ(session.members().size(), 2u);
    EXPECT_EQ(session.FindMember(kPeer)->status, CZTSession::kMemberNotBack);
    clock_.Advance(CZTSession::kRejoinWaitMs);
    session.OnTick();
    EXPECT_EQ(session.status(), uint32_t(CZTSession::kStatus_Rejoined));  // not more than 5000 ms yet
    clock_.Advance(1);
    session.OnTick();
    EXPECT_EQ(session.status(), uint32_t(CZTSession::kStatus_Connected));
    ASSERT_TRUE(backup.Finish(kBound)) << backup.Failure();
    EXPECT_EQ(Read<CLeaveSessionPacket>(backup.Frames().at(1))->reason, 0);
}

TEST_F(SessionStateTest, AConnectFailureOnALocalAddressTriesTheSessionServerOnce) {
    const uint16_t refused = ClosedPort();
    FramePeer server;
    FrameScript script;
    script.Expect(1);
    ASSERT_TRUE(server.Start(std::move(script)));
    CZTSession& session = Make(true);
    Events();
    session.SetServerAddress(u"127.0.0.1", server.Port());
    ASSERT_TRUE(session.ConnectToSessionServer(u"127.0.0.1", refused, CZTSession::kPeerLocalServer));
    ASSERT_TRUE(Pump([&] { return session.status() == CZTSession::kStatus_Connected; }));
    EXPECT_EQ(session.addressKind(), uint32_t(CZTSession::kSessionServer));
    EXPECT_EQ(session.currentPort(), server.Port());
    EXPECT_TRUE(server.Finish(kBound)) << server.Failure();
    EXPECT_EQ(Events(), std::vector<uint32_t>{});  // no failure was told

    // Both refused: one retry, then failed.
    session_.reset();
    CZTSession& again = Make(true);
    again.SetServerAddress(u"127.0.0.1", refused);
    host_->localPort = refused;
    ASSERT_TRUE(again.ConnectToSessionServer(u"127.0.0.1", refused, CZTSession::kOwnLocalServer));
    ASSERT_TRUE(Pump([&] { return again.status() == CZTSession::kStatus_ConnectionFailed; }));
    EXPECT_EQ(Events(), (std::vector<uint32_t>{0xA004, 0xA001, 0xA003}));
    EXPECT_EQ(again.addressKind(), uint32_t(CZTSession::kSessionServer));
    EXPECT_TRUE(again.alive());  // a failed session may connect again
}

// A local server that takes the connection and closes it before it answers the join (it refused the
// join, or it is full) costs the session no more than one that cannot be reached: the session
// server, once, with no failure told. Once in the room, a close is the failure it always was.
TEST_F(SessionStateTest, ALocalServerThatClosesBeforeAnsweringTheJoinTriesTheSessionServerOnce) {
    for (const uint32_t kind : {uint32_t(CZTSession::kPeerLocalServer), uint32_t(CZTSession::kOwnLocalServer)}) {
        SCOPED_TRACE(kind);
        FramePeer local, server;
        ASSERT_TRUE(local.Start(FrameScript().Expect(1).Close()));
        ASSERT_TRUE(server.Start(FrameScript().Expect(1)));
        CZTSession& session = Make(true);
        Events();
        session.SetServerAddress(u"127.0.0.1", server.Port());
        host_->localPort = local.Port();  // for the own kind, the peer plays the own local server
        ASSERT_TRUE(session.ConnectToSessionServer(u"127.0.0.1", local.Port(), kind));
        ASSERT_TRUE(Pump([&] {
            return session.status() == CZTSession::kStatus_Connected &&
                   session.addressKind() == CZTSession::kSessionServer;
        }));
        EXPECT_EQ(session.currentPort(), server.Port());
        EXPECT_TRUE(local.Finish(kBound)) << local.Failure();
        EXPECT_TRUE(server.Finish(kBound)) << server.Failure();
        EXPECT_EQ(Events(), std::vector<uint32_t>{});  // no failure was told
        session_.reset();
    }
    // The session server closing before its answer leaves nothing more to try.
    FramePeer server;
    ASSERT_TRUE(server.Start(FrameScript().Expect(1).Close()));
    CZTSession& session = Make(true);
    session.SetServerAddress(u"127.0.0.1", server.Port());
    ASSERT_TRUE(session.ConnectToSessionServer(u"127.0.0.1", server.Port(), CZTSession::kSessionServer));
    ASSERT_TRUE(Pump([&] { return session.status() == CZTSession::kStatus_ConnectionFailed; }));
    EXPECT_TRUE(server.Finish(kBound)) << server.Failure();
}

// A local server that takes the connection and never answers the join (a partner's service stopped,
// a silent listener on its port) holds the session one invite window, no longer: then the session
// server, with its invitee still to invite and no failure told. A session closing meanwhile ends.
TEST_F(SessionStateTest, ALocalServerThatNeverAnswersTheJoinIsLeftAfterTheInviteWindow) {
    for (const bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "closing meanwhile" : "");
        FramePeer local, server;
        ASSERT_TRUE(local.Start(FrameScript().Expect(1).AwaitClose()));
        ASSERT_TRUE(server.Start(FrameScript().Expect(1)));
        CZTSession& session = Make(true);
        session.SetServerAddress(u"127.0.0.1", server.Port());
        ASSERT_TRUE(session.ConnectToSessionServer(u"127.0.0.1", local.Port(), CZTSession::kPeerLocalServer));
        // The join at the local server first: leaving it closes the connection it came on.
        ASSERT_TRUE(
            Pump([&] { return session.status() == CZTSession::kStatus_Connected && local.Frames().size() == 1; }));
        Events();
        if (closing) session.WantClose(false);
        clock_.Advance(CZTSession::kInviteWaitMs);
        session.OnTick();
        EXPECT_EQ(session.addressKind(), uint32_t(CZTSession::kPeerLocalServer));
        clock_.Advance(1);
        session.OnTick();
        EXPECT_TRUE(local.Finish(kBound)) << local.Failure();  // its connection went
        if (closing) {
            EXPECT_EQ(session.status(), uint32_t(CZTSession::kStatus_Closed));
            EXPECT_FALSE(session.alive());
            server.Stop();
            EXPECT_TRUE(server.Frames().empty());
        } else {
            ASSERT_TRUE(Pump([&] {
                return session.status() == CZTSession::kStatus_Connected &&
                       session.addressKind() == CZTSession::kSessionServer;
            }));
            EXPECT_TRUE(server.Finish(kBound)) << server.Failure();
            EXPECT_EQ(session.invitees().size(), 1u);
        }
        EXPECT_EQ(Events(), std::vector<uint32_t>{});
        session_.reset();
    }
}

// A member that flips between online and away or offline writes its conversation out once per gap,
// not at each flip.
TEST_F(SessionStateTest, AMembersStatusFlipsFlushItsChatLogOncePerGap) {
    struct CountingLog final : ChatLogHook {
        void AddMessage(const CZTSessionMemberInfo&, std::u16string_view, std::u16string_view,
                        std::u16string_view) override {}
        void FlushWith(const CZTSessionMemberInfo&) override { flushes.fetch_add(1); }
        std::atomic<int> flushes{0};
    } log;
    CZTSession::SetChatLogHook(&log);
    const CZTSessionMemberInfo me = Member(kMe, u"me"), peer = Member(kPeer, u"peer");
    auto as = [&](uint32_t status) {
        CZTSessionMemberInfo changed = peer;
        changed.status = status;
        return Bytes(qsession::Control(2, changed));
    };
    FramePeer server;
    ASSERT_TRUE(server.Start(FrameScript()
                                 .Expect(1)
                                 .Send(Bytes(Reply(1, {peer, me})))
                                 .Send(as(13))
                                 .Send(as(10))
                                 .Send(as(14))
                                 .Expect(1)  // the own change, once the gap is over
                                 .Send(as(10))
                                 .Send(as(13))
                                 .AwaitClose()));
    CZTSession& session = Make(false);
    ASSERT_TRUE(session.ConnectToSessionServer(u"127.0.0.1", server.Port(), CZTSession::kSessionServer));
    const auto peerIs = [&](uint32_t status) {
        return Pump([&] { return session.FindMember(kPeer) && session.FindMember(kPeer)->status == status; });
    };
    ASSERT_TRUE(peerIs(14));
    EXPECT_EQ(log.flushes.load(), 1);  // away flushed; offline came within the gap
    clock_.Advance(CZTSession::kStatusFlushGapMs + 1);
    session.SendMyMemberInfo();
    ASSERT_TRUE(Pump([&] { return session.FindMember(kPeer)->status == 10; }));
    ASSERT_TRUE(peerIs(13));
    EXPECT_EQ(log.flushes.load(), 2);
    CZTSession::SetChatLogHook(nullptr);
    session_.reset();
    EXPECT_TRUE(server.Finish(kBound)) << server.Failure();
}

TEST_F(SessionStateTest, HellosEvery30SecondsOnlyWhileConnectedAndTheInviteWindowEnds) {
    FramePeer server;
    FrameScript script;
    script.Expect(1).Send(Bytes(Reply(0, {Member(kMe, u"me")}))).Expect(2);
    ASSERT_TRUE(server.Start(std::move(script)));
    CZTSession& session = Make(true);
    // Connecting: no hello, however long since the last.
    ASSERT_TRUE(session.ConnectToSessionServer(u"127.0.0.1", server.Port(), CZTSession::kSessionServer));
    clock_.Advance(CZTSession::kHelloIntervalMs + 1);
    session.OnTick();
    ASSERT_TRUE(Pump([&] { return session.status() == CZTSession::kStatus_Inviting; }));
    // Inviting: the invitation's window is 5000 ms.
    clock_.Advance(CZTSession::kInviteWaitMs);
    session.OnTick();
    EXPECT_EQ(session.status(), uint32_t(CZTSession::kStatus_Inviting));
    clock_.Advance(1);
    session.OnTick();
    EXPECT_EQ(session.status(), uint32_t(CZTSession::kStatus_Connected));
    // Connected: the hello once more than 30000 ms passed since the last look.
    clock_.Advance(CZTSession::kHelloIntervalMs - CZTSession::kInviteWaitMs - 1);
    session.OnTick();
    clock_.Advance(1);
    session.OnTick();
    ASSERT_TRUE(server.Finish(kBound)) << server.Failure();
    const auto frames = server.Frames();
    EXPECT_EQ(CodesOf(frames), (std::vector<uint16_t>{50, 53, 1}));
    EXPECT_EQ(Read<CLeaveSessionPacket>(frames[1])->reason, 0);
}

TEST_F(SessionStateTest, WantCloseEndsAFailedSessionAtOnceAndOnlyMarksAConnectingOne) {
    CZTSession& failed = Make(false);
    failed.WantClose(false);
    EXPECT_EQ(failed.status(), uint32_t(CZTSession::kStatus_Closed));
    EXPECT_FALSE(failed.alive());
    // A dead session answers its calls with 0, the close aside.
    CZTGSGetSessionInfoFunc info(1001);
    EXPECT_EQ(failed.OnFunc(info), 1u);
    EXPECT_EQ(info.replyResult, 0u);
    EXPECT_EQ(info.session.sessionType, 0u);
    session_.reset();
    Events();

    FramePeer server;
    FrameScript script;
    script.Expect(1).Close();
    ASSERT_TRUE(server.Start(std::move(script)));
    CZTSession& connecting = Make(true);
    ASSERT_TRUE(connecting.ConnectToSessionServer(u"127.0.0.1", server.Port(), CZTSession::kSessionServer));
    ASSERT_TRUE(Pump([&] { return connecting.status() == CZTSession::kStatus_Connected; }));
    connecting.WantClose(false);
    EXPECT_EQ(connecting.status(), uint32_t(CZTSession::kStatus_Connected));
    EXPECT_TRUE(connecting.alive());
    // The server's close then ends it quietly.
    ASSERT_TRUE(Pump([&] { return !connecting.alive(); }));
    EXPECT_EQ(connecting.status(), uint32_t(CZTSession::kStatus_Closed));
    EXPECT_EQ(Events(), std::vector<uint32_t>{0xA001});  // ended quietly
}

TEST_F(SessionStateTest, TheClientsHearOfAChangeOnceAndOfTheServingProcessAtOnce) {
    CZTSession& session = Make(false);
    EXPECT_EQ(host_->TakeEventCodes(), std::vector<uint32_t>{0xA001});
    session.CheckAndNotifySessionInfo();  // the session key it was given
    EXPECT_EQ(host_->TakeEventCodes(), std::vector<uint32_t>{0xA005});
    session.CheckAndNotifySessionInfo();
    EXPECT_TRUE(host_->TakeEventCodes().empty());
    session.SetMulti();  // the peer key goes with it
    session.CheckAndNotifySessionInfo();
    session.CheckAndNotifySessionInfo();
    EXPECT_EQ(host_->TakeEventCodes(), std::vector<uint32_t>{0xA005});
    CZTGSSetServingProcessIDFunc serving(1001, 4242);
    session.OnFunc(serving);
    EXPECT_EQ(serving.replyResult, 1u);
    EXPECT_EQ(host_->TakeEventCodes(), std::vector<uint32_t>{0xA005});
    EXPECT_EQ(session.info().processId, 4242u);
    session.NotifySessionInfo();
    EXPECT_EQ(host_->TakeEventCodes(), std::vector<uint32_t>{0xA009});
}

TEST_F(SessionStateTest, InvitationsGoOnlyToReachableFriendsNotInTheSessionAndCandidatesAreListedOnce) {
    CZTCateFriendCoreObject& friends = host_->service().friendCore();
    const auto addFriend = [&](uint64_t oid, uint32_t status, uint32_t flags) {
        CZTRealFriendInfo real;
        real.userKey = oid;
        real.status = status;
        real.flags = flags;
        if (!friends.FindRealFriend(oid)) {
            ASSERT_TRUE(friends.AddRealFriend(real));
        }
        CZTVirtualFriendInfo identity;
        identity.key = {oid, {kGame, 1}, {kGame, 1}};
        identity.state = 2;
        ASSERT_TRUE(friends.AddVirtualFriend(identity));
    };
    constexpr uint64_t kOffline = 0x40, kUnreachable = 0x41, kTwice = 0x42;
    addFriend(kPeer, 10, 0);
    addFriend(kThird, 10, 0);
    addFriend(kOffline, 14, 0);
    addFriend(kUnreachable, 10, 1);
    addFriend(kTwice, 11, 0);
    uint32_t nextCode = 11;
    for (const char16_t* name : {u"one", u"two"}) {
        CZTCategoryInfo category;
        category.categoryCode = nextCode++;
        category.ownerGameCode = kGame;
        category.ownerVirtualIDcode = 1;
        category.name = name;
        const uint32_t code = friends.AddCategory(category);
        ASSERT_NE(code, 0u);
        ASSERT_TRUE(friends.AddVirtualFriendToCategory(code, {kTwice, {kGame, 1}, {kGame, 1}}));
    }

    FramePeer server;
    FrameScript script;
    script.Expect(1).Send(Bytes(Reply(1, {Member(kPeer, u"peer"), Member(kMe, u"me")}))).Expect(1);
    ASSERT_TRUE(server.Start(std::move(script)));
    CZTSession& session = Make(false);
    ASSERT_TRUE(session.ConnectToSessionServer(u"127.0.0.1", server.Port(), CZTSession::kSessionServer));
    ASSERT_TRUE(Pump([&] { return session.status() == CZTSession::kStatus_SessionEstablished; }));

    for (uint64_t nobody : {kPeer, kOffline, kUnreachable}) {
        CZTGSInviteUserFunc invite(1001, nobody, kGame, 1);
        session.OnFunc(invite);
        EXPECT_EQ(invite.replyResult, 0u) << nobody;
    }
    EXPECT_TRUE(host_->invitations.empty());
    CZTGSInviteUserFunc invite(1001, kThird, kGame, 1);
    session.OnFunc(invite);
    EXPECT_EQ(invite.replyResult, 1u);
    ASSERT_EQ(host_->invitations.size(), 1u);  // on the session server: at once
    EXPECT_EQ(host_->invitations[0].invitation.host, u"127.0.0.1");
    EXPECT_EQ(host_->invitations[0].invitation.port, server.Port());
    EXPECT_EQ(host_->invitations[0].invitation.multi, 1u);  // two members already

    CZTGSGetInviteCandidateListFunc candidates(1001);
    session.OnFunc(candidates);
    EXPECT_EQ(candidates.replyResult, 1u);
    std::vector<uint64_t> listed;
    for (const CZTFriendInfo& f : candidates.items) listed.push_back(f.userKey);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<uint64_t>{kTwice, kThird}));

    // The third declines: the two already in it keep the session; the next packet out is no leave.
    host_->TakeEventCodes();
    session.OnInviteRejected(u"third", u"", 1);
    EXPECT_EQ(host_->TakeEventCodes(), std::vector<uint32_t>{0xA00A});
    session.SendMyMemberInfo();
    ASSERT_TRUE(server.Finish(kBound)) << server.Failure();
    EXPECT_EQ(CodesOf(server.Frames()), (std::vector<uint16_t>{50, 52}));
    EXPECT_EQ(session.status(), uint32_t(CZTSession::kStatus_SessionEstablished));
}

// Two users' sessions on a real local session server, then on the loopback session server.
class LocalServerSessionTest : public qtest::IsolatedTest {
protected:
    static constexpr uint64_t kA = 0x0A0000000AULL, kB = 0x0B0000000BULL, kC = 0x0C0000000CULL;

    void SetUp() override {
        IsolatedTest::SetUp();
        plat::SetClock(&clock_);  // before any thread that reads it starts, after all of them stop
        ASSERT_TRUE(central_.Start());
        serverSide_.SetPacketFactory(&CreateServerPacket);
        a_ = std::make_unique<TestSessionHost>();
        b_ = std::make_unique<TestSessionHost>();
        local_ = std::make_unique<CZTSessionManager>(serverSide_, a_->service().friendCore(),
                                                     CZTSessionManager::Options{plat::LoopbackIpv4()});
        ASSERT_TRUE(local_->Start());
        a_->localServer = local_.get();
        Online(*a_, kA, {kB, kC});
        Online(*b_, kB, {kA});
        // The peer shares this machine: its sessions come to the own local server.
        a_->service().friendCore().SetConnAcceptFlag(kB, CZTCateFriendCoreObject::kLocalServerVirtual);
    }
    void TearDown() override {
        sessionA_.reset();
        sessionB_.reset();
        local_.reset();
        a_.reset();
        b_.reset();
        central_.Stop();
        plat::SetClock(nullptr);
        IsolatedTest::TearDown();
    }
    static void Online(TestSessionHost& host, uint64_t self, std::vector<uint64_t> friends) {
        host.service().SetStatus(10);
        host.service().selfInfo().userKey = self;
        for (uint64_t key : friends) {
            CZTRealFriendInfo f;
            f.userKey = key;
            f.status = 10;
            f.localAddress = plat::LoopbackIpv4();  // where the messenger says it is: this machine
            ASSERT_TRUE(host.service().friendCore().AddRealFriend(f));
        }
    }
    bool Pump(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBound);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            for (auto [host, session] : {std::pair{a_.get(), sessionA_.get()}, std::pair{b_.get(), sessionB_.get()}}) {
                if (!session) continue;
                if (const CConnectionNotice n = host->NextNotice(5)) {
                    if (n.connection == session->connection()) session->HandleNetworkEvent(n.kind, n.error);
                }
            }
        }
        return true;
    }

    SteppedClock clock_;  // the sessions' ticks: a test steps it past their windows
    qmsg::SessionServer central_;
    CConnectionManager serverSide_;
    std::unique_ptr<TestSessionHost> a_, b_;
    std::unique_ptr<CZTSessionManager> local_;
    std::unique_ptr<CZTSession> sessionA_, sessionB_;
};

TEST_F(LocalServerSessionTest, TwoUsersMeetOnTheOwnLocalServerAndMoveTogetherToTheSessionServerForAThird) {
    sessionA_ = std::make_unique<CZTSession>(*a_, 1001, kSessionTypeChat, 0, 0, kGame, 1, kB, kGame, 1);
    sessionA_->SetSessionKey(kKey, true);
    sessionA_->AddInvitee(kB, kGame, 1);
    sessionA_->SetServerAddress(u"127.0.0.1", central_.Port());
    sessionA_->Connect();
    EXPECT_EQ(sessionA_->addressKind(), uint32_t(CZTSession::kOwnLocalServer));
    ASSERT_TRUE(Pump([&] { return sessionA_->status() == CZTSession::kStatus_Inviting; }));
    ASSERT_EQ(a_->invitations.size(), 1u);
    const InvitationOut invitation = a_->invitations[0].invitation;
    EXPECT_EQ(invitation.host, u"remote");  // the invitee reaches this machine's server
    EXPECT_EQ(invitation.port, local_->GetPort());
    EXPECT_EQ(invitation.peerUserKey, kB);

    // The invitee comes to that server, as its invitation handling makes it.
    sessionB_ = std::make_unique<CZTSession>(*b_, 2001, kSessionTypeChat, 1, 0, kGame, 1, kA, kGame, 1);
    sessionB_->SetSessionKey(invitation.sessionKey, false);
    sessionB_->SetServerAddress(u"127.0.0.1", central_.Port());
    ASSERT_TRUE(sessionB_->ConnectToSessionServer(u"127.0.0.1", invitation.port, CZTSession::kPeerLocalServer));
    ASSERT_TRUE(Pump([&] {
        return sessionA_->status() == CZTSession::kStatus_SessionEstablished &&
               sessionB_->status() == CZTSession::kStatus_SessionEstablished;
    }));
    EXPECT_EQ(sessionA_->members().size(), 2u);
    EXPECT_EQ(sessionB_->members().size(), 2u);

    // A third user: both move to the session server, and the invitation follows them there.
    CZTGSInviteUserFunc third(1001, kC, kGame, 1);
    sessionA_->OnFunc(third);
    EXPECT_EQ(third.replyResult, 1u);
    ASSERT_TRUE(Pump([&] {
        return sessionA_->addressKind() == CZTSession::kSessionServer &&
               sessionB_->addressKind() == CZTSession::kSessionServer &&
               sessionA_->status() == CZTSession::kStatus_SessionEstablished &&
               sessionB_->status() == CZTSession::kStatus_SessionEstablished && a_->invitations.size() == 2;
    })) << sessionA_->status() << " " << sessionB_->status();
    EXPECT_EQ(a_->invitations[1].invitation.peerUserKey, kC);
    EXPECT_EQ(a_->invitations[1].invitation.host, u"127.0.0.1");
    EXPECT_EQ(a_->invitations[1].invitation.port, central_.Port());
    EXPECT_TRUE(sessionA_->multi());
    EXPECT_TRUE(sessionB_->multi());
    for (const CZTSessionMemberInfo& member : sessionB_->members()) EXPECT_NE(member.status, CZTSession::kMemberNotBack);
}

}  // namespace

// The seat race: this user's session takes a friend's invitation into a room the friend opened on
// the own local server, and before its own join arrives a stranger on this machine, who saw the key,
// joins it under this user's record. The stranger gets nothing and is never seated; the own join is.
TEST_F(LocalServerSessionTest, AStrangersJoinAsThisUserBeforeTheOwnJoinIsRefusedAndTheOwnJoinSeated) {
    const struct {
        int strangerJoins;
    } rows[] = {{1}, {8}};
    qsession::RawMembers raw;
    uint64_t key = kKey;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.strangerJoins);
        ++key;
        // The friend's service opens its room here, then invites this user to it.
        auto& opener = raw.Connect(local_->GetPort());
        qsession::RawMembers::Send(opener, qsession::Join(key, Member(kB, u"friend")));
        ASSERT_TRUE(raw.Next<CReplySessionRequestPacket>(opener));
        sessionA_ = std::make_unique<CZTSession>(*a_, 1001, kSessionTypeChat, 1, 0, kGame, 1, kB, kGame, 1);
        sessionA_->SetSessionKey(key, false);
        sessionA_->SetServerAddress(u"127.0.0.1", central_.Port());
        ASSERT_TRUE(sessionA_->ConnectToSessionServer(u"127.0.0.1", local_->GetPort(), CZTSession::kOwnLocalServer));
        // The session has taken the invitation; its connect notice waits unhandled while the stranger joins.
        for (int i = 0; i < row.strangerJoins; ++i) {
            auto& stranger = raw.Connect(local_->GetPort());
            qsession::RawMembers::Send(stranger, qsession::Join(key, Member(kA, u"me")));
            EXPECT_TRUE(raw.WaitClosed(stranger));
            EXPECT_TRUE(stranger.received.empty());
        }
        ASSERT_TRUE(Pump([&] { return sessionA_->status() == CZTSession::kStatus_SessionEstablished; }))
            << sessionA_->status();
        EXPECT_EQ(sessionA_->addressKind(), uint32_t(CZTSession::kOwnLocalServer));
        ASSERT_EQ(sessionA_->members().size(), 2u);
        EXPECT_EQ(sessionA_->members()[0].userKey, kB);
        EXPECT_EQ(sessionA_->members()[1].userKey, kA);
        auto added = raw.Next<CSessionControlPacket>(opener);
        ASSERT_TRUE(added);
        EXPECT_EQ(static_cast<CSessionControlPacket&>(*added).member.userKey, kA);
        sessionA_.reset();
        raw.WaitClosed(opener);
    }
}

// The partner cannot join the local room (its connect there fails): it goes to the session server
// and waits there, and the inviter, once its invite window ends with nobody come, follows it with
// the same key; when the partner never came anywhere, the inviter invites it again there.
TEST_F(LocalServerSessionTest, WhenThePartnerCannotJoinTheLocalRoomBothMeetOnTheSessionServer) {
    for (const bool partnerFellBack : {true, false}) {
        SCOPED_TRACE(partnerFellBack);
        a_->invitations.clear();
        sessionA_ = std::make_unique<CZTSession>(*a_, 1001, kSessionTypeChat, 0, 0, kGame, 1, kB, kGame, 1);
        sessionA_->SetSessionKey(kKey, true);
        sessionA_->AddInvitee(kB, kGame, 1);
        sessionA_->SetServerAddress(u"127.0.0.1", central_.Port());
        sessionA_->Connect();
        ASSERT_TRUE(Pump([&] { return sessionA_->status() == CZTSession::kStatus_Inviting; }));
        ASSERT_EQ(a_->invitations.size(), 1u);
        if (partnerFellBack) {
            sessionB_ = std::make_unique<CZTSession>(*b_, 2001, kSessionTypeChat, 1, 0, kGame, 1, kA, kGame, 1);
            sessionB_->SetSessionKey(kKey, false);
            sessionB_->SetServerAddress(u"127.0.0.1", central_.Port());
            sessionB_->ConnectToSessionServer(u"127.0.0.1", ClosedPort(), CZTSession::kPeerLocalServer);
            ASSERT_TRUE(Pump([&] {
                return sessionB_->addressKind() == CZTSession::kSessionServer &&
                       sessionB_->status() == CZTSession::kStatus_Inviting;
            })) << sessionB_->status();
            clock_.Advance(CZTSession::kInviteWaitMs + 1);
            sessionB_->OnTick();  // it waits longer than the inviter
            EXPECT_EQ(sessionB_->status(), uint32_t(CZTSession::kStatus_Inviting));
        } else {
            clock_.Advance(CZTSession::kInviteWaitMs + 1);
        }
        sessionA_->OnTick();
        EXPECT_EQ(sessionA_->addressKind(), uint32_t(CZTSession::kSessionServer));
        if (partnerFellBack) {
            ASSERT_TRUE(Pump([&] {
                return sessionA_->status() == CZTSession::kStatus_SessionEstablished &&
                       sessionB_->status() == CZTSession::kStatus_SessionEstablished;
            })) << sessionA_->status() << " " << sessionB_->status();
            EXPECT_EQ(sessionA_->members().size(), 2u);
            EXPECT_EQ(a_->invitations.size(), 1u);  // it found the partner there
        } else {
            ASSERT_TRUE(Pump([&] { return a_->invitations.size() == 2; }));
            EXPECT_EQ(sessionA_->status(), uint32_t(CZTSession::kStatus_Inviting));
            EXPECT_EQ(a_->invitations[1].invitation.host, u"127.0.0.1");
            EXPECT_EQ(a_->invitations[1].invitation.port, central_.Port());
            EXPECT_EQ(a_->invitations[1].invitation.sessionKey, kKey);
        }
        sessionA_.reset();
        sessionB_.reset();
    }
}
