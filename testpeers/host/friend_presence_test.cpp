// Two users, each with a host on the real libQuorlink.so and a Quorhost of their own, against the
// loopback login server: each finds the other in the friend list and sees the other come online
// and go offline through the library's friend events.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "link/link_testing.h"
#include "platform/net_socket.h"
#include "platform/testing/helper_process.h"
#include "platform/testing/isolated.h"
#include "testpeers/messenger/login_server.h"

namespace {

constexpr const char* kAlicePassport = "QS12:test:0:1:alice-ticket";
constexpr const char* kBobPassport = "QS12:test:0:2:bob-ticket";

class FriendPresenceTest : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        auto table = qmsg::UserTable::Parse(
            qmsg::UserLine(1, "alice", "s1", "pw-a", "Alice") + qmsg::UserLine(2, "bob", "s2", "pw-b", "Bob") +
            "friends alice bob\n" + qmsg::PassportLine("alice", "pa", kAlicePassport) +
            qmsg::PassportLine("bob", "pb", kBobPassport));
        ASSERT_TRUE(table);
        server_ = std::make_unique<qmsg::LoginServer>(*table, plat::LoopbackIpv4(), 4000);
        ASSERT_TRUE(server_->Start());
    }
    void TearDown() override {
        hosts_.clear();  // a host still running is killed; its Quorhost ends once its client is gone
        server_.reset();
        IsolatedTest::TearDown();
    }

    std::string Flag(const std::string& name) const { return root() + "/" + name; }

    // The user's host in a folder and object namespace of its own, so each user has a service.
    qtest::HelperProcess& Host(const std::string& user, const char* passport, std::vector<std::string> steps) {
        const std::string folder = root() + "/" + user;
        std::filesystem::create_directory(folder);
        std::vector<std::string> args = {"QUOR_ROOT=" + folder, "QUOR_NAMESPACE=" + objectNamespace() + user,
                                         std::string("QUOR_QUORHOST=") + QUORHOST_PATH, QUOR_HOST_PATH,
                                         QUORLINK_PATH, user, "init=1", "window",
                                         "servers=1:127.0.0.1:" + std::to_string(server_->Port()),
                                         std::string("passport=") + passport, "wait=online", "friends"};
        args.insert(args.end(), steps.begin(), steps.end());
        hosts_.push_back(std::make_unique<qtest::HelperProcess>(qtest::HelperProcess::StartProgram("env", args)));
        return *hosts_.back();
    }

    std::unique_ptr<qmsg::LoginServer> server_;
    std::vector<std::unique_ptr<qtest::HelperProcess>> hosts_;
};

TEST_F(FriendPresenceTest, EachSeesTheOtherInTheListComeOnlineAndGoOffline) {
    auto& alice = Host("alice", kAlicePassport,
                       {"touch=" + Flag("alice-in"), "wait=friend-online=bob=30000", "touch=" + Flag("alice-saw-bob"),
                        "wait=friend-offline=bob=30000", "logout"});
    auto& bob = Host("bob", kBobPassport,
                     {"wait-file=" + Flag("alice-in") + "=60000", "wait=friend-online=alice",
                      "wait-file=" + Flag("alice-saw-bob") + "=60000", "logout"});
    ASSERT_EQ(alice.Wait(120000), 0) << alice.Output() << bob.Output();
    ASSERT_EQ(bob.Wait(60000), 0) << bob.Output();
    const std::string a = alice.Output(), b = bob.Output();

    // Alice's list was fetched before bob came: he is in it, offline; then his login and logout
    // reach her window as changed friend records.
    EXPECT_NE(a.find("alice: list friends (0x4001): 1 friend"), std::string::npos) << a;
    const std::size_t listed = a.find("alice:   friend bob is offline");
    const std::size_t online = a.find("alice: friend bob is online (event 0x1010)");
    const std::size_t offline = a.find("alice: friend bob is offline (event 0x1010)");
    ASSERT_NE(listed, std::string::npos) << a;
    ASSERT_NE(online, std::string::npos) << a;
    ASSERT_NE(offline, std::string::npos) << a;
    EXPECT_LT(listed, online);
    EXPECT_LT(online, offline);
    // Bob's list, fetched once he is in, shows alice online already.
    EXPECT_NE(b.find("bob:   friend alice is online"), std::string::npos) << b;
}

}  // namespace
