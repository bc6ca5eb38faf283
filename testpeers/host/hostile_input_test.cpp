// Hostile input at a user's local session server, the one socket of a real Quorhost that anybody may
// reach: alice chats with bob on bob's local server, then a stranger does what a row names to it. In
// every row bob's Quorhost stays within its bound of resident memory above its idle size (and its
// threads come back down once the stranger has gone), and bob's own traffic is served meanwhile: a
// line of alice's arrives on his local server and carol's login reaches him as a presence change.
// What each took is printed; the verdict's deadline is generous for a loaded two-core machine.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/wait_until.h"
#include "testpeers/host/session_hosts_fixture.h"

namespace {

// Freed memory the address sanitizer holds back (256 MiB by default) is the sanitizer's, not the
// service's: it is kept small here so that what stays resident is what the service holds.
constexpr char kSanitizerQuarantine[] = "quarantine_size_mb=16";

constexpr long kBoundKiB = 64 * 1024;  // resident memory above the idle size, at the peak

class HostileInputTest : public qtest::SessionHostsTest {
protected:
    void SetUp() override {
        const char* asan = std::getenv("ASAN_OPTIONS");
        savedAsan_ = asan ? asan : "";
        ::setenv("ASAN_OPTIONS", (savedAsan_.empty() ? kSanitizerQuarantine : savedAsan_ + ":" + kSanitizerQuarantine).c_str(), 1);
        UserHostsTest::SetUp();
        StartServers(qmsg::UserLine(1, "alice", "s1", "pw-a", "Alice") + qmsg::UserLine(2, "bob", "s2", "pw-b", "Bob") +
                     qmsg::UserLine(3, "carol", "s3", "pw-c", "Carol") + "friends alice bob\nfriends bob carol\n" +
                     qmsg::PassportLine("alice", "pa", qtest::kUserPassports[0]) +
                     qmsg::PassportLine("bob", "pb", qtest::kUserPassports[1]) +
                     qmsg::PassportLine("carol", "pc", qtest::kUserPassports[2]));
    }
    void TearDown() override {
        SessionHostsTest::TearDown();
        if (savedAsan_.empty()) ::unsetenv("ASAN_OPTIONS");
        else ::setenv("ASAN_OPTIONS", savedAsan_.c_str(), 1);
    }

