// All roles from one configuration: the file's form, the lines that say where each role listens, the
// roles reachable there and naming each other, and a start that fails leaving nothing running.
#include "testpeers/messenger/server_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "link/link_testing.h"
#include "platform/net_socket.h"
#include "platform/testing/temp_root.h"
#include "testpeers/messenger/flood_testing.h"
#include "testpeers/messenger/messenger_testing.h"

namespace qmsg {
namespace {

TEST(ServerConfig, ReadsUsersAndPortsAndRefusesWhatItDoesNotKnow) {
    std::string error;
    const auto config = ServerConfig::Parse("# demo\nusers users.txt\r\nlogin 7000\nstat 0\n", "/srv", &error);
    ASSERT_TRUE(config) << error;
    EXPECT_EQ(config->usersPath, "/srv/users.txt");
    EXPECT_EQ(config->loginPort, 7000);
    EXPECT_EQ(config->sessionPort, 0);
    EXPECT_EQ(ServerConfig::Parse("users /abs/u.txt\n", "/srv")->usersPath, "/abs/u.txt");

    const struct {
        const char* text;
        const char* why;
    } cases[] = {
        {"login 7000\n", "no users file"},
        {"users u\nlogin 70000\n", "line 2: login takes a port from 0 to 65535, not 70000"},
        {"users u\nlogin x\n", "line 2: login takes a port from 0 to 65535, not x"},
        {"users u\nlogin -1\n", "line 2: login takes a port from 0 to 65535, not -1"},
        {"users u\nlogin\n", "line 2: login without its value"},
        {"users\n", "line 1: users without its value"},
        {"users u\nfriends 1\n", "line 2: unknown setting friends"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(ServerConfig::Parse(c.text, "/srv", &error)) << c.text;
        EXPECT_EQ(error, c.why) << c.text;
    }

    // The example beside the reference reads, its paths taken from its own folder.
    const std::string example = QUOR_SERVERS_EXAMPLE;
    const std::string folder = example.substr(0, example.rfind('/'));
    const auto read = ServerConfig::Load(example, &error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->usersPath, folder + "/users.txt");
    EXPECT_EQ(read->dataFolder, folder + "/data");
    EXPECT_EQ(read->loginPort, 0);
}

// Port of a "<role> 127.0.0.1:<port>" line.
uint16_t PortOf(const std::string& line) { return uint16_t(std::stoi(line.substr(line.rfind(':') + 1))); }

using ServerSetRun = RawClientFixture;

TEST_F(ServerSetRun, StartsEveryRoleOnFreePortsThatNameEachOther) {
    qtest::ScopedIsolation isolation;
    ASSERT_TRUE(qtest::WriteFile(isolation.root() + "/users.txt", UserLine(1, "alice", "s", "pw", "Alice") +
                                                                      "guild 5 131073 Knights alice\n"));
    ASSERT_TRUE(qtest::WriteFile(isolation.root() + "/servers.conf", "users users.txt\nlogin 0\n"));
    std::string error;
    const auto config = ServerConfig::Load(isolation.root() + "/servers.conf", &error);
    ASSERT_TRUE(config) << error;
    ServerSet servers;
    ASSERT_TRUE(servers.Start(*config, &error)) << error;
    const auto lines = servers.ListenLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("session 127.0.0.1:", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("login 127.0.0.1:", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("stat 127.0.0.1:", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind("channel 127.0.0.1:", 0), 0u) << lines[3];

    auto login = ConnectTo(PortOf(lines[1]));
    login->Send(LoginPacket("alice", "pw"));
    auto reply = login->Expect<CLoginReplyPacket>();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->result, 0u);
    EXPECT_EQ(reply->sessionServerPort, PortOf(lines[0]));

    auto stat = ConnectTo(PortOf(lines[2]));
    auto* ask = new CGuildOnlineInfoPacket;
    ask->presence.guildKey = 5;
    stat->Send(ask);
    auto info = stat->Expect<CGuildOnlineInfoPacket>();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->presence.members.size(), 1u);  // alice, online on the login server
    EXPECT_EQ(info->presence.value3, PortOf(lines[0]));

    auto session = ConnectTo(PortOf(lines[0]));
    auto* join = new CRequestSessionPacket;
    join->sessionKey = reply->sessionValue;
    session->Send(join);
    EXPECT_TRUE(session->Expect<CReplySessionRequestPacket>());

    auto channel = ConnectTo(PortOf(lines[3]));
    auto* enter = new CChannelJoinPacket;
    enter->member.userNumber = 1;  // alice, logged in with no passport
    channel->Send(enter);
    auto joined = channel->Expect<CChannelJoinReplyPacket>();
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->result, 0u);
}

// A client logged in to `port` as `id` (password "pw"), past its reply and guild list.
std::unique_ptr<RawClient> LogIn(RawClientFixture& f, uint16_t port, std::string_view id) {
    auto c = f.ConnectTo(port);
    c->Send(LoginPacket(id, "pw"));
    auto reply = c->Expect<CLoginReplyPacket>();
    EXPECT_TRUE(reply && reply->result == 0) << id;
    EXPECT_FALSE(c->ExpectFriendList().empty()) << id;
    EXPECT_TRUE(c->Expect<CGuildListPacket>()) << id;
    return c;
}

// What quor-servers logs of its clients: a line for each connection, login (a refused one with
// why), request a role does not serve, and close, each under its role and client number.
TEST_F(ServerSetRun, LogsEachConnectionLoginUnservedRequestAndClose) {
    qtest::ScopedIsolation isolation;
    ASSERT_TRUE(qtest::WriteFile(isolation.root() + "/users.txt", UserLine(1, "alice", "s", "pw", "Alice")));
    const auto config = ServerConfig::Parse("users users.txt\n", isolation.root());
    ASSERT_TRUE(config);
    std::mutex lock;
    std::vector<std::string> lines;
    ServerSet servers;
    servers.SetLog([&](const std::string& line) {
        const std::lock_guard hold(lock);
        lines.push_back(line);
    });
    ASSERT_TRUE(servers.Start(*config));

    LogIn(*this, servers.LoginPort(), "alice").reset();  // gone again at once
    auto wrong = ConnectTo(servers.LoginPort());
    wrong->Send(LoginPacket("alice", "not-pw"));
    auto refused = wrong->Expect<CLoginReplyPacket>();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->result, LoginServer::kResultRefused);
    EXPECT_TRUE(wrong->WaitClosed());
    auto stat = ConnectTo(servers.StatPort());
    stat->Send(LoginPacket("alice", "pw"));  // a login is the login server's
    EXPECT_TRUE(stat->WaitClosed());

