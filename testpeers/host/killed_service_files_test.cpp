// What a user's Quorhost killed mid-way (kill -9) leaves under the user's name, through the real programs: alice and
// bob, each with a host on the real libQuorlink.so and a Quorhost of their own, against every loopback messenger server
// role. Bob's service killed in the middle of a file leaves no partial under the file's name, and after a new login the
// file sent again arrives whole under that name, with nothing else beside it; alice's, the sender's, killed there ends
// his receive and her next send arrives whole the same way; his logout there leaves nothing under the name either.
// Killed after a chat with his logs on, his log already holds the lines, whole; hers killed mid-chat keeps its lines
// and her next run adds to the same log.
//
// Files and chats run with peer routing off (locale 512, region 200), on the session server; while a file is to be cut
// the session server holds every packet a while, so that the kill comes well before the end.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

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

    // The texts of the chat logs in `folder` (the files beside the stylesheet), by name.
    static std::vector<std::string> LogTexts(const std::string& folder) {
        std::vector<std::string> texts;
        std::error_code error;
        std::vector<std::filesystem::path> logs;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            if (entry.path().extension() == ".xml") logs.push_back(entry.path());
        std::sort(logs.begin(), logs.end());
        for (const auto& path : logs) texts.push_back(qtest::ReadFile(path));
        return texts;
    }
    static std::string LogText(const std::string& folder) {
        const std::vector<std::string> texts = LogTexts(folder);
        return texts.empty() ? std::string() : texts.front();
    }
    static int LoggedLines(const std::string& text) {
        int count = 0;
        for (auto at = text.find("<Message "); at != std::string::npos; at = text.find("<Message ", at + 1)) ++count;
        return count;
    }
    // The steps that say "line-FIRST" to "line-LAST" in the current chat.
    static std::vector<std::string> SayLines(int first, int last) {
        std::vector<std::string> steps;
        for (int i = first; i <= last; ++i) steps.push_back("say=line-" + std::to_string(i));
        return steps;
    }

    // Alice's file of 6 MB to send to bob, in a slowed session, and his empty folder for it.
    struct BigFile {
        std::string source = "", inbox = "", bytes = "", send = "";
    };
    BigFile SlowBigFile() {
        BigFile file{Flag("big.bin"), Flag("inbox"), Pattern(6 * 1000 * 1000)};
        file.send = "send-file=bob=" + file.source;
        std::filesystem::create_directory(file.inbox);
        EXPECT_TRUE(qtest::WriteFile(file.source, file.bytes));
        SlowSessions(true);
        return file;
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
    const BigFile file = SlowBigFile();
    const std::string &inbox = file.inbox, &bytes = file.bytes, &send = file.send;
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

// Killed at a sixth of the file, alice's service, the sender's, leaves bob's receive cancelled (200): his wait for the
// file ends rather than standing at "receiving" for good, and nothing stands under the offered name. Alice logs in again
// and sends the file again into the session bob kept; it goes on from what arrived and takes its name whole, with
// nothing beside it.
TEST_F(KilledServiceFilesTest, ASendKilledMidFileEndsTheReceiveAndTheNextSendArrivesWhole) {
    const BigFile file = SlowBigFile();
    const std::string &inbox = file.inbox, &bytes = file.bytes, &send = file.send;
    auto& alice = Host(0, Join(Join({"wait=friend-online=bob=30000", send, "watch", "wait=offline=60000"},
                                    PassportLogin(0)),
                               {WaitFile("checked"), "wait=friend-online=bob=30000", send, "watch",
                                "wait=file=1=3=60000", WaitFile("done"), "logout"}));
    auto& bob = Host(1, {"invited=20000", "wait=session=3=20000", "watch", "download-dir=" + inbox,
                         "accept-file=1=20000", "wait=file=1=200=60000", Touch("bob-ended"), "accept-file=1=60000",
                         "wait=file=1=6=60000", Touch("done"), "logout"});
    ASSERT_TRUE(WaitForBytesIn(inbox, 1000 * 1000)) << bob.Output() << alice.Output();
    ASSERT_TRUE(KillService(0));
    SlowSessions(false);
    ASSERT_TRUE(qtest::WaitUntil([&] { return std::filesystem::exists(Flag("bob-ended")); }, kLongMs))
        << bob.Output() << alice.Output();
    EXPECT_FALSE(std::filesystem::exists(inbox + "/big.bin"));
    EXPECT_EQ(ReceiveFilesIn(inbox).size(), 1u);
    Raise("checked");
    ExpectDone(bob, alice.Output());
    ExpectDone(alice, bob.Output());
    EXPECT_EQ(Entries(inbox), std::vector<std::string>{"big.bin"});
    EXPECT_TRUE(qtest::ReadFile(inbox + "/big.bin") == bytes);
}

// Bob logs out in the middle of a file: his service ends the receive cleanly, and what arrived stays under its own
// hidden name, never under the offered one.
TEST_F(KilledServiceFilesTest, AReceiveEndedByALogoutMidFileLeavesNothingUnderTheName) {
    const BigFile file = SlowBigFile();
    const std::string &inbox = file.inbox, &send = file.send;
    auto& alice = Host(0, {"wait=friend-online=bob=30000", send, "watch", WaitFile("done"),
                           "logout"});
    auto& bob = Host(1, {"invited=20000", "wait=session=3=20000", "watch", "download-dir=" + inbox,
                         "accept-file=1=20000", WaitFile("cut"), "logout", Touch("bob-out"), WaitFile("done")});
    ASSERT_TRUE(WaitForBytesIn(inbox, 1000 * 1000)) << bob.Output() << alice.Output();
    Raise("cut");
    ASSERT_TRUE(qtest::WaitUntil([&] { return std::filesystem::exists(Flag("bob-out")); }, kLongMs)) << bob.Output();
    SlowSessions(false);
    // Once his service let go of the file (a receive holds a lock on it while it writes, and names it once whole).
    const auto released = [&] {
        const std::vector<std::string> files = ReceiveFilesIn(inbox);
        if (files.size() != 1) return false;
        const int fd = ::open(files.front().c_str(), O_RDONLY | O_CLOEXEC);
        const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0) ::close(fd);
        return free;
    };
    ASSERT_TRUE(qtest::WaitUntil(released, kLongMs)) << bob.Output();
    EXPECT_FALSE(std::filesystem::exists(inbox + "/big.bin"));
    EXPECT_EQ(ReceiveFilesIn(inbox).size(), 1u);
    Raise("done");
    ExpectDone(bob, alice.Output());
    ExpectDone(alice, bob.Output());
    EXPECT_FALSE(std::filesystem::exists(inbox + "/big.bin"));
}

