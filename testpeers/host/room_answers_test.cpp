// What alice's host hears through her Quorhost when the servers of her rooms, channels and guild
// presence do not simply serve: each result of a room's request (64) and of a channel's join (141)
// from a server of the test's script, a reply cut short, a stat server that refuses the guild watch
// until the test lets it in, and a guild room whose server nobody names.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/wait_until.h"
#include "platform/text.h"
#include "testpeers/host/messenger_users_fixture.h"
#include "testpeers/messenger/scripted_reply_server.h"

namespace {

using qmsg::ScriptedReplyServer;

constexpr uint64_t kServersOwner = 9ULL << 32;
constexpr uint32_t kServersGame = 0x10300;
constexpr uint32_t kFirstChannelGuild = 100;  // the guild key of a channel join names its result: 100 + result
constexpr uint32_t kCutChannelGuild = 200;

class RoomAnswersTest : public qtest::MessengerUsersTest {
protected:
    void SetUp() override {
        MessengerUsersTest::SetUp();
        ASSERT_TRUE(script_.Start());
        channelPort_ = script_.Port();
        // A room named "result-N" is answered with result N, one named "cut" with result 0 cut
        // after its first dword; a channel of guild 100 + N with result N (0 with the joiner's
        // member list after it), of guild 200 with result 0 cut short.
        script_.SetScript([this](const CSPacket& request) -> ScriptedReplyServer::Answer {
            if (request.code == uint32_t(CRequestChatRoomPacket::kCode)) {
                const auto& ask = static_cast<const CRequestChatRoomPacket&>(request);
                const std::string name = plat::Narrow(ask.room.roomName.view());
                auto* reply = new CReplyChatRoomPacket;
                reply->room.roomSerial = 42;
                reply->room.roomName = u"The server's";
                reply->room.uGameCode = kServersGame;
                reply->room.owner = kServersOwner;
                if (name == "cut") return {{reply}, true, "room-cut"};
                reply->result = uint32_t(std::stoul(name.substr(name.find('-') + 1)));
                return {{reply}, false, "room-" + name};
            }
            const auto& join = static_cast<const CChannelJoinPacket&>(request);
            {
                const std::lock_guard hold(lock_);
                passports_.push_back(plat::Narrow(join.passportText.view()));
            }
            auto* reply = new CChannelJoinReplyPacket;
            reply->channel = join.channel;
            reply->channel.channelName = u"Scripted";
            if (join.channel.guildKeyLow == kCutChannelGuild) return {{reply}, true, "channel-cut"};
            reply->result = join.channel.guildKeyLow - kFirstChannelGuild;
            ScriptedReplyServer::Answer answer{{reply}, false, "channel-" + std::to_string(reply->result)};
            if (reply->result == 0) {
                auto* members = new CChannelMemberPacket;
                members->members.members.push_back(join.member);
                answer.packets.push_back(members);
            }
            return answer;
        });
    }
    void TearDown() override {
        StopHostsAndServices();
        script_.Stop();
        MessengerUsersTest::TearDown();
    }

    std::string Script() const { return "127.0.0.1:" + std::to_string(script_.Port()); }

