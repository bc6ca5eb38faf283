// Chat rooms, channels and guild presence between two users through their hosts, their Quorhost
// processes and the loopback servers: a room one creates and the other joins by its serial, with
// lines both ways under the service's sender names, the owner's calls refused to the other, a line
// with ten recipients and a ban; a guild channel joined with the login's passport by both, who see
// each other, chat and leave; the guild's presence and its room found by both members.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
                            WaitFile("refused"), "room-change=Renamed", "room-say=to-ten=" + ten,
                            WaitFile("ten"), "room-ban=bob", "wait=room-banned=bob", WaitFile("done"), "room-close",
                            "logout"});
    auto& bob = UserHost(1, "7",
                         {WaitFile("room"), "room-join=" + SessionServer() + "=1", "wait=room=2=20000",
                          "wait=room-said=hello-bob=20000", "room-say=hello-alice", "room-change=Mine",
                          "room-ban=alice", Touch("refused"), "wait=room-said=to-ten=20000", Touch("ten"),
                          "wait=room-banned=bob=20000", Touch("done"), "logout"});
    ExpectDone(bob, alice.Output());
    ExpectDone(alice, bob.Output());
    const std::string a = alice.Output(), b = bob.Output();
    EXPECT_TRUE(Says(a, "room 1001: status 2, serial 1, \"Lobby\"")) << a;
    EXPECT_TRUE(Says(b, "join the room 1 on " + SessionServer() + " (0xA00A): result 1")) << b;
    // Each line under the sender's nickname as the service gives it ("nick@game" where the game
    // says so), not the host's own text.
    EXPECT_TRUE(Matches(a, R"(room 1001: Bob(@\w+)? says "hello-alice" \(event 0x9006\))")) << a;
    EXPECT_TRUE(Matches(b, R"(room 1001: Alice(@\w+)? says "hello-bob" \(event 0x9006\))")) << b;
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
                                        "wait=room-members=2=20000", Touch(self), WaitFile(other), "logout"};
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
        EXPECT_TRUE(Matches(*out, R"(guild 5 Knights: 2 online alice bob, its room at 127\.0\.0\.1:[0-9]+, game 65537 \(event 0x1012\))"))
            << *out;
        EXPECT_TRUE(Says(*out, "guild number 5 Knights: 2 online, in the older form (event 0x100D)")) << *out;
    }
    // The one room of the guild, whoever came first.
    const std::string serial = Found(a, R"(room 1001: status 2, serial ([0-9]+))");
    EXPECT_FALSE(serial.empty()) << a;
    EXPECT_EQ(Found(b, R"(room 1001: status 2, serial ([0-9]+))"), serial) << b;
}

}  // namespace
