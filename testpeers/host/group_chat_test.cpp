// Chat rooms, channels and guild presence between two users through their hosts, their Quorhost
// processes and the loopback servers: a room one creates and the other joins by its serial, with
// lines both ways under the service's sender names, the owner's calls refused to the other, a line
// with ten recipients and a ban; a guild channel joined with the login's passport by both, who see
// each other, chat and leave; the guild's presence and its room found by both members; a room of
// seventy; a second host's attach, on which the first hears its room and channel again, and the
// first host killed, whose room, channel and guild watch end with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/wait_until.h"
#include "service/net/room/room_testing.h"
#include "testpeers/host/messenger_users_fixture.h"

namespace {

class GroupChatTest : public qtest::MessengerUsersTest {};

TEST_F(GroupChatTest, ARoomIsJoinedByItsSerialAndRuledByItsOwner) {
    // Nine keys of users the room does not hold, then bob's: every one of the ten goes out.
    std::string ten;
    for (int i = 0; i < 9; ++i) ten += std::to_string(uint64_t(100 + i) << 32) + ",";
    ten += "bob";
    auto& alice = UserHost(0, "7",
                           {"room-create=" + SessionServer() + "=Lobby", "wait=room=2=20000", Touch("room"),
                            "wait=room-entered=bob=20000", "room-say=hello-bob", "wait=room-said=hello-alice=20000",
                            "wait=room-said=spoofed=20000", WaitFile("refused"), "room-change=Renamed", "room-say=to-ten=" + ten,
                            WaitFile("ten"), "room-ban=bob", "wait=room-banned=bob", WaitFile("done"), "room-close",
                            "logout"});
    auto& bob = UserHost(1, "7",
                         {WaitFile("room"), "room-join=" + SessionServer() + "=1", "wait=room=2=20000",
                          "wait=room-said=hello-bob=20000", "room-say=hello-alice", "room-say-as=_SYSTEM_=spoofed",
                          "room-change=Mine",
                          "room-ban=alice", Touch("refused"), "wait=room-said=to-ten=20000", Touch("ten"),
                          "wait=room-banned=bob=20000", Touch("done"), "logout"});
    ExpectDone(bob, alice.Output(), 1);  // his rename and ban are refused on purpose
    ExpectDone(alice, bob.Output());
    const std::string a = alice.Output(), b = bob.Output();
    EXPECT_TRUE(Says(a, "room 1001: status 2, serial 1, \"Lobby\"")) << a;
    EXPECT_TRUE(Says(b, "join the room 1 on " + SessionServer() + " (0xA00A): result 1")) << b;
    // Each line under the sender's nickname as the service gives it ("nick@game" where the game
    // says so), not the host's own text.
    EXPECT_TRUE(Matches(a, R"(room 1001: Bob(@\w+)? says "hello-alice" \(event 0x9006\))")) << a;
    EXPECT_TRUE(Matches(b, R"(room 1001: Alice(@\w+)? says "hello-bob" \(event 0x9006\))")) << b;
    // A host that names the system as the sender is not believed.
    EXPECT_TRUE(Matches(a, R"(room 1001: Bob(@\w+)? says "spoofed" \(event 0x9006\))")) << a;
    EXPECT_FALSE(Says(a, "_SYSTEM_ says \"spoofed\"")) << a;
    // Only the owner renames the room and bans.
    const struct {
        const std::string* output;
        const char* line;
    } calls[] = {
        {&b, "rename room 1001 to \"Mine\" (0xB004): result 0"},
        {&b, "ban alice from room 1001 (0xB008): result 0"},
        {&a, "rename room 1001 to \"Renamed\" (0xB004): result 1"},
        {&a, "ban bob from room 1001 (0xB008): result 1"},
        {&a, "leave room 1001 (0xB002): result 1"},
    };
    for (const auto& call : calls) EXPECT_TRUE(Says(*call.output, call.line)) << *call.output;
    EXPECT_TRUE(Says(b, "room 1001 is \"Renamed\"")) << b;
    // The tenth recipient hears the line; the sender, not among them, does not.
    EXPECT_TRUE(Matches(b, R"(room 1001: Alice(@\w+)? says "to-ten" to some \(event 0x9006\))")) << b;
    EXPECT_FALSE(Says(a, "says \"to-ten\"")) << a;
    EXPECT_TRUE(Says(a, "room 1001: bob was banned (event 0x9004)")) << a;
    EXPECT_TRUE(Says(b, "room 1001: bob was banned (event 0x9004)")) << b;
}

TEST_F(GroupChatTest, TwoMembersOfAGuildMeetInItsChannelChatAndOneLeaves) {
    const std::string join = "channel-join=" + std::to_string(kGame) + "=" + std::to_string(kGuild);
    auto& alice = UserHost(0, "7",
                           {join, "wait=room-members=1=20000", Touch("alice-in"), "wait=room-entered=Bob=20000",
                            "channel-say=hello-channel", "wait=room-said=hi-alice=20000",
                            "wait=room-left=Bob=20000", "logout"});
    auto& bob = UserHost(1, "7",
                         {WaitFile("alice-in"), join, "wait=room-members=2=20000",
                          "wait=room-said=hello-channel=20000", "channel-say=hi-alice", "wait=room-said=hi-alice",
                          "channel-leave", "logout"});
    ExpectDone(bob, alice.Output());
    ExpectDone(alice, bob.Output());
    const std::string a = alice.Output(), b = bob.Output();
    // The first channel key of each service; the library shows the channel to its host as a room.
    const std::string channel = "channel " + std::to_string(0x70000001);
    for (const std::string* out : {&a, &b}) {
        EXPECT_TRUE(Says(*out, "join the channel of guild 5 of game 65537 (0xA011): result 1")) << *out;
        EXPECT_TRUE(Says(*out, channel + ": Alice says \"hello-channel\" (event 0x9006)")) << *out;
        EXPECT_TRUE(Says(*out, channel + ": Bob says \"hi-alice\" (event 0x9006)")) << *out;
    }
    EXPECT_TRUE(Says(b, channel + ": 2 members Alice Bob (0xB006)")) << b;
    EXPECT_TRUE(Says(a, channel + ": Bob entered (event 0x9004)")) << a;
    EXPECT_TRUE(Says(b, "leave " + channel + " (0xD001): result 1")) << b;
}

TEST_F(GroupChatTest, BothMembersSeeTheGuildsPresenceAndFindItsRoom) {
    const auto steps = [&](const std::string& other, const std::string& self) {
        return std::vector<std::string>{"wait=friend-online=" + other + "=20000", "wait=guild-list", "guilds",
                                        "guild-watch=5",
                                        "wait=guild-online=" + other + "=20000", "guild-room=5", "wait=room=2=20000",
                                        // Each stays in the room until the other has counted both
                                        // (a flag named as a user would be that user's folder).
                                        "wait=room-members=2=20000", Touch(self + "-counted"),
                                        WaitFile(other + "-counted"), "logout"};
    };
    auto& alice = UserHost(0, "7", steps("bob", "alice"));
    auto& bob = UserHost(1, "7", steps("alice", "bob"));
    ExpectDone(alice, bob.Output());
    ExpectDone(bob, alice.Output());
    const std::string a = alice.Output(), b = bob.Output();
    for (const std::string* out : {&a, &b}) {
        EXPECT_TRUE(Says(*out, "guilds (0x7003): 1 guild\n")) << *out;
        EXPECT_TRUE(Says(*out, "  guild 5 Knights, game 65537\n")) << *out;
        EXPECT_TRUE(Says(*out, "watch guild 5 (0x7004): result 1")) << *out;
        EXPECT_TRUE(Says(*out, "join the room of guild 5 (0xA00A): result 1")) << *out;
        EXPECT_TRUE(Matches(*out, R"(guild 5 Knights: 2 online alice bob, its room at 127\.0\.0\.1:[0-9]+, game 65537 \(event 0x1012\))"))
            << *out;
        EXPECT_TRUE(Says(*out, "guild number 5 Knights: 2 online, in the older form (event 0x100D)")) << *out;
    }
    // The one room of the guild, whoever came first.
    const std::string serial = Found(a, R"(room 1001: status 2, serial ([0-9]+))");
    EXPECT_FALSE(serial.empty()) << a;
    EXPECT_EQ(Found(b, R"(room 1001: status 2, serial ([0-9]+))"), serial) << b;
}

// 68 members the test plays join alice's room between her and bob: bob's service takes the list of
// 70 in the server's chunks of 32 and tells it once, whole.
TEST_F(GroupChatTest, SeventyMembersReachAJoinerAsOneList) {
    auto& alice = UserHost(0, "7",
                           {"room-create=" + SessionServer() + "=Crowd", "wait=room=2=20000", Touch("room"),
                            "wait=room-members=70=40000", WaitFile("done"), "room-close", "logout"});
    ASSERT_TRUE(qtest::WaitUntil([&] { return std::filesystem::exists(Flag("room")); }, kLongMs)) << alice.Output();
    qsession::RawMembers raw;
    for (uint64_t i = 0; i < 68; ++i)
        qroom::JoinRoomRaw(raw, servers_.SessionPort(), 1, qroom::RoomMember((100 + i) << 32, u"Member"));
    Raise("members-in");
    auto& bob = UserHost(1, "7",
                         {WaitFile("members-in"), "room-join=" + SessionServer() + "=1", "wait=room=2=20000",
                          "wait=room-members=70=20000", Touch("done"), "logout"});
    ExpectDone(bob, alice.Output());
    ExpectDone(alice, bob.Output());
    const std::string b = bob.Output();
    EXPECT_TRUE(Says(b, "room 1001: 70 members alice")) << b;
    std::size_t lists = 0;
    for (std::size_t at = b.find("the member list changed"); at != std::string::npos;
         at = b.find("the member list changed", at + 1))
        ++lists;
    EXPECT_EQ(lists, 1u) << b;
}

// A second host of alice's attaches to her service, which tells her first host its room and channel
// again; then the first host is killed, and the service ends what that host had: bob sees alice
// leave the room and the channel, and her guild watch's connection to the stat server closes.
TEST_F(GroupChatTest, AnAttachHearsTheRoomsAgainAndAKilledHostsRoomChannelAndWatchEnd) {
    const std::string join = "channel-join=" + std::to_string(kGame) + "=" + std::to_string(kGuild);
    // The channel's list before the room's, so that each wait for a count is the channel's.
    const std::string channel = "channel " + std::to_string(0x70000001);
    auto& first = UserHost(0, "7",
                           {join, "wait=room-members=1=20000", "room-create=" + SessionServer() + "=Lobby",
                            "wait=room=2=20000", "wait=guild-list=20000", "guild-watch=5",
                            "wait=guild-online=alice=20000", Touch("alice-in"), WaitFile("bob-in"), "me",
                            Touch("marked"), "wait=room-described=1001=20000",
                            "wait=room-described=" + std::to_string(0x70000001) + "=20000", Touch("heard"),
                            WaitFile("never")});
    auto& bob = UserHost(1, "7",
                         {WaitFile("alice-in"), join, "wait=room-members=2=20000",
                          "room-join=" + SessionServer() + "=1", "wait=room=2=20000", Touch("bob-in"),
                          WaitFile("killed"), "wait=room-left=alice=30000", "wait=room-left=Alice=30000", "logout"});
    // The second host's login finds the service online and attaches to it. The hosts' game 1 is the
    // plug host's, which reads each event last: the second is of another game.
    auto& second = UserHostRunning(0, {WaitFile("marked"), "init=2=7", "window", Servers(),
                                       std::string("passport=") + qtest::kUserPassports[0], "wait=online=30000",
                                       WaitFile("bob-gone"), "logout"});
    ASSERT_TRUE(qtest::WaitUntil([&] { return std::filesystem::exists(Flag("heard")); }, kLongMs))
        << first.Output() << second.Output();
    EXPECT_EQ(servers_.Stat()->ClientCount(), 1);  // the first host's watch
    first.Kill();
    Raise("killed");
    EXPECT_TRUE(qtest::WaitUntil([&] { return servers_.Stat()->ClientCount() == 0; }, kLongMs));
    ExpectDone(bob, first.Output());
    Raise("bob-gone");
    ExpectDone(second, bob.Output());
    const std::string a = first.Output(), b = bob.Output();
    // Told again only after the mark, that is on the second host's attach.
    const std::size_t mark = a.find("own record (0x2001)");
    ASSERT_NE(mark, std::string::npos) << a;
    for (const std::string& told : {std::string("room 1001 is \"Lobby\""), channel + " is \""}) {
        EXPECT_NE(a.find(told, mark), std::string::npos) << a;
        EXPECT_EQ(a.find(told), a.find(told, mark)) << a;
    }
    EXPECT_TRUE(Says(b, "room 1001: alice left (event 0x9004)")) << b;
    EXPECT_TRUE(Says(b, channel + ": Alice left (event 0x9004)")) << b;
}

}  // namespace
