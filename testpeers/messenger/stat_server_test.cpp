// The stat server against raw clients: a guild's online information, following logins on the login
// server it shares the presence with.
#include "testpeers/messenger/stat_server.h"

#include <gtest/gtest.h>

#include "platform/net_socket.h"
#include "testpeers/messenger/login_server.h"
#include "testpeers/messenger/messenger_testing.h"

namespace qmsg {
namespace {

constexpr uint16_t kSessionPort = 4321;

struct StatServerTest : RawClientFixture {
    PresenceBoard presence;
    LoginServer login{*UserTable::Parse(UserLine(1, "alice", "s1", "pw-a", "Alice") +
                                        UserLine(2, "bob", "s2", "pw-b", "Bob") +
                                        UserLine(3, "carol", "s3", "pw-c", "Carol") +
                                        "friends alice bob\nguild 77 131073 Knights alice carol\n"),
                      plat::LoopbackIpv4(), kSessionPort, &presence};
    StatServer stat{login.Table(), presence, plat::LoopbackIpv4(), kSessionPort};
    StatServerTest() {
        EXPECT_TRUE(login.Start());
        EXPECT_TRUE(stat.Start());
    }
    std::unique_ptr<RawClient> LoggedIn(std::string_view id, std::string_view password) {
        auto c = ConnectTo(login.Port());
        c->Send(LoginPacket(id, password));
        auto reply = c->Expect<CLoginReplyPacket>();
        EXPECT_TRUE(reply && reply->result == 0);
        EXPECT_FALSE(c->ExpectFriendList().empty());
        EXPECT_TRUE(c->Expect<CGuildListPacket>());
        return c;
    }
    // The login ids of the members online the stat server names for guild `key`.
    std::vector<std::u16string> Ask(RawClient& c, CSPacket* request, uint64_t key) {
        c.Send(request);
        auto info = c.Expect<CGuildOnlineInfoPacket>();
        std::vector<std::u16string> ids;
        if (!info) return ids;
        EXPECT_EQ(info->presence.guildKey, key);
        EXPECT_EQ(info->presence.value2, info->presence.members.size());
        for (const auto& m : info->presence.members) ids.emplace_back(m.firstText.view());
        return ids;
    }
};

CGuildOnlineInfoPacket* InfoRequest(uint64_t key) {
    auto* p = new CGuildOnlineInfoPacket;
    p->presence.guildKey = key;
    return p;
}

// The game code under which a watching service files a guild's online information: the record's
// own, else that of the guild-list entry with its key; 0 when neither names one (it is dropped then).
uint32_t FiledGameCode(const CZTGuildOnlineInfoEx& info, const CZTGuildListExInfo& guilds) {
    if (info.guildKey == 0) return 0;
    if (info.trailingValue != 0) return info.trailingValue;
    for (const CZTGuildInfoEx& g : guilds.guilds)
        if (g.guildKey == info.guildKey) return g.value1;
    return 0;
}

TEST_F(StatServerTest, TheGuildListAndTheOnlineInformationNameTheGuildsGame) {
    auto c = ConnectTo(login.Port());
    c->Send(LoginPacket("alice", "pw-a"));
    ASSERT_TRUE(c->Expect<CLoginReplyPacket>());
    ASSERT_FALSE(c->ExpectFriendList().empty());
    auto list = c->Expect<CGuildListPacket>();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->guilds.guilds.size(), 1u);
    EXPECT_EQ(list->guilds.guilds[0].value1, 0x20001u);

    auto s = ConnectTo(stat.Port());
    s->Send(InfoRequest(77));
    auto info = s->Expect<CGuildOnlineInfoPacket>();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->presence.trailingValue, 0x20001u);
    EXPECT_EQ(FiledGameCode(info->presence, {}), 0x20001u);  // on its own, without the list
    CZTGuildOnlineInfoEx bare = info->presence;
    bare.trailingValue = 0;
    EXPECT_EQ(FiledGameCode(bare, list->guilds), 0x20001u);  // by the list alone

    s->Send(InfoRequest(99));  // a guild the table does not know: nothing to file it under
    auto unknown = s->Expect<CGuildOnlineInfoPacket>();
    ASSERT_TRUE(unknown);
    EXPECT_EQ(FiledGameCode(unknown->presence, list->guilds), 0u);
}

TEST_F(StatServerTest, AnswersAGuildsOnlineMembersAndWhereItsChatRoomIs) {
    auto alice = LoggedIn("alice", "pw-a");
    auto c = ConnectTo(stat.Port());
    c->Send(InfoRequest(77));
    auto info = c->Expect<CGuildOnlineInfoPacket>();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->presence.guildName.view(), u"Knights");
    EXPECT_EQ(info->presence.value1, plat::LoopbackIpv4());
    EXPECT_EQ(info->presence.value3, kSessionPort);
    ASSERT_EQ(info->presence.members.size(), 1u);
    EXPECT_EQ(info->presence.members[0].userKey, uint64_t(1) << 32);
    EXPECT_EQ(info->presence.members[0].nickName.view(), u"Alice");

    // A guild chat request is answered the same way; bob is online but not of the guild.
    auto bob = LoggedIn("bob", "pw-b");
    auto carol = LoggedIn("carol", "pw-c");
    auto* chat = new CGuildChatMessagePacket;
    chat->guildKey = 77;
    EXPECT_EQ(Ask(*c, chat, 77), (std::vector<std::u16string>{u"alice", u"carol"}));
    EXPECT_TRUE(Ask(*c, InfoRequest(78), 78).empty());

    // Once bob has heard alice leave, the stat server no longer counts her.
    alice.reset();
    ASSERT_TRUE(bob->Expect<CRealFriendInfoPacket>());  // alice online, from bob's login
    auto gone = bob->Expect<CRealFriendInfoPacket>();
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->friendInfo.status, LoginServer::kStatusOffline);
    EXPECT_EQ(Ask(*c, InfoRequest(77), 77), (std::vector<std::u16string>{u"carol"}));

    // Anything else closes the client.
    c->Send(new CLoginPacket);
    EXPECT_TRUE(c->WaitClosed());
}

}  // namespace
}  // namespace qmsg
