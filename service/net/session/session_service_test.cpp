// The session requests and invitations on the session side: who may be asked for a session, a
// failed session asked for again, where an invitation's room is, two users inviting each other, the
// refusals, the answer to an invitation, and the calls the service hands to its sessions.
#include "service/net/session/session_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "calls/general_session.h"
#include "calls/session_kinds.h"
#include "platform/process.h"
#include "platform/testing/isolated.h"
#include "serial/events/session_events.h"
#include "service/net/session/session_testing.h"
#include "testpeers/frame_peer.h"
#include "testpeers/messenger/session_server.h"

namespace {

constexpr uint64_t kMe = 0x500000005ULL;
constexpr uint32_t kGame = 0x10000;
// The login's session value: its high half is the range the session server keeps for this user.
constexpr uint64_t kSessionKeyBase = 0x0000000900007700ULL;

// The login's side: main packets kept, a session server, the session-key counter.
class FakeLogin final : public SessionLoginLink {
public:
    bool SendMainPacket(CSPacket& packet) override {
        if (!mainConnection) return false;
        packet.AddRef();
        sent.emplace_back(&packet);
        return true;
    }
    ServerInfo LoginSessionServer() const override { return server; }
    uint64_t NextSessionKey() override { return nextKey++; }

    template <class P>
    std::vector<P*> Sent() const {
        std::vector<P*> out;
        for (const auto& p : sent)
            if (auto* typed = dynamic_cast<P*>(p.get())) out.push_back(typed);
        return out;
    }

    bool mainConnection = true;
    ServerInfo server;
    uint64_t nextKey = kSessionKeyBase;
    std::vector<qsession::HeldPacket> sent;
};

// A port that nothing listens on.
uint16_t DeadPort() {
    plat::NetSocket s;
    plat::Ipv4Endpoint ep;
    EXPECT_TRUE(s.Open() && s.Bind({plat::LoopbackIpv4(), 0}) && s.LocalEndpoint(ep));
    return ep.port;
}

class SessionServiceTest : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        manager_.SetPacketFactory(&CreateServerPacket);
        service_ = std::make_unique<CZTClient>();
        service_->SetStatus(10);
        service_->selfInfo().userKey = kMe;
        login_.server = ServerInfo(kServerKindSession, u"127.0.0.1", DeadPort());
        sessions_ = std::make_unique<SessionService>(*service_, manager_, notices_, login_,
                                                     CZTSessionManager::Options{plat::LoopbackIpv4()});
    }
    void TearDown() override {
        sessions_.reset();
        service_.reset();
        IsolatedTest::TearDown();
    }

    // A friend with one game identity (kGame, `vid`) of the own identity (kGame, 1).
    CZTVirtualFriendKey AddFriend(uint64_t oid, uint32_t status = 10, uint32_t flags = 0, uint32_t state = 2,
                                  uint32_t statusFlags = 0, uint32_t vid = 1) {
        CZTRealFriendInfo real;
        real.userKey = oid;
        real.status = status;
        real.flags = flags;
        real.localAddress = 0x0100007F;    // 127.0.0.1
        real.virtualAddress = 0x0A01017F;  // 127.1.1.10
        real.sessionPort = 4567;
        EXPECT_TRUE(service_->friendCore().AddRealFriend(real));
        CZTVirtualFriendInfo identity;
        identity.key = {oid, {kGame, 1}, {kGame, vid}};
        identity.state = state;
        identity.statusFlags = statusFlags;
        identity.szNickName = u"Friend";
        EXPECT_TRUE(service_->friendCore().AddVirtualFriend(identity));
        return identity.key;
    }
    // 0xA001 to the friend `oid` (of identity (kGame, 1)); its reply pair.
    CZTReplyKeyPair RequestChat(uint64_t oid, uint32_t process = 0) {
        CZTRequestChatSessionFunc chat(CZTPeerKey{oid, kGame, 1}, process);
        service_->OnFunc(chat);
        EXPECT_EQ(chat.handled, 1u);
        EXPECT_EQ(chat.replyResult, chat.keys.Key() != 0 ? 1u : 0u);
        return chat.keys;
    }
    void AttachClient(uint32_t flags) {
        ASSERT_TRUE(service_->clients().Attach(plat::CurrentProcessId(), flags, kGame));
    }
    CInviteVirtualUserPacket* Invitation(uint64_t from, const char16_t* host, uint32_t type = kSessionTypeChat,
                                         uint8_t multi = 0, uint8_t guild = 0) {
        auto* p = new CInviteVirtualUserPacket;
        p->uGameCode = kGame;  // the own identity it is for
        p->uVirtualIDcode = 1;
        p->peerUserKey = from;
        p->peerGameCode = kGame;
        p->peerVirtualIDcode = 1;
        p->sessionKey = 0xFEED0000 + from;
        p->sessionType = type;
        p->sessionHost = host;
        p->sessionPort = 5151;
        p->multiFlag = multi;
        p->guildFlag = guild;
        return p;
    }
    void Deliver(CInviteVirtualUserPacket* p) {
        sessions_->On(*p);
        p->Release();
    }
    // Hands the sessions their notices until `done` or the bound.
    bool Pump(const std::function<bool()>& done) {
        return qtest::WaitUntil(
            [&] {
                while (const CConnectionNotice n = manager_.GetNotice(&notices_)) sessions_->OnSessionOrRoomNotice(n);
                return done();
            },
            qsession::kBoundMs);
    }
    std::vector<uint32_t> Rejections() const {
        std::vector<uint32_t> reasons;
        for (auto* r : login_.Sent<CRejectInvitePacket>()) reasons.push_back(r->reason);
        return reasons;
    }

    CConnectionManager manager_;
    plat::Event notices_;
    std::unique_ptr<CZTClient> service_;
    FakeLogin login_;
    std::unique_ptr<SessionService> sessions_;
};

