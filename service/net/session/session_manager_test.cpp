// The local session server against raw members on 127.0.0.1: joins and replies, the creator's move
// and a late joiner, the leave rules, check reports, relays, and what it refuses (an unknown session
// key joining a room, a room held ready for a key of this service, a second join on one connection, a full room, an unknown code,
// a move from a member other than the creator); and its bounds against strangers: the own session's
// seat kept however full they make it, an invitee only from its announced address, unfilled rooms
// closed, an address's join tries. Also run under ThreadSanitizer.
#include "service/net/session/session_manager.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "config/string_table.h"
#include "platform/testing/isolated.h"
#include "service/core/cate_friend_core.h"
#include "service/core/word_filter_table.h"
#include "service/net/connection_testing.h"
#include "service/net/session/own_seat.h"
#include "service/net/session/session_testing.h"
#include "testpeers/messenger/flood_testing.h"

namespace {

using qsession::Chat;
using qsession::Control;
using qsession::Join;
using qsession::Leave;
using qsession::Member;
using qsession::RawMembers;
using Client = RawMembers::Client;

constexpr uint64_t kKey = 0x0000000500000007ULL;

std::vector<uint32_t> Here() { return {plat::LoopbackIpv4()}; }

// A join that carries the own session's one-time value.
CRequestSessionPacket* OwnJoin(uint64_t key, const CZTSessionMemberInfo& member, uint64_t token) {
    CRequestSessionPacket* join = Join(key, member);
    PutOwnSeatToken(*join, token);
    return join;
}

// A packet of a code the server catalogue has no class for: its frame closes the connection at the
// worker, before the relay thread hears of it.
class UnknownCodePacket final : public CSPacket {
public:
    UnknownCodePacket() : CSPacket(600) {}
    void Serialize(COSmartStream&) override {}
    bool Deserialize(CISmartStream&) override { return true; }
};

// A plain socket to 127.0.0.1:`port` that writes what the test gives it and reads nothing; -1 when
// it could not connect.
int RawSocketTo(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

class LocalSessionServerTest : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        serverSide_.SetPacketFactory(&CreateServerPacket);
        server_ = std::make_unique<CZTSessionManager>(serverSide_, friends_,
                                                      CZTSessionManager::Options{plat::LoopbackIpv4()});
        ASSERT_TRUE(server_->Start());
        ASSERT_NE(server_->GetPort(), 0);
        server_->AllowSessionKey(kKey);
    }
    void TearDown() override {
        server_.reset();
        IsolatedTest::TearDown();
    }
    // The server anew, with these time-outs (bound to every interface when `everywhere`, so that
    // 127.0.0.x other than 1 reach it as other machines would).
    void Restart(int joinWithinMs, int frameStallMs, int silentMs, int unfilledRoomMs = 15000,
                 int joinTriesWindowMs = 1000, bool everywhere = false) {
        server_.reset();
        server_ = std::make_unique<CZTSessionManager>(
            serverSide_, friends_,
            CZTSessionManager::Options{everywhere ? 0u : plat::LoopbackIpv4(), joinWithinMs, frameStallMs, silentMs,
                                       unfilledRoomMs, joinTriesWindowMs});
        ASSERT_TRUE(server_->Start());
        server_->AllowSessionKey(kKey);
    }
    bool HoldsNoConnection() {
        return qtest::WaitUntil([&] { return server_->HeldConnections() == 0; }, qsession::kBoundMs);
    }

    Client& Connect() { return members_.Connect(server_->GetPort()); }
    // A member that joined `key` and read its reply; one that joins an existing room is let in
    // first, as the invitation of the session here would, and one that makes it is the own session
    // (a key nobody here holds ignores its value).
    Client& Joined(uint64_t userKey, const char16_t* nick, uint8_t result, uint64_t key = kKey) {
        if (result == 1) server_->AdmitToRoom(key, userKey, Here());
        const uint64_t token = result == 0 ? NewOwnSeatToken() : 0;
        if (token != 0) server_->ClaimOwnSeat(key, token);
        Client& c = Connect();
        RawMembers::Send(c, OwnJoin(key, Member(userKey, nick), token));
        auto reply = members_.Next<CReplySessionRequestPacket>(c);
        EXPECT_TRUE(reply);
        if (reply) {
            EXPECT_EQ(static_cast<CReplySessionRequestPacket&>(*reply).result, result) << "for " << userKey;
        }
        return c;
    }
    // Two members of kKey, the first told of the second.
    std::pair<Client*, Client*> Pair() {
        Client& a = Joined(1, u"a", 0);
        Client& b = Joined(2, u"b", 1);
        EXPECT_TRUE(members_.Next<CSessionControlPacket>(a));
        return {&a, &b};
    }

