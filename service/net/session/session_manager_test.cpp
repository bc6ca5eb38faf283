// The local session server against raw members on 127.0.0.1: joins and replies, the creator's move
// and a late joiner, the leave rules, check reports, relays, and what it refuses (an unknown session
// key joining a room, a room held ready for a key of this service, a second join on one connection, a full room, an unknown code,
// a move from a member other than the creator). Also run under ThreadSanitizer.
#include "service/net/session/session_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "config/string_table.h"
#include "platform/testing/isolated.h"
#include "service/core/cate_friend_core.h"
#include "service/core/word_filter_table.h"
#include "service/net/session/session_testing.h"

namespace {

using qsession::Chat;
using qsession::Control;
using qsession::Join;
using qsession::Leave;
using qsession::Member;
using qsession::RawMembers;
using Client = RawMembers::Client;

constexpr uint64_t kKey = 0x0000000500000007ULL;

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

    Client& Connect() { return members_.Connect(server_->GetPort()); }
    // A member that joined `key` and read its reply.
    Client& Joined(uint64_t userKey, const char16_t* nick, uint8_t result, uint64_t key = kKey) {
        Client& c = Connect();
        RawMembers::Send(c, Join(key, Member(userKey, nick)));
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
    Client& mine = Connect();
    RawMembers::Send(mine, Join(kNext, Member(1, u"me")));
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
    RawMembers::Send(*b, Control(3, {}, u"10.0.0.9", 4100));  // not the creator's: nothing happens
    members_.Settle(100);
    EXPECT_TRUE(a->received.empty());
    EXPECT_TRUE(b->received.empty());

    RawMembers::Send(*a, Control(3, {}, u"10.0.0.8", 4200));
    for (Client* c : {a, b}) {
        auto move = members_.Next<CSessionControlPacket>(*c);
        ASSERT_TRUE(move);
        auto& m = static_cast<CSessionControlPacket&>(*move);
        EXPECT_EQ(m.kind, 3);
        EXPECT_EQ(m.host.view(), u"10.0.0.8");
        EXPECT_EQ(m.port, 4200);
    }
    // A late joiner gets its reply, then the move.
    Client& late = Joined(3, u"late", 1);
    auto move = members_.Next<CSessionControlPacket>(late);
    ASSERT_TRUE(move);
    EXPECT_EQ(static_cast<CSessionControlPacket&>(*move).kind, 3);
    EXPECT_EQ(static_cast<CSessionControlPacket&>(*move).port, 4200);
}

TEST_F(LocalSessionServerTest, AMemberChangeIsToldToEveryMemberTheSenderToo) {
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

}  // namespace