TEST_F(SessionServiceTest, WhoMayBeAskedForASession) {
    const struct {
        const char* name;
        uint32_t ownStatus, friendStatus, friendFlags, state, statusFlags;
        bool chat, upload;
    } rows[] = {
        {"an online friend", 10, 10, 0, 2, 0, true, true},
        {"the user offline", 14, 10, 0, 2, 0, false, false},
        {"the friend away", 10, 13, 0, 2, 0, false, false},
        {"the friend offline", 10, 14, 0, 2, 0, false, false},
        {"an identity not confirmed", 10, 10, 0, 0, 0, false, false},
        {"blocked but confirmed: a file, no chat", 10, 10, 0, 2, 1, false, true},
        {"unreachable for sessions", 10, 12, 2, 2, 0, false, false},
    };
    uint64_t oid = 0x1000000000ULL;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const CZTVirtualFriendKey key = AddFriend(++oid, row.friendStatus, row.friendFlags, row.state, row.statusFlags);
        service_->SetStatus(row.ownStatus);
        const CZTReplyKeyPair chat = RequestChat(oid, 11);
        EXPECT_EQ(chat.newKey != 0, row.chat);
        CZTRequestFileUploadSessionExFunc upload(key, 11, {});
        service_->OnFunc(upload);
        EXPECT_EQ(upload.replyResult, uint32_t(row.upload));
        if (row.chat) {
            CZTSession* made = sessions_->objects().FindSessionBySerial(chat.newKey, kSessionTypeChat);
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(made->peerUserKey(), oid);
            EXPECT_EQ(made->ownGameCode(), kGame);
            EXPECT_EQ(made->info().processId, 11u);
            // In the login's range, the low half drawn: not the counter's next value.
            const uint64_t counted = login_.nextKey - (row.upload ? 2 : 1);
            EXPECT_EQ(made->sessionKey() >> 32, counted >> 32);
            EXPECT_NE(made->sessionKey(), counted);
            ASSERT_EQ(made->invitees().size(), 1u);
            EXPECT_EQ(made->invitees().front().userKey, oid);
        }
    }
    // A whiteboard needs its chat session.
    service_->SetStatus(10);
    CZTRequestWBSessionFunc board(CZTPeerKey{0x1000000001ULL, kGame, 1}, 4242, 11);
    service_->OnFunc(board);
    EXPECT_EQ(board.replyResult, 0u);
}

TEST_F(SessionServiceTest, AFailedSessionAskedForAgainReconnectsAndInvitesItsPeerOnceMore) {
    AddFriend(0x42);
    const CZTReplyKeyPair first = RequestChat(0x42);
    CZTSession* session = sessions_->objects().FindSessionBySerial(first.newKey);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(first.newKey, 1001u);  // the first serial key
    // Nothing listens at the session server: the connect fails.
    ASSERT_TRUE(Pump([&] { return session->status() == CZTSession::kStatus_ConnectionFailed; }));
    const CZTReplyKeyPair second = RequestChat(0x42);
    EXPECT_EQ(second.existingKey, first.newKey);
    EXPECT_EQ(second.newKey, 0u);
    EXPECT_EQ(session->status(), uint32_t(CZTSession::kStatus_Connecting));
    ASSERT_EQ(session->invitees().size(), 1u);
    EXPECT_EQ(session->invitees().front().userKey, 0x42u);
    EXPECT_EQ(sessions_->objects().SessionCount(), 1u);
}