    CConnectionManager serverSide_;
    CWordFilterTable words_;
    CZTCateFriendCoreObject friends_{words_};
    std::unique_ptr<CZTSessionManager> server_;
    RawMembers members_;
};

TEST_F(LocalSessionServerTest, AJoinCreatesTheRoomTheNextJoinsItAndTheFirstMemberHearsOfEachNewcomer) {
    Client& a = Joined(1, u"a", 0);
    server_->AdmitToRoom(kKey, 2, Here());
    Client& b = Connect();
    RawMembers::Send(b, Join(kKey, Member(2, u"b")));
    auto reply = members_.Next<CReplySessionRequestPacket>(b);
    ASSERT_TRUE(reply);
    auto& r = static_cast<CReplySessionRequestPacket&>(*reply);
    EXPECT_EQ(r.sessionKey, kKey);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.multiFlag, 0);
    ASSERT_EQ(r.members.size(), 2u);
    EXPECT_EQ(r.members[0].userKey, 1u);
    EXPECT_EQ(r.members[1].userKey, 2u);  // the newcomer last
    auto added = members_.Next<CSessionControlPacket>(a);
    ASSERT_TRUE(added);
    EXPECT_EQ(static_cast<CSessionControlPacket&>(*added).kind, 0);
    EXPECT_EQ(static_cast<CSessionControlPacket&>(*added).member.userKey, 2u);

    // A third: the reply lists all three; only the first member hears of it.
    Client& c = Joined(3, u"c", 1);
    EXPECT_TRUE(members_.Next<CSessionControlPacket>(a));
    members_.Settle(100);
    EXPECT_TRUE(b.received.empty());
    EXPECT_FALSE(c.closed);
}

TEST_F(LocalSessionServerTest, AFriendOpensARoomHereThatOnlyTheSessionInvitedToItMayJoin) {
    constexpr uint64_t kFriends = 99;  // a key of the friend's service, none of this one's yet
    Client& opener = Joined(1, u"friend", 0, kFriends);
    // Nobody else enters while no session here holds the key.
    Client& stranger = Connect();
    RawMembers::Send(stranger, Join(kFriends, Member(2, u"stranger")));
    EXPECT_TRUE(members_.WaitClosed(stranger));
    EXPECT_TRUE(stranger.received.empty());
    // The session the friend's invitation made here joins, and the opener hears of it.
    server_->AllowSessionKey(kFriends, false);
    Joined(3, u"me", 1, kFriends);
    auto added = members_.Next<CSessionControlPacket>(opener);
    ASSERT_TRUE(added);
    EXPECT_EQ(static_cast<CSessionControlPacket&>(*added).member.userKey, 3u);
    // Once that session has gone, the room takes no one more.
    server_->ForgetSessionKey(kFriends, false);
    Client& late = Connect();
    RawMembers::Send(late, Join(kFriends, Member(4, u"late")));
    EXPECT_TRUE(members_.WaitClosed(late));
    EXPECT_TRUE(late.received.empty());
}

TEST_F(LocalSessionServerTest, ARoomHeldReadyForAKeyOfThisServiceIsDissolvedWhenItsSessionComes) {
    constexpr uint64_t kNext = 1002;  // the key this service's next session will make
    Client& squatter = Joined(9, u"squatter", 0, kNext);
    server_->AllowSessionKey(kNext, true);
    server_->ClaimOwnSeat(kNext, 0x5EA7);
    Client& mine = Connect();
    RawMembers::Send(mine, OwnJoin(kNext, Member(1, u"me"), 0x5EA7));
    auto reply = members_.Next<CReplySessionRequestPacket>(mine);
    ASSERT_TRUE(reply);
    auto& r = static_cast<CReplySessionRequestPacket&>(*reply);
    EXPECT_EQ(r.result, 0);  // a room of its own
    ASSERT_EQ(r.members.size(), 1u);
    EXPECT_EQ(r.members[0].userKey, 1u);
    EXPECT_TRUE(members_.WaitClosed(squatter));
}

