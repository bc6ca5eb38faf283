// A stranger at a user's local session server, which listens on every interface by default: alice
// and bob chat on bob's local server, then a stranger process does one thing a row names, and alice
// and bob talk on and open a new chat. In every row the stranger receives no member list, no line
// and no drawing of theirs, nothing it sends shows at either host, and the new chat is established
// (on the local server or the session server) within 15 s. And the race for bob's seat: joins as bob
// sent the moment alice's invitation passes, ahead of bob's own, round after round.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/testing/wait_until.h"
#include "service/net/connection_testing.h"
#include "service/net/packets/server_packets.h"
#include "testpeers/messenger/flood_testing.h"
#include "service/net/session/session_testing.h"
#include "testpeers/host/session_hosts_fixture.h"
#include "testpeers/messenger/login_server.h"
#include "testpeers/messenger/session_server.h"

namespace {

using qtest::kBobKey;
constexpr char kDefaultBind[] = "";  // QUOR_SESSION_BIND empty: the server's own default

class LocalServerStrangerTest : public qtest::SessionHostsTest {
protected:
    void SetUp() override {
        UserHostsTest::SetUp();
        StartServers(AliceAndBob());
    }
};

// What the stranger does, given the live session's key, bob's local server and alice's.
struct Row {
    const char* name;
    bool atAlice;  // the steps go to alice's local server, else to bob's (which holds the chat)
    std::vector<std::string> (*steps)(uint64_t liveKey);
    const char* says = nullptr;  // what the stranger is to say before it is let go
};

std::string Hex(uint64_t key) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(key));
    return text;
}

const Row kRows[] = {
    {"joins the live key as bob", false,
     [](uint64_t key) { return std::vector<std::string>{"join=" + Hex(key) + "=" + Hex(kBobKey) + "=Bob"}; }},
    {"walks the keys after it", false,
     [](uint64_t key) { return std::vector<std::string>{"walk=" + Hex(key) + "=32=" + Hex(kBobKey) + "=Bob"}; }},
    {"opens rooms for the next keys first", false,
     [](uint64_t key) { return std::vector<std::string>{"open=" + Hex(key) + "=32"}; }},
    {"holds 300 idle connections", false, [](uint64_t) { return std::vector<std::string>{"idle=300"}; }},
    {"sends a check report as bob", true,
     [](uint64_t) { return std::vector<std::string>{"check=" + Hex(kBobKey)}; }},
    {"floods status changes", false,
     [](uint64_t key) { return std::vector<std::string>{"flood-status=" + Hex(key) + "=" + Hex(kBobKey) + "=2000"}; }},
    // What connections it can hold (rooms of its own, opened anew when closed): bob's own session and
    // alice's still meet, on bob's server or both on the session server.
    {"holds 255 rooms from eight addresses", false,
     [](uint64_t) {
         std::vector<std::string> steps{"hold=1=31"};
         for (int host = 2; host <= 8; ++host) steps.push_back("hold=" + std::to_string(host) + "=32");
         return steps;
     }},
    {"holds 31 rooms from 127.0.0.1", false, [](uint64_t) { return std::vector<std::string>{"hold=1=31"}; }},
    // Rooms nobody is invited to, kept alive by hellos, are closed within three invite windows (15 s).
    {"keeps 32 rooms alive with hellos", false, [](uint64_t) { return std::vector<std::string>{"keep=1=32"}; },
     "keep: all 32 closed\n"},
};

