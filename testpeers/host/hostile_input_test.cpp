// Hostile input to a real Quorhost, bob's: alice chats with bob on bob's local server (the one socket
// of the service that anybody may reach), then a stranger does there what a row names, or the login
// server sends bob the guild records of guilds he does not watch, or a room server sends bob's room a
// member list that never completes. In every row bob's service stays within its bound of resident
// memory above its idle size (and its threads come back down once the input has gone), and bob's own
// traffic is served meanwhile: a line of alice's arrives on his local server and carol's login
// reaches him as a presence change.
// What each took is printed; the verdict's deadline is generous for a loaded two-core machine.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/wait_until.h"
#include "platform/text.h"
#include "service/net/packets/server_packets.h"
#include "service/net/room/room_testing.h"
#include "testpeers/messenger/scripted_reply_server.h"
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
        // A room server whose member list of a room never completes: chunk after chunk whose total is
        // never reached; then a list of one member, after which the room is bob's as any other.
        ASSERT_TRUE(script_.Start());
        script_.SetScript([](const CSPacket&) -> qmsg::ScriptedReplyServer::Answer {
            auto* reply = new CReplyChatRoomPacket;
            reply->room.roomSerial = 42;
            reply->room.roomName = u"endless";
            qmsg::ScriptedReplyServer::Answer answer{{reply}, false, "endless"};
            for (uint32_t chunk = 0; chunk < kEndlessChunks; ++chunk)
                answer.packets.push_back(RoomMembers(0xFFFFFFFF, chunk * CChatRoomMemberPacket::kMaxMembers,
                                                     CChatRoomMemberPacket::kMaxMembers));
            answer.packets.push_back(RoomMembers(1, 0, 1));
            return answer;
        });
    }
    void TearDown() override {
        StopHostsAndServices();
        script_.Stop();
        SessionHostsTest::TearDown();
        if (savedAsan_.empty()) ::unsetenv("ASAN_OPTIONS");
        else ::setenv("ASAN_OPTIONS", savedAsan_.c_str(), 1);
    }

    static constexpr uint32_t kEndlessChunks = 8000;

    static CSPacket* RoomMembers(uint32_t total, uint32_t start, uint32_t count) {
        auto* p = new CChatRoomMemberPacket;
        p->compress = 1;  // a few hundred bytes on the wire, its 32 members opened
        p->totalMembers = total;
        p->chunkStart = start;
        for (uint32_t i = 0; i < count; ++i) p->members.push_back(qroom::RoomMember(uint64_t(start + i + 100) << 32, u"Member"));
        return p;
    }

    std::string savedAsan_;
    qmsg::ScriptedReplyServer script_;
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
    std::vector<std::string> steps;  // the stranger's; none: no stranger
    const char* underWay;  // the stranger's line once its input is all written, or null
    int guildRecords = 0;  // sent to bob by the login server
    bool endlessRoom = false;  // bob opens a room on the room server of the endless member list
};

// A guild's online record of `members` members, of a guild nobody here watches.
CSPacket* UnwatchedGuildRecord(uint64_t key, int members) {
    auto* p = new CGuildOnlineInfoPacket;
    p->compress = 1;  // a few hundred bytes on the wire, tens of KiB opened
    p->presence.guildKey = key;
    p->presence.guildName.Assign(u"nobody's");
    p->presence.trailingValue = 0x10001;  // the game of the users' hosts
    for (int m = 0; m < members; ++m) {
        CZTGuildMemberInfo member;
        member.userKey = key + uint64_t(m);
        member.nickName.Assign(u"member of a guild nobody watches");
        p->presence.members.push_back(member);
    }
    return p;
}

CSPacket* ServerMessage(const std::string& text) {
    auto* p = new CMessagePacket;
    p->messageClass = 1;
    p->text.Assign(plat::Widen(text));
    return p;
}

const Row kRows[] = {
    {"250 connections with one inflating frame each", {"inflate=250"}, "inflate sent "},
    {"a hello flood on four connections", {"flood=4"}, nullptr},
    {"a connection that never reads while its lines in a room of its own queue answers",
     {"mute=0x5757000000000001=200000"}, "mute "},
    {"4000 connections opened fast", {"burst=4000"}, "burst held"},
    {"guild records of guilds bob does not watch", {}, nullptr, 1600},
    {"a room's member list that never completes", {}, nullptr, 0, true},
};