TEST_F(LocalSessionServerTest, ASecondJoinOnOneConnectionDropsItOnceAndTheRoomGoesOn) {
    // Two joins, of this room and another: the connection goes, freed once, and the rest of the
    // room is served on (AddressSanitizer sees a stale member at the next relay).
    server_->AllowSessionKey(kKey + 1);
    auto [a, b] = Pair();
    Client& twice = Joined(3, u"twice", 1);
    EXPECT_TRUE(members_.Next<CSessionControlPacket>(*a));
    RawMembers::Send(twice, Join(kKey + 1, Member(3, u"twice")));
    EXPECT_TRUE(members_.WaitClosed(twice));
    RawMembers::Send(*b, Chat(u"b", u"still here?"));
    auto relayed = members_.Next<CChatMessagePacket>(*a);
    ASSERT_TRUE(relayed);
    EXPECT_EQ(static_cast<CChatMessagePacket&>(*relayed).message.text.view(), u"still here?");
    Client& same = Joined(4, u"same", 0, kKey + 1);  // the other key's room was never made
    RawMembers::Send(same, Join(kKey + 1, Member(4, u"same")));
    EXPECT_TRUE(members_.WaitClosed(same));
}

TEST_F(LocalSessionServerTest, TheCreatorsMoveReachesEveryMemberAndALateJoinerAnotherMembersIsIgnored) {
    auto [a, b] = Pair();
    RawMembers::Send(*b, Control(3, {}, u"127.0.0.9", 4100));  // not the creator's: nothing happens
    members_.Settle(100);
    EXPECT_TRUE(a->received.empty());
    EXPECT_TRUE(b->received.empty());

    RawMembers::Send(*a, Control(3, {}, u"127.0.0.8", 4200));
    for (Client* c : {a, b}) {
        auto move = members_.Next<CSessionControlPacket>(*c);
        ASSERT_TRUE(move);
        auto& m = static_cast<CSessionControlPacket&>(*move);
        EXPECT_EQ(m.kind, 3);
        EXPECT_EQ(m.host.view(), u"127.0.0.8");
        EXPECT_EQ(m.port, 4200);
    }
    // A late joiner gets its reply, then the move.
    Client& late = Joined(3, u"late", 1);
    auto move = members_.Next<CSessionControlPacket>(late);
    ASSERT_TRUE(move);
    EXPECT_EQ(static_cast<CSessionControlPacket&>(*move).kind, 3);
    EXPECT_EQ(static_cast<CSessionControlPacket&>(*move).port, 4200);
}

TEST_F(LocalSessionServerTest, AMemberChangeIsToldToEveryMemberTheSenderTooUnderTheKeyItJoinedWith) {
    auto [a, b] = Pair();
    CZTSessionMemberInfo away = Member(2, u"b");
    away.status = 13;
    RawMembers::Send(*b, Control(2, away));
    for (Client* c : {a, b}) {
        auto changed = members_.Next<CSessionControlPacket>(*c);
        ASSERT_TRUE(changed);
        EXPECT_EQ(static_cast<CSessionControlPacket&>(*changed).kind, 2);
        EXPECT_EQ(static_cast<CSessionControlPacket&>(*changed).member.status, 13u);
    }
    // b names a's key: the change is b's own, and a later joiner's reply lists it so.
    CZTSessionMemberInfo forged = Member(1, u"not a");
    RawMembers::Send(*b, Control(2, forged));
    for (Client* c : {a, b}) {
        auto changed = members_.Next<CSessionControlPacket>(*c);
        ASSERT_TRUE(changed);
        EXPECT_EQ(static_cast<CSessionControlPacket&>(*changed).member.userKey, 2u);
        EXPECT_EQ(static_cast<CSessionControlPacket&>(*changed).member.szNickName.view(), u"not a");
    }
    server_->AdmitToRoom(kKey, 3, Here());
    Client& c = Connect();
    RawMembers::Send(c, Join(kKey, Member(3, u"c")));
    auto reply = members_.Next<CReplySessionRequestPacket>(c);
    ASSERT_TRUE(reply);
    const auto& listed = static_cast<CReplySessionRequestPacket&>(*reply).members;
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].userKey, 1u);
    EXPECT_EQ(listed[0].szNickName.view(), u"a");
    EXPECT_EQ(listed[1].userKey, 2u);
}

TEST_F(LocalSessionServerTest, TheLeaveRulesKeepALeaverAfterAConversationAndCloseWhoIsLeftAlone) {
    const struct {
        const char* name;
        bool talked;     // b chats to a first
        uint8_t reason;  // of a's leave
        bool leaverStays;
    } cases[] = {
        {"normal leave after a conversation", true, 0, true},
        {"normal leave without one", false, 0, false},
        {"forced leave after a conversation", true, 2, false},
    };
    uint64_t key = kKey + 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_->AllowSessionKey(++key);
        Client& a = Joined(1, u"a", 0, key);
        Client& b = Joined(2, u"b", 1, key);
        ASSERT_TRUE(members_.Next<CSessionControlPacket>(a));
        if (c.talked) {
            RawMembers::Send(b, Chat(u"b", u"hi"));
            ASSERT_TRUE(members_.Next<CChatMessagePacket>(a));
        }
        RawMembers::Send(a, Leave(c.reason));
        if (c.leaverStays) {
            members_.Settle(100);
            EXPECT_FALSE(a.closed);
            EXPECT_FALSE(b.closed);
            // The other's leave ends it: the leaver goes, and the one left alone is closed.
            RawMembers::Send(b, Leave(0));
        }
        EXPECT_TRUE(members_.WaitClosed(a));
        EXPECT_TRUE(members_.WaitClosed(b));
    }
}