// With her logs on, alice says 10 lines to bob and her service is killed; her host logs in again to a fresh service
// and says 10 more to him. The conversation keeps its one log, which a write reads and adds to: the lines of before the
// kill stay, the new ones after them.
TEST_F(KilledServiceFilesTest, AServiceKilledMidChatKeepsItsLogAndTheNextRunAddsToIt) {
    constexpr int kBefore = 10, kLines = 20;
    const std::string logs = Flag("alice-logs");
    const std::vector<std::string> chat = {"wait=friend-online=bob=30000", "chat=bob", "watch", "wait=session=3=20000"};
    // Alice logs out once for the test to turn her logs on, as her settings dialog would, and logs in again.
    auto& alice = Host(0, Join(Join(Join(Join(Join({"logout", Touch("alice-out"), WaitFile("logs-on")}, PassportLogin(0)),
                                              Join(chat, SayLines(1, kBefore))),
                                         Join({"wait=offline=60000"}, PassportLogin(0))),
                                    Join(chat, SayLines(kBefore + 1, kLines))),
                               {WaitFile("done"), "logout"}));
    auto& bob = Host(1, {"invited=60000", "watch", WaitFile("done"), "logout"});
    ASSERT_TRUE(qtest::WaitUntil([&] { return std::filesystem::exists(Flag("alice-out")); }, kLongMs))
        << alice.Output();
    TurnLogsOn(0, logs);
    Raise("logs-on");
    ASSERT_TRUE(qtest::WaitUntil([&] { return LoggedLines(LogText(logs)) >= kBefore; }, kLongMs))
        << LogText(logs) << alice.Output();
    ASSERT_TRUE(KillService(0));
    EXPECT_TRUE(qtest::WaitUntil([&] { return LoggedLines(LogText(logs)) >= kLines; }, kLongMs))
        << LogText(logs) << alice.Output() << bob.Output();
    const std::vector<std::string> texts = LogTexts(logs);
    ASSERT_EQ(texts.size(), 1u);
    const std::string& text = texts.front();
    EXPECT_EQ(LoggedLines(text), kLines) << text;
    std::size_t at = 0;
    for (int i = 1; i <= kLines; ++i) {
        at = text.find(">line-" + std::to_string(i) + "</Text>", at);
        ASSERT_NE(at, std::string::npos) << i << "\n" << text;
    }
    EXPECT_TRUE(text.ends_with("</Message>\r\n</Log>")) << text;
    Raise("done");
    ExpectDone(alice, bob.Output());
    ExpectDone(bob, alice.Output());
}

// With his logs on, bob hears 30 lines from alice and his service is killed: the timed write has already taken them to
// his log, whole, with no conversation ended. The lines used to wait in memory until the conversation's end, and the
// kill lost them all.
TEST_F(KilledServiceFilesTest, AServiceKilledAfterAChatLeavesTheLinesInTheLog) {
    constexpr int kLines = 30;
    const std::string logs = Flag("bob-logs");
    auto& alice = Host(0, Join(Join({WaitFile("bob-back"), "wait=friend-online=bob=30000", "chat=bob", "watch",
                                     "wait=session=3=20000"},
                                    SayLines(1, kLines)),
                               {WaitFile("done"), "logout"}));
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
    EXPECT_TRUE(qtest::WaitUntil([&] { return LoggedLines(LogText(logs)) >= kLines; }, 20000)) << LogText(logs);
    ASSERT_TRUE(KillService(1));
    const std::string text = LogText(logs);
    ASSERT_EQ(LoggedLines(text), kLines) << text;
    for (int i = 1; i <= kLines; ++i)
        EXPECT_NE(text.find(">line-" + std::to_string(i) + "</Text>"), std::string::npos) << i;
    EXPECT_TRUE(text.ends_with("</Message>\r\n</Log>")) << text;
    for (const auto& entry : std::filesystem::directory_iterator(logs))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".chatlog-write.")) << entry.path();
    Raise("done");
    ExpectDone(alice, bob.Output());
}

}  // namespace
