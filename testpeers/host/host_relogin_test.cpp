// The library's own re-login: a host signs in to the auth server and asks for the messenger login
// from that sign-in (0x110D); when the login server closes the connection, the library logs in again
// by itself, with no call of the host, through the same service. And which service each login of
// one OS user reaches: the passport's user's, whichever login (0x110C, 0x110D) made it.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "config/locale_manager.h"
#include "config/path_utils.h"
#include "platform/file_io.h"
#include "platform/text.h"
#include "testpeers/auth_server.h"
#include "testpeers/host/host_test_fixture.h"

namespace {

constexpr const char* kLoggedIn = "alice: logged in (event 0x1001, result 0)";

class HostReloginTest : public qtest::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        ::setenv("QUOR_CLIENT_RELOGIN_MS", "2000", 1);
        ASSERT_TRUE(auth_.Start());
        auth_.AddUser(u"alice", u"pw-a");
        qpeer::AuthScript signIn;
        signIn.passport = plat::Widen(qtest::kAlicePassport);  // the login server knows alice by it
        auth_.SetScript(kSignInCode, signIn);
        std::u16string folder;
        ASSERT_TRUE(GetRegionFolder(folder, true));
        const std::string ini = "[Settings]\r\nServerIp=127.0.0.1\r\nServerPort=" + std::to_string(auth_.Port()) + "\r\n";
        ASSERT_TRUE(plat::WriteFileAtomic(plat::Narrow(folder) + "/quorlink.ini", ini.data(), ini.size()));
    }
    void TearDown() override {
        hosts_.clear();
        if (auto link = ClientLink::Open(LoginDomain()).link) ::kill(pid_t(link->servicePid()), SIGKILL);
        HostTest::TearDown();
        auth_.Stop();
        ::unsetenv("QUOR_CLIENT_RELOGIN_MS");
    }

    // A login from the sign-in's passport runs in the service of the passport's user and region.
    static std::u16string LoginDomain() {
        return u"00000001_" + plat::Widen(std::to_string(CZTLocaleManager::GetInstance()->GetCurrentRegion()));
    }

    static constexpr uint32_t kSignInCode = 51;
    qpeer::AuthServer auth_;
};

TEST_F(HostReloginTest, AfterThePlainCloseOfTheConnectionTheLibraryLogsInAgainByItself) {
    const std::string go = root() + "/go";
    // Game 2, not the messenger itself: the plug host's version check has no place here.
    auto& host = Host({"init=2", "window", Servers(), "auth=alice=pw-a", "messenger", "wait=online=20000",
                       "wait-file=" + go, "me", "logout"});
    ASSERT_TRUE(qtest::Says(host, kLoggedIn, 20000)) << host.Output();
    EXPECT_TRUE(qtest::Says(host, "alice: log in to the messenger from the sign-in (0x110D): result 1")) << host.Output();
    auto service = ClientLink::Open(LoginDomain()).link;
    ASSERT_TRUE(service);

    server_->CloseUser("alice");
    ASSERT_TRUE(qtest::Eventually([&] { return qtest::CountOf(host, kLoggedIn) == 2; }, 20000)) << host.Output();
    EXPECT_FALSE(service->ServiceEnded(0));  // the same service logged in again
    { std::ofstream(go).put('\n'); }
    ASSERT_EQ(host.Wait(30000), 0) << host.Output();
    const std::string out = host.Output();
    const std::size_t back = out.find(kLoggedIn, out.find(kLoggedIn) + 1);
    EXPECT_NE(out.find("alice: own record (0x2001): login id alice, online", back), std::string::npos) << out;
    EXPECT_EQ(qtest::CountOf(host, "(0x110D): result 1"), 1) << out;  // no further call of the host
}

TEST_F(HostReloginTest, ARefusedRenewalLetsGoOfTheServiceAndTheUserIsOfflineAtTheServer) {
    qpeer::AuthScript signIn;
    signIn.passport = plat::Widen(qtest::kAlicePassport);
    signIn.keepAliveInterval = 1;
    auth_.SetScript(kSignInCode, signIn);
    auto& host = Host({"init=2", "window", Servers(), "auth=alice=pw-a", "messenger", "wait=online=20000",
                       "wait=offline=30000"});
    ASSERT_TRUE(qtest::Says(host, kLoggedIn, 20000)) << host.Output();
    ASSERT_TRUE(OnlineAtServer("alice"));
    qpeer::AuthScript refused;
    refused.result = 20014;
    for (const uint32_t renewal : {21u, 24u}) auth_.SetScript(renewal, refused);
    ASSERT_EQ(host.Wait(40000), 0) << host.Output();
    const std::string out = host.Output();
    const std::size_t lost = out.find("alice: event 0x1017");
    ASSERT_NE(lost, std::string::npos) << out;
    EXPECT_NE(out.find("alice: offline, the connection failed (event 0x1002, reason 1)", lost), std::string::npos) << out;
    // The service was left by its last client and logged the user out.
    EXPECT_TRUE(qtest::Eventually([&] { return !OnlineAtServer("alice"); }, 20000));
}