// A one-to-one chat or upload session on the session server whose partner left (its service died)
// is asked for again: it is taken back to its partner as a failed one is, failed, connected again
// and the partner invited once more, rather than left to wait alone in the old room.
TEST_F(SessionServiceTest, ASessionItsPartnerLeftAskedForAgainIsTakenBackLikeAFailedOne) {
    qmsg::SessionServer server;
    ASSERT_TRUE(server.Start());
    login_.server = ServerInfo(kServerKindSession, u"127.0.0.1", server.Port());
    const CZTVirtualFriendKey friendKey = AddFriend(0x42);
    const struct {
        const char* name;
        std::function<CZTReplyKeyPair()> request;
    } rows[] = {
        {"a chat", [&] { return RequestChat(0x42); }},
        {"an upload",
         [&] {
             CZTRequestFileUploadSessionExFunc upload(friendKey, 0, {});
             service_->OnFunc(upload);
             EXPECT_EQ(upload.replyResult, 1u);
             return upload.keys;
         }},
    };
    qsession::RawMembers partners;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const CZTReplyKeyPair first = row.request();
        CZTSession* session = sessions_->objects().FindSessionBySerial(first.newKey);
        ASSERT_NE(session, nullptr);
        ASSERT_TRUE(Pump([&] { return session->status() == CZTSession::kStatus_Inviting; }));
        auto& partner = partners.Connect(server.Port());
        qsession::RawMembers::Send(partner, qsession::Join(session->sessionKey(), qsession::Member(0x42, u"friend")));
        ASSERT_TRUE(Pump([&] { return session->status() == CZTSession::kStatus_SessionEstablished; }));
        partners.Drop(partner);  // its service is gone
        ASSERT_TRUE(Pump([&] { return session->members().size() == 1; }));
        service_->pendingEvents().TakeAll();

        const CZTReplyKeyPair again = row.request();
        EXPECT_EQ(again.existingKey, first.newKey);
        EXPECT_EQ(session->status(), uint32_t(CZTSession::kStatus_Connecting));
        ASSERT_EQ(session->invitees().size(), 1u);
        EXPECT_EQ(session->invitees().front().userKey, 0x42u);
        std::vector<uint32_t> codes;
        for (const auto& event : service_->pendingEvents().TakeAll()) codes.push_back(event->code);
        EXPECT_NE(std::find(codes.begin(), codes.end(), 0xA003u), codes.end());  // the hosts hear it failed
        // The partner's new service is invited to the room anew.
        const std::size_t invitationsBefore = login_.Sent<CInviteVirtualUserPacket>().size();
        ASSERT_TRUE(Pump([&] { return login_.Sent<CInviteVirtualUserPacket>().size() > invitationsBefore; }));
        EXPECT_EQ(login_.Sent<CInviteVirtualUserPacket>().back()->peerUserKey, 0x42u);
    }
    sessions_.reset();  // before the server its sessions are connected to
    server.Stop();
}

// A session an invitation made, left alone on the session server by its inviter (whose service died), takes the
// inviter's next invitation as a new one: of the old room's key (a restarted service numbers its sessions afresh) or of
// a fresh key from the lower user key, it fails and goes to the new room. Taken as the inviter's move or as a
// crossing, it was dropped.
TEST_F(SessionServiceTest, AnInvitedSessionItsInviterLeftTakesTheInvitersNextInvitation) {
    qmsg::SessionServer server;
    ASSERT_TRUE(server.Start());
    AttachClient(0x7);
    // Each inviter's key is the lower: a crossing would keep the own session.
    const struct {
        const char* name;
        uint64_t inviter;
        bool sameKey;  // else a fresh one
    } rows[] = {{"the old room's key again", kMe - 1, true}, {"a fresh key", kMe - 2, false}};
    qsession::RawMembers partners;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const uint64_t inviter = row.inviter;
        AddFriend(inviter);
        CInviteVirtualUserPacket* first = Invitation(inviter, u"127.0.0.1");
        first->sessionPort = server.Port();
        const auto firstKey = first->sessionKey;
        auto& partner = partners.Connect(server.Port());
        qsession::RawMembers::Send(partner, qsession::Join(firstKey, qsession::Member(inviter, u"friend")));
        ASSERT_TRUE(partners.Next<CReplySessionRequestPacket>(partner));  // in its room before it invites
        Deliver(first);
        CZTSession* session = sessions_->objects().FindSessionByKey(firstKey);
        ASSERT_NE(session, nullptr);
        ASSERT_TRUE(Pump([&] { return session->status() == CZTSession::kStatus_SessionEstablished; }));
        ASSERT_TRUE(Pump([&] { return session->members().size() == 2; }));
        // A line from the inviter: an invited chat nothing was said in closes when its inviter leaves.
        qsession::RawMembers::Send(partner, qsession::Chat(u"friend", u"hello"));
        bool heard = false;
        ASSERT_TRUE(Pump([&] {
            for (const auto& event : service_->pendingEvents().TakeAll()) heard = heard || event->code == 0xA101u;
            return heard;
        }));
        partners.Drop(partner);  // its service is gone
        ASSERT_TRUE(Pump([&] { return session->members().size() == 1; }));
        service_->pendingEvents().TakeAll();

        CInviteVirtualUserPacket* next = Invitation(inviter, u"127.0.0.1");
        next->sessionPort = server.Port();
        if (!row.sameKey) next->sessionKey = 0xBEEF0001;
        const auto nextKey = next->sessionKey;
        // The inviter's new service is in its room before it invites, as an inviter is.
        auto& back = partners.Connect(server.Port());
        qsession::RawMembers::Send(back, qsession::Join(nextKey, qsession::Member(inviter, u"friend")));
        ASSERT_TRUE(partners.Next<CReplySessionRequestPacket>(back));
        Deliver(next);
        EXPECT_EQ(session->sessionKey(), nextKey);
        EXPECT_EQ(session->status(), uint32_t(CZTSession::kStatus_Connecting));
        std::vector<uint32_t> codes;
        for (const auto& event : service_->pendingEvents().TakeAll()) codes.push_back(event->code);
        EXPECT_NE(std::find(codes.begin(), codes.end(), 0xA003u), codes.end());  // the hosts hear it failed
        ASSERT_TRUE(Pump([&] { return session->status() == CZTSession::kStatus_SessionEstablished; }));
        EXPECT_EQ(session->members().size(), 2u);
        EXPECT_TRUE(Rejections().empty());
    }
    sessions_.reset();  // before the server its sessions are connected to
    server.Stop();
}

