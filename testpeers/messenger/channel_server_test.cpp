// The channel server against raw clients: joins with the member list and the newcomer told to the
// others, channels by game code and guild key, messages to all under the sender's own number,
// owner-only settings and bans, a member's own changes kept, leaves.
#include "testpeers/messenger/channel_server.h"

#include <gtest/gtest.h>

#include "platform/net_socket.h"
#include "testpeers/messenger/messenger_testing.h"

namespace qmsg {
namespace {

constexpr uint32_t kGameCode = 0x20001;
constexpr uint64_t kGuildKey = 0x0000000500000007;

// A join of the guild's channel, taking part; the first value is the joining process's, as the
// service sends it.
CChannelJoinPacket* Join(uint32_t userNumber, std::u16string_view nick, uint64_t guildKey = kGuildKey) {
    auto* p = new CChannelJoinPacket;
    p->channelId = 4000 + userNumber;
    p->channel.channelName.Assign(u"hall");
    p->channel.uGameCode = kGameCode;
    p->channel.guildKeyHigh = uint32_t(guildKey >> 32);
    p->channel.guildKeyLow = uint32_t(guildKey);
    p->member.userNumber = userNumber;
    p->member.szNickName.Assign(nick);
    p->member.memberFlags = kChannelMemberPresent;
    return p;
}

CChannelControlPacket* Control(uint32_t kind, uint32_t userNumber = 0) {
    auto* p = new CChannelControlPacket;
    p->kind = kind;
    p->member.userNumber = userNumber;
    p->channel.channelName.Assign(u"renamed");
    return p;
}

struct ChannelServerTest : RawClientFixture {
    ChannelServer server;
    ChannelServerTest() { EXPECT_TRUE(server.Start()); }

    // A member of the channel, its reply and member list taken; the members already there hear of it.
    std::unique_ptr<RawClient> Joined(uint32_t userNumber, std::vector<RawClient*> already) {
        auto c = ConnectTo(server.Port());
        c->Send(Join(userNumber, u"n"));
        auto reply = c->Expect<CChannelJoinReplyPacket>();
        EXPECT_TRUE(reply && reply->result == 0);
        auto list = c->Expect<CChannelMemberPacket>();
        EXPECT_TRUE(list && list->members.members.size() == already.size() + 1);
        for (RawClient* other : already) {
            auto came = other->Expect<CChannelControlPacket>();
            EXPECT_TRUE(came && came->kind == 103 && came->member.userNumber == userNumber);
        }
        return c;
    }
};

TEST_F(ChannelServerTest, AJoinerGetsTheChannelAndItsMembersAndTheOthersGetTheJoiner) {
    auto a = ConnectTo(server.Port());
    a->Send(Join(1, u"first"));
    auto reply = a->Expect<CChannelJoinReplyPacket>();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->result, 0u);
    const uint32_t serial = reply->channel.roomSerial;
    EXPECT_NE(serial, 0u);
    EXPECT_EQ(reply->channel.channelName.view(), u"hall");
    EXPECT_EQ(reply->channel.ownerUserNumber, 1u);
    ASSERT_TRUE(a->Expect<CChannelMemberPacket>());

    // Another first value, the same game code and guild key: the same channel.
    auto b = ConnectTo(server.Port());
    b->Send(Join(2, u"second"));
    auto joined = b->Expect<CChannelJoinReplyPacket>();
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->channel.roomSerial, serial);
    auto list = b->Expect<CChannelMemberPacket>();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->chunkIndex, 0);
    EXPECT_EQ(list->more, 0);
    ASSERT_EQ(list->members.members.size(), 2u);
    EXPECT_EQ(list->members.members[1].userNumber, 2u);
    EXPECT_EQ(list->members.members[1].memberFlags & kChannelMemberPresent, kChannelMemberPresent);
    auto came = a->Expect<CChannelControlPacket>();
    ASSERT_TRUE(came);
    EXPECT_EQ(came->kind, 103u);
    EXPECT_EQ(came->member.szNickName.view(), u"second");

    // To all, the sender included, under the sender's own number.
    auto* message = new CChannelMessagePacket;
    message->message.senderUserNumber = 1;
    message->message.text.Assign(u"hi");
    b->Send(message);
    for (RawClient* who : {a.get(), b.get()}) {
        auto m = who->Expect<CChannelMessagePacket>();
        ASSERT_TRUE(m);
        EXPECT_EQ(m->message.text.view(), u"hi");
        EXPECT_EQ(m->message.senderUserNumber, 2u);
    }

    // Another guild's channel, and another game's of the same guild key, are channels of their own;
    // a join that does not take part is listed as it came.
    for (CChannelJoinPacket* other : {Join(3, u"elsewhere", kGuildKey + 1), Join(4, u"other game")}) {
        if (other->member.userNumber == 4) other->channel.uGameCode = kGameCode + 1;
        other->member.memberFlags = 0;
        auto c = ConnectTo(server.Port());
        c->Send(other);
        auto own = c->Expect<CChannelJoinReplyPacket>();
        ASSERT_TRUE(own);
        EXPECT_NE(own->channel.roomSerial, serial);
        auto alone = c->Expect<CChannelMemberPacket>();
        ASSERT_TRUE(alone);
        ASSERT_EQ(alone->members.members.size(), 1u);
        EXPECT_EQ(alone->members.members[0].memberFlags, 0u);
    }
}

