// Chat sessions between users, each with a host on the real libQuorlink.so and a Quorhost of their
// own (own folder and object namespace), against the loopback login and session servers: a session
// held on one user's local session server and moved to the session server for a third user; the
// session server used once the local one cannot be reached; with peer routing off, a session on
// the session server whose invitation nobody answers; chat messages both ways, the ones written
// before the establishment among them; an invited chat that closes itself when the partner leaves
// before anything was said; the service's line for a message to a friend who went offline from a
// failed chat; and files: one arriving whole, a table of sizes around the chunk size, one resumed
// after the sender's death, one cancelled by either end.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "link/shared_info.h"
#include "platform/testing/temp_root.h"
#include "platform/testing/wait_until.h"
#include "platform/text.h"
#include "service/net/session/session_testing.h"
#include "testpeers/host/dumped_log.h"
#include "testpeers/host/session_hosts_fixture.h"
#include "testpeers/messenger/login_server.h"
#include "testpeers/messenger/session_server.h"

namespace {

using qtest::kBobKey;
// The file that a sender's death cuts while it runs: large enough to be still on its way when the
// kill comes, at the 100-500 MB/s loopback allows.
constexpr std::size_t kLongFileBytes = 96 * 1000 * 1000;

class ChatSessionTest : public qtest::SessionHostsTest {
protected:
    void SetUp() override {
        UserHostsTest::SetUp();
        StartServers(
            qmsg::UserLine(1, "alice", "s1", "pw-a", "Alice") + qmsg::UserLine(2, "bob", "s2", "pw-b", "Bob") +
            qmsg::UserLine(3, "carol", "s3", "pw-c", "Carol") + "friends alice bob\nfriends alice carol\n" +
            qmsg::PassportLine("alice", "pa", qtest::kUserPassports[0]) +
            qmsg::PassportLine("bob", "pb", qtest::kUserPassports[1]) +
            qmsg::PassportLine("carol", "pc", qtest::kUserPassports[2]));
    }
    // A line of the session as a multi-user one of alice, bob and carol, in whatever order the
    // session server lists them.
    static bool SaysAllThree(const std::string& output) {
        const std::regex line("session 1001: status 3, multi, members( (alice|bob|carol)){3}\\n");
        for (std::sregex_iterator it(output.begin(), output.end(), line), end; it != end; ++it) {
            const std::string found = it->str();
            if (found.find("alice") != std::string::npos && found.find("bob") != std::string::npos &&
                found.find("carol") != std::string::npos)
                return true;
        }
        return false;
    }
    void CancelARunningFile(bool bySender) {
        const std::string source = root() + "/long.bin", folder = root() + "/inbox";
        std::filesystem::create_directory(folder);
        std::string bytes(24 * 1000 * 1000, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
        ASSERT_TRUE(qtest::WriteFile(source, bytes));
        std::vector<std::string> aliceSteps = {Touch("alice-in"), WaitFile("bob-in"), "send-file=bob=" + source,
                                               "watch", WaitFile("receiving")};
        std::vector<std::string> bobSteps = {Touch("bob-in"), "session=1001", "wait=session=3=20000", "watch",
                                             "download-dir=" + folder, "accept-file=1=20000", "wait=file=1=5=20000",
                                             Touch("receiving")};
        std::vector<std::string>& canceller = bySender ? aliceSteps : bobSteps;
        std::vector<std::string>& other = bySender ? bobSteps : aliceSteps;
        canceller.insert(canceller.end(), {bySender ? "cancel-upload=1" : "cancel-download=1", "wait=file=1=200=20000",
                                           Touch("cancelled")});
        other.insert(other.end(), {WaitFile("cancelled"), "wait=file=1=200=20000"});
        aliceSteps.insert(aliceSteps.end(), {Touch("done"), "logout"});
        bobSteps.insert(bobSteps.end(), {WaitFile("done"), "logout"});
        // On the session server (peer routing off), which holds each packet 50 ms: the file is far
        // from its end when the cancel comes, however fast the machine moves it otherwise.
        sessionServer_.SetFault(qmsg::ServerFault{qmsg::ServerFault::kDelay, 50, 0});
        auto& alice = UserHost(0, Join(Init(), {"locale=512=200"}), aliceSteps);
        auto& bob = UserHost(1, Join(Init(), {"locale=512=200", WaitFile("alice-in")}), bobSteps);
        ExpectDone(bob, alice.Output());
        ExpectDone(alice);
        const std::string a = alice.Output(), b = bob.Output();
        EXPECT_NE(a.find("file 1 long.bin state 200"), std::string::npos) << a;
        EXPECT_NE(b.find("file 1 long.bin state 200"), std::string::npos) << b;
        // What arrived waits under a name of the service's own; nothing stands under the file's.
        EXPECT_FALSE(std::filesystem::exists(folder + "/long.bin"));
        const std::vector<std::string> kept = ReceiveFilesIn(folder);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_LT(std::filesystem::file_size(kept[0]), bytes.size());
    }

};

TEST_F(ChatSessionTest, OnBobsLocalServerThenTogetherOnTheSessionServerForCarol) {
    auto& alice = UserHost(0, Init(),
                           {Touch("alice-in"), WaitFile("checked"), WaitFile("carol-in"), "chat=bob", "watch",
                            "wait=session=3=20000", Touch("met"), WaitFile("counted"), "invite=carol",
                            "wait=session-multi=20000", Touch("alice-moved"), WaitFile("carol-joined"),
                            "wait=session-members=3=20000", Touch("alice-saw-three"), WaitFile("done"), "logout"});
    auto& bob = UserHost(1, Join(Init(), {WaitFile("alice-in")}),
                         {Touch("bob-in"), WaitFile("met"), "session=1001", "wait=session=3", Touch("bob-met"),
                          WaitFile("alice-moved"),
                          "wait=session-multi=20000", Touch("bob-moved"), WaitFile("done"), "logout"});
    auto& carol = UserHost(2, Join(Init(), {WaitFile("alice-in")}),
                           {Touch("carol-in"), "session=1001", "wait=session-multi=30000", Touch("carol-joined"),
                            WaitFile("done"), "logout"});
    ReportBobReachedAlice(LocalPortOf(bob, "alice"));
    std::filesystem::create_directory(Flag("checked"));
    ASSERT_TRUE(qtest::WaitUntil(
        [&] { return std::filesystem::exists(Flag("met")) && std::filesystem::exists(Flag("bob-met")); }, kLongMs))
        << alice.Output() << bob.Output();
    // Held on bob's local server: the session server has nobody.
    EXPECT_EQ(sessionServer_.ClientCount(), 0);
    std::filesystem::create_directory(Flag("counted"));
    ASSERT_TRUE(qtest::WaitUntil(
        [&] {
            // Alice lists all three before anybody leaves.
            return std::filesystem::exists(Flag("bob-moved")) && std::filesystem::exists(Flag("carol-joined")) &&
                   std::filesystem::exists(Flag("alice-saw-three"));
        },
        kLongMs))
        << alice.Output() << bob.Output() << carol.Output();
    EXPECT_EQ(sessionServer_.ClientCount(), 3);
    std::filesystem::create_directory(Flag("done"));
    ExpectDone(alice, bob.Output());
    ExpectDone(bob);
    ExpectDone(carol);
    const std::string a = alice.Output(), b = bob.Output(), c = carol.Output();
    EXPECT_NE(a.find("session 1001 established, members alice bob (event 0xa002)"), std::string::npos) << a;
    EXPECT_NE(a.find("invite carol to session 1001 (0xC006): result 1"), std::string::npos) << a;
    EXPECT_TRUE(SaysAllThree(a)) << a;
    EXPECT_NE(b.find("session 1001: status 3, members alice bob"), std::string::npos) << b;
    EXPECT_NE(b.find("session 1001: status 3, multi, members"), std::string::npos) << b;
    // Carol's service made the session for her host, which hears of it first.
    EXPECT_NE(c.find("session 1001 created (event 0xa001)"), std::string::npos) << c;
    EXPECT_TRUE(SaysAllThree(c)) << c;
}

// What a stranger on the network meets at a user's local session server: a room of a key of its
// own is its alone (nobody else may join it), a second join on its connection drops that
// connection, and the server goes on serving (a Quorhost built with AddressSanitizer ends at a
// member freed twice or used after it was freed).
TEST_F(ChatSessionTest, AUsersLocalServerTakesNoStrangerIntoARoomAndDropsADoubleJoinOnce) {
    auto& alice = UserHost(0, Init(), {Touch("alice-in"), WaitFile("done"), "logout"});
    auto& bob = UserHost(1, Join(Init(), {WaitFile("alice-in")}), {WaitFile("done"), "logout"});
    const uint16_t port = LocalPortOf(bob, "alice");
    ASSERT_NE(port, 0);
    constexpr uint64_t kStrangersKey = 0x5EED0001;
    qsession::RawMembers raw;
    auto& opener = raw.Connect(port);
    qsession::RawMembers::Send(opener, qsession::Join(kStrangersKey, qsession::Member(0x77, u"opener")));
    auto opened = raw.Next<CReplySessionRequestPacket>(opener);
    ASSERT_TRUE(opened);
    EXPECT_EQ(static_cast<CReplySessionRequestPacket&>(*opened).result, 0);
    // A second stranger with the key: refused without a word.
    auto& joiner = raw.Connect(port);
    qsession::RawMembers::Send(joiner, qsession::Join(kStrangersKey, qsession::Member(0x78, u"joiner")));
    EXPECT_TRUE(raw.WaitClosed(joiner));
    EXPECT_TRUE(joiner.received.empty());
    // The opener joins again, here and elsewhere: its connection goes.
    qsession::RawMembers::Send(opener, qsession::Join(kStrangersKey + 1, qsession::Member(0x77, u"opener")));
    EXPECT_TRUE(raw.WaitClosed(opener));
    // The server still serves: a member alone hears that nobody else is there.
    auto& alone = raw.Connect(port);
    qsession::RawMembers::Send(alone, qsession::Join(kStrangersKey, qsession::Member(0x79, u"alone")));
    auto again = raw.Next<CReplySessionRequestPacket>(alone);
    ASSERT_TRUE(again);
    EXPECT_EQ(static_cast<CReplySessionRequestPacket&>(*again).result, 0);  // the old room went with its member
    qsession::RawMembers::Send(alone, qsession::Chat(u"alone", u"anybody?"));
    auto answer = raw.Next<CChatMessagePacket>(alone);
    ASSERT_TRUE(answer);
    EXPECT_EQ(static_cast<CChatMessagePacket&>(*answer).message.szSenderName.view(), u"_SYSTEM_");
    std::filesystem::create_directory(Flag("done"));
    ExpectDone(alice, bob.Output());
    ExpectDone(bob);
}

TEST_F(ChatSessionTest, ALocalServerOutOfReachLeavesTheSessionServerTriedOnce) {
    auto& alice = UserHost(0, Init(),
                           {Touch("alice-in"), WaitFile("checked"), "chat=bob", "watch", "wait=session=3=20000",
                            Touch("met"), WaitFile("done"), "logout"});
    // Bob's local server listens where alice's address for him does not lead.
    auto& bob = UserHost(1, Join(Init(), {WaitFile("alice-in")}),
                         {Touch("bob-in"), WaitFile("met"), "session=1001", "wait=session=3", Touch("bob-met"),
                          WaitFile("done"), "logout"},
                         "127.0.0.2");
    ReportBobReachedAlice(LocalPortOf(bob, "alice"));
    std::filesystem::create_directory(Flag("checked"));
    // Both in the session before alice may leave it.
    ASSERT_TRUE(qtest::WaitUntil(
        [&] { return std::filesystem::exists(Flag("met")) && std::filesystem::exists(Flag("bob-met")); }, kLongMs))
        << alice.Output() << bob.Output();
    EXPECT_EQ(sessionServer_.ClientCount(), 2);
    std::filesystem::create_directory(Flag("done"));
    ExpectDone(alice, bob.Output());
    ExpectDone(bob);
    EXPECT_NE(alice.Output().find("session 1001 established, members alice bob (event 0xa002)"), std::string::npos)
        << alice.Output();
}

TEST_F(ChatSessionTest, WithPeerRoutingOffTheSessionServerHoldsItAndAnInvitationNobodyTakesEnds) {
    // Their region keeps sessions on the session server, wherever the friends can be reached.
    auto& alice = UserHost(0, Join(Init(), {"locale=512=200"}),
                           {Touch("alice-in"), WaitFile("checked"), WaitFile("bob-met"), "session=1001",
                            "wait=session=3", "close-session", "wait=session=0xFFFFFFFF=20000", "chat=bob", "watch",
                            "wait=session=2=20000", Touch("inviting"), WaitFile("counted"), "wait=session=7=20000",
                            Touch("done"), "logout"});
    // Bob asks first; once alice left, his session waits alone and keeps the room: his user key is
    // the higher, so alice's new invitation is no reason for him to go to hers.
    auto& bob = UserHost(1, Join(Init(), {"locale=512=200", WaitFile("alice-in")}),
                         {Touch("bob-in"), WaitFile("checked"), "chat=alice", "watch", "wait=session=3=20000",
                          Touch("bob-met"), WaitFile("done"), "logout"});
    ReportBobReachedAlice(LocalPortOf(bob, "alice"));
    std::filesystem::create_directory(Flag("checked"));
    ASSERT_TRUE(qtest::WaitUntil([&] { return std::filesystem::exists(Flag("inviting")); }, kLongMs))
        << alice.Output() << bob.Output();
    EXPECT_EQ(sessionServer_.ClientCount(), 2);  // bob's room and alice's new one, not bob's local server
    std::filesystem::create_directory(Flag("counted"));
    ExpectDone(alice, bob.Output());
    ExpectDone(bob);
    const std::string a = alice.Output(), b = bob.Output();
    // Closed and let go: its closing state (6) lasts until the service's close, which can come
    // before the first look.
    EXPECT_NE(a.find("session 1001: not known", a.find("close session 1001 (0xC002): result 1")), std::string::npos)
        << a;
    EXPECT_NE(a.find("session 1002: status 2"), std::string::npos) << a;
    EXPECT_NE(a.find("session 1002 failed (event 0xa003)"), std::string::npos) << a;
    EXPECT_NE(b.find("session 1001: alice left (event 0xa007)"), std::string::npos) << b;
}

TEST_F(ChatSessionTest, MessagesGoBothWaysOnceInOrderTheOnesWrittenBeforeTheEstablishmentFirst) {
    auto& alice = UserHost(0, Init(),
                           {Touch("alice-in"), WaitFile("bob-in"), "wait=friend-online=bob=20000", "chat=bob", "watch",
                            "say=early", "say=second", "wait=session=3=20000", "wait=said=early",
                            "wait=said=from-bob=20000", "say=third", "wait=said=after-third=20000",
                            WaitFile("bob-done"), Touch("done"), "logout"});
    auto& bob = UserHost(1, Join(Init(), {WaitFile("alice-in")}),
                         {Touch("bob-in"), "session=1001", "wait=session=3=20000", "watch", "wait=said=second=20000",
                          "say=from-bob", "wait=said=third=20000", "say=after-third", "wait=said=after-third=20000",
                          Touch("bob-done"), WaitFile("done"), "logout"});
    ExpectDone(alice, bob.Output());
    ExpectDone(bob);
    const std::string a = alice.Output(), b = bob.Output();
    // Every line once, in the order written, on both sides, under the writer's name. The library's own
    // lines ("_NOTICE_": a member who left or went offline as the hosts log out) are not the users'.
    const std::regex said("session 1001: ([^_].*?) says \"([^\"]*)\" \\(event 0xa101\\)");
    const std::vector<std::string> written = {"Alice early", "Alice second", "Bob from-bob", "Alice third",
                                              "Bob after-third"};
    for (const std::string* out : {&a, &b}) {
        std::vector<std::string> lines;
        for (std::sregex_iterator it(out->begin(), out->end(), said), end; it != end; ++it) {
            const std::string sender = (*it)[1].str();  // "nick", or "nick@game" where the game says so
            lines.push_back(sender.substr(0, sender.find('@')) + " " + (*it)[2].str());
        }
        EXPECT_EQ(lines, written) << *out;
    }
    // The session's lines reach the log alice's service dumps at its end with the serial key that
    // ties them together: a serial key is no secret to blank.
    qtest::DumpedLog log;
    ASSERT_TRUE(qtest::WaitUntil(
        [&] {
            log = qtest::ReadDumpedLog(UserFolder(0));
            return log.lines.find("CZTClient::Logout, Logout\r\n") != std::string::npos;
        },
        30000))
        << log.files.size() << " files, " << log.lines;
    EXPECT_NE(log.lines.find("\tuSerialKey = 1001\r\n"), std::string::npos) << log.lines;
    EXPECT_EQ(log.lines.find("uSerialKey = ****"), std::string::npos) << log.lines;
}

// Alice asks bob for a chat and leaves it before anybody said anything: bob's invited chat closes
// itself instead of staying open with bob alone; his host hears of the close, not of a member
// leaving.
TEST_F(ChatSessionTest, AnInvitedChatClosesItselfWhenThePartnerLeavesBeforeAnythingWasSaid) {
    auto& alice = UserHost(0, Init(),
                           {Touch("alice-in"), WaitFile("bob-in"), "wait=friend-online=bob=20000", "chat=bob", "watch",
                            "wait=session=3=20000", WaitFile("bob-joined"), "close-session", WaitFile("done"),
                            "logout"});
    auto& bob = UserHost(1, Join(Init(), {WaitFile("alice-in")}),
                         {Touch("bob-in"), "session=1001", "wait=session=3=20000", "watch", Touch("bob-joined"),
                          "wait=session=0xFFFFFFFF=20000", Touch("done"), "logout"});
    ExpectDone(bob, alice.Output());
    ExpectDone(alice);
    const std::string b = bob.Output();
    EXPECT_NE(b.find("session 1001 closed (event 0xa004)"), std::string::npos) << b;
    EXPECT_EQ(b.find("left (event 0xa007)"), std::string::npos) << b;
}

// Bob's service goes with his logout and takes the room with it: alice's chat fails, and what she
// writes to him while he is offline is not sent but answered by the service's own line.
TEST_F(ChatSessionTest, WritingInAFailedChatToAFriendWhoWentOfflineShowsTheSystemLine) {
    auto& alice = UserHost(0, Init(),
                           {Touch("alice-in"), WaitFile("bob-in"), "wait=friend-online=bob=20000", "chat=bob", "watch",
                            "wait=session=3=20000", "wait=friend-offline=bob=30000", "wait=session=7=20000",
                            "say=are-you-there", "wait=said-by=_SYSTEM_=20000", "logout"});
    auto& bob = UserHost(1, Join(Init(), {WaitFile("alice-in")}),
                         {Touch("bob-in"), "session=1001", "wait=session=3=20000", "logout"});
    ExpectDone(bob, alice.Output());
    ExpectDone(alice);
    const std::string a = alice.Output();
    EXPECT_EQ(a.find("says \"are-you-there\""), std::string::npos) << a;  // never shown as sent
}

// Each user has a chat host and a game host (no chat) on one service; the chat is held on the session
// server. Bob's chat host dies, and so, in the second case, does alice's. Alice's game host writes to
// bob: bob's service, with no chat client left, answers once with its notice and leaves. Alice's
// service never answers that notice, whether a chat client of hers shows it or none does: what the
// session server was sent is the message, the notice, and alice's next line, nothing between.
class NoChatClientTest : public ChatSessionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NoChatClientTest, AServiceWithoutAChatClientAnswersOnceWithItsNoticeAndANoticeIsNeverAnswered) {
    const bool aliceKeepsHerChat = GetParam();
    const std::vector<std::string> noPeerRouting = {"locale=512=200"};
    const std::vector<std::string> game = {"locale=512=200", "init=1=6", "window"};  // files and whiteboards only
    std::vector<std::string> aliceChat = {Touch("alice-in"), WaitFile("bob-in"), "wait=friend-online=bob=20000",
                                          "chat=bob", "watch", "wait=session=3=20000", WaitFile("bob-met"),
                                          Touch("met")};
    if (aliceKeepsHerChat)
        aliceChat.insert(aliceChat.end(), {"wait=said-by=_NOTICE_=30000", WaitFile("done"), "logout"});
    else
        aliceChat.push_back(WaitFile("never"));
    auto& alice = UserHost(0, Join(noPeerRouting, Init()), aliceChat);
    auto& bob = UserHost(1, Join(Join(noPeerRouting, Init()), {WaitFile("alice-in")}),
                         {Touch("bob-in"), "session=1001", "wait=session=3=20000", Touch("bob-met"),
                          WaitFile("never")});
    auto& aliceGame = UserHost(0, Join(game, {WaitFile("met")}),
                               {Touch("alice-game-in"), WaitFile("chat-gone"), "session=1001", "say=hello",
                                "wait=session-members=1=30000", "say=fence", WaitFile("done"), "logout"});
    auto& bobGame = UserHost(1, Join(game, {WaitFile("met")}), {Touch("bob-game-in"), WaitFile("done"), "logout"});
    ASSERT_TRUE(qtest::WaitUntil(
        [&] {
            return std::filesystem::exists(Flag("alice-game-in")) && std::filesystem::exists(Flag("bob-game-in"));
        },
        kLongMs))
        << alice.Output() << bob.Output() << aliceGame.Output() << bobGame.Output();
    // The chat hosts die without a word; each service finds its dead client on its next tick.
    std::vector<int> leftAlone = {1};
    bob.Kill();
    if (!aliceKeepsHerChat) {
        alice.Kill();
        leftAlone.push_back(0);
    }
    for (int user : leftAlone) {
        auto link = ServiceOf(user, UserDomain(user, 200));  // noPeerRouting's region
        ASSERT_TRUE(link);
        ASSERT_TRUE(qtest::WaitUntil([&] { return Word(link->block().attachedCount).load() == 1; }, kLongMs));
    }
    Raise("chat-gone");
    // What the session server was sent, once alice's last line came; the "_OPEN_" of alice's chat
    // request, which the chat window's opening sends before anything is said, aside.
    const auto sent = [&] {
        std::vector<std::string> lines;
        for (const auto& line : sessionServer_.ChatLines()) {
            if (line.sender == u"_OPEN_" && lines.empty()) continue;
            const std::string sender = plat::Narrow(line.sender);  // "nick", or "nick@game" where the game says so
            lines.push_back((line.senderKey == kBobKey ? "bob: " : "alice: ") + sender.substr(0, sender.find('@')) +
                            ": " + plat::Narrow(line.text));
        }
        return lines;
    };
    std::vector<std::string> lines;
    ASSERT_TRUE(qtest::WaitUntil(
        [&] {
            lines = sent();
            return !lines.empty() && lines.back() == "alice: Alice: fence";
        },
        kLongMs))
        << aliceGame.Output() << bobGame.Output();
    const std::string noticeFrom = "bob: _NOTICE_: ";
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "alice: Alice: hello");
    ASSERT_EQ(lines[1].rfind(noticeFrom, 0), 0u) << lines[1];
    const std::string notice = lines[1].substr(noticeFrom.size());
    EXPECT_FALSE(notice.empty());
    Raise("done");
    ExpectDone(aliceGame, alice.Output());
    ExpectDone(bobGame);
    if (aliceKeepsHerChat) {
        ExpectDone(alice);
        EXPECT_NE(alice.Output().find("session 1001: _NOTICE_ says \"" + notice + "\" (event 0xa101)"),
                  std::string::npos)
            << alice.Output();
    }
}