TEST_F(LocalServerStrangerTest, AStrangerGetsNothingOfAChatAndKeepsNoNewChatFromBeingMade) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        // Each row's users start from nothing: the friend list the row before cached would show a
        // friend online at the port of a service gone by then.
        folderRound_ = "-" + std::to_string(&row - kRows);
        const std::string flags = root() + "/" + std::to_string(&row - kRows);
        std::filesystem::create_directory(flags);
        auto touch = [&](const std::string& f) { return "touch=" + flags + "/" + f; };
        auto waitFor = [&](const std::string& f) { return "wait-file=" + flags + "/" + f + "=" + std::to_string(kLongMs); };
        auto raise = [&](const std::string& f) { std::filesystem::create_directory(flags + "/" + f); };
        auto& alice = UserHost(0, Init(),
                               {touch("alice-in"), waitFor("bob-in"), "wait=friend-online=bob=20000", "friends", waitFor("checked"), "chat=bob", "watch", "wait=session=3=20000", touch("met"),
                                waitFor("attacked"), "say=alice-after", "wait=said=bob-after=20000", waitFor("bob-said"), "close-session",
                                touch("alice-closed"), "wait=session=0xFFFFFFFF=20000", waitFor("bob-closed"),
                                "chat=bob", "watch", "wait=session=3=15000", touch("met-again"), waitFor("done"),
                                "logout"},
                               kDefaultBind);
        auto& bob = UserHost(1, Join(Init(), {waitFor("alice-in")}),
                             {touch("bob-in"), waitFor("met"), "session=1001", "watch", "wait=session=3",
                              waitFor("attacked"), "say=bob-after", "wait=said=alice-after=20000", touch("bob-said"), waitFor("alice-closed"),
                              "close-session", "wait=session=0xFFFFFFFF=20000", touch("bob-closed"), waitFor("done"),
                              "logout"},
                             kDefaultBind);
        const uint16_t bobPort = LocalPortOf(alice, "bob"), alicePort = LocalPortOf(bob, "alice");
        ASSERT_NE(bobPort, 0);
        ASSERT_NE(alicePort, 0);
        ReportBobReachedAlice(alicePort);
        raise("checked");
        ASSERT_TRUE(qtest::WaitUntil([&] { return std::filesystem::exists(flags + "/met"); }, kLongMs))
            << alice.Output() << bob.Output();
        EXPECT_EQ(sessionServer_.ClientCount(), 0);  // held on bob's local server
        const std::vector<uint64_t> keys = login_->InvitedSessionKeys();
        ASSERT_FALSE(keys.empty());
        std::vector<std::string> args = {std::to_string(row.atAlice ? alicePort : bobPort), "40000",
                                         "until=" + flags + "/stranger-end"};
        for (const std::string& step : row.steps(keys.back())) args.push_back(step);
        auto stranger = qtest::HelperProcess::StartProgram(QUOR_STRANGER_PATH, args);
        ASSERT_TRUE(qtest::WaitUntil([&] { return stranger.Output().find("ready\n") != std::string::npos; }, kLongMs))
            << stranger.Output();
        raise("attacked");
        ASSERT_TRUE(qtest::WaitUntil([&] { return std::filesystem::exists(flags + "/met-again"); }, kLongMs))
            << alice.Output() << bob.Output() << stranger.Output();
        if (row.says) {
            EXPECT_TRUE(qtest::WaitUntil([&] { return stranger.Output().find(row.says) != std::string::npos; }, 30000))
                << stranger.Output();
        }
        raise("stranger-end");
        raise("done");
        ExpectDone(alice, bob.Output());
        ExpectDone(bob);
        EXPECT_EQ(stranger.Wait(kLongMs), 0);
        const std::string a = alice.Output(), b = bob.Output(), s = stranger.Output();
        // Their session and their lines stayed theirs.
        EXPECT_NE(a.find("says \"bob-after\""), std::string::npos) << a;
        EXPECT_NE(b.find("says \"alice-after\""), std::string::npos) << b;
        // (The rooms it opened itself are its own: it hears its own record there, never theirs.)
        for (const char* theirs : {"Alice", "alice-after", "bob-after", "got 51 result 1", "got 61"})
            EXPECT_EQ(s.find(theirs), std::string::npos) << theirs << "\n" << s;
        for (const std::string* host : {&a, &b}) EXPECT_EQ(host->find("a stranger's line"), std::string::npos) << *host;
        StopHostsAndServices();
    }
}