// What the friend packets ask of the sessions: a friend back online has its failed chats connect
// again, to the session server; a blocked identity has its sessions closed. Each touches only the
// sessions with that friend.
TEST_F(SessionServiceTest, AFriendBackOnlineReconnectsItsFailedChatAndABlockedIdentitysSessionsClose) {
    const CZTVirtualFriendKey blocked = AddFriend(0x42);
    AddFriend(0x43);
    CZTSession* chat = sessions_->objects().FindSessionBySerial(RequestChat(0x42).newKey);
    CZTSession* other = sessions_->objects().FindSessionBySerial(RequestChat(0x43).newKey);
    ASSERT_TRUE(chat && other);
    const auto failed = [](CZTSession* s) { return s->status() == CZTSession::kStatus_ConnectionFailed; };
    ASSERT_TRUE(Pump([&] { return failed(chat) && failed(other); }));

    sessions_->RestartFailedChats(0x43);
    EXPECT_TRUE(failed(chat));
    EXPECT_EQ(other->status(), uint32_t(CZTSession::kStatus_Connecting));
    EXPECT_EQ(other->addressKind(), uint32_t(CZTSession::kSessionServer));
    EXPECT_EQ(other->currentPort(), login_.server.GetAddress().GetPort());
    ASSERT_EQ(other->invitees().size(), 1u);
    EXPECT_EQ(other->invitees().front().userKey, 0x43u);
    ASSERT_TRUE(Pump([&] { return failed(other); }));

    sessions_->EndSessionsWith(blocked);
    EXPECT_FALSE(chat->alive());
    EXPECT_EQ(chat->status(), uint32_t(CZTSession::kStatus_Closed));
    EXPECT_TRUE(other->alive());
}

TEST_F(SessionServiceTest, WhereAnInvitationsRoomIsAndWhoseInvitationIsTaken) {
    AttachClient(0x7);
    ASSERT_TRUE(sessions_->localServer().Start());
    service_->friendCore().SetConnAcceptFlag(0x21, CZTCateFriendCoreObject::kReachableVirtual);
    service_->friendCore().SetConnAcceptFlag(0x22, CZTCateFriendCoreObject::kReachableLocal);
    const struct {
        const char* name;
        uint64_t from;
        const char16_t* host;
        uint32_t type;
        uint8_t multi, guild;
        bool made;
        std::u16string connectsTo;
        uint32_t addressKind, localType;
        std::vector<uint32_t> rejections;
    } rows[] = {
        // Where it listens, whatever port the invitation names.
        {"\"local\": the own local server", 0x20, u"local", 1, 0, 0, true, u"127.0.0.1", 0, 1, {}},
        {"\"remote\" reached at the virtual address", 0x21, u"remote", 1, 0, 0, true, u"127.1.1.10", 1, 1, {}},
        {"\"remote\" reached at the local address", 0x22, u"remote", 1, 0, 0, true, u"127.0.0.1", 1, 1, {}},
        {"\"remote\" out of reach: no answer", 0x23, u"remote", 1, 0, 0, false, u"", 0, 0, {}},
        {"a session server", 0x24, u"127.1.2.3", 1, 0, 0, true, u"127.1.2.3", 2, 1, {}},
        {"an upload offer makes a download", 0x25, u"127.1.2.3", 2, 0, 0, true, u"127.1.2.3", 2, 3, {}},
        {"a multi-user chat", 0x26, u"127.1.2.3", 1, 1, 0, true, u"127.1.2.3", 2, 1, {}},
        {"a multi-user file offer", 0x27, u"127.1.2.3", 2, 1, 0, false, u"", 0, 0, {5}},
        {"from somebody not a friend", 0x99, u"127.1.2.3", 1, 0, 0, false, u"", 0, 0, {1}},
        {"a guild member not a friend", 0x98, u"127.1.2.3", 1, 0, 1, false, u"", 0, 0, {1}},
        {"a guild friend", 0x28, u"127.1.2.3", 1, 0, 1, true, u"127.1.2.3", 2, 1, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.from < 0x90) AddFriend(row.from);
        login_.sent.clear();
        const std::size_t before = sessions_->objects().SessionCount();
        Deliver(Invitation(row.from, row.host, row.type, row.multi, row.guild));
        EXPECT_EQ(Rejections(), row.rejections);
        ASSERT_EQ(sessions_->objects().SessionCount(), before + (row.made ? 1 : 0));
        if (!row.made) continue;
        const CZTSession* made = sessions_->objects().FindSessionByKey(0xFEED0000 + row.from);
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(made->invited());
        EXPECT_EQ(made->sessionType(), row.localType);
        EXPECT_EQ(made->currentHost(), row.connectsTo);
        EXPECT_EQ(made->currentPort(), row.addressKind == CZTSession::kOwnLocalServer ? sessions_->localServer().GetPort()
                                                                                       : 5151);
        EXPECT_EQ(made->addressKind(), row.addressKind);
        EXPECT_EQ(made->inviteKind(), row.guild);
        EXPECT_EQ(made->multi(), row.multi == 1);
        EXPECT_EQ(made->serverPort(), login_.server.GetAddress().GetPort());
    }
}