INSTANTIATE_TEST_SUITE_P(AlicesChat, NoChatClientTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Shown" : "NoneShowsIt"; });

// A file cancelled by one end while it runs: both end with the file cancelled (state 200), and the
// receiver keeps less than the whole.
TEST_F(ChatSessionTest, AFileTheSenderCancelsEndsCancelledOnBoth) { CancelARunningFile(true); }
TEST_F(ChatSessionTest, AFileTheReceiverCancelsEndsCancelledOnBoth) { CancelARunningFile(false); }

// A file from alice to bob through the session server: bob's host accepts it into a folder of its
// own and both hosts follow its progress to the end; the copy is byte-identical.
TEST_F(ChatSessionTest, AFileReachesTheFriendWithProgressAndArrivesIdentical) {
    const std::string source = root() + "/photo.bin", folder = root() + "/inbox";
    std::filesystem::create_directory(folder);
    std::vector<char> bytes(3 * 1000 * 1000 + 7);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 131) ^ (i >> 11));
    ASSERT_TRUE(qtest::WriteFile(source, std::string(bytes.begin(), bytes.end())));
    auto& alice = UserHost(0, Init(),
                           {Touch("alice-in"), WaitFile("bob-in"), "send-file=bob=" + source, "watch",
                            "wait=file=1=3=30000", WaitFile("done"), "logout"});
    auto& bob = UserHost(1, Join(Init(), {WaitFile("alice-in")}),
                         {Touch("bob-in"), "session=1001", "wait=session=3=20000", "watch", "download-dir=" + folder,
                          "accept-file=1=20000", "wait=file=1=6=30000", Touch("done"), "logout"});
    ExpectDone(bob, alice.Output());
    ExpectDone(alice);
    const std::string a = alice.Output(), b = bob.Output();
    EXPECT_NE(b.find("session 1001: file 1 photo.bin state 4, 0 of 3000007 bytes"), std::string::npos) << b;
    EXPECT_NE(b.find("session 1001: file 1 photo.bin state 6, 3000007 of 3000007 bytes: received whole"),
              std::string::npos)
        << b;
    EXPECT_NE(b.find("(event 0xa301)"), std::string::npos) << b;
    EXPECT_NE(a.find("session 1001: file 1 photo.bin state 3, 3000007 of 3000007 bytes: sent whole"), std::string::npos)
        << a;
    EXPECT_NE(a.find("(event 0xa201)"), std::string::npos) << a;
    EXPECT_TRUE(qtest::ReadFile(folder + "/photo.bin") == std::string(bytes.begin(), bytes.end()));
}

