// A stranger at a user's local session server, which listens on every interface by default: alice
// and bob chat on bob's local server, then a stranger process does one thing a row names, and alice
// and bob talk on and open a new chat. In every row the stranger receives no member list, no line
// and no drawing of theirs, nothing it sends shows at either host, and the new chat is established
// (on the local server or the session server) within 15 s.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/testing/wait_until.h"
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
        StartServers(qmsg::UserLine(1, "alice", "s1", "pw-a", "Alice") + qmsg::UserLine(2, "bob", "s2", "pw-b", "Bob") +
                     "friends alice bob\n" + qmsg::PassportLine("alice", "pa", qtest::kUserPassports[0]) +
                     qmsg::PassportLine("bob", "pb", qtest::kUserPassports[1]));
    }
};

// What the stranger does, given the live session's key, bob's local server and alice's.
struct Row {
    const char* name;
    bool atAlice;  // the steps go to alice's local server, else to bob's (which holds the chat)
    std::vector<std::string> (*steps)(uint64_t liveKey);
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
                                         "until=" + flags + "/met-again"};
        for (const std::string& step : row.steps(keys.back())) args.push_back(step);
        auto stranger = qtest::HelperProcess::StartProgram(QUOR_STRANGER_PATH, args);
        ASSERT_TRUE(qtest::WaitUntil([&] { return stranger.Output().find("ready\n") != std::string::npos; }, kLongMs))
            << stranger.Output();
        raise("attacked");
        ASSERT_TRUE(qtest::WaitUntil([&] { return std::filesystem::exists(flags + "/met-again"); }, kLongMs))
            << alice.Output() << bob.Output() << stranger.Output();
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

}  // namespace