TEST_F(ChannelServerTest, OnlyTheOwnerChangesTheChannelOrBansAndLeaversAreTold) {
    auto a = Joined(1, {});
    auto b = Joined(2, {a.get()});

    // Not the owner: closed, and the owner hears it leave.
    b->Send(Control(1));
    EXPECT_TRUE(b->WaitClosed());
    auto left = a->Expect<CChannelControlPacket>();
    ASSERT_TRUE(left);
    EXPECT_EQ(left->kind, 104u);
    EXPECT_EQ(left->member.userNumber, 2u);

    auto c = Joined(3, {a.get()});
    a->Send(Control(3, 3));
    for (RawClient* who : {a.get(), c.get()}) {
        auto banned = who->Expect<CChannelControlPacket>();
        ASSERT_TRUE(banned);
        EXPECT_EQ(banned->kind, 105u);
        EXPECT_EQ(banned->member.userNumber, 3u);
    }
    EXPECT_TRUE(c->WaitClosed());

    // Told once: the next the owner hears is its own change, no leave of the banned member.
    a->Send(Control(1));
    auto changed = a->Expect<CChannelControlPacket>();
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->kind, 101u);
    EXPECT_EQ(changed->channel.channelName.view(), u"renamed");
    EXPECT_NE(changed->channel.roomSerial, 0u);
    EXPECT_EQ(changed->channel.ownerUserNumber, 1u);

    // Anything but a join first closes the client.
    auto early = ConnectTo(server.Port());
    early->Send(new CChannelMessagePacket);
    EXPECT_TRUE(early->WaitClosed());
    EXPECT_FALSE(a->Closed());
}

TEST_F(ChannelServerTest, AMembersOwnChangeIsKeptAndBoundToItsNumber) {
    auto a = Joined(1, {});
    auto b = Joined(2, {a.get()});
    // b names a's number and leaves the channel's talk: the change is b's.
    auto* mine = Control(2, 1);
    mine->member.szNickName.Assign(u"quiet");
    mine->member.memberFlags = 0;
    b->Send(mine);
    for (RawClient* who : {a.get(), b.get()}) {
        auto changed = who->Expect<CChannelControlPacket>();
        ASSERT_TRUE(changed);
        EXPECT_EQ(changed->kind, 102u);
        EXPECT_EQ(changed->member.userNumber, 2u);
        EXPECT_EQ(changed->member.szNickName.view(), u"quiet");
    }
    auto c = ConnectTo(server.Port());
    c->Send(Join(3, u"late"));
    ASSERT_TRUE(c->Expect<CChannelJoinReplyPacket>());
    auto list = c->Expect<CChannelMemberPacket>();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->members.members.size(), 3u);
    EXPECT_EQ(list->members.members[0].szNickName.view(), u"n");
    EXPECT_EQ(list->members.members[1].szNickName.view(), u"quiet");
    EXPECT_EQ(list->members.members[1].memberFlags, 0u);
}