// Files of the sizes around the chunk size, one session for all of them: each arrives identical.
TEST_F(ChatSessionTest, FilesOfTheSizesAroundAChunkArriveIdentical) {
    const std::size_t sizes[] = {0, 1, 0x7FFF, 0x8000, 0x8001, 0x10001};
    const std::string folder = root() + "/inbox";
    std::filesystem::create_directory(folder);
    std::vector<std::string> aliceSteps = {Touch("alice-in"), WaitFile("bob-in")};
    std::vector<std::string> bobSteps = {Touch("bob-in"), "session=1001", "wait=session=3=20000", "watch",
                                         "download-dir=" + folder};
    std::vector<std::string> contents;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        std::string bytes(sizes[i], '\0');
        for (std::size_t j = 0; j < bytes.size(); ++j) bytes[j] = char((j * 131 + i) ^ (j >> 9));
        const std::string name = "size" + std::to_string(sizes[i]) + ".bin";
        ASSERT_TRUE(qtest::WriteFile(root() + "/" + name, bytes));
        contents.push_back(bytes);
        aliceSteps.push_back("send-file=bob=" + root() + "/" + name);
        const std::string id = std::to_string(i + 1);
        bobSteps.insert(bobSteps.end(), {"accept-file=" + id + "=20000", "wait=file=" + id + "=6=20000"});
    }
    aliceSteps.insert(aliceSteps.end(), {"watch", WaitFile("done"), "logout"});
    bobSteps.insert(bobSteps.end(), {Touch("done"), "logout"});
    auto& alice = UserHost(0, Init(), aliceSteps);
    auto& bob = UserHost(1, Join(Init(), {WaitFile("alice-in")}), bobSteps);
    ExpectDone(bob, alice.Output());
    ExpectDone(alice);
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE(sizes[i]);
        EXPECT_TRUE(qtest::ReadFile(folder + "/size" + std::to_string(sizes[i]) + ".bin") == contents[i]);
    }
}