// On receipt the peer fields of 30 name the inviter and the first pair the own identity it is
// for (the server swaps them on the way): with two different identities only that reading finds
// the friend, and the session takes each identity for its side.
TEST_F(SessionServiceTest, AnInvitationsPeerFieldsNameTheInviterAndItsFirstPairTheOwnIdentity) {
    AttachClient(0x7);
    AddFriend(0x30, 10, 0, 2, 0, 5);  // the friend's identity (kGame, 5) of the own (kGame, 1)
    const struct {
        const char* name;
        uint32_t ownId, peerId;  // as the packet carries them
        bool made;
    } rows[] = {{"the inviter in the first pair", 5, 1, false},
                {"the own identity first, the inviter in the peer fields", 1, 5, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        login_.sent.clear();
        CInviteVirtualUserPacket* invitation = Invitation(0x30, u"127.1.2.3");
        invitation->uVirtualIDcode = row.ownId;
        invitation->peerVirtualIDcode = row.peerId;
        Deliver(invitation);
        const CZTSession* made = sessions_->objects().FindSessionByKey(0xFEED0030);
        ASSERT_EQ(made != nullptr, row.made);
        if (!made) {
            EXPECT_EQ(Rejections(), std::vector<uint32_t>{1});
            continue;
        }
        EXPECT_EQ(made->ownVirtualIDcode(), 1u);
        EXPECT_EQ(made->peerVirtualIDcode(), 5u);
        EXPECT_EQ(made->peerUserKey(), 0x30u);
    }
}

TEST_F(SessionServiceTest, AnInvitationNoProcessCanPresentIsRefusedAndAWhiteboardWhileAGameHoldsTheScreen) {
    AddFriend(0x30);
    AttachClient(0x1);  // chat only
    Deliver(Invitation(0x30, u"127.1.2.3", kSessionTypeFileUpload));
    EXPECT_EQ(Rejections(), std::vector<uint32_t>{5});
    service_->clients().Attach(plat::CurrentProcessId(), 0x4, kGame);  // the flags of the first attach stay
    CZTSetSessionValueFunc fullScreen;
    fullScreen.key = u"FullScreenMode";
    fullScreen.value = u"1";
    service_->OnFunc(fullScreen);
    login_.sent.clear();
    Deliver(Invitation(0x30, u"127.1.2.3", kSessionTypeWhiteboard));
    EXPECT_EQ(Rejections(), std::vector<uint32_t>{5});
    auto refusals = login_.Sent<CRejectInvitePacket>();
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0]->userKey, 0x30u);
    EXPECT_EQ(refusals[0]->sessionKey, 0xFEED0030u);
    EXPECT_EQ(sessions_->objects().SessionCount(), 0u);
}

TEST_F(SessionServiceTest, TwoUsersInvitingEachOtherMeetInTheRoomOfTheHigherKey) {
    AttachClient(0x7);
    const uint64_t higher = kMe + 1, lower = kMe - 1;
    for (uint64_t peer : {higher, lower}) {
        SCOPED_TRACE(peer == higher ? "the inviter's key is higher" : "the inviter's key is lower");
        AddFriend(peer);
        CZTSession* session = sessions_->objects().FindSessionBySerial(RequestChat(peer).newKey);
        ASSERT_NE(session, nullptr);
        const uint64_t ownKey = session->sessionKey();
        Deliver(Invitation(peer, u"127.9.9.9"));
        EXPECT_EQ(sessions_->objects().SessionCount(), peer == higher ? 1u : 2u);
        if (peer == higher) {
            // This session goes to the inviter's room.
            EXPECT_EQ(session->sessionKey(), 0xFEED0000 + peer);
            EXPECT_EQ(session->currentHost(), u"127.9.9.9");
            EXPECT_EQ(session->addressKind(), uint32_t(CZTSession::kSessionServer));
        } else {
            EXPECT_EQ(session->sessionKey(), ownKey);  // kept: the other joins it
        }
        EXPECT_TRUE(Rejections().empty());
    }
}

