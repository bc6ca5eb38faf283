// What a user's Quorhost killed mid-way (kill -9) leaves under the user's name, through the real programs: alice and
// bob, each with a host on the real libQuorlink.so and a Quorhost of their own, against every loopback messenger server
// role. Bob's service killed in the middle of a file leaves no partial under the file's name, and after a new login the
// file sent again arrives whole under that name, with nothing else beside it; killed after a chat with his logs on, his
// log already holds the lines, whole.
//
// Files and chats run with peer routing off (locale 512, region 200), on the session server; while a file is to be cut
// the session server holds every packet a while, so that the kill comes well before the end.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "infra/smart_stream.h"
#include "platform/testing/temp_root.h"
#include "platform/testing/wait_until.h"
#include "platform/text.h"
#include "testpeers/host/messenger_users_fixture.h"

namespace {

constexpr uint32_t kNoPeerRoutingRegion = 200;
constexpr uint64_t kAliceKey = uint64_t(1) << 32;

class KilledServiceFilesTest : public qtest::MessengerUsersTest {
protected:
    // The user's host with peer routing off; it starts its steps once the other has logged in too.
    qtest::HelperProcess& Host(int user, const std::vector<std::string>& steps) {
        const std::string self = qtest::kUserIds[user], partner = qtest::kUserIds[1 - user];
        return UserHostsTest::UserHost(user, Join(Init(), {"locale=512=200"}),
                                       Join({Touch(self + "-in"), WaitFile(partner + "-in")}, steps));
    }
    // Kills the user's service; false when none runs.
    bool KillService(int user) {
        auto link = ServiceOf(user, UserDomain(user, kNoPeerRoutingRegion));
        return link && ::kill(pid_t(link->servicePid()), SIGKILL) == 0;
    }
    // The user's settings file (the per-user path, 16 hex digits, and ".cfg"), written by the first login.
    std::string SettingsFile(int user) const {
        const std::regex form("[0-9A-F]{16}\\.cfg");
        for (const auto& entry : std::filesystem::recursive_directory_iterator(UserFolder(user)))
            if (std::regex_match(entry.path().filename().string(), form)) return entry.path();
        return "";
    }
    // Turns the user's chat logs on (setting 2), into `folder` (setting 3), as the settings dialog saves them.
    void TurnLogsOn(int user, const std::string& folder) {
        const std::string path = SettingsFile(user);
        ASSERT_FALSE(path.empty());
        CISmartStream in;
        ASSERT_TRUE(ReadSealedFile(path, in));
        COSmartStream out;
        out.WriteDWord(in.ReadDWord());
        for (int n = 1; n <= 9; ++n) {
            std::u16string setting;
            ASSERT_TRUE(in.ReadString(setting));
            out.WriteString(n == 2 ? u"1" : n == 3 ? plat::Widen(folder) : setting);
        }
        ASSERT_TRUE(out.Seal(true, true, true, 0));
        ASSERT_TRUE(WriteSealedFile(path, out));
    }