    std::string savedAsan_;
};

// A field of /proc/PID/status in kB (VmRSS) or as a count (Threads); -1 when the process is gone.
long StatusField(uint32_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(field + ":")) return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

// When the flag folder was made, in seconds on the file system's clock.
double MadeAt(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
}

struct Row {
    const char* name;
    std::vector<std::string> steps;
    const char* underWay;  // the stranger's line once its input is all written, or null
};

const Row kRows[] = {
    {"250 connections with one inflating frame each", {"inflate=250"}, "inflate sent "},
    {"a hello flood on four connections", {"flood=4"}, nullptr},
    {"a connection that never reads while its lines in a room of its own queue answers",
     {"mute=0x5757000000000001=200000"}, "mute "},
    {"4000 connections opened fast", {"burst=4000"}, "burst held"},
};

TEST_F(HostileInputTest, AStrangersInputIsBoundedAndTheUsersOwnTrafficIsServedMeanwhile) {
    const int rows = int(std::size(kRows));
    const auto flag = [&](const std::string& f) { return Flag(f); };
    std::vector<std::string> aliceRows, bobRows;
    for (int i = 0; i < rows; ++i) {
        const std::string n = std::to_string(i);
        aliceRows = Join(aliceRows, {WaitFile("attack-" + n), Touch("saying-" + n), "say=line-" + n});
        bobRows = Join(bobRows, {"wait=said=line-" + n + "=" + std::to_string(kLongMs), Touch("heard-" + n),
                                 "wait=friend-online=carol=" + std::to_string(kLongMs), Touch("saw-carol-" + n),
                                 "wait=friend-offline=carol=" + std::to_string(kLongMs), Touch("clear-" + n)});
    }
    auto& alice = UserHost(0, Init(),
                           Join({Touch("alice-in"), WaitFile("bob-in"), "wait=friend-online=bob=20000", "friends",
                                 WaitFile("checked"), "chat=bob", "watch", "wait=session=3=20000", Touch("met")},
                                Join(aliceRows, {WaitFile("done"), "logout"})));
    auto& bob = UserHost(1, Join(Init(), {WaitFile("alice-in")}),
                         Join({Touch("bob-in"), WaitFile("met"), "session=1001", "watch", "wait=session=3"},
                              Join(bobRows, {WaitFile("done"), "logout"})));
    const uint16_t bobPort = LocalPortOf(alice, "bob"), alicePort = LocalPortOf(bob, "alice");
    ASSERT_NE(bobPort, 0);
    ASSERT_NE(alicePort, 0);
    ReportBobReachedAlice(alicePort);
    Raise("checked");
    ASSERT_TRUE(qtest::WaitUntil([&] { return std::filesystem::exists(flag("met")); }, kLongMs))
        << alice.Output() << bob.Output();
    ASSERT_EQ(sessionServer_.ClientCount(), 0);  // the chat is on bob's local server
    const auto bobService = ServiceOf(1);
    ASSERT_TRUE(bobService);
    const uint32_t pid = bobService->servicePid();

    for (int i = 0; i < rows; ++i) {
        const Row& row = kRows[i];
        SCOPED_TRACE(row.name);
        const std::string n = std::to_string(i);
        const long idleKiB = StatusField(pid, "VmRSS"), idleThreads = StatusField(pid, "Threads");
        long peakKiB = idleKiB, peakThreads = idleThreads;
        const auto sample = [&] {
            peakKiB = std::max(peakKiB, StatusField(pid, "VmRSS"));
            peakThreads = std::max(peakThreads, StatusField(pid, "Threads"));
        };
        std::vector<std::string> args = {std::to_string(bobPort), "300000", "until=" + flag("served-" + n)};
        args.insert(args.end(), row.steps.begin(), row.steps.end());
        auto stranger = qtest::HelperProcess::StartProgram(QUOR_STRANGER_PATH, args);
        // Alice's line and carol's login once the stranger's input is in (or under way), its connections held.
        ASSERT_TRUE(qtest::WaitUntil(
            [&] {
                sample();
                return stranger.Output().find("ready\n") != std::string::npos;
            },
            kLongMs))
            << stranger.Output();
        Raise("attack-" + n);
        auto& carol = UserHost(2, Join(Init(), {WaitFile("heard-" + n), Touch("carol-login-" + n)}),
                               {WaitFile("served-" + n), "logout"});
        const bool served = qtest::WaitUntil(
            [&] {
                sample();
                const std::string said = stranger.Output();
                return std::filesystem::exists(flag("saw-carol-" + n)) &&
                       (!row.underWay || said.find(row.underWay) != std::string::npos);
            },
            kLongMs);
        sample();
        Raise("served-" + n);
        EXPECT_TRUE(served) << alice.Output() << bob.Output() << carol.Output() << stranger.Output();
        EXPECT_EQ(stranger.Wait(kLongMs), 0) << stranger.Output();
        ExpectDone(carol);
        // The stranger's connections have closed: the workers they took end.
        const bool threadsDown = qtest::WaitUntil(
            [&] {
                sample();
                return StatusField(pid, "Threads") <= idleThreads + 1;
            },
            kLongMs);
        const long afterKiB = StatusField(pid, "VmRSS"), afterThreads = StatusField(pid, "Threads");
        ASSERT_TRUE(qtest::WaitUntil([&] { return std::filesystem::exists(flag("clear-" + n)); }, kLongMs))
            << bob.Output();
        const std::string said = stranger.Output();
        const std::size_t at = row.underWay ? said.find(row.underWay) : std::string::npos;
        const std::string underWay = at == std::string::npos ? "" : " (" + said.substr(at, said.find('\n', at) - at) + ")";
        const double line = MadeAt(flag("heard-" + n)) - MadeAt(flag("saying-" + n));
        const double presence = MadeAt(flag("saw-carol-" + n)) - MadeAt(flag("carol-login-" + n));
        std::printf("[ row ] %s%s: resident %ld kB idle, %ld at the peak, %ld after; threads %ld, %ld, %ld; "
                    "alice's line %.0f ms, carol's login to bob seeing her %.0f ms\n",
                    row.name, underWay.c_str(), idleKiB, peakKiB, afterKiB, idleThreads, peakThreads, afterThreads, line * 1000,
                    presence * 1000);
        EXPECT_LT(peakKiB - idleKiB, kBoundKiB);
        EXPECT_TRUE(threadsDown) << afterThreads << " threads, " << idleThreads << " before";
        if (::testing::Test::HasFailure()) break;
    }
    Raise("done");
    ExpectDone(alice, bob.Output());
    ExpectDone(bob);
}

}  // namespace