// The inviter's invitation again, with the key of the room it invited to: the inviter moved (its
// partner was late for the local room), and the invited session follows it, whichever user key is
// the higher. Once on its way there, the same invitation changes nothing.
TEST_F(SessionServiceTest, AnInvitationAgainWithItsKeyTakesTheInvitedSessionAfterItsInviter) {
    AttachClient(0x7);
    for (uint64_t peer : {kMe + 1, kMe - 1}) {
        SCOPED_TRACE(peer > kMe ? "the inviter's key is higher" : "the inviter's key is lower");
        AddFriend(peer);
        service_->friendCore().SetConnAcceptFlag(peer, CZTCateFriendCoreObject::kReachableLocal);
        qpeer::FramePeer local, server;
        ASSERT_TRUE(local.Start(qpeer::FrameScript().Expect(1).AwaitClose()));
        ASSERT_TRUE(server.Start(qpeer::FrameScript().Expect(1).AwaitClose()));
        const auto invitation = [&](const char16_t* host, uint16_t port) {
            CInviteVirtualUserPacket* p = Invitation(peer, host);
            p->sessionPort = port;
            return p;
        };
        Deliver(invitation(u"remote", local.Port()));
        CZTSession* session = sessions_->objects().FindSessionByKey(0xFEED0000 + peer);
        ASSERT_NE(session, nullptr);
        // Its join at the local room first: the move below closes the connection it came on.
        ASSERT_TRUE(
            Pump([&] { return session->status() == CZTSession::kStatus_Connected && local.Frames().size() == 1; }));
        const std::size_t sessions = sessions_->objects().SessionCount();

        Deliver(invitation(u"127.0.0.1", server.Port()));
        EXPECT_EQ(sessions_->objects().SessionCount(), sessions);
        EXPECT_EQ(session->currentPort(), server.Port());
        EXPECT_EQ(session->addressKind(), uint32_t(CZTSession::kSessionServer));
        EXPECT_TRUE(local.Finish(qsession::kBoundMs)) << local.Failure();  // the local room left
        ASSERT_TRUE(Pump([&] { return session->status() == CZTSession::kStatus_Connected; }));
        Deliver(invitation(u"127.0.0.1", server.Port()));
        EXPECT_EQ(session->status(), uint32_t(CZTSession::kStatus_Connected));  // no new connect
        EXPECT_TRUE(Rejections().empty());
    }
}

TEST_F(SessionServiceTest, AnsweringAnInvitationKeepsItsSessionOrDeclinesIt) {
    AttachClient(0x7);
    AddFriend(0x31);
    AddFriend(0x32);
    Deliver(Invitation(0x31, u"127.1.2.3"));
    Deliver(Invitation(0x32, u"127.1.2.3"));
    CZTReplySessionRequestFunc accept(0xFEED0031, 1);
    service_->OnFunc(accept);
    EXPECT_EQ(accept.replyResult, 1u);
    EXPECT_TRUE(login_.Sent<CRejectInvitePacket>().empty());
    CZTReplySessionRequestFunc decline(0xFEED0032, 0);
    service_->OnFunc(decline);
    EXPECT_EQ(decline.replyResult, 1u);
    auto refusals = login_.Sent<CRejectInvitePacket>();
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0]->userKey, 0x32u);
    EXPECT_EQ(refusals[0]->reason, 1u);
    EXPECT_EQ(refusals[0]->sessionKey, 0xFEED0032u);
    // Each answered once; an unknown one is refused.
    CZTReplySessionRequestFunc again(0xFEED0032, 0), unknown(0x1234, 1);
    service_->OnFunc(again);
    service_->OnFunc(unknown);
    EXPECT_EQ(again.replyResult, 0u);
    EXPECT_EQ(unknown.replyResult, 0u);
}

TEST_F(SessionServiceTest, AMultiUserChatQueuesItsInviteesAndTellsItsSerialKey) {
    CZTRequestMultiChatSessionFunc multi(kGame, 1, {CZTPeerKey{0x51, kGame, 1}, CZTPeerKey{0x52, kGame, 2}}, 77);
    service_->OnFunc(multi);
    EXPECT_EQ(multi.replyResult, 1u);
    CZTSession* session = sessions_->objects().FindSessionBySerial(multi.sessionKey, kSessionTypeChat);
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(session->multi());
    EXPECT_EQ(session->peerUserKey(), 0u);
    EXPECT_EQ(session->info().processId, 77u);
    ASSERT_EQ(session->invitees().size(), 2u);
    EXPECT_EQ(session->invitees()[1].virtualIDcode, 2u);
}

TEST_F(SessionServiceTest, ASessionToAFriendByNicknameGoesTheWayOfTheFriendsRequestWithBothReplyWords) {
    AddFriend(0x61);
    CZTRequestSessionToOtherFunc toFriend(kSessionTypeChat, kSessionToFriend, kGame, 1, u"fRIEND", kGame,
                                          std::vector<CZTFilePath>{});
    service_->OnFunc(toFriend);
    EXPECT_EQ(toFriend.replyResult, 1u);
    EXPECT_EQ(toFriend.keys.existingKey, 0u);
    EXPECT_NE(toFriend.keys.newKey, 0u);  // the new session's key, not a copy of the first word
    CZTRequestSessionToOtherFunc again = toFriend;
    again.keys = {};
    service_->OnFunc(again);
    EXPECT_EQ(again.keys.existingKey, toFriend.keys.newKey);

    CZTRequestSessionToOtherFunc byName(kSessionTypeChat, kSessionToNickname, kGame, 1, u"Stranger", kGame,
                                        std::vector<CZTFilePath>{});
    service_->OnFunc(byName);
    EXPECT_EQ(byName.replyResult, 1u);
    CZTSession* session = sessions_->objects().FindSessionBySerial(byName.keys.newKey);
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(session->multi());
    EXPECT_EQ(session->inviteKind(), uint32_t(CZTSession::kInviteByNickname));
    ASSERT_EQ(session->invitees().size(), 1u);
    EXPECT_EQ(session->invitees().front().nickname, u"Stranger");
}