TEST_F(LocalSessionServerTest, ChatGoesToTheOthersOpenOnlyWakesTheSenderAndAMemberAloneIsAnswered) {
    Client& alone = Joined(1, u"a", 0);
    RawMembers::Send(alone, Chat(u"a", u"anyone?"));
    auto answer = members_.Next<CChatMessagePacket>(alone);
    ASSERT_TRUE(answer);
    auto& m = static_cast<CChatMessagePacket&>(*answer);
    EXPECT_EQ(m.message.szSenderName.view(), u"_SYSTEM_");
    EXPECT_EQ(m.message.text.view(), CStringTable::GetInstance()->Message(CZTSessionManager::kServerMessageAlone));

    Client& b = Joined(2, u"b", 1);
    ASSERT_TRUE(members_.Next<CSessionControlPacket>(alone));
    RawMembers::Send(b, Chat(u"_OPEN_", u""));
    RawMembers::Send(b, Chat(u"b", u"hello"));
    auto relayed = members_.Next<CChatMessagePacket>(alone);
    ASSERT_TRUE(relayed);
    EXPECT_EQ(static_cast<CChatMessagePacket&>(*relayed).message.text.view(), u"hello");
    members_.Settle(100);
    EXPECT_TRUE(alone.received.empty());  // "_OPEN_" went nowhere
    EXPECT_TRUE(b.received.empty());      // nor back to its sender
}

TEST_F(LocalSessionServerTest, FilesPassOnlyInARoomOfTwoAndWhiteboardDataIsAcknowledged) {
    auto [a, b] = Pair();
    auto* file = new CGetFilePacket;
    file->fileId = 7;
    file->offset = 100;
    RawMembers::Send(*a, file);
    auto got = members_.Next<CGetFilePacket>(*b);
    ASSERT_TRUE(got);
    EXPECT_EQ(static_cast<CGetFilePacket&>(*got).offset, 100u);

    auto* board = new CWhiteBoardMsgPacket;
    board->messageValue = 42;
    board->data = {1, 2, 3};
    RawMembers::Send(*b, board);
    auto ack = members_.Next<CWhiteBoardAckPacket>(*b);
    ASSERT_TRUE(ack);
    EXPECT_EQ(static_cast<CWhiteBoardAckPacket&>(*ack).messageValue, 42u);
    auto copy = members_.Next<CWhiteBoardMsgPacket>(*a);
    ASSERT_TRUE(copy);
    EXPECT_EQ(static_cast<CWhiteBoardMsgPacket&>(*copy).data, (std::vector<uint8_t>{1, 2, 3}));

    Client& c = Joined(3, u"c", 1);
    EXPECT_TRUE(members_.Next<CSessionControlPacket>(*a));
    RawMembers::Send(*a, new CCancelFilePacket);  // three in the room: no file goes anywhere
    members_.Settle(150);
    EXPECT_TRUE(b->received.empty());
    EXPECT_TRUE(c.received.empty());
}

TEST_F(LocalSessionServerTest, AFullRoomAndAnUnknownCodeDropTheSenderAlone) {
    Client& first = Joined(1, u"first", 0);
    for (uint64_t k = 2; k <= CZTSessionManager::kMaxRoomMembers; ++k) {
        Joined(k, u"m", 1);
        ASSERT_TRUE(members_.Next<CSessionControlPacket>(first));
    }
    server_->AdmitToRoom(kKey, 99, Here());  // let in, but the room is full
    Client& extra = Connect();
    RawMembers::Send(extra, Join(kKey, Member(99, u"extra")));
    EXPECT_TRUE(members_.WaitClosed(extra));

    auto* stray = new CNoteInfoPacket;  // no packet a member sends
    RawMembers::Send(first, stray);
    EXPECT_TRUE(members_.WaitClosed(first));
}