    // Each client's lines in its order; the clients' lines may interleave.
    const std::vector<std::vector<std::string>> told = {
        {"login #1 from 127.0.0.1", "login #1 alice logged in with id and password", "login #1 alice is offline",
         "login #1 closed"},
        {"login #2 from 127.0.0.1", "login #2 login refused (result 2): no user alice with that password",
         "login #2 closed"},
        {"stat #1 from 127.0.0.1", "stat #1 sent packet 10, which this server does not serve: closed", "stat #1 closed"},
    };
    const auto inOrder = [&] {
        const std::lock_guard hold(lock);
        for (const auto& client : told) {
            auto at = lines.begin();
            for (const std::string& line : client)
                if ((at = std::find(at, lines.end(), line)) == lines.end()) return false;
        }
        return true;
    };
    EXPECT_TRUE(qtest::Eventually(inOrder)) << [&] {
        const std::lock_guard hold(lock);
        std::string all;
        for (const std::string& line : lines) all += line + "\n";
        return all;
    }();
}

TEST_F(ServerSetRun, WhatUsersChangeOutlivesARestart) {
    qtest::ScopedIsolation isolation;
    const std::string root = isolation.root();
    ASSERT_TRUE(qtest::WriteFile(root + "/users.txt", UserLine(1, "alice", "s", "pw", "Alice") +
                                                          UserLine(2, "bob", "s", "pw", "Bob") +
                                                          UserLine(3, "carol", "s", "pw", "Carol")));
    ASSERT_TRUE(qtest::WriteFile(root + "/servers.conf", "users users.txt\ndata state\n"));
    const auto config = ServerConfig::Load(root + "/servers.conf");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->dataFolder, root + "/state");
    {
        ServerSet servers;
        ASSERT_TRUE(servers.Start(*config));
        auto alice = LogIn(*this, servers.LoginPort(), "alice");
        auto carol = LogIn(*this, servers.LoginPort(), "carol");
        auto* profile = new CChangeUserInfoPacket;
        profile->changeMask = 0x8;
        profile->secondText = u"Ally";
        alice->Send(profile);
        ASSERT_TRUE(alice->Expect<CUserInfoChangedPacket>());
        auto* category = new CCategoryInfoPacket;
        category->kind = 1;
        category->category.name = u"Work";
        alice->Send(category);
        ASSERT_TRUE(alice->Expect<CCategoryInfoPacket>());
        auto* note = new CNoteInfoPacket;  // bob is offline: kept for him
        note->note.message = u"call me";
        note->note.recipients.push_back(CZTCharacter(0, u"bob", u"", 0));
        alice->Send(note);
        auto noted = alice->Expect<CNoteReplyPacket>();
        ASSERT_TRUE(noted);
        EXPECT_EQ(noted->result, 0u);
        auto* ask = new CRequestNewFriendPacket;
        ask->loginID = u"carol";
        alice->Send(ask);
        auto asked = carol->Expect<CRequestNewFriendPacket>();
        ASSERT_TRUE(asked);
        auto* yes = new CConfirmNewFriendPacket;
        yes->requestValue = asked->requestValue;
        yes->answer = 1;
        carol->Send(yes);
        ASSERT_TRUE(alice->Expect<CRealFriendInfoPacket>());  // carol, now a friend
        EXPECT_EQ(servers.Login()->SaveFailures(), 0);
    }
    // The configuration's table is as it was; the data folder's holds the changes.
    EXPECT_EQ(UserTable::Load(root + "/users.txt")->Format().find("keep"), std::string::npos);