// The room side's guild presence, as the test sets it.
class FakeGuildPresence final : public GuildPresence {
public:
    void ForEachGuildOnline(const GuildVisit& visit) override {
        for (const auto& [gameCode, info] : guilds) visit(gameCode, info);
    }
    bool GuildOfIdentity(uint32_t gameCode, uint32_t virtualIDcode, uint64_t& guildKey) override {
        const auto found = ownGuilds.find({gameCode, virtualIDcode});
        if (found == ownGuilds.end()) return false;
        guildKey = found->second;
        return true;
    }
    static CZTGuildOnlineInfoEx Guild(uint64_t key, std::vector<std::pair<uint64_t, const char16_t*>> members) {
        CZTGuildOnlineInfoEx info;
        info.guildKey = key;
        uint32_t vid = 10;
        for (const auto& [userKey, nick] : members) {
            CZTGuildMemberInfo m;
            m.userKey = userKey;
            m.nickName = nick;
            m.uVirtualIDcode = ++vid;
            info.members.push_back(m);
        }
        return info;
    }
    std::vector<std::pair<uint32_t, CZTGuildOnlineInfoEx>> guilds;
    std::map<std::pair<uint32_t, uint32_t>, uint64_t> ownGuilds;
};

TEST_F(SessionServiceTest, ASessionToAGuildMemberNamesAnOnlineMemberOfAGuildOfTheRequestsGame) {
    constexpr uint32_t kOther = 0x20000;
    constexpr uint64_t kWide = 0x100001FF00000005ULL, kWideElse = 0x1000000B00000006ULL, kOwn = 0x0000000700000007ULL;
    FakeGuildPresence presence;
    presence.guilds = {{kGame, FakeGuildPresence::Guild(kWideElse, {{0x80, u"Elsewhere"}})},
                       {kGame, FakeGuildPresence::Guild(kWide, {{0x81, u"Member"}, {0, u"Keyless"}})},
                       {kOther, FakeGuildPresence::Guild(kOwn + 1, {{0x82, u"Stranger"}})},
                       {kOther, FakeGuildPresence::Guild(kOwn, {{0x83, u"Mate"}})}};
    presence.ownGuilds[{kOther, 2}] = kOwn;
    sessions_->SetGuildPresence(&presence);
    const struct {
        const char* name;
        uint32_t game, vid;
        const char16_t* nick;
        uint32_t requesteeGame;
        uint64_t peer;  // 0: refused
        uint32_t peerVid;
    } rows[] = {
        {"in a guild of the game's sub code, by any case", kGame, 1, u"mEMBER", kGame, 0x81, 11},
        {"in a guild of another key's", kGame, 1, u"Elsewhere", kGame, 0, 0},
        {"a member without a user key", kGame, 1, u"Keyless", kGame, 0, 0},
        {"nobody of that name", kGame, 1, u"Nobody", kGame, 0, 0},
        {"a member of another game's guild", kGame, 1, u"Mate", kOther, 0, 0},
        {"in the guild of the identity that asks", kOther, 2, u"Mate", kOther, 0x83, 11},
        {"in another guild of that game", kOther, 2, u"Stranger", kOther, 0, 0},
        {"an identity of no guild", kOther, 3, u"Mate", kOther, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t before = sessions_->objects().SessionCount();
        CZTRequestSessionToOtherFunc call(kSessionTypeChat, kSessionToGuildMember, row.game, row.vid, row.nick,
                                          row.requesteeGame, std::vector<CZTFilePath>{});
        service_->OnFunc(call);
        EXPECT_EQ(call.replyResult, row.peer != 0 ? 1u : 0u);
        ASSERT_EQ(sessions_->objects().SessionCount(), before + (row.peer != 0 ? 1 : 0));
        if (row.peer == 0) continue;
        CZTSession* session = sessions_->objects().FindSessionBySerial(call.keys.newKey, kSessionTypeChat);
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(session->peerUserKey(), row.peer);
        EXPECT_EQ(session->peerGameCode(), row.game);
        EXPECT_EQ(session->peerVirtualIDcode(), row.peerVid);
        EXPECT_EQ(session->inviteKind(), uint32_t(CZTSession::kInviteGuildMember));  // its invitation says guild
        ASSERT_EQ(session->invitees().size(), 1u);
        EXPECT_EQ(session->invitees().front().userKey, row.peer);
        // Asked for again: the same session.
        CZTRequestSessionToOtherFunc again = call;
        again.keys = {};
        service_->OnFunc(again);
        EXPECT_EQ(again.keys.existingKey, call.keys.newKey);
    }
    sessions_->SetGuildPresence(nullptr);
    CZTRequestSessionToOtherFunc unwatched(kSessionTypeChat, kSessionToGuildMember, kGame, 1, u"Member", kGame,
                                           std::vector<CZTFilePath>{});
    service_->OnFunc(unwatched);
    EXPECT_EQ(unwatched.replyResult, 0u);
}

TEST_F(SessionServiceTest, TheMainConnectionsSessionPacketsReachTheSessions) {
    AddFriend(0x71);
    CZTSession* session = sessions_->objects().FindSessionBySerial(RequestChat(0x71).newKey);
    ASSERT_NE(session, nullptr);
    auto* where = new CSessionServerInfoPacket;
    where->serverAddress = 0x0403027F;  // 127.2.3.4
    where->serverPort = 6001;
    sessions_->On(*where);
    where->Release();
    EXPECT_EQ(session->serverHost(), u"127.2.3.4");
    EXPECT_EQ(session->serverPort(), 6001);

    service_->pendingEvents().TakeAll();
    auto* refusal = new CRejectInvitePacket;
    refusal->sessionKey = session->sessionKey();
    refusal->name1 = u"friend";
    refusal->reason = 1;
    sessions_->On(*refusal);
    refusal->Release();
    bool told = false;
    for (auto& event : service_->pendingEvents().TakeAll()) {
        if (auto* rejected = dynamic_cast<CZTGSInviteRejectedEvent*>(event.get())) {
            told = rejected->reason == 1 && rejected->firstText.view() == u"friend";
            EXPECT_EQ(rejected->session.wideValue2, 0u);  // no peer any more
        }
    }
    EXPECT_TRUE(told);
}

TEST_F(SessionServiceTest, InvitationsGoOutOnlyWhileOnlineAndAWhiteboardsOnlyWithItsSession) {
    InvitationOut out;
    out.sessionKey = 0x99;
    out.sessionType = kSessionTypeChat;
    out.host = u"remote";
    out.port = 1234;
    out.multi = 1;
    out.ownGameCode = kGame;
    out.ownVirtualIDcode = 3;
    out.peerUserKey = 0x81;
    out.peerGameCode = kGame;
    out.peerVirtualIDcode = 4;
    EXPECT_TRUE(sessions_->SendInvitation(out, true));
    auto sent = login_.Sent<CInviteVirtualUserPacket>();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->uVirtualIDcode, 3u);
    EXPECT_EQ(sent[0]->peerUserKey, 0x81u);
    EXPECT_EQ(sent[0]->peerVirtualIDcode, 4u);
    EXPECT_EQ(sent[0]->sessionHost.view(), u"remote");
    EXPECT_EQ(sent[0]->sessionPort, 1234);
    EXPECT_EQ(sent[0]->multiFlag, 1);
    EXPECT_EQ(sent[0]->guildFlag, 1);
    EXPECT_EQ(sent[0]->sessionKey, 0x99u);

    out.sessionType = kSessionTypeWhiteboard;  // no whiteboard session of that key
    EXPECT_FALSE(sessions_->SendInvitation(out, false));
    out.sessionType = kSessionTypeChat;
    login_.mainConnection = false;
    EXPECT_FALSE(sessions_->SendInvitation(out, false));
    login_.mainConnection = true;
    service_->SetStatus(14);
    EXPECT_FALSE(sessions_->SendInvitation(out, false));
    EXPECT_EQ(login_.Sent<CInviteVirtualUserPacket>().size(), 1u);
}

