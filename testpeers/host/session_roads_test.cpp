// Where two users' sessions go when the ordinary road is narrowed or broken, through the real
// programs (each user a host on libQuorlink.so with a Quorhost of its own, the loopback login and
// session servers): bob's local server bound to one address, with a stranger listening at loopback
// on its port; and bob's service killed in the middle of a file, the next file from alice reaching
// his new service.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "link/link_testing.h"
#include "platform/net_socket.h"
#include "platform/testing/temp_root.h"
#include "platform/testing/wait_until.h"
#include "service/net/connection_testing.h"
#include "service/net/packets/server_packets.h"
#include "testpeers/host/session_hosts_fixture.h"
#include "testpeers/messenger/flood_testing.h"

namespace {

using qtest::kBobKey;

class SessionRoadsTest : public qtest::SessionHostsTest {
protected:
    void SetUp() override {
        UserHostsTest::SetUp();
        StartServers(AliceAndBob());
    }
};

// Bob's local server is bound to 127.0.0.2 alone; on its port at 127.0.0.1, where nothing of bob's
// listens, a stranger does (any local user may). The messenger tells alice bob's sessions are at
// 127.0.0.2, so her chat opens its room on bob's server there and invites him to it; his own session
// goes where his server is bound. The stranger gets no join and no line of theirs, and the chat runs
// on bob's local server.
TEST_F(SessionRoadsTest, WithTheLocalServerBoundToOneAddressTheOwnSessionGoesThereAndNotToLoopback) {
    auto& alice = UserHost(0, Init(),
                           {Touch("alice-in"), WaitFile("bob-in"), "wait=friend-online=bob=20000", "friends",
                            WaitFile("moved"), "chat=bob", "watch", "wait=session=3=20000", "say=from-alice",
                            "wait=said=from-bob=20000", Touch("met"), WaitFile("done"), "logout"});
    auto& bob = UserHost(1, Join(Init(), {WaitFile("alice-in")}),
                         {Touch("bob-in"), "invited=60000", "watch", "wait=session=3=20000",
                          "wait=said=from-alice=20000", "say=from-bob", WaitFile("done"), "logout"},
                         "127.0.0.2");
    const uint16_t bobPort = LocalPortOf(alice, "bob"), alicePort = LocalPortOf(bob, "alice");
    ASSERT_NE(bobPort, 0);
    ASSERT_NE(alicePort, 0);
    auto squatter = qtest::HelperProcess::StartProgram(
        QUOR_STRANGER_PATH, {std::to_string(bobPort), "120000", "until=" + Flag("done"), "squat"});
    ASSERT_TRUE(qtest::WaitUntil([&] { return squatter.Output().find("ready\n") != std::string::npos; }, kLongMs))
        << squatter.Output();
    ASSERT_NE(squatter.Output().find("squatting\n"), std::string::npos) << squatter.Output();

    // The messenger's news of bob's addresses: his sessions are at 127.0.0.2.
    uint32_t bound = 0;
    ASSERT_TRUE(plat::ParseDottedIpv4("127.0.0.2", bound));
    const std::string changed = "friend bob is online (event 0x1010)";
    const int changesBefore = qtest::CountOf(alice, changed);
    login_->SendScripted("alice", [bound, bobPort] {
        auto* presence = new CRealFriendInfoPacket;
        presence->changeMask = qmsg::LoginServer::kMaskStatus | qmsg::LoginServer::kMaskAddresses;
        presence->friendInfo.szLoginID.Assign(u"bob");
        presence->friendInfo.userKey = kBobKey;
        presence->friendInfo.status = qmsg::LoginServer::kStatusOnline;
        presence->friendInfo.localAddress = presence->friendInfo.virtualAddress = bound;
        presence->friendInfo.sessionPort = bobPort;
        return presence;
    });
    ASSERT_TRUE(qtest::WaitUntil([&] { return qtest::CountOf(alice, changed) > changesBefore; }, kLongMs))
        << alice.Output();
    // Bob's check reached alice from there: her chat goes to his local server.
    const int check = qmsg::ConnectFrom(2, alicePort);
    ASSERT_GE(check, 0);
    auto* report = new CCheckConnectionPacket;
    report->userKey = kBobKey;
    report->virtualAddress = 0;
    EXPECT_TRUE(qmsg::SendBytes(check, qnet::WireOf(report)));
    EXPECT_TRUE(qmsg::ClosedByServer(check, kLongMs));  // the report is taken
    ::close(check);
    Raise("moved");

    ASSERT_TRUE(qtest::WaitUntil([&] { return std::filesystem::exists(Flag("met")); }, kLongMs))
        << alice.Output() << bob.Output() << squatter.Output();
    EXPECT_EQ(sessionServer_.ClientCount(), 0);  // held on bob's local server
    Raise("done");
    ExpectDone(alice, bob.Output());
    ExpectDone(bob);
    EXPECT_EQ(squatter.Wait(kLongMs), 0);
    const std::string a = alice.Output(), b = bob.Output(), s = squatter.Output();
    EXPECT_NE(a.find("says \"from-bob\""), std::string::npos) << a;
    EXPECT_NE(b.find("says \"from-alice\""), std::string::npos) << b;
    // No join came to the squatter (bob's own carried his seat's value), no line, no member change.
    for (const char* theirs : {"got 50", "got 52", "got 55"})
        EXPECT_EQ(s.find(theirs), std::string::npos) << theirs << "\n" << s;
}

// Alice sends bob a file through the session server; his Quorhost is killed in the middle of it, so
// her session is left with nobody but her (she sees him leave). He logs in again, to a new service,
// and alice sends the next file: her session goes back to him, invites his new service, and the file
// arrives whole.
TEST_F(SessionRoadsTest, AFriendsNewServiceGetsTheNextFileAfterHisOldOneDiedMidFile) {
    const std::string big = Flag("album.bin"), next = Flag("next.bin"), inbox = Flag("inbox");
    std::string bytes(4 * 1000 * 1000, '\0'), nextBytes(300 * 1000 + 1, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 131 ^ (i >> 11));
    for (std::size_t i = 0; i < nextBytes.size(); ++i) nextBytes[i] = char(i * 7 + 3);
    ASSERT_TRUE(qtest::WriteFile(big, bytes));
    ASSERT_TRUE(qtest::WriteFile(next, nextBytes));
    std::filesystem::create_directory(inbox);
    const std::vector<std::string> noPeerRouting = {"locale=512=200"};  // every session on the session server
    constexpr uint32_t kNoPeerRoutingRegion = 200;
    // While slowed, the session server holds each packet it sends 50 ms: the cut comes well before the end.
    sessionServer_.SetFault(qmsg::ServerFault{qmsg::ServerFault::kDelay, 50, 0});

    auto& alice = UserHost(0, Join(Init(), noPeerRouting),
                           {Touch("alice-in"), "wait=friend-online=bob=30000", "send-file=bob=" + big, "watch",
                            "wait=session-members=2=30000", "wait=session-members=1=60000",
                            "wait=friend-offline=bob=60000", WaitFile("bob-back"), "wait=friend-online=bob=60000",
                            "send-file=bob=" + next, "wait=file=2=3=60000", WaitFile("done"), "logout"});
    auto& bob = UserHost(1, Join(Join(Init(), noPeerRouting), {WaitFile("alice-in")}),
                         Join(Join({"session=1001", "wait=session=3=20000", "watch", "download-dir=" + inbox,
                                    "accept-file=1=20000", "wait=offline=60000"},
                                   PassportLogin(1)),
                              {Touch("bob-back"), "session=1001", "wait=session=3=60000", "watch",
                               "download-dir=" + inbox,
                               "accept-file=2=60000", "wait=file=2=6=60000", Touch("received"), WaitFile("done"),
                               "logout"}));
    ASSERT_TRUE(qtest::WaitUntil(
        [&] {
            std::error_code error;
            return std::filesystem::file_size(inbox + "/album.bin", error) > 500 * 1000 && !error;
        },
        kLongMs))
        << alice.Output() << bob.Output();
    auto killed = ServiceOf(1, UserDomain(1, kNoPeerRoutingRegion));
    ASSERT_TRUE(killed);
    const uint32_t killedPid = killed->servicePid();
    ASSERT_EQ(::kill(pid_t(killedPid), SIGKILL), 0);
    sessionServer_.SetFault({});
    ASSERT_TRUE(qtest::WaitUntil([&] { return std::filesystem::exists(Flag("received")); }, 2 * kLongMs))
        << alice.Output() << bob.Output();
    auto fresh = ServiceOf(1, UserDomain(1, kNoPeerRoutingRegion));
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh->servicePid(), killedPid);
    Raise("done");
    ExpectDone(alice, bob.Output());
    ExpectDone(bob);
    const std::string a = alice.Output();
    EXPECT_NE(a.find("session 1001: bob left (event 0xa007)"), std::string::npos) << a;
    EXPECT_EQ(qtest::ReadFile(inbox + "/next.bin"), nextBytes);
}

}  // namespace