constexpr int kGuildMembers = 300;
constexpr int kGuildRecordsAtOnce = 200;  // what the login server's send queue to bob holds with ease

TEST_F(HostileInputTest, HostileInputIsBoundedAndTheUsersOwnTrafficIsServedMeanwhile) {
    const int rows = int(std::size(kRows));
    const auto flag = [&](const std::string& f) { return Flag(f); };
    std::vector<std::string> aliceRows, bobRows;
    for (int i = 0; i < rows; ++i) {
        const std::string n = std::to_string(i);
        aliceRows = Join(aliceRows, {WaitFile("attack-" + n), Touch("saying-" + n), "say=line-" + n});
        if (kRows[i].endlessRoom)  // the room's answer comes while bob waits for alice's line
            bobRows = Join(bobRows, {WaitFile("attack-" + n), "room-create=127.0.0.1:" + std::to_string(script_.Port()) + "=endless"});
        bobRows = Join(bobRows, {"wait=said=line-" + n + "=" + std::to_string(kLongMs), Touch("heard-" + n),
                                 "wait=friend-online=carol=" + std::to_string(kLongMs), Touch("saw-carol-" + n)});
        if (kRows[i].endlessRoom)
            bobRows = Join(bobRows, {"wait=room-members=1=" + std::to_string(kLongMs), Touch("room-listed-" + n)});
        bobRows = Join(bobRows, {"wait=friend-offline=carol=" + std::to_string(kLongMs), Touch("clear-" + n)});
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
        std::optional<qtest::HelperProcess> stranger;
        if (!row.steps.empty()) stranger.emplace(qtest::HelperProcess::StartProgram(QUOR_STRANGER_PATH, args));
        const auto strangerSaid = [&] { return stranger ? stranger->Output() : std::string(); };
        // Alice's line and carol's login once the stranger's input is in (or under way), its connections held.
        ASSERT_TRUE(qtest::WaitUntil(
            [&] {
                sample();
                return !stranger || strangerSaid().find("ready\n") != std::string::npos;
            },
            kLongMs))
            << strangerSaid();
        Raise("attack-" + n);
        // Carol stays until the row's input has all been taken, however long a loaded machine takes.
        auto& carol = UserHost(2, Join(Init(), {WaitFile("heard-" + n), Touch("carol-login-" + n)}),
                               {"wait-file=" + flag("served-" + n) + "=600000", "logout"});
        // The records go in batches, each after bob's service has taken the one before (its line came).
        bool recordsTaken = true;
        for (int sent = 0; sent < row.guildRecords && recordsTaken; sent += kGuildRecordsAtOnce) {
            for (int r = sent; r < sent + kGuildRecordsAtOnce; ++r)
                login_->SendScripted("bob", [r] { return UnwatchedGuildRecord(0x4700000000ULL + uint64_t(r) * 0x1000, kGuildMembers); });
            const std::string marker = "server message: records to " + std::to_string(sent + kGuildRecordsAtOnce) + " ";
            login_->SendScripted("bob", [marker] { return ServerMessage(marker.substr(16)); });
            recordsTaken = qtest::WaitUntil(
                [&] {
                    sample();
                    return bob.Output().find(marker) != std::string::npos;
                },
                kLongMs);
        }
        EXPECT_TRUE(recordsTaken) << bob.Output();
        const bool served = qtest::WaitUntil(
            [&] {
                sample();
                const std::string said = strangerSaid();
                return std::filesystem::exists(flag("saw-carol-" + n)) &&
                       (!row.endlessRoom || std::filesystem::exists(flag("room-listed-" + n))) &&
                       (!row.underWay || said.find(row.underWay) != std::string::npos);
            },
            kLongMs);
        sample();
        Raise("served-" + n);
        EXPECT_TRUE(served) << (script_.WasClosed("endless") ? "the room server's connection closed\n" : "") << alice.Output() << bob.Output() << carol.Output() << strangerSaid();
        if (stranger) {
            EXPECT_EQ(stranger->Wait(kLongMs), 0) << strangerSaid();
        }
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
        const std::string said = strangerSaid();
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
