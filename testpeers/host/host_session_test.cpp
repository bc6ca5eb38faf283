// quor-host on the real libQuorlink.so and Quorhost against the loopback login server: a session from
// login to logout, and the service killed in the middle of a call, after which the next login starts a
// fresh service and succeeds.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>

#include "testpeers/host/host_test_fixture.h"

namespace {

using qtest::kAlicePassport;
using HostSessionTest = qtest::HostTest;

TEST_F(HostSessionTest, TheHostLogsInSeesItsOwnRecordAndLogsOut) {
    auto& host = Host({"init=1", "window", Servers(), std::string("passport=") + kAlicePassport, "wait=online",
                       "friends", "logout"});
    ASSERT_EQ(host.Wait(60000), 0) << host.Output();
    const std::string out = host.Output();
    const auto at = [&](const std::string& line) { return out.find(line); };
    ASSERT_NE(at("alice: log in with a passport (0x110C): result 1"), std::string::npos) << out;
    ASSERT_NE(at("alice: logged in (event 0x1001, result 0)"), std::string::npos) << out;
    ASSERT_NE(at("alice: log out (0x110E): result 1"), std::string::npos) << out;
    EXPECT_LT(at("logged in"), at("log out"));
    EXPECT_NE(at("alice: done\n"), std::string::npos) << out;
}

TEST_F(HostSessionTest, ALoginAfterALogoutGoesToAFreshServiceAndLogsIn) {
    // The logout lets the service end; the next login's first call starts another, told the servers again.
    const std::string go = root() + "/go";
    auto& host = Host({"init=1", "window", Servers(), Passport(), "wait=online", "logout", "wait-file=" + go,
                       Servers(), Passport(), "wait=online=30000", "me", "logout"});
    ASSERT_TRUE(qtest::Says(host, "log out (0x110E): result 1", 30000)) << host.Output();
    ASSERT_TRUE(qtest::Eventually([] { return !Open(); }, 20000)) << "the service did not end";
    ASSERT_TRUE(qtest::WriteFile(go, ""));
    ASSERT_EQ(host.Wait(90000), 0) << host.Output();
    EXPECT_EQ(qtest::CountOf(host, "log in with a passport (0x110C): result 1"), 2) << host.Output();
    EXPECT_EQ(qtest::CountOf(host, "logged in (event 0x1001, result 0)"), 2) << host.Output();
    EXPECT_TRUE(qtest::Says(host, "own record (0x2001): login id alice, online")) << host.Output();
}

TEST_F(HostSessionTest, AServiceKilledInACallFailsTheCallAndTheNextLoginStartsAFreshOne) {
    const std::string go = root() + "/go";
    auto& host = Host({"init=1", "window", Servers(), std::string("passport=") + kAlicePassport, "wait=online",
                       "wait-file=" + go, "settings", Servers(), std::string("passport=") + kAlicePassport, "wait=online",
                       "me", "logout"});
    ASSERT_TRUE(qtest::Says(host, "logged in", 20000)) << host.Output();
    auto service = Open();
    ASSERT_TRUE(service);
    const uint32_t pid = service->servicePid();
    stopped_.push_back(pid);
    // Stopped between two of its exchanges: while it offers an event it holds the domain's lock, and
    // the host's call would then wait for the lock instead of for an answer.
    ASSERT_TRUE(qtest::Eventually([&] { return service->TryHoldGlobalLock(); }, 20000));
    ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);  // the call will find nobody answering
    service->ReleaseGlobalLock();
    { std::ofstream(go).put('\n'); }
    ASSERT_TRUE(qtest::Eventually(
        [&] {
            return Word(service->block().callInProgress).load() != 0 &&
                   Word(service->block().callCode).load() == 0x2004;
        },
        20000))
        << host.Output();
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    ASSERT_EQ(host.Wait(60000), 0) << host.Output();
    const std::string out = host.Output();
    const std::size_t failed = out.find("alice: settings (0x2004): the call failed");
    ASSERT_NE(failed, std::string::npos) << out;
    // The second login went to a fresh service, which logged in again and knows the user.
    const std::size_t again = out.find("alice: logged in (event 0x1001", failed);
    ASSERT_NE(again, std::string::npos) << out;
    EXPECT_NE(out.find("alice: own record (0x2001): login id alice, online", again), std::string::npos) << out;
    EXPECT_EQ(qtest::CountOf(host, "log in with a passport (0x110C): result 1"), 2) << out;
    auto fresh = Open();
    if (fresh) {
        EXPECT_NE(fresh->servicePid(), pid);
    }
}

}  // namespace
