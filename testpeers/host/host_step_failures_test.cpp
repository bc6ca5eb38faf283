// A quor-host step that cannot be done is a failure: the host ends with 1 and its last line names
// the first such step; a wait whose event can no longer come ends at once instead of at its bound.
// And quor-servers started as a script starts it, its input at its end, serves on until it is
// stopped.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "link/link_testing.h"
#include "platform/file_io.h"
#include "platform/testing/isolated.h"
#include "testpeers/host/messenger_users_fixture.h"
#include "testpeers/messenger/user_table.h"

namespace {

using qtest::HelperProcess;

// Far past the test's own wait for the host's end: a wait that runs to its bound fails the test.
constexpr const char* kFarBound = "180000";

class HostStepFailuresTest : public qtest::MessengerUsersTest {
protected:
    HelperProcess& Run(int user, const std::vector<std::string>& steps) {
        return UserHost(user, Join(Init(), {"locale=512=200"}), steps);
    }
};

// All at once: alice's chat with a user who is no friend and her passport login of another user
// while she is online; bob's wait for a file that failed; carol's waits for online after the server
// closed her connection and after a login call the service refused.
TEST_F(HostStepFailuresTest, AFailedStepEndsTheHostWithOneAndAWaitForWhatFailedEndsAtOnce) {
    const std::string source = root() + "/photos.txt", missingFolder = root() + "/no-such-folder";
    ASSERT_TRUE(qtest::WriteFile(source, "the holiday photos\n"));
    auto& alice = Run(0, {Touch("alice-in"), WaitFile("bob-in"), "chat=nosuchuser", "send-file=bob=" + source, "watch",
                          "wait=file=1=100=60000", std::string("passport=") + qtest::kUserPassports[1],
                          "wait=refused=30000"});
    auto& bob = Run(1, {Touch("bob-in"), WaitFile("alice-in"), "invited=60000", "wait=session=3=30000", "watch",
                        "download-dir=" + missingFolder, "accept-file=1=30000",
                        std::string("wait=file=1=6=") + kFarBound});
    auto& carol = Run(2, {Touch("carol-in"), WaitFile("carol-closed"), std::string("wait=online=") + kFarBound,
                          std::string("passport=") + qtest::kUserPassports[2] + "=0",
                          std::string("wait=online=") + kFarBound});
    ASSERT_TRUE(qtest::Eventually([&] { return std::filesystem::exists(Flag("carol-in")); }, kLongMs))
        << carol.Output();
    std::string error;
    ASSERT_TRUE(servers_.Control("close carol", &error)) << error;
    ASSERT_TRUE(qtest::Says(carol, "carol: offline, the server closed the connection", kLongMs)) << carol.Output();
    Raise("carol-closed");

    ASSERT_EQ(carol.Wait(kLongMs), 1) << carol.Output();
    const std::string c = carol.Output();
    EXPECT_TRUE(Says(c, "carol: not waiting for online: the connection closed and nothing logs in again (event "
                        "0x1002, reason 0)\n"))
        << c;
    // Game 0: the service starts no login, and no answer comes.
    EXPECT_TRUE(Says(c, "carol: log in with a passport (0x110C): result 0")) << c;
    EXPECT_TRUE(Says(c, "carol: not waiting for online: the login call (0x110C) answered 0\n")) << c;
    EXPECT_TRUE(Says(c, "carol: done, with a failed step: not waiting for online: the connection closed")) << c;

    ASSERT_EQ(bob.Wait(kLongMs), 1) << bob.Output();
    const std::string b = bob.Output();
    EXPECT_TRUE(Matches(b, "bob: file 1 ended in state 10\\d, [^\\n]*: not waiting for state 6\\n")) << b;
    EXPECT_TRUE(Says(b, "bob: done, with a failed step: download into " + missingFolder + " (0xC303): result 0\n"))
        << b;

    ASSERT_EQ(alice.Wait(kLongMs), 1) << alice.Output();
    const std::string a = alice.Output();
    EXPECT_TRUE(Says(a, "alice: chat with nosuchuser: no such friend\n")) << a;
    EXPECT_TRUE(Says(a, "alice: done, with a failed step: chat with nosuchuser: no such friend (step "
                        "chat=nosuchuser)\n"))
        << a;
    // Refused by alice's own service, which has her online: what that means for the passport call,
    // not the login server's answer for another user.
    EXPECT_TRUE(Says(a, "alice: login refused (event 0x1001, result -7): call 0x110C was refused: the passport is "
                        "another user's than the one this host's service has online"))
        << a;
}

// quor-servers as a script starts it in the background, its input at its end: it serves a login
// after that, until SIGTERM; an input that a pipe held ends it, saying so.
class QuorServersInputTest : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        ::setenv("QUOR_QUORHOST", QUORHOST_PATH, 1);
        const std::string table = qmsg::UserLine(1, "alice", "s1", "pw-a", "Alice") +
                                  qmsg::PassportLine("alice", "ps", qtest::kUserPassports[0]);
        ASSERT_TRUE(qtest::WriteFile(root() + "/users.txt", table));
        ASSERT_TRUE(qtest::WriteFile(root() + "/servers.cfg", "users users.txt\n"));
    }
    void TearDown() override {
        ::unsetenv("QUOR_QUORHOST");
        IsolatedTest::TearDown();
    }
    // quor-servers run by the shell `command`, which names it "$0" and its configuration "$1".
    HelperProcess Servers(const std::string& command) const {
        return HelperProcess::StartProgram("sh", {"-c", command, QUOR_SERVERS_PATH, root() + "/servers.cfg"});
    }
};

TEST_F(QuorServersInputTest, AtTheEndOfItsInputItServesUntilStoppedUnlessAPipeHeldIt) {
    HelperProcess servers = Servers("exec \"$0\" \"$1\" </dev/null");
    ASSERT_TRUE(qtest::Says(servers, "the servers serve until SIGTERM or SIGINT", 30000)) << servers.Output();
    std::smatch port;
    const std::string listening = servers.Output();
    ASSERT_TRUE(std::regex_search(listening, port, std::regex("login 127\\.0\\.0\\.1:(\\d+)"))) << listening;
    HelperProcess host = HelperProcess::StartProgram(
        QUOR_HOST_PATH, {QUORLINK_PATH, "alice", "init=1", "window", "servers=1:127.0.0.1:" + port[1].str(),
                         std::string("passport=") + qtest::kUserPassports[0], "wait=online=30000", "logout"});
    EXPECT_EQ(host.Wait(60000), 0) << host.Output() << servers.Output();
    EXPECT_FALSE(servers.Wait(0)) << servers.Output();
    ASSERT_EQ(::kill(servers.pid(), SIGTERM), 0);
    EXPECT_EQ(servers.Wait(30000), 0) << servers.Output();
    EXPECT_NE(servers.Output().find("quor-servers: the servers stop: stopped by SIGTERM\n"), std::string::npos)
        << servers.Output();

    HelperProcess piped = Servers(": | \"$0\" \"$1\"");
    EXPECT_EQ(piped.Wait(30000), 0) << piped.Output();
    EXPECT_NE(piped.Output().find("quor-servers: the servers stop: the end of its input\n"), std::string::npos)
        << piped.Output();
}

}  // namespace