TEST_F(LocalSessionServerTest, ACheckReportGoesToTheFriendCoreWhileTheServiceThreadReadsAndDropsTheConnection) {
    CZTRealFriendInfo known;
    known.userKey = 77;
    known.status = 10;
    known.localAddress = plat::LoopbackIpv4();  // the friend's machine is this one
    ASSERT_TRUE(friends_.AddRealFriend(known));
    // The service thread keeps reading the map while the relay thread reports.
    std::atomic<bool> reading{true};
    std::atomic<uint32_t> seen{0};
    std::thread service([&] {
        while (reading.load()) seen.store(friends_.GetConnAcceptFlag(77));
    });
    for (const auto& [user, virtualAddress] : {std::pair{uint64_t(77), uint8_t(1)}, std::pair{uint64_t(78), uint8_t(0)}}) {
        Client& check = Connect();
        auto* report = new CCheckConnectionPacket;
        report->userKey = user;
        report->virtualAddress = virtualAddress;
        RawMembers::Send(check, report);
        EXPECT_TRUE(members_.WaitClosed(check));
    }
    EXPECT_TRUE(qtest::WaitUntil([&] { return seen.load() == CZTCateFriendCoreObject::kReachableVirtual; }, 10000));
    reading.store(false);
    service.join();
    EXPECT_EQ(friends_.GetConnAcceptFlag(78), 0u);  // not a friend
}

TEST_F(LocalSessionServerTest, StopWithMembersAndUnreadNoticesClosesThemAllAndLeaksNothing) {
    auto [a, b] = Pair();
    Client& fresh = Connect();  // accepted, never heard
    for (int i = 0; i < 20; ++i) RawMembers::Send(*a, Chat(u"a", u"burst"));
    server_->Stop();
    EXPECT_EQ(server_->GetPort(), 0);
    for (Client* c : {a, b, &fresh}) EXPECT_TRUE(members_.WaitClosed(*c));
    ASSERT_TRUE(server_->Start());  // and it starts again
    EXPECT_NE(server_->GetPort(), 0);
    Joined(5, u"again", 0);
}

// A room of a session here takes whom its session invited, once, and never two members under one
// user's key; whoever else comes gets the refusal (the connection goes) and nothing of the room.
TEST_F(LocalSessionServerTest, OnlyAnInvitedUserJoinsAndOnlyOnceBesideNoMemberOfItsOwnKey) {
    auto [a, b] = Pair();  // b was let in
    const struct {
        const char* row;
        uint64_t userKey;
        bool admitted;
    } rows[] = {
        {"a stranger nobody invited", 9, false},
        {"a stranger under the invitee's key, already in", 2, false},
        {"the invitee let in again while it is in", 2, true},
        {"a stranger under the creator's key", 1, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        if (row.admitted) server_->AdmitToRoom(kKey, row.userKey, Here());
        Client& c = Connect();
        RawMembers::Send(c, Join(kKey, Member(row.userKey, u"b")));
        EXPECT_TRUE(members_.WaitClosed(c));
        EXPECT_TRUE(c.received.empty());
    }
    // Nobody of them reached the members, and the room goes on.
    RawMembers::Send(*b, Chat(u"b", u"still two"));
    auto relayed = members_.Next<CChatMessagePacket>(*a);
    ASSERT_TRUE(relayed);
    EXPECT_EQ(static_cast<CChatMessagePacket&>(*relayed).message.text.view(), u"still two");
    EXPECT_TRUE(a->received.empty());
    // Once in, once only: the invitee that left does not come back without a new invitation.
    server_->AdmitToRoom(kKey, 3, Here());
    Client& c = Joined(3, u"c", 1);
    ASSERT_TRUE(members_.Next<CSessionControlPacket>(*a));
    RawMembers::Send(c, Leave(2));
    EXPECT_TRUE(members_.WaitClosed(c));
    Client& again = Connect();
    RawMembers::Send(again, Join(kKey, Member(3, u"c")));
    EXPECT_TRUE(members_.WaitClosed(again));
    EXPECT_TRUE(again.received.empty());
}

// A member speaks as the record it joined with: a line under another member's name reaches the
// others under the sender's own; its own name with a game suffix and a notice pass as written.
TEST_F(LocalSessionServerTest, ALineGoesOutUnderTheNameOfTheMemberThatSentIt) {
    auto [a, b] = Pair();
    const struct {
        const char16_t* sent;
        const char16_t* shown;
    } rows[] = {{u"a", u"b"}, {u"Bob", u"b"}, {u"bx", u"b"}, {u"b", u"b"}, {u"b@game", u"b@game"}, {u"_NOTICE_", u"_NOTICE_"}};
    for (const auto& row : rows) {
        RawMembers::Send(*b, Chat(row.sent, u"line"));
        auto relayed = members_.Next<CChatMessagePacket>(*a);
        ASSERT_TRUE(relayed);
        EXPECT_EQ(static_cast<CChatMessagePacket&>(*relayed).message.szSenderName.view(), std::u16string_view(row.shown));
    }
    members_.Settle(100);
    EXPECT_TRUE(b->received.empty());  // nothing back to its sender
}

// One member leaves while the other's connection is closing already (it sent a frame of a code
// nobody knows): the other goes at once with the room, and the next join of the key opens it anew.
// A member left behind would answer that join as the room's, and pile up until the server is full.
TEST_F(LocalSessionServerTest, ALeaveBesideAMemberClosingAlreadyLeavesNoMemberBehind) {
    constexpr int kRounds = 1000;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        Client& a = Connect();
        server_->ClaimOwnSeat(kKey, 0x5EA7);
        RawMembers::Send(a, OwnJoin(kKey, Member(1, u"a"), 0x5EA7));
        auto opened = members_.Next<CReplySessionRequestPacket>(a);
        ASSERT_TRUE(opened);
        const auto& reply = static_cast<CReplySessionRequestPacket&>(*opened);
        ASSERT_EQ(reply.result, 0);
        ASSERT_EQ(reply.members.size(), 1u);
        Client& b = Joined(2, u"b", 1);
        ASSERT_TRUE(members_.Next<CSessionControlPacket>(a));
        RawMembers::Send(a, Leave(2));
        RawMembers::Send(b, new UnknownCodePacket);
        ASSERT_TRUE(members_.WaitClosed(a));
        ASSERT_TRUE(members_.WaitClosed(b));
        members_.Drop(a);
        members_.Drop(b);
    }
    EXPECT_TRUE(HoldsNoConnection());
}