    // While on, the session server holds each packet it sends 50 ms: two chunks in flight then move at most 640 KB a
    // second.
    void SlowSessions(bool on) {
        servers_.Session()->SetFault(on ? qmsg::ServerFault{qmsg::ServerFault::kDelay, 50, 0} : qmsg::ServerFault{});
    }
};

// Killed at a sixth of the file, bob's service leaves what arrived under a hidden name of its own; his host logs in
// again, alice sends the file again, and the fresh service sweeps the leftover and takes the whole file under its
// name. The receive used to write under the offered name: the prefix stayed there for good and the file came as
// "big (1).bin".
TEST_F(KilledServiceFilesTest, AReceiveKilledMidFileLeavesNothingUnderTheNameAndTheNextSendArrivesWhole) {
    const std::string source = Flag("big.bin"), inbox = Flag("inbox"), bytes = Pattern(6 * 1000 * 1000);
    std::filesystem::create_directory(inbox);
    ASSERT_TRUE(qtest::WriteFile(source, bytes));
    SlowSessions(true);
    const std::string send = "send-file=bob=" + source;
    // Alice's session, which bob's death left alone in its room, is ended by the session server; her send once he is
    // back takes it to him again.
    auto& alice = Host(0, {"wait=friend-online=bob=30000", send, "watch", "wait=session=7=60000", WaitFile("bob-back"),
                           send, "wait=file=1=3=60000", WaitFile("done"), "logout"});
    auto& bob = Host(1, Join(Join({"invited=20000", "wait=session=3=20000", "watch", "download-dir=" + inbox,
                                   "accept-file=1=20000", "wait=offline=60000"},
                                  PassportLogin(1)),
                             // The fresh service numbers its sessions from 1001 again.
                             {Touch("bob-back"), "session=1001", "wait=session=3=60000", "watch",
                              "download-dir=" + inbox, "accept-file=1=60000", "wait=file=1=6=60000", Touch("done"),
                              "logout"}));
    ASSERT_TRUE(WaitForBytesIn(inbox, 1000 * 1000)) << bob.Output() << alice.Output();
    ASSERT_TRUE(KillService(1));
    SlowSessions(false);
    servers_.Session()->CloseSessionsOf(kAliceKey);
    ExpectDone(bob, alice.Output());
    ExpectDone(alice, bob.Output());
    EXPECT_EQ(Entries(inbox), std::vector<std::string>{"big.bin"});
    EXPECT_TRUE(qtest::ReadFile(inbox + "/big.bin") == bytes);
}

// With his logs on, bob hears 30 lines from alice and his service is killed: the timed write has already taken them to
// his log, whole, with no conversation ended. The lines used to wait in memory until the conversation's end, and the
// kill lost them all.
TEST_F(KilledServiceFilesTest, AServiceKilledAfterAChatLeavesTheLinesInTheLog) {
    constexpr int kLines = 30;
    const std::string logs = Flag("bob-logs");
    std::vector<std::string> aliceSteps = {WaitFile("bob-back"), "wait=friend-online=bob=30000", "chat=bob", "watch",
                                           "wait=session=3=20000"};
    for (int i = 1; i <= kLines; ++i) aliceSteps.push_back("say=line-" + std::to_string(i));
    aliceSteps.insert(aliceSteps.end(), {WaitFile("done"), "logout"});
    auto& alice = Host(0, aliceSteps);
    // Bob logs out once for the test to turn his logs on, as his settings dialog would, and logs in again.
    auto& bob = Host(1, Join(Join({"logout", Touch("bob-out"), WaitFile("logs-on")}, PassportLogin(1)),
                             {Touch("bob-back"), "invited=60000", "wait=session=3=20000", "watch",
                              "wait=said=line-" + std::to_string(kLines) + "=30000", Touch("bob-heard"),
                              WaitFile("never")}));
    ASSERT_TRUE(qtest::WaitUntil([&] { return std::filesystem::exists(Flag("bob-out")); }, kLongMs)) << bob.Output();
    TurnLogsOn(1, logs);
    Raise("logs-on");
    ASSERT_TRUE(qtest::WaitUntil([&] { return std::filesystem::exists(Flag("bob-heard")); }, kLongMs))
        << bob.Output() << alice.Output();
    // The log of the conversation with alice: the one file of the folder beside the stylesheet.
    const auto logText = [&] {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(logs, error))
            if (entry.path().extension() == ".xml") return qtest::ReadFile(entry.path());
        return std::string();
    };
    const auto lines = [](const std::string& text) {
        int count = 0;
        for (auto at = text.find("<Message "); at != std::string::npos; at = text.find("<Message ", at + 1)) ++count;
        return count;
    };
    EXPECT_TRUE(qtest::WaitUntil([&] { return lines(logText()) >= kLines; }, 20000)) << logText();
    ASSERT_TRUE(KillService(1));
    const std::string text = logText();
    ASSERT_EQ(lines(text), kLines) << text;
    for (int i = 1; i <= kLines; ++i)
        EXPECT_NE(text.find(">line-" + std::to_string(i) + "</Text>"), std::string::npos) << i;
    EXPECT_TRUE(text.ends_with("</Message>\r\n</Log>")) << text;
    for (const auto& entry : std::filesystem::directory_iterator(logs))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".chatlog-write.")) << entry.path();
    Raise("done");
    ExpectDone(alice, bob.Output());
}

}  // namespace