TEST_F(ChannelServerTest, SeventyMembersGoOutInThreeChunks) {
    std::vector<std::unique_ptr<RawClient>> members;
    for (uint32_t number = 1; number < 70; ++number) {
        members.push_back(ConnectTo(server.Port()));
        members.back()->Send(Join(number, u"m"));
        auto reply = members.back()->Expect<CChannelJoinReplyPacket>();
        ASSERT_TRUE(reply && reply->result == 0) << number;
    }
    auto last = ConnectTo(server.Port());
    last->Send(Join(70, u"m"));
    ASSERT_TRUE(last->Expect<CChannelJoinReplyPacket>());
    std::vector<uint32_t> numbers;
    for (uint16_t index = 0; index < 3; ++index) {
        auto chunk = last->Expect<CChannelMemberPacket>();
        ASSERT_TRUE(chunk);
        EXPECT_EQ(chunk->chunkIndex, index);
        EXPECT_EQ(chunk->more, index < 2 ? 1 : 0);
        EXPECT_EQ(chunk->members.members.size(), index < 2 ? 32u : 6u);
        for (const auto& m : chunk->members.members) numbers.push_back(m.userNumber);
    }
    ASSERT_EQ(numbers.size(), 70u);
    for (uint32_t i = 0; i < 70; ++i) EXPECT_EQ(numbers[i], i + 1);
}

// An address of the loopback range that the test's clients do not connect from.
const uint32_t kElsewhere = plat::LoopbackIpv4() + (1u << 24);

struct CheckedChannelTest : RawClientFixture {
    UserTable table = *UserTable::Parse(UserLine(1, "alice", "s", "p", "A") + UserLine(2, "bob", "s", "p", "B") +
                                        UserLine(3, "carol", "s", "p", "C") + UserLine(4, "dave", "s", "p", "D") +
                                        UserLine(5, "erin", "s", "p", "E"));
    PresenceBoard presence;
    ChannelServer server{table, presence, 2};
    CheckedChannelTest() {
        presence.SetOnline(0, true, "pp-alice");
        presence.SetOnline(1, true, "pp-bob");
        presence.SetOnline(3, true, "pp-dave");
        presence.SetOnline(2, true, "", kElsewhere);  // carol logged in by id and password
        EXPECT_TRUE(server.Start());
    }
    // The join's reply result; a refused client is closed.
    uint32_t TryJoin(std::unique_ptr<RawClient>& c, uint32_t userNumber, std::u16string_view passport) {
        c = ConnectTo(server.Port());
        auto* join = Join(userNumber, u"n");
        join->passportText.Assign(passport);
        c->Send(join);
        auto reply = c->Expect<CChannelJoinReplyPacket>();
        if (!reply) return 0xFFFFFFFF;
        if (reply->result != 0) {
            EXPECT_TRUE(c->WaitClosed());
        }
        return reply->result;
    }
};

TEST_F(CheckedChannelTest, AJoinNeedsTheLoginsPassportARoomAndNoBan) {
    std::unique_ptr<RawClient> alice, bob, other;
    const struct {
        const char* name;
        std::unique_ptr<RawClient>* client;
        uint32_t userNumber;
        const char16_t* passport;
        uint32_t result;
    } cases[] = {
        {"unknown user", &other, 9, u"pp-alice", ChannelServer::kResultNotOnline},
        {"offline user", &other, 5, u"", ChannelServer::kResultNotOnline},
        {"another's passport", &other, 1, u"pp-bob", ChannelServer::kResultWrongPassport},
        {"no passport", &other, 1, u"", ChannelServer::kResultWrongPassport},
        {"an id login from elsewhere", &other, 3, u"", ChannelServer::kResultWrongPassport},
        {"alice", &alice, 1, u"pp-alice", 0},
        {"bob", &bob, 2, u"pp-bob", 0},
        {"full", &other, 4, u"pp-dave", ChannelServer::kResultFull},
    };
    for (const auto& c : cases) EXPECT_EQ(TryJoin(*c.client, c.userNumber, c.passport), c.result) << c.name;
    ASSERT_TRUE(alice->Expect<CChannelMemberPacket>());
    ASSERT_TRUE(alice->Expect<CChannelControlPacket>());  // bob came
    ASSERT_TRUE(bob->Expect<CChannelMemberPacket>());

    alice->Send(Control(3, 2));  // the owner bans bob: closed, and kept out
    EXPECT_TRUE(bob->WaitClosed());
    EXPECT_EQ(TryJoin(bob, 2, u"pp-bob"), ChannelServer::kResultBanned);
    EXPECT_EQ(TryJoin(other, 4, u"pp-dave"), 0u);  // there is room again
    EXPECT_FALSE(alice->Closed());

    // An id login from the address the join comes from.
    presence.SetOnline(2, true, "", plat::LoopbackIpv4());
    std::unique_ptr<RawClient> carol;
    other.reset();
    ASSERT_TRUE(qtest::WaitUntil([&] { return server.ClientCount() == 1; }, 30000));
    EXPECT_EQ(TryJoin(carol, 3, u""), 0u);
}

}  // namespace
}  // namespace qmsg