    ServerSet servers;
    ASSERT_TRUE(servers.Start(*config));
    auto alice = ConnectTo(servers.LoginPort());
    alice->Send(LoginPacket("alice", "pw"));
    auto reply = alice->Expect<CLoginReplyPacket>();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->user.szNickName.view(), u"Ally");
    ASSERT_FALSE(alice->ExpectFriendList().empty());
    ASSERT_TRUE(alice->Expect<CGuildListPacket>());
    auto carol = LogIn(*this, servers.LoginPort(), "carol");
    auto seen = alice->Expect<CRealFriendInfoPacket>();  // still friends
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->friendInfo.userKey, uint64_t(3) << 32);
    // The category is still there: a friend can be filed in it, and a new one takes the next code.
    auto* file = new CCategoryInfoPacket;
    file->kind = 4;
    file->category.categoryCode = 1;
    file->friendKey = 9;
    alice->Send(file);
    auto filed = alice->Expect<CCategoryInfoPacket>();
    ASSERT_TRUE(filed);
    EXPECT_EQ(filed->kind, 4u);
    auto* next = new CCategoryInfoPacket;
    next->kind = 1;
    alice->Send(next);
    auto added = alice->Expect<CCategoryInfoPacket>();
    ASSERT_TRUE(added);
    EXPECT_EQ(added->category.categoryCode, 2u);
    // Bob gets the note kept for him once he logs in, once.
    auto bob = LogIn(*this, servers.LoginPort(), "bob");
    auto waiting = bob->Expect<CNoteInfoPacket>();
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->note.message.view(), u"call me");
    EXPECT_EQ(waiting->note.sender.characterId.view(), u"alice");
    const int before = servers.Login()->ClientCount();
    bob.reset();
    ASSERT_TRUE(qtest::WaitUntil([&] { return servers.Login()->ClientCount() < before; }, 10000));
    bob = LogIn(*this, servers.LoginPort(), "bob");
    auto* hello = new CGetUserInfoPacket;  // anything answered: what comes first shows no note is left
    hello->loginID = u"bob";
    bob->Send(hello);
    EXPECT_TRUE(bob->Expect<CGetUserInfoPacket>());
}

// Servers stopped while users are online, started again on the ports they had: the users' clients
// find them there (the closed connections of the first run do not hold the ports).
TEST_F(ServerSetRun, StoppedWithUsersOnlineItStartsAgainOnTheSamePorts) {
    qtest::ScopedIsolation isolation;
    ASSERT_TRUE(qtest::WriteFile(isolation.root() + "/users.txt",
                                 UserLine(1, "alice", "s", "pw", "Alice") + UserLine(2, "bob", "s", "pw", "Bob")));
    ServerConfig config;
    config.usersPath = isolation.root() + "/users.txt";
    ServerSet servers;
    ASSERT_TRUE(servers.Start(config));
    config.loginPort = servers.LoginPort();
    config.sessionPort = servers.SessionPort();
    config.statPort = servers.StatPort();
    config.channelPort = servers.ChannelPort();
    auto alice = LogIn(*this, config.loginPort, "alice");
    auto bob = LogIn(*this, config.loginPort, "bob");
    auto session = ConnectTo(config.sessionPort);
    auto* join = new CRequestSessionPacket;
    join->sessionKey = 7;
    session->Send(join);
    ASSERT_TRUE(session->Expect<CReplySessionRequestPacket>());

    servers.Stop();
    EXPECT_TRUE(alice->WaitClosed());
    EXPECT_TRUE(session->WaitClosed());
    std::string error;
    ASSERT_TRUE(servers.Start(config, &error)) << error;
    EXPECT_EQ(servers.LoginPort(), config.loginPort);
    EXPECT_EQ(servers.SessionPort(), config.sessionPort);
    EXPECT_EQ(servers.StatPort(), config.statPort);
    EXPECT_EQ(servers.ChannelPort(), config.channelPort);
    alice = LogIn(*this, config.loginPort, "alice");
    session = ConnectTo(config.sessionPort);
    join = new CRequestSessionPacket;
    join->sessionKey = 7;
    session->Send(join);
    auto reply = session->Expect<CReplySessionRequestPacket>();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->result, 0u);  // made anew: the first run's sessions went with it
}

