// quor-host on the real libQuorlink.so and Quorhost against the loopback login server: a session from
// login to logout, and the service killed in the middle of a call, after which the next login starts a
// fresh service and succeeds.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/temp_root.h"
#include "testpeers/host/dumped_log.h"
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

// What the service logged of the login goes to the user's log folder once it ends: the "ExData"
// folder of the region folder, one UTF-16LE file of log 1 without a byte-order mark.
TEST_F(HostSessionTest, TheServiceWritesItsLogToTheRegionsExDataFolderAtItsEnd) {
    auto& host = Host({"init=1", "window", Servers(), Passport(), "wait=online", "logout"});
    ASSERT_EQ(host.Wait(60000), 0) << host.Output();
    qtest::DumpedLog log;
    const auto read = [&] {
        log = qtest::ReadDumpedLog(root());
        return log.lines.find("CZTClient::Logout, Logout\r\n") != std::string::npos;  // the last line
    };
    // The lines are written once the service ends.
    ASSERT_TRUE(qtest::Eventually(read, 30000)) << log.files.size() << " files, " << log.lines;
    EXPECT_EQ(log.files.size(), 1u);
    const std::regex firstLine("^\\[\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] <0x[0-9a-f]{4,}> "
                               "CZTClient::OnLoginReplyPacket, OnLoginReplyPacket\\r\\n");
    EXPECT_TRUE(std::regex_search(log.lines, firstLine)) << log.lines;
    EXPECT_NE(log.lines.find("> Login Success\r\n"), std::string::npos) << log.lines;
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

// The service ends at its first tick after the last client left, and a login may come at any moment
// of that end: before the tick, in the very pass of the loop whose tick ends it, or while it is
// going. Each login of the sweep comes a little later after its logout than the one before, across
// more than a tick's time, and each must log in.
TEST_F(HostSessionTest, ALoginAtAnyMomentOfTheServicesEndLogsIn) {
    constexpr int kLogins = 12;
    constexpr int kSweepMs = 1600;  // longer than the loop's tick and its wait together
    std::vector<std::string> steps = {"init=1", "window"};
    for (int i = 0; i < kLogins; ++i)
        steps.insert(steps.end(), {"wait-file=" + root() + "/go-" + std::to_string(i) + "=60000", Servers(), Passport(),
                                   "wait=online=30000", "logout", "touch=" + root() + "/out-" + std::to_string(i)});
    auto& host = Host(steps);
    for (int i = 0; i < kLogins; ++i) {
        if (i > 0) {
            ASSERT_TRUE(qtest::Eventually([&] { return std::filesystem::exists(root() + "/out-" + std::to_string(i - 1)); },
                                          60000))
                << host.Output();
            std::this_thread::sleep_for(std::chrono::milliseconds(kSweepMs * i / kLogins));
        }
        std::filesystem::create_directory(root() + "/go-" + std::to_string(i));
    }
    ASSERT_EQ(host.Wait(120000), 0) << host.Output();
    EXPECT_EQ(qtest::CountOf(host, "log in with a passport (0x110C): result 1"), kLogins) << host.Output();
    EXPECT_EQ(qtest::CountOf(host, "logged in (event 0x1001, result 0)"), kLogins) << host.Output();
}

TEST_F(HostSessionTest, AServiceKilledInACallFailsTheCallAndTheNextLoginStartsAFreshOne) {
    const std::string go = root() + "/go", calling = root() + "/calling";
    auto& host = Host({"init=1", "window", Servers(), std::string("passport=") + kAlicePassport, "wait=online",
                       "wait-file=" + go, "touch=" + calling, "settings", Servers(),
                       std::string("passport=") + kAlicePassport, "wait=online", "me", "logout"});
    ASSERT_TRUE(qtest::Says(host, "logged in", 20000)) << host.Output();
    auto service = Open();
    ASSERT_TRUE(service);
    const uint32_t pid = service->servicePid();
    stopped_.push_back(pid);
    // Stopped between two of its exchanges: while it offers an event it holds the domain's lock, and
    // the host's call would then wait for the lock instead of for an answer.
    ASSERT_TRUE(qtest::Eventually([&] { return service->TryHoldGlobalLock(); }, 20000));
    ASSERT_TRUE(qtest::StopProcess(pid_t(pid)));  // the call will find nobody answering
    service->ReleaseGlobalLock();
    { std::ofstream(go).put('\n'); }
    // The host's call waits in the call area, or behind a call of its library's own that an event
    // read just before the stop had asked for: either way it is in a call when the service dies.
    ASSERT_TRUE(qtest::Eventually(
        [&] { return std::filesystem::exists(calling) && Word(service->block().callInProgress).load() != 0; }, 20000))
        << host.Output();
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    ASSERT_EQ(host.Wait(60000), 1) << host.Output();  // the failed call is the host's failed step
    const std::string out = host.Output();
    const std::size_t failed = out.find("alice: settings (0x2004): the call failed");
    ASSERT_NE(failed, std::string::npos) << out;
    EXPECT_NE(out.find("alice: done, with a failed step: settings (0x2004): the call failed (step settings)\n"),
              std::string::npos)
        << out;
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