// Hosts of one OS user (one folder and object namespace), each with its own passport.
TEST_F(HostReloginTest, APassportLoginLogsInItsOwnUserOrIsRefusedNeverTheUserOnline) {
    const std::string in = root() + "/in", done = root() + "/done";
    // Alice online; then, attached to her service, a passport of bob, which that service refuses.
    auto& alice = Host({"init=1", "window", Servers(), Passport(), "wait=online", "touch=" + in,
                        std::string("passport=") + qtest::kBobPassport, "wait=refused", "me", "wait-file=" + done});
    ASSERT_TRUE(qtest::Says(alice, kLoggedIn, 20000)) << alice.Output();
    auto& bob = Host({"wait-file=" + in, "init=1", "window", Servers(), std::string("passport=") + qtest::kBobPassport,
                      "wait=online", "me", "wait-file=" + done},
                     "bob");
    // A text that is no passport names no user: nothing logs in.
    auto& none = Host({"wait-file=" + in, "init=1", "window", Servers(), "passport=not-a-passport", "wait=refused", "me"},
                      "nobody");
    ASSERT_EQ(none.Wait(60000), 1) << none.Output();  // its login is the failed step
    ASSERT_TRUE(qtest::Says(bob, "bob: own record (0x2001)", 60000)) << bob.Output();
    ASSERT_TRUE(qtest::Says(alice, "alice: own record (0x2001)", 60000)) << alice.Output();
    // Each user in a service of their own, while their hosts hold them.
    const auto aliceService = Open(qtest::kAlicePassport), bobService = Open(qtest::kBobPassport);
    ASSERT_TRUE(aliceService && bobService);
    EXPECT_NE(aliceService->servicePid(), bobService->servicePid());
    { std::ofstream(done).put('\n'); }
    ASSERT_EQ(bob.Wait(60000), 0) << bob.Output();
    ASSERT_EQ(alice.Wait(30000), 1) << alice.Output();

    const std::string b = bob.Output();
    EXPECT_NE(b.find("bob: logged in (event 0x1001, result 0)"), std::string::npos) << b;
    EXPECT_NE(b.find("bob: own record (0x2001): login id bob, online"), std::string::npos) << b;
    EXPECT_TRUE(ServerSaid("bob logged in by passport"));

    const std::string n = none.Output();
    EXPECT_NE(n.find("nobody: log in with a passport (0x110C): result 0"), std::string::npos) << n;
    EXPECT_NE(n.find("login refused (event 0x1001, result -17)"), std::string::npos) << n;
    EXPECT_NE(n.find("quorlink: call 0x110C refused: the text is no passport"), std::string::npos) << n;
    EXPECT_NE(n.find("nobody: own record (0x2001): no login id, offline"), std::string::npos) << n;

    const std::string a = alice.Output();
    const std::size_t refused = a.find("login refused (event 0x1001, result -7)");
    ASSERT_NE(refused, std::string::npos) << a;
    EXPECT_NE(a.find("alice: own record (0x2001): login id alice, online", refused), std::string::npos) << a;
    EXPECT_NE(a.find("quorlink: call 0x110C refused: this client's service is logged in as another user"),
              std::string::npos)
        << a;
}

TEST_F(HostReloginTest, TheSameUserByTheSignInAndByThePassportHasOneService) {
    const std::string in = root() + "/in", done = root() + "/done";
    auto& signedIn = Host({"init=2", "window", Servers(), "auth=alice=pw-a", "messenger", "wait=online=20000",
                           "touch=" + in, "wait-file=" + done});
    auto& byPassport = Host({"wait-file=" + in, "init=1", "window", Servers(), Passport(), "wait=online", "friends", "me"},
                            "second");
    ASSERT_EQ(byPassport.Wait(60000), 0) << byPassport.Output() << signedIn.Output();
    const std::string out = byPassport.Output();
    EXPECT_NE(out.find("second: list friends (0x4001): 1 friend"), std::string::npos) << out;
    EXPECT_NE(out.find("second: own record (0x2001): login id alice, online"), std::string::npos) << out;
    // The second login reached the service the sign-in's login runs in, which had alice online:
    // no second service asked the server for alice.
    EXPECT_FALSE(ServerSaid("alice is logged in already"));
    EXPECT_TRUE(ClientLink::Open(LoginDomain()).link);  // the sign-in's host holds it still
    { std::ofstream(done).put('\n'); }
    ASSERT_EQ(signedIn.Wait(30000), 0) << signedIn.Output();
}

}  // namespace