TEST_F(ServerSetRun, AChannelJoinIsCheckedAgainstThePassportOfTheLogin) {
    qtest::ScopedIsolation isolation;
    ASSERT_TRUE(qtest::WriteFile(isolation.root() + "/users.txt", UserLine(3, "carol", "s", "pw", "Carol") +
                                                                      PassportLine("carol", "t", "QP:1:3:carol")));
    ServerConfig config;
    config.usersPath = isolation.root() + "/users.txt";
    ServerSet servers;
    ASSERT_TRUE(servers.Start(config));
    auto carol = ConnectTo(servers.LoginPort());
    auto* login = new CLoginBrastelPassportPacket;
    login->passport = u"QP:1:3:carol";
    carol->Send(login);
    auto reply = carol->Expect<CLoginReplyPacket>();
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->result, 0u);
    ASSERT_FALSE(carol->ExpectFriendList().empty());
    ASSERT_TRUE(carol->Expect<CGuildListPacket>());  // served: carol is on the board from here on
    const struct {
        const char16_t* passport;
        uint32_t result;
    } cases[] = {{u"", 2}, {u"QP:1:3:other", 2}, {u"QP:1:3:carol", 0}};
    for (const auto& c : cases) {
        auto channel = ConnectTo(servers.ChannelPort());
        auto* join = new CChannelJoinPacket;
        join->member.userNumber = 3;
        join->passportText = c.passport;
        channel->Send(join);
        auto joined = channel->Expect<CChannelJoinReplyPacket>();
        ASSERT_TRUE(joined);
        EXPECT_EQ(joined->result, c.result) << plat::Narrow(c.passport);
    }
}

TEST_F(ServerSetRun, TwoMembersOfAGuildFindItsOneChatRoomThroughTheStatServer) {
    qtest::ScopedIsolation isolation;
    ASSERT_TRUE(qtest::WriteFile(isolation.root() + "/users.txt", UserLine(1, "alice", "s", "pw", "Alice") +
                                                                      UserLine(2, "bob", "s", "pw", "Bob") +
                                                                      "guild 77 131073 Knights alice bob\n"));
    ServerConfig config;
    config.usersPath = isolation.root() + "/users.txt";
    ServerSet servers;
    ASSERT_TRUE(servers.Start(config));
    std::vector<std::unique_ptr<RawClient>> logins, rooms;
    std::vector<uint32_t> serials;
    for (const auto& [id, key] : {std::pair{"alice", uint64_t(1) << 32}, std::pair{"bob", uint64_t(2) << 32}}) {
        logins.push_back(LogIn(*this, servers.LoginPort(), id));
        // Where the guild's room is, as a watching service asks for it.
        auto stat = ConnectTo(servers.StatPort());
        auto* ask = new CGuildChatMessagePacket;
        ask->guildKey = 77;
        ask->senderKey = key;
        stat->Send(ask);
        auto info = stat->Expect<CGuildOnlineInfoPacket>();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->presence.trailingValue, 0x20001u);
        ASSERT_EQ(plat::FormatIpv4(info->presence.value1), "127.0.0.1");
        ASSERT_EQ(info->presence.value3, servers.SessionPort());
        // A guild room without a serial is asked for with a create naming the guild.
        rooms.push_back(ConnectTo(info->presence.value3));
        auto* create = new CRequestChatRoomPacket;
        create->kind = 1;
        create->room.uGameCode = info->presence.trailingValue;
        create->room.guildKey = info->presence.guildKey;
        create->member.userKey = key;
        rooms.back()->Send(create);
        auto reply = rooms.back()->Expect<CReplyChatRoomPacket>();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->result, serials.empty() ? 0u : 1u) << id;
        serials.push_back(reply->room.roomSerial);
        auto members = rooms.back()->Expect<CChatRoomMemberPacket>();
        ASSERT_TRUE(members);
        EXPECT_EQ(members->totalMembers, serials.size()) << id;
    }
    EXPECT_EQ(serials[0], serials[1]);
}