// The sender's service killed in the middle of a file: bob keeps what arrived, and when alice offers
// the file again from a fresh service his accept resumes from there; the copy ends identical. The
// room was on bob's local server, which closes the last member's connection when the other goes: his
// download session fails with alice's death, and the new offer comes in a session of its own (1002).
TEST_F(ChatSessionTest, AFileCutByTheSendersDeathResumesFromWhatArrived) {
    const std::string source = root() + "/big.bin", folder = root() + "/inbox", target = folder + "/big.bin";
    std::filesystem::create_directory(folder);
    std::string bytes(kLongFileBytes, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 131) ^ (i >> 11));
    ASSERT_TRUE(qtest::WriteFile(source, bytes));
    auto* alice = &UserHost(0, Init(), {Touch("alice-in"), WaitFile("bob-in"), "send-file=bob=" + source,
                                        WaitFile("never")});
    auto& bob = UserHost(1, Join(Init(), {WaitFile("alice-in")}),
                         {Touch("bob-in"), "session=1001", "wait=session=3=20000", "watch", "download-dir=" + folder,
                          "accept-file=1=20000", WaitFile("alice-back"), "session=1002", "wait=session=3=60000", "watch",
                          "download-dir=" + folder, "accept-file=1=60000", "wait=file=1=6=60000",
                          Touch("done"), "logout"});
    // Alice's service dies at once, mid-file: its block is opened before the file starts, and the first bytes on
    // bob's disk are the cue, because an optimized build moves the whole file in a fraction of a second.
    std::unique_ptr<ClientLink> link;
    ASSERT_TRUE(qtest::WaitUntil([&] { return (link = ServiceOf(0)) != nullptr; }, kLongMs)) << alice->Output();
    ASSERT_TRUE(WaitForBytesIn(folder, 0)) << bob.Output() << alice->Output();
    ASSERT_EQ(::kill(pid_t(link->servicePid()), SIGKILL), 0);
    alice->Kill();
    const std::vector<std::string> receiving = ReceiveFilesIn(folder);
    ASSERT_EQ(receiving.size(), 1u);
    const std::size_t kept = std::filesystem::file_size(receiving[0]);
    ASSERT_LT(kept, bytes.size()) << "the file was complete before the kill";
    alice = &UserHost(0, Init(), {"send-file=bob=" + source, "watch", "wait=file=1=3=60000", WaitFile("done"), "logout"});
    std::filesystem::create_directory(Flag("alice-back"));
    ExpectDone(bob, alice->Output());
    ExpectDone(*alice);
    const std::string b = bob.Output();
    EXPECT_EQ(qtest::ReadFile(target).size(), bytes.size());
    EXPECT_TRUE(qtest::ReadFile(target) == bytes);
    EXPECT_TRUE(ReceiveFilesIn(folder).empty());
    // The second accept went on from a place past the start.
    const std::size_t second = b.rfind("accept file 1 (0xC301): result 1");
    ASSERT_NE(second, std::string::npos) << b;
    const std::regex resumed("file 1 big\\.bin state 5, ([1-9][0-9]*) of " + std::to_string(kLongFileBytes) +
                             " bytes");
    std::smatch found;
    const std::string after = b.substr(second);
    ASSERT_TRUE(std::regex_search(after, found, resumed)) << b;
}

}  // namespace
