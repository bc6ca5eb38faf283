// The login server closing the service's main connection under a logged-in host: after a switch
// order to the same server the service reconnects by itself and the host sees the user come back
// (the login answered again, with no call of the host); after a plain close the user is offline,
// and the host's next login brings the user back through the same service.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "testpeers/host/host_test_fixture.h"

namespace {

using HostReconnectTest = qtest::HostTest;

constexpr const char* kLoggedIn = "alice: logged in (event 0x1001, result 0)";
constexpr const char* kLoginCalled = "alice: log in with a passport (0x110C): result 1";

TEST_F(HostReconnectTest, ASwitchToTheSameServerReconnectsAndTheHostSeesTheUserComeBack) {
    const std::string go = root() + "/go";
    auto& host = Host({"init=1", "window", Servers(), Passport(), "wait=online", "wait-file=" + go, "me", "logout"});
    ASSERT_TRUE(qtest::Says(host, kLoggedIn, 20000)) << host.Output();
    auto service = Open();
    ASSERT_TRUE(service);

    server_->OrderSwitch(u"127.0.0.1", server_->Port());
    ASSERT_TRUE(qtest::Eventually([&] { return qtest::CountOf(host, kLoggedIn) == 2; }, 20000)) << host.Output();
    EXPECT_FALSE(service->ServiceEnded(0));
    { std::ofstream(go).put('\n'); }
    ASSERT_EQ(host.Wait(30000), 0) << host.Output();

    const std::string out = host.Output();
    const std::size_t back = out.find(kLoggedIn, out.find(kLoggedIn) + 1);
    EXPECT_NE(out.find("alice: own record (0x2001): login id alice, online", back), std::string::npos) << out;
    EXPECT_EQ(qtest::CountOf(host, kLoginCalled), 1) << out;  // the service logged in again of itself
}

TEST_F(HostReconnectTest, APlainCloseTakesTheUserOfflineAndTheNextLoginBringsTheUserBack) {
    const std::string go = root() + "/go", done = root() + "/done";
    auto& host = Host({"init=1", "window", Servers(), Passport(), "wait=online", "wait-file=" + go,
                       "wait=offline=20000", Servers(), Passport(), "wait=online", "me", "wait-file=" + done,
                       "logout"});
    ASSERT_TRUE(qtest::Says(host, kLoggedIn, 20000)) << host.Output();
    auto service = Open();
    ASSERT_TRUE(service);

    server_->CloseUser("alice");
    { std::ofstream(go).put('\n'); }
    ASSERT_TRUE(qtest::Eventually([&] { return qtest::CountOf(host, kLoggedIn) == 2; }, 60000)) << host.Output();
    // One service throughout; looked at before the host logs out, after which it may end.
    EXPECT_FALSE(service->ServiceEnded(0));
    { std::ofstream(done).put('\n'); }
    ASSERT_EQ(host.Wait(60000), 0) << host.Output();

    const std::string out = host.Output();
    const std::size_t wentOffline = out.find("alice: offline, the server closed the connection (event 0x1002, reason 0)");
    ASSERT_NE(wentOffline, std::string::npos) << out;
    EXPECT_LT(out.find("alice: the guild list is to be read again (event 0x1003, kind 3)", out.find(kLoggedIn)), wentOffline) << out;
    const std::size_t back = out.find(kLoggedIn, wentOffline);
    ASSERT_NE(back, std::string::npos) << out;
    EXPECT_NE(out.find("alice: own record (0x2001): login id alice, online", back), std::string::npos) << out;
    EXPECT_EQ(qtest::CountOf(host, kLoginCalled), 2) << out;
}

}  // namespace