    ScriptedReplyServer script_;
    std::mutex lock_;
    std::vector<std::string> passports_;  // of the channel joins, under lock_
};

TEST_F(RoomAnswersTest, EachResultOfARoomsRequestAndAChannelsJoinIsTakenOrToldAndACutReplyNever) {
    // Rooms 1001 to 1011, one a row: the result the server gives, and what the host hears.
    const struct {
        std::string name;
        std::optional<uint32_t> refusal;  // the error told; none for a room that comes
        bool comes;
    } rooms[] = {
        {"result-0", std::nullopt, true}, {"result-1", std::nullopt, true}, {"result-2", 4, false},
        {"result-3", 3, false},           {"result-4", 4, false},           {"result-5", 5, false},
        {"result-6", 6, false},           {"result-7", 3, false},           {"result-8", 7, false},
        {"result-9", std::nullopt, false}, {"cut", std::nullopt, false},
    };
    // Channels 0x70000001 to 0x70000006: the server's result, and the room error the library
    // makes of the channel's (refusals 1 to 4 are the channel's reasons 2, 3, 5 and 6).
    const struct {
        uint32_t guild;
        std::optional<uint32_t> error;  // none for a channel that comes, or one that just ends
        bool comes;
    } channels[] = {
        {kFirstChannelGuild, std::nullopt, true}, {kFirstChannelGuild + 1, 6, false},
        {kFirstChannelGuild + 2, 4, false},       {kFirstChannelGuild + 3, 1, false},
        {kFirstChannelGuild + 4, 7, false},       {kCutChannelGuild, std::nullopt, false},
    };
    // A room or channel that just ends tells its host nothing (the library keeps the deletion to
    // itself): the host goes on once the test has seen the service close its connection.
    std::vector<std::string> silent;  // the tags of those, in the order the host meets them
    std::vector<std::string> steps;
    // A row's steps: the request, then what the host waits for, then how the room stands.
    const auto row = [&](const std::string& ask, bool comes, const std::string& comeWait,
                         std::optional<uint32_t> error, const std::string& tag) {
        steps.push_back(ask);
        if (comes) return steps.push_back(comeWait);
        if (error) {
            steps.push_back("wait=room-error=" + std::to_string(*error) + "=20000");
        } else {
            silent.push_back(tag);
            steps.push_back(WaitFile("gone-" + tag));
        }
        steps.push_back("room-tell");
    };
    for (const auto& r : rooms)
        row("room-create=" + Script() + "=" + r.name, r.comes, "wait=room=2=20000", r.refusal, "room-" + r.name);
    for (const auto& c : channels) {
        row("channel-join=" + std::to_string(kGame) + "=" + std::to_string(c.guild), c.comes,
            "wait=room-members=1=20000", c.error, "channel-cut");
    }
    steps.push_back("logout");
    auto& alice = UserHost(0, "7", steps);
    for (const std::string& tag : silent) {
        EXPECT_TRUE(qtest::WaitUntil([&] { return script_.WasClosed(tag); }, kLongMs)) << tag;
        Raise("gone-" + tag);
    }
    ExpectDone(alice);
    const std::string a = alice.Output();

    uint32_t key = 1001;
    for (const auto& r : rooms) {
        SCOPED_TRACE(r.name);
        const std::string room = "room " + std::to_string(key++);
        EXPECT_TRUE(Says(a, "create the room \"" + r.name + "\" on " + Script() + " (0xA009): result 1")) << a;
        EXPECT_EQ(Says(a, room + ": status 2"), r.comes) << a;
        for (uint32_t refusal = 3; refusal <= 7; ++refusal) {
            EXPECT_EQ(Says(a, room + ": error " + std::to_string(refusal) + ", the server refused it"),
                      r.refusal == refusal)
                << a;
        }
        if (!r.comes) {
            EXPECT_TRUE(script_.WasClosed("room-" + r.name));
        }
    }
    // Created: the room as asked for, now the server's serial and game, and the user's own; joined:
    // the server's whole record.
    EXPECT_TRUE(Says(a, "room 1001: status 2, serial 42, \"result-0\", game " + std::to_string(kServersGame) +
                            ", owner user key " + std::to_string(1ULL << 32)))
        << a;
    EXPECT_TRUE(Says(a, "room 1002: status 2, serial 42, \"The server's\", game " + std::to_string(kServersGame) +
                            ", owner user key " + std::to_string(kServersOwner)))
        << a;

    key = 0x70000001;
    for (const auto& c : channels) {
        SCOPED_TRACE(c.guild);
        const std::string channel = "channel " + std::to_string(key++);
        EXPECT_TRUE(Says(a, "join the channel of guild " + std::to_string(c.guild) + " of game " +
                                std::to_string(kGame) + " (0xA011): result 1"))
            << a;
        EXPECT_EQ(Says(a, channel + " established"), c.comes) << a;
        EXPECT_EQ(Says(a, channel + ": error "), c.error.has_value()) << a;
        if (c.error) {
            EXPECT_TRUE(Says(a, channel + ": error " + std::to_string(*c.error) + ",")) << a;
        }
    }
    // Every join showed the login's passport.
    const std::lock_guard hold(lock_);
    EXPECT_EQ(passports_, std::vector<std::string>(std::size(channels), qtest::kUserPassports[0]));
}

// A hand run joins the room another host made by the serial that host wrote down, whatever serial
// the server gave it; a join of a serial the server does not hold is told as such and ends the wait.
TEST_F(RoomAnswersTest, AJoinTakesTheSerialAnotherHostWroteAndAnUnknownSerialIsToldSo) {
    const std::string serialFile = root() + "/lobby-serial";
    auto& alice = UserHost(0, "7",
                           {"room-create=" + SessionServer() + "=Before", "wait=room=2=20000", "room-close",
                            "room-create=" + SessionServer() + "=Lobby", "wait=room=2=20000",
                            "room-tell=" + serialFile, "wait=room-entered=bob=30000", "logout"});
    auto& bob = UserHost(1, "7",
                         {"wait-file=" + serialFile + "=" + std::to_string(kLongMs),
                          "room-join=" + SessionServer() + "=@" + serialFile, "wait=room=2=20000", "room-tell",
                          "room-join=" + SessionServer() + "=99", "wait=room=2=20000", "logout"});
    ExpectDone(alice);
    ExpectDone(bob, alice.Output(), 1);  // the second join's wait is not met
    const std::string b = bob.Output();
    EXPECT_TRUE(Says(alice.Output(), "room 1002: serial 2 written to " + serialFile)) << alice.Output();
    EXPECT_TRUE(Says(b, "join the room 2 on " + SessionServer() + " (0xA00A): result 1")) << b;
    EXPECT_TRUE(Says(b, "room 1001: status 2, serial 2, \"Lobby\"")) << b;
    EXPECT_TRUE(Says(b, "room 1002: error 4, the server refused it: it holds no room of serial 99, or that room is "
                        "full (event 0x9003)"))
        << b;
    EXPECT_TRUE(Says(b, "room 1002 ended with error 4: not waiting for status 2")) << b;
}

// The stat server refuses alice's guild watch; once it takes connections again, the next refresh
// connects anew and her host hears the guild's presence, with no word of the refusal before it.
TEST_F(RoomAnswersTest, ARefusedGuildWatchIsRetriedAtTheNextRefreshOnANewConnection) {
    qmsg::StatServer& stat = *servers_.Stat();
    stat.SetFault({qmsg::ServerFault::kRefuse});
    auto& alice = UserHost(0, "7",
                           {"wait=guild-list=20000", "guild-watch=5", WaitFile("let-in"),
                            "wait=guild-online=alice=45000", "logout"});
    ASSERT_TRUE(qtest::WaitUntil([&] { return stat.RefusedCount() >= 1; }, kLongMs)) << alice.Output();
    stat.SetFault({});
    Raise("let-in");
    ExpectDone(alice);
    const std::string a = alice.Output();
    EXPECT_TRUE(Says(a, "watch guild 5 (0x7004): result 1")) << a;
    EXPECT_TRUE(Says(a, "guild 5 Knights: 1 online alice")) << a;
}

// A guild room that nobody can place (no watch of its guild names its server) asks five times, two
// seconds apart, then tells its host that it cannot be reached and ends.
TEST_F(RoomAnswersTest, AGuildRoomNobodyPlacesIsToldUnreachableAndEnds) {
    auto& alice = UserHost(0, "7",
                           {"wait=guild-list=20000", "guild-room=5", "wait=room-error=1=30000", "room-tell",
                            "logout"});
    ExpectDone(alice);
    const std::string a = alice.Output();
    EXPECT_TRUE(Says(a, "join the room of guild 5 (0xA00A): result 1")) << a;
    EXPECT_TRUE(Says(a, "room 1001: error 1, the server cannot be reached (event 0x9003)")) << a;
    EXPECT_FALSE(Says(a, "room 1001: status 2")) << a;
}

}  // namespace
