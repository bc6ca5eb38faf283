// Two users, each with a host on the real libQuorlink.so and a Quorhost of their own, against the
// loopback login server: each finds the other in the friend list and sees the other come online,
// go offline and come back through the library's friend events.
#include <filesystem>
#include <string>
#include <vector>

#include "testpeers/host/host_test_fixture.h"

namespace {

class FriendPresenceTest : public qtest::HostTest {
protected:
    std::string Flag(const std::string& name) const { return root() + "/" + name; }

    // The user's host in a folder and object namespace of its own, so each user has a service: it
    // runs `before`, logs in and lists its friends, then runs `after`.
    qtest::HelperProcess& UserHost(const std::string& user, const char* passport, const std::vector<std::string>& before,
                                   const std::vector<std::string>& after) {
        const std::string folder = root() + "/" + user;
        std::filesystem::create_directory(folder);
        std::vector<std::string> args = {"QUOR_ROOT=" + folder, "QUOR_NAMESPACE=" + objectNamespace() + user,
                                         QUOR_HOST_PATH, QUORLINK_PATH, user};
        args.insert(args.end(), before.begin(), before.end());
        const std::vector<std::string> login = {"init=1", "window", Servers(), std::string("passport=") + passport,
                                                "wait=online", "friends"};
        args.insert(args.end(), login.begin(), login.end());
        args.insert(args.end(), after.begin(), after.end());
        hosts_.push_back(std::make_unique<qtest::HelperProcess>(qtest::HelperProcess::StartProgram("env", args)));
        return *hosts_.back();
    }
};

TEST_F(FriendPresenceTest, EachSeesTheOtherInTheListComeOnlineGoOfflineAndComeBack) {
    auto& alice = UserHost("alice", qtest::kAlicePassport, {},
                           {"touch=" + Flag("alice-in"), "wait=friend-online=bob=30000",
                            "touch=" + Flag("alice-saw-bob"), "wait=friend-offline=bob=30000",
                            "touch=" + Flag("alice-saw-bob-go"), "wait=friend-online=bob=30000",
                            "wait-file=" + Flag("bob-back") + "=60000", "logout"});
    // Bob's second login goes to a fresh service (his logout let the first end), told the servers again.
    auto& bob = UserHost("bob", qtest::kBobPassport, {"wait-file=" + Flag("alice-in") + "=60000"},
                         {"wait=friend-online=alice", "wait-file=" + Flag("alice-saw-bob") + "=60000", "logout",
                          "wait-file=" + Flag("alice-saw-bob-go") + "=60000", Servers(),
                          std::string("passport=") + qtest::kBobPassport, "wait=online=30000",
                          "wait=friend-online=alice", "touch=" + Flag("bob-back"), "wait=friend-offline=alice=30000",
                          "logout"});
    ASSERT_EQ(alice.Wait(150000), 0) << alice.Output() << bob.Output();
    ASSERT_EQ(bob.Wait(60000), 0) << bob.Output();
    const std::string a = alice.Output(), b = bob.Output();

    // Alice's list was fetched before bob came: he is in it, offline; then his logins and logout
    // reach her window as changed friend records.
    EXPECT_NE(a.find("alice: list friends (0x4001): 1 friend"), std::string::npos) << a;
    const std::size_t listed = a.find("alice:   friend bob is offline");
    const std::size_t online = a.find("alice: friend bob is online (event 0x1010)");
    const std::size_t offline = a.find("alice: friend bob is offline (event 0x1010)", online);
    const std::size_t back = a.find("alice: friend bob is online (event 0x1010)", offline);
    ASSERT_NE(listed, std::string::npos) << a;
    ASSERT_NE(online, std::string::npos) << a;
    ASSERT_NE(offline, std::string::npos) << a;
    EXPECT_NE(back, std::string::npos) << a;
    EXPECT_LT(listed, online);
    // Bob's list, fetched once he is in, shows alice online already; her logout reaches him.
    EXPECT_NE(b.find("bob:   friend alice is online"), std::string::npos) << b;
    EXPECT_NE(b.find("bob: friend alice is offline (event 0x1010)"), std::string::npos) << b;
}

}  // namespace