// Admission before registration: one address holds a bounded number of connections; those past it
// are closed before anything is read, and the count comes down as they go.
TEST_F(LocalSessionServerTest, OneAddressHoldsABoundedNumberOfConnections) {
    Restart(60000, 5000, 60000);  // none of them owes its join while the test counts
    std::vector<int> sockets;
    for (std::size_t i = 0; i < CZTSessionManager::kMaxConnectionsPerPeer + 8; ++i) {
        const int fd = RawSocketTo(server_->GetPort());
        ASSERT_GE(fd, 0);
        sockets.push_back(fd);
    }
    EXPECT_TRUE(qtest::WaitUntil(
        [&] { return server_->HeldConnections() == CZTSessionManager::kMaxConnectionsPerPeer; }, qsession::kBoundMs));
    // The ones refused were closed: their reads end.
    std::size_t ended = 0;
    for (int fd : sockets) {
        timeval wait{0, 200000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char byte;
        if (::recv(fd, &byte, 1, 0) == 0) ++ended;
    }
    EXPECT_EQ(ended, 8u);
    for (int fd : sockets) ::close(fd);
    EXPECT_TRUE(HoldsNoConnection());
    Joined(1, u"a", 0);  // and it takes a member again
}

// What a connection owes the server, and by when: a join, the end of a frame it began, a sign of
// life while it is a member. Past its time it goes.
TEST_F(LocalSessionServerTest, AConnectionThatOwesAJoinAFramesEndOrASignOfLifeIsClosed) {
    Restart(300, 300, 1500);
    const int idle = RawSocketTo(server_->GetPort());
    const int stalled = RawSocketTo(server_->GetPort());
    ASSERT_GE(idle, 0);
    ASSERT_GE(stalled, 0);
    const uint8_t begun[] = {0x00, 0x20, 0x00};  // a frame of 32 body bytes, of which none come
    ASSERT_EQ(::send(stalled, begun, sizeof begun, 0), ssize_t(sizeof begun));
    Client& silent = Joined(1, u"a", 0);
    EXPECT_TRUE(members_.WaitClosed(silent));
    EXPECT_TRUE(HoldsNoConnection());
    ::close(idle);
    ::close(stalled);
    // One that keeps saying hello stays.
    Client& alive = Joined(2, u"b", 0);
    for (int i = 0; i < 8; ++i) {
        RawMembers::Send(alive, new CHelloPacket);
        members_.Settle(300);
    }
    EXPECT_FALSE(alive.closed);
}

// A member alone that floods lines and reads none of the answers: once too many wait for it, it is
// closed, and the server holds what it held before.
TEST_F(LocalSessionServerTest, AMemberThatReadsNoneOfItsAnswersIsClosed) {
    const int flooder = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(flooder, 0);
    const int small = 4096;  // what it leaves unread fills its side soon
    ::setsockopt(flooder, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server_->GetPort());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(flooder, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    auto write = [&](const std::vector<uint8_t>& image) {
        return ::send(flooder, image.data(), image.size(), MSG_NOSIGNAL) == ssize_t(image.size());
    };
    server_->ClaimOwnSeat(kKey, 0x5EA7);
    ASSERT_TRUE(write(qnet::WireOf(OwnJoin(kKey, Member(1, u"a"), 0x5EA7))));
    const std::vector<uint8_t> line = qnet::WireOf(Chat(u"a", u"anyone?"));
    // A few lines are answered and it stays: what closes it below is what it left unread.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(write(line));
    members_.Settle(200);
    ASSERT_EQ(server_->HeldConnections(), 1u);
    ASSERT_TRUE(qtest::WaitUntil(
        [&] {
            bool open = true;
            for (int i = 0; i < 1000 && open; ++i) open = write(line);
            return !open || server_->HeldConnections() == 0;
        },
        60000));
    EXPECT_TRUE(HoldsNoConnection());
    ::close(flooder);
}

// A plain socket from 127.0.0.`host` that writes `bytes`; and whether the server closed it within
// the bound having sent nothing (-1: closed after sending something, 0: still open).
int SocketFrom(uint8_t host, uint16_t port, const std::vector<uint8_t>& bytes = {}) {
    const int fd = qmsg::ConnectFrom(host, port);
    if (fd >= 0 && !bytes.empty()) {
        EXPECT_TRUE(qmsg::SendBytes(fd, bytes));
    }
    return fd;
}
int ClosedSilently(int fd, int boundMs) {
    timeval wait{boundMs / 1000, (boundMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    bool got = false;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0) return got ? -1 : 1;
        if (n < 0) return errno == ECONNRESET ? (got ? -1 : 1) : 0;
        got = true;
    }
}

// Strangers hold every connection they may, in all or from loopback where this service's own
// sessions connect too: a friend's join is turned away, this user's own session is seated beside it
// all the same, and a stranger that joins on a slot kept for the own session is closed.
TEST_F(LocalSessionServerTest, StrangersWhoFillTheServerKeepNoOwnSessionOut) {
    const struct {
        std::size_t hosts;   // 127.0.0.1 .. 127.0.0.hosts, 32 each (127.0.0.1 less `fewer`)
        std::size_t fewer;
    } rows[] = {{1, 1}, {8, 1}, {1, 0}, {8, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.hosts) + " hosts, " + std::to_string(row.fewer) + " short");
        Restart(60000, 5000, 60000, 15000, 1000, true);
        server_->AllowSessionKey(kKey, true);
        std::vector<int> held;
        for (std::size_t h = 1; h <= row.hosts; ++h) {
            const std::size_t count = CZTSessionManager::kMaxConnectionsPerPeer - (h == 1 ? row.fewer : 0);
            for (std::size_t i = 0; i < count; ++i) held.push_back(SocketFrom(uint8_t(h), server_->GetPort()));
        }
        const std::size_t strangers = held.size();
        ASSERT_TRUE(qtest::WaitUntil([&] { return server_->HeldConnections() == strangers; }, qsession::kBoundMs));
        // The own session makes the room and invites the friend; one slot short, the friend takes it.
        Client& own = Joined(1, u"me", 0);
        server_->AdmitToRoom(kKey, 2, Here());
        Client& friendly = Connect();
        RawMembers::Send(friendly, Join(kKey, Member(2, u"friend")));
        if (row.fewer == 0) {
            EXPECT_TRUE(members_.WaitClosed(friendly));
            EXPECT_TRUE(friendly.received.empty());
        } else {
            EXPECT_TRUE(members_.Next<CReplySessionRequestPacket>(friendly));
            EXPECT_TRUE(members_.Next<CSessionControlPacket>(own));
        }
        // A second own session, and a stranger on the slot kept for it.
        constexpr uint64_t kSecond = kKey + 1;
        server_->AllowSessionKey(kSecond, true);
        server_->ClaimOwnSeat(kSecond, 0x5EA7);
        Client& stranger = Connect();
        RawMembers::Send(stranger, Join(kKey + 50, Member(9, u"stranger")));  // a room of its own
        EXPECT_TRUE(members_.WaitClosed(stranger));
        EXPECT_TRUE(stranger.received.empty());
        server_->ClaimOwnSeat(kSecond, 0x5EA8);
        Client& second = Connect();
        RawMembers::Send(second, OwnJoin(kSecond, Member(1, u"me"), 0x5EA8));
        EXPECT_TRUE(members_.Next<CReplySessionRequestPacket>(second));
        for (int fd : held) ::close(fd);
        members_.Drop(own);
        members_.Drop(friendly);
        members_.Drop(stranger);
        members_.Drop(second);
    }
}

// A friend's invitee joins from where the messenger says the friend is: the same user's join from
// another address is refused, and leaves the invitation to the join from the right one.
TEST_F(LocalSessionServerTest, AnInviteeIsSeatedOnlyFromItsAnnouncedAddress) {
    Restart(5000, 5000, 60000, 15000, 1000, true);
    server_->AllowSessionKey(kKey, true);
    Client& own = Joined(1, u"me", 0);
    const uint32_t announced = htonl(0x7F000003);  // 127.0.0.3
    server_->AdmitToRoom(kKey, 2, {announced});
    const int elsewhere = SocketFrom(2, server_->GetPort(), qnet::WireOf(Join(kKey, Member(2, u"friend"))));
    EXPECT_EQ(ClosedSilently(elsewhere, qsession::kBoundMs), 1);
    const int there = SocketFrom(3, server_->GetPort(), qnet::WireOf(Join(kKey, Member(2, u"friend"))));
    auto added = members_.Next<CSessionControlPacket>(own);
    ASSERT_TRUE(added);
    EXPECT_EQ(static_cast<CSessionControlPacket&>(*added).member.userKey, 2u);
    ::close(elsewhere);
    ::close(there);
}

// A room its invitation has not filled goes after its time, hellos or not; one address opens a few
// rooms for keys nobody here holds at a time; a room that was filled stays.
TEST_F(LocalSessionServerTest, UnfilledRoomsCloseInTimeAndOneAddressOpensFewOfThem) {
    Restart(5000, 5000, 60000, 600, 60000);
    auto [a, b] = Pair();
    std::vector<Client*> openers;
    for (uint64_t i = 1; i <= 8; ++i) {
        Client& c = Connect();
        RawMembers::Send(c, Join(kKey + 100 + i, Member(9, u"stranger")));
        openers.push_back(&c);
    }
    std::size_t opened = 0;
    for (Client* c : openers) {
        ASSERT_TRUE(members_.PumpUntil([&] { return c->closed || !c->received.empty(); }));
        opened += c->received.empty() ? 0 : 1;
    }
    EXPECT_EQ(opened, CZTSessionManager::kMaxUnfilledOpenedPerPeer);
    // Kept alive with hellos, they go all the same.
    for (Client* c : openers) {
        if (!c->closed) RawMembers::Send(*c, new CHelloPacket);
    }
    for (Client* c : openers) EXPECT_TRUE(members_.WaitClosed(*c));
    RawMembers::Send(*b, new CHelloPacket);
    members_.Settle(700);
    EXPECT_FALSE(a->closed);
    EXPECT_FALSE(b->closed);
    // And the address opens rooms again.
    Joined(9, u"stranger", 0, kKey + 200);
}

// Joins refused and rooms opened cost an address its tries: once they are spent its connections are
// closed unread until the window ends, while this user's own session still comes in from loopback.
TEST_F(LocalSessionServerTest, AnAddressThatSpentItsJoinTriesIsShutOutAndTheOwnSessionIsNot) {
    Restart(5000, 5000, 60000, 15000, 60000, true);
    server_->AllowSessionKey(kKey, true);
    Client& own = Joined(1, u"me", 0);
    for (uint8_t host : {uint8_t(3), uint8_t(1)}) {
        SCOPED_TRACE(int(host));
        for (uint32_t i = 0; i < CZTSessionManager::kMaxJoinTriesPerPeer; ++i) {
            const int fd = SocketFrom(host, server_->GetPort(), qnet::WireOf(Join(kKey, Member(2, u"bob"))));
            EXPECT_EQ(ClosedSilently(fd, qsession::kBoundMs), 1);
            ::close(fd);
        }
        // Even a join the room would take is closed unread now.
        server_->AdmitToRoom(kKey, 2, {htonl(0x7F000000u | host)});
        const int late = SocketFrom(host, server_->GetPort(), qnet::WireOf(Join(kKey, Member(2, u"bob"))));
        EXPECT_EQ(ClosedSilently(late, qsession::kBoundMs), 1);
        ::close(late);
    }
    members_.Settle(100);
    EXPECT_TRUE(own.received.empty());  // nobody joined
    // A second own session, from loopback.
    server_->AllowSessionKey(kKey + 1, true);
    Joined(1, u"me", 0, kKey + 1);
}

}  // namespace