TEST_F(ServerSetRun, AStartThatFailsLeavesNothingRunning) {
    qtest::ScopedIsolation isolation;
    const std::string users = isolation.root() + "/users.txt";
    ASSERT_TRUE(qtest::WriteFile(users, UserLine(1, "alice", "s", "pw", "Alice")));
    ServerConfig config;
    config.usersPath = users;
    ServerSet first;
    ASSERT_TRUE(first.Start(config));

    ServerConfig taken = config;
    taken.loginPort = first.LoginPort();
    ServerConfig missing = config;
    missing.usersPath = isolation.root() + "/none.txt";
    // The failure names the port or the file, with the OS's words.
    const struct {
        const char* name;
        ServerConfig config;
        std::string error;
    } cases[] = {
        {"login port taken", taken,
         "login server: cannot listen on 127.0.0.1:" + std::to_string(taken.loginPort) + ": Address already in use"},
        {"no user table", missing, "user table: cannot read " + missing.usersPath + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        ServerSet second;
        std::string error;
        EXPECT_FALSE(second.Start(c.config, &error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_TRUE(second.ListenLines().empty()) << c.name;
    }
    // The first set still serves.
    auto login = ConnectTo(first.LoginPort());
    login->Send(LoginPacket("alice", "pw"));
    EXPECT_TRUE(login->Expect<CLoginReplyPacket>());
}

// After a flood of hostile connections, a legitimate login used to get no answer at all.
TEST_F(ServerSetRun, UsersLogInWhileAFloodOfHostileConnectionsLasts) {
    qtest::ScopedIsolation isolation;
    // A user of its own for each login: the server may not have seen the last connection close yet.
    const char* const users[] = {"alice", "bob", "carol"};
    std::string table;
    for (uint32_t i = 0; i < 3; ++i) table += UserLine(i + 1, users[i], "s", "pw", users[i]);
    ASSERT_TRUE(qtest::WriteFile(isolation.root() + "/users.txt", table));
    ASSERT_TRUE(qtest::WriteFile(isolation.root() + "/servers.conf", "users users.txt\n"));
    const auto config = ServerConfig::Load(isolation.root() + "/servers.conf");
    ASSERT_TRUE(config);
    ServerSet servers;
    // Below what a flooding address keeps open here, and below its silent connections alone (which
    // no stall closes); stalls close soon, so they are closed while the flood lasts.
    const FloodLimits limits{.connectionsPerAddress = 48, .frameStallMs = 300};
    servers.SetFloodLimits(limits);
    ASSERT_TRUE(servers.Start(*config));
    // The flood lasts until the logins are through, at the pace of the flood that once took a login
    // server down (20,000 connections in 20 s); only a login that takes past its generous bound
    // fails the test.
    Flood flood({.port = servers.LoginPort(), .connectionsEach = 0, .durationMs = 300000, .perSecondEach = 250});
    ASSERT_TRUE(qtest::WaitUntil([&] { return flood.connections() >= 1000; }, int(qnet::kBound)));
    // The users come from an address of their own, one after the other while the flood goes on.
    for (const char* user : users) {
        auto client = ConnectTo(servers.LoginPort());
        client->Send(LoginPacket(user, "pw"));
        auto reply = client->Expect<CLoginReplyPacket>(60000);
        ASSERT_TRUE(reply) << user;
        EXPECT_EQ(reply->result, 0u) << user;
        EXPECT_TRUE(flood.going()) << user << ": the flood had ended";
    }
    flood.Finish();
    // Each flooding address kept more connections open than it may hold: the rest were closed as
    // they came.
    const int bound = int(limits.connectionsPerAddress);
    EXPECT_TRUE(qtest::WaitUntil([&] { return flood.MostHeldByOneAddress() <= bound; }, int(qnet::kBound)))
        << flood.MostHeldByOneAddress();
    std::printf("hostile connections: %d\n", flood.connections());
}

}  // namespace
}  // namespace qmsg