// The invitee's seat: alice opens her room on bob's local server and invites him; the moment the
// invitation passes the messenger, a stranger over plain TCP (from two other addresses, its
// connections made beforehand) joins that key as bob, ahead of bob's own join. Round after round
// the stranger is never seated, and alice and bob chat.
TEST_F(LocalServerStrangerTest, AStrangersJoinsAsBobAheadOfHisOwnAreNeverSeated) {
    constexpr int kRounds = 20;
    constexpr int kJoinsPerAddress = 6;  // within an address's join tries of a second
    const std::string flags = root() + "/race";
    std::filesystem::create_directory(flags);
    auto touch = [&](const std::string& f) { return "touch=" + flags + "/" + f; };
    auto waitFor = [&](const std::string& f) { return "wait-file=" + flags + "/" + f + "=" + std::to_string(kLongMs); };
    // Each step waits as long as the test does: a round slowed on a loaded machine must not leave
    // one host a round behind the other.
    const std::string wait = std::to_string(kLongMs);
    std::vector<std::string> aliceSteps = {touch("alice-in"), waitFor("bob-in"), "wait=friend-online=bob=" + wait,
                                           "friends", waitFor("checked")};
    std::vector<std::string> bobSteps = {touch("bob-in")};
    for (int round = 0; round < kRounds; ++round) {
        const std::string n = std::to_string(round);
        for (const std::string& step : {waitFor("go-" + n), std::string("chat=bob"), std::string("watch"),
                                        "wait=session=3=" + wait, "say=alice-" + n, "wait=said=bob-" + n + "=" + wait,
                                        std::string("close-session"), touch("alice-closed-" + n),
                                        "wait=session=0xFFFFFFFF=" + wait})
            aliceSteps.push_back(step);
        for (const std::string& step : {"invited=" + wait, std::string("watch"), "wait=session=3=" + wait,
                                        "say=bob-" + n, "wait=said=alice-" + n + "=" + wait, waitFor("counted-" + n),
                                        std::string("close-session"), "wait=session=0xFFFFFFFF=" + wait,
                                        touch("bob-closed-" + n)})
            bobSteps.push_back(step);
    }
    aliceSteps.push_back("logout");
    bobSteps.push_back("logout");
    auto& alice = UserHost(0, Init(), aliceSteps, kDefaultBind);
    auto& bob = UserHost(1, Join(Init(), {waitFor("alice-in")}), bobSteps, kDefaultBind);
    const uint16_t bobPort = LocalPortOf(alice, "bob"), alicePort = LocalPortOf(bob, "alice");
    ASSERT_NE(bobPort, 0);
    ASSERT_NE(alicePort, 0);
    ReportBobReachedAlice(alicePort);
    std::filesystem::create_directory(flags + "/checked");

    CZTSessionMemberInfo asBob;
    asBob.userKey = kBobKey;
    asBob.szNickName.Assign(u"Bob");
    asBob.status = 10;
    int seated = 0, onLocalServer = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const std::string n = std::to_string(round);
        std::vector<int> sockets;
        for (uint8_t host : {uint8_t(5), uint8_t(6)})
            for (int i = 0; i < kJoinsPerAddress; ++i) sockets.push_back(qmsg::ConnectFrom(host, bobPort));
        const std::size_t invitedBefore = login_->InvitedSessionKeys().size();
        std::filesystem::create_directory(flags + "/go-" + n);
        std::vector<uint64_t> keys;
        // The key as soon as the messenger hands the invitation on: no sleep between the looks.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLongMs);
        while ((keys = login_->InvitedSessionKeys()).size() <= invitedBefore && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        ASSERT_GT(keys.size(), invitedBefore) << alice.Output();
        auto* join = new CRequestSessionPacket;
        join->sessionKey = keys.back();
        join->member = asBob;
        const std::vector<uint8_t> frame = qnet::WireOf(join);
        for (int fd : sockets)
            if (fd >= 0) qmsg::SendBytes(fd, frame);
        // Bob is still in his session. On the local server unless the pair fell back to the session
        // server (a partner slower than the invitation's window on a loaded machine): either way
        // they chat, and the stranger is seated on neither.
        ASSERT_TRUE(qtest::WaitUntil([&] { return std::filesystem::exists(flags + "/alice-closed-" + n); }, kLongMs))
            << alice.Output() << bob.Output();
        if (sessionServer_.ClientCount() == 0) ++onLocalServer;
        std::filesystem::create_directory(flags + "/counted-" + n);
        ASSERT_TRUE(qtest::WaitUntil([&] { return std::filesystem::exists(flags + "/bob-closed-" + n); }, kLongMs))
            << alice.Output() << bob.Output();
        // A seated stranger was answered; a refused one was closed with nothing.
        for (int fd : sockets) {
            if (fd < 0) continue;
            char byte;
            if (::recv(fd, &byte, 1, MSG_DONTWAIT) > 0) ++seated;
            ::close(fd);
        }
    }
    EXPECT_EQ(seated, 0);
    EXPECT_GT(onLocalServer, 0);  // the race was run where the stranger's joins went
    ExpectDone(alice, bob.Output());
    ExpectDone(bob);
    const std::string a = alice.Output(), b = bob.Output();
    for (int round = 0; round < kRounds; ++round) {
        const std::string n = std::to_string(round);
        EXPECT_NE(a.find("says \"bob-" + n + "\""), std::string::npos) << a;
        EXPECT_NE(b.find("says \"alice-" + n + "\""), std::string::npos) << b;
    }
    EXPECT_EQ(a.find("Bob says \"a stranger"), std::string::npos);
}

}  // namespace