TEST_F(SessionServiceTest, TheServiceHandsSessionCallsToTheSessionOfTheirKey) {
    AddFriend(0x91);
    AddFriend(0x92, 14);
    const uint32_t key = RequestChat(0x91).newKey;
    CZTGSGetSessionInfoFunc info(key);
    EXPECT_EQ(service_->OnFunc(info), 1u);
    EXPECT_EQ(info.replyResult, 1u);
    EXPECT_EQ(info.session.sessionType, kSessionTypeChat);
    EXPECT_EQ(info.session.wideValue2, 0x91u);
    CZTGSGetSessionInfoFunc none(key + 1);
    EXPECT_EQ(service_->OnFunc(none), 0u);  // no session of that key: unhandled
    CZTGSRegisterCallbackFunc callback(key, 1, 2);
    EXPECT_EQ(service_->OnFunc(callback), 0u);  // the library's own

    // Not yet established: no invitation, whoever it is for; a chat answers 1 with its "_SYSTEM_" line.
    const std::size_t sent = login_.Sent<CInviteVirtualUserPacket>().size();
    for (uint64_t who : {uint64_t(0x91), uint64_t(0x92), uint64_t(0x93)}) {
        CZTGSInviteUserFunc invite(key, who, kGame, 1);
        service_->OnFunc(invite);
        EXPECT_EQ(invite.replyResult, 1u);
    }
    EXPECT_EQ(login_.Sent<CInviteVirtualUserPacket>().size(), sent);
    // The candidates: friends of the own identity, neither members nor offline, each once.
    CZTGSGetInviteCandidateListFunc candidates(key);
    service_->OnFunc(candidates);
    EXPECT_EQ(candidates.replyResult, 1u);
    ASSERT_EQ(candidates.items.size(), 1u);
    EXPECT_EQ(candidates.items[0].userKey, 0x91u);
}

}  // namespace
