// Files between alice and bob, each with a host on the real libQuorlink.so and a Quorhost of their
// own, through the loopback session server, which carries every file packet (peer routing is off):
// the transfer cut at each point of its way and resumed in the next session; a partner whose offers
// and chunks the session server changes on the way (names that reach for other folders, a link
// planted under the name, chunks out of place or past the size); the 128-file limit on both sides
// and a file of 4 GiB; the progress a host is told while a file moves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "platform/testing/temp_root.h"
#include "platform/testing/wait_until.h"
#include "platform/text.h"
#include "service/net/packets/server_packets.h"
#include "testpeers/host/messenger_users_fixture.h"

namespace {

constexpr uint64_t kAliceKey = uint64_t(1) << 32;
constexpr uint32_t kChunk = 0x8000;

class FileHostsTest : public qtest::MessengerUsersTest {
protected:
    void SetUp() override {
        MessengerUsersTest::SetUp();
        if (HasFatalFailure()) return;
        inbox_ = root() + "/inbox";
        std::filesystem::create_directory(inbox_);
    }
    void TearDown() override {
        if (servers_.Session()) servers_.Session()->SetFilePacketHook({});
        MessengerUsersTest::TearDown();
    }

    // A source file of alice's.
    std::string Source(const std::string& name, const std::string& bytes) {
        const std::string path = root() + "/" + name;
        EXPECT_TRUE(qtest::WriteFile(path, bytes));
        return path;
    }
    // Alice's (0) or bob's (1) host with peer routing off: every session goes through the session
    // server. Each starts its steps once the other has logged in too: an invitation waits 5 s for the
    // invitee's join, and one sent the moment the partner came online meets a service still at its
    // login; a join later than that loses the round without the invitee's host hearing of it.
    qtest::HelperProcess& Host(int user, const std::vector<std::string>& steps) {
        const std::string self = qtest::kUserIds[user], partner = qtest::kUserIds[1 - user];
        return UserHostsTest::UserHost(user, Join(Init(), {"locale=512=200"}),
                                       Join({Touch(self + "-in"), WaitFile(partner + "-in")}, steps));
    }
    // The hook on the session server's file packets, as a test plays the partner.
    void OnFilePackets(std::function<bool(CSPacket&)> hook) { servers_.Session()->SetFilePacketHook(std::move(hook)); }
    // Each of bob's lines that told the file `file` at a place strictly between the start and `size`.
    static int MidTransferLines(const std::string& out, const std::string& event, uint32_t file, std::size_t size) {
        const std::regex line("file " + std::to_string(file) + " \\S+ state \\d+, (\\d+) of " + std::to_string(size) +
                              " bytes[^(\\n]*\\(event " + event + "\\)");
        int count = 0;
        for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) {
            const std::size_t at = std::stoul((*it)[1].str());
            if (at > 0 && at < size) ++count;
        }
        return count;
    }

    std::string inbox_;
};

// Where the session is cut: the packet the session server holds back before it ends the session.
struct Cut {
    const char* name;
    uint32_t code;        // of the packet held back
    bool lastAck;         // 60: the acknowledgement of the last chunk
    uint32_t ackOffset;   // 60: otherwise the acknowledgement of this chunk
    bool resumesPastStart;
    friend void PrintTo(const Cut& cut, std::ostream* out) { *out << cut.name; }
};

class FileCutTest : public FileHostsTest, public ::testing::WithParamInterface<Cut> {};

// The session server ends the session at the cut; alice sends the file again, bob accepts it in the
// session that comes of that, and the copy ends identical. Cut mid-file or before the last
// acknowledgement, it goes on from what arrived; cut after the offer, bob had nothing yet.
TEST_P(FileCutTest, TheRestArrivesInTheNextSessionAndTheFileIsIdentical) {
    const Cut cut = GetParam();
    const std::string bytes = Pattern(1000 * 1000 + 7, 1), source = Source("cut.bin", bytes);
    // Once held, the server ends the session before its next packet: nothing after it passes.
    const auto held = std::make_shared<std::atomic<bool>>(false);
    qmsg::SessionServer* server = servers_.Session();
    OnFilePackets([held, server, cut, size = bytes.size()](CSPacket& packet) {
        if (*held || packet.code != cut.code) return true;
        if (auto* ack = dynamic_cast<CFileAckPacket*>(&packet)) {
            const bool last = uint64_t(ack->offset) + kChunk >= size;
            if (cut.lastAck ? !last : ack->offset != cut.ackOffset) return true;
        }
        *held = true;
        server->CloseSessionsOf(kAliceKey);
        return false;
    });
    const std::string send = "send-file=bob=" + source;
    // Alice sends again once bob's session failed too: an invitation that came first would take his
    // session back to her instead.
    auto& alice = Host(0, {"wait=friend-online=bob=30000", send, "watch", WaitFile("cut"), "wait=session=7=20000",
                           WaitFile("bob-failed"), send, "wait=file=1=3=60000", WaitFile("done"), "logout"});
    // Bob takes each invitation as it comes, knowing no session key.
    auto& bob = Host(1, {"invited=20000", "wait=session=3=20000", "watch", "download-dir=" + inbox_,
                         "accept-file=1=20000", WaitFile("cut"), "wait=session=7=20000", Touch("bob-failed"),
                         "invited=60000", "wait=session=3=60000", "watch", "download-dir=" + inbox_,
                         "accept-file=1=60000", "wait=file=1=6=60000", Touch("done"), "logout"});
    ASSERT_TRUE(qtest::WaitUntil([&] { return held->load(); }, kLongMs)) << alice.Output() << bob.Output();
    Raise("cut");
    ExpectDone(bob, alice.Output());
    ExpectDone(alice, bob.Output());
    const std::string a = alice.Output(), b = bob.Output();
    EXPECT_TRUE(qtest::ReadFile(inbox_ + "/cut.bin") == bytes);
    EXPECT_TRUE(Says(a, "file 1 cut.bin state 3, 1000007 of 1000007 bytes")) << a;
    // Bob's second accept asked from where his copy ended.
    const std::size_t second = b.rfind("accept file 1 (0xC301): result 1");
    ASSERT_NE(second, std::string::npos) << b;
    const std::string from = Found(b.substr(second), R"(file 1 cut\.bin state 5, ([0-9]+) of 1000007 bytes)");
    ASSERT_FALSE(from.empty()) << b;
    if (cut.resumesPastStart) {
        EXPECT_GT(std::stoul(from), cut.lastAck ? bytes.size() - kChunk : std::size_t(cut.ackOffset)) << b;
    } else {
        EXPECT_EQ(from, "0") << b;
    }
}

INSTANTIATE_TEST_SUITE_P(Cuts, FileCutTest,
                         ::testing::Values(Cut{"AfterTheOffer", 57, false, 0, false},
                                           Cut{"MidFile", 60, false, 0x40000, true},
                                           Cut{"BeforeTheLastAcknowledgement", 60, true, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The session server hands bob offers under names that reach for other folders, and one under the
// name of a link planted in his folder: what is accepted lands in his folder under the name's last
// component, owner-only; a name with nothing left is refused (state 100 on both sides); the link is
// left alone, the file taking the next free name beside it; nothing outside the folder is written.
TEST_F(FileHostsTest, OfferedNamesStayInsideTheDownloadFolderAndALinkThereIsNotFollowed) {
    const std::string outside = root() + "/outside";
    std::filesystem::create_directory(outside);
    ASSERT_TRUE(qtest::WriteFile(outside + "/target", "keep"));
    std::filesystem::create_symlink(outside + "/target", inbox_ + "/link9");
    const std::string longName(300, 'y');
    struct Case {
        std::string offered, stored;  // "" stored: refused
    };
    const std::vector<Case> cases = {
        {"../x1", "x1"},          {outside + "/x2", "x2"}, {"sub\\dir\\x3", "x3"},
        {"a/b/../x4", "x4"},      {"..", ""},              {"", ""},
        {longName, longName.substr(0, 255)}, {"x8/", ""}, {"link9", "link9 (1)"}};
    OnFilePackets([cases](CSPacket& packet) {
        if (auto* offer = dynamic_cast<CSendFilePacket*>(&packet); offer && offer->fileId <= cases.size())
            offer->fileName.Assign(plat::Widen(cases[offer->fileId - 1].offered));
        return true;
    });
    std::vector<std::string> aliceSteps = {"wait=friend-online=bob=30000"}, contents;
    std::vector<std::string> bobSteps = {"session=1001", "wait=session=3=20000", "watch", "download-dir=" + inbox_};
    std::vector<std::string> aliceWaits;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string id = std::to_string(i + 1), refused = cases[i].stored.empty() ? "=100" : "";
        contents.push_back(Pattern(1000 + i, unsigned(i)));
        aliceSteps.push_back("send-file=bob=" + Source("h" + id + ".bin", contents.back()));
        aliceWaits.push_back("wait=file=" + id + (refused.empty() ? "=3" : refused) + "=20000");
        bobSteps.insert(bobSteps.end(), {"accept-file=" + id + "=20000",
                                         "wait=file=" + id + (refused.empty() ? "=6" : refused) + "=20000"});
    }
    aliceSteps.push_back("watch");
    aliceSteps.insert(aliceSteps.end(), aliceWaits.begin(), aliceWaits.end());
    aliceSteps.insert(aliceSteps.end(), {WaitFile("done"), "logout"});
    bobSteps.insert(bobSteps.end(), {Touch("done"), "logout"});
    auto& alice = Host(0, aliceSteps);
    auto& bob = Host(1, bobSteps);
    ExpectDone(bob, alice.Output());
    ExpectDone(alice, bob.Output());
    const std::string a = alice.Output(), b = bob.Output();
    std::vector<std::string> stored = {"link9"};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].offered);
        const std::string id = std::to_string(i + 1);
        if (cases[i].stored.empty()) {
            EXPECT_TRUE(Matches(a, "file " + id + " h" + id + "\\.bin state 100")) << a;
            continue;
        }
        stored.push_back(cases[i].stored);
        EXPECT_TRUE(Says(b, "received whole into the download folder as \"" + cases[i].stored + "\"")) << b;
        const std::string path = inbox_ + "/" + cases[i].stored;
        EXPECT_TRUE(qtest::ReadFile(path) == contents[i]);
        struct stat st{};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(Entries(inbox_), stored);
    EXPECT_EQ(Entries(outside), std::vector<std::string>{"target"});
    EXPECT_EQ(qtest::ReadFile(outside + "/target"), "keep");
    EXPECT_FALSE(std::filesystem::exists(root() + "/x1"));
}

// Alice first offers a file that is not there: the call fails and nobody is invited; the two real
// files she offers next come in the one session bob is invited to. Bob names a folder that does not
// exist: the call fails, the folder stays, and the file he accepts then cannot be created (100 on
// both sides) rather than land elsewhere; once he names his folder the next file arrives in it.
TEST_F(FileHostsTest, AFileOrFolderThatCannotBeOpenedFailsWhereTheHostSeesIt) {
    const std::string missingFile = root() + "/missing.bin", missingFolder = root() + "/no-such-folder";
    const std::string first = Pattern(3000, 1), second = Pattern(5000, 2);
    auto& alice = Host(0, {"wait=friend-online=bob=30000", "send-file=bob=" + missingFile,
                           "send-file=bob=" + Source("a.bin", first), "send-file=bob=" + Source("b.bin", second),
                           "send-file=bob=" + missingFile,  // to the session that stands now
                           "watch", "wait=file=1=100=30000", "wait=file=2=3=30000", WaitFile("done"), "logout"});
    auto& bob = Host(1, {"invited=30000", "wait=session=3=20000", "watch", "download-dir=" + missingFolder,
                         "accept-file=1=20000", "wait=file=1=100=20000", "download-dir=" + inbox_,
                         "accept-file=2=20000", "wait=file=2=6=20000", Touch("done"), "logout"});
    ExpectDone(bob, alice.Output(), 1);
    ExpectDone(alice, bob.Output(), 1);
    const std::string a = alice.Output(), b = bob.Output();
    EXPECT_TRUE(Says(a, "done, with a failed step: request a file upload session with bob (0xA003): result 0")) << a;
    // Refused both when it would open the session and when it goes to the session that stands: the
    // two requests' lines and the end's line naming the first.
    EXPECT_EQ(Occurrences(a, "(0xA003): result 0"), 3u) << a;
    EXPECT_TRUE(Says(b, "done, with a failed step: download into " + missingFolder + " (0xC303): result 0")) << b;
    EXPECT_TRUE(Says(b, "download into " + inbox_ + " (0xC303): result 1")) << b;
    EXPECT_TRUE(Says(a, "file 1 a.bin state 100")) << a;
    EXPECT_TRUE(Says(b, "file 1 a.bin state 100")) << b;
    EXPECT_TRUE(Says(b, "file 2 b.bin state 6")) << b;
    EXPECT_FALSE(Says(b, "missing.bin")) << b;
    EXPECT_EQ(servers_.Login()->InvitedSessionKeys().size(), 1u);
    EXPECT_EQ(Entries(inbox_), std::vector<std::string>{"b.bin"});
    EXPECT_TRUE(qtest::ReadFile(inbox_ + "/b.bin") == second);
    EXPECT_FALSE(std::filesystem::exists(missingFolder));
    // The file bob could not take is nowhere but at its source.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root())) {
        if (entry.path().filename() == "a.bin") {
            EXPECT_EQ(entry.path().string(), root() + "/a.bin");
        }
    }
}

// The session server moves one chunk out of place and makes another run past the size: bob writes
// neither, fails the file (102) and tells alice, whose file ends in the same state; his copy holds
// the chunk before only.
TEST_F(FileHostsTest, AChunkOutOfPlaceOrPastTheSizeIsRefusedBeforeItIsWritten) {
    const std::string first = Pattern(0x30000, 1), second = Pattern(kChunk + 100, 2);
    OnFilePackets([](CSPacket& packet) {
        auto* chunk = dynamic_cast<CFileDataPacket*>(&packet);
        if (!chunk || chunk->offset != kChunk) return true;
        if (chunk->fileId == 1) chunk->offset = 3 * kChunk;  // a place past the one reached
        if (chunk->fileId == 2) chunk->data.resize(chunk->data.size() + 16, 'Z');  // past the offered size
        return true;
    });
    auto& alice = Host(0, {"wait=friend-online=bob=30000", "send-file=bob=" + Source("far.bin", first),
                           "send-file=bob=" + Source("long.bin", second), "watch", "wait=file=1=102=30000",
                           "wait=file=2=102=30000", WaitFile("done"), "logout"});
    auto& bob = Host(1, {"session=1001", "wait=session=3=20000", "watch", "download-dir=" + inbox_,
                         "accept-file=1=20000", "wait=file=1=102=20000", "accept-file=2=20000",
                         "wait=file=2=102=20000", Touch("done"), "logout"});
    ExpectDone(bob, alice.Output());
    ExpectDone(alice, bob.Output());
    // What was written waits under names of the service's own, nothing under the offered ones.
    std::vector<std::string> kept;
    for (const std::string& path : ReceiveFilesIn(inbox_)) kept.push_back(qtest::ReadFile(path));
    std::vector<std::string> expected = {first.substr(0, kChunk), second.substr(0, kChunk)};
    std::sort(kept.begin(), kept.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_TRUE(kept == expected);
    EXPECT_FALSE(std::filesystem::exists(inbox_ + "/far.bin"));
    EXPECT_FALSE(std::filesystem::exists(inbox_ + "/long.bin"));
}

// Alice's 4 GiB file is refused and never offered; her 129th file is refused while 128 are
// registered. Once she removes a cancelled one, the next file goes out, and bob, who holds 128
// offers, answers it with 104.
TEST_F(FileHostsTest, A4GiBFileAndFilesPastTheLimitOf128AreRefused) {
    const std::string big = root() + "/big.bin";
    ASSERT_TRUE(qtest::WriteFile(big, ""));
    ASSERT_EQ(::truncate(big.c_str(), off_t(1) << 32), 0);
    std::vector<std::string> aliceSteps = {"wait=friend-online=bob=30000", "send-file=bob=" + big};
    for (int i = 1; i <= 128; ++i)
        aliceSteps.push_back("send-file=bob=" + Source("n" + std::to_string(i) + ".bin", Pattern(10, unsigned(i))));
    const std::string extra = "send-file=bob=" + Source("n129.bin", "more");
    aliceSteps.insert(aliceSteps.end(), {"watch", WaitFile("bob-has-128"), extra, "cancel-upload=1",
                                         "remove-upload=1", extra, "wait=file=129=104=30000", Touch("done"),
                                         "logout"});
    auto& alice = Host(0, aliceSteps);
    auto& bob = Host(1, {"session=1001", "wait=session=3=20000", "watch", "wait=file=128=4=30000",
                         Touch("bob-has-128"), WaitFile("done"), "logout"});
    ExpectDone(alice, bob.Output(), 1);
    ExpectDone(bob, alice.Output());
    const std::string a = alice.Output(), b = bob.Output();
    // The big file alone has nothing to send: that request fails, and the next one opens the session.
    EXPECT_TRUE(Says(a, "done, with a failed step: request a file upload session with bob (0xA003): result 0")) << a;
    EXPECT_FALSE(Says(a, "big.bin")) << a;
    EXPECT_FALSE(Says(b, "big.bin")) << b;
    EXPECT_TRUE(Says(b, "file 1 n1.bin state 4")) << b;
    // The first n129.bin was not taken: no file 129 until the removal made room.
    const std::size_t removed = a.find("remove sent file 1");
    ASSERT_NE(removed, std::string::npos) << a;
    EXPECT_GT(a.find("file 129 "), removed) << a;
    EXPECT_FALSE(Says(b, "file 129 ")) << b;
}

// While a 2 MB file moves slowly (the session server holds each packet 50 ms), both hosts are told
// how far it got now and then: at least once mid-file, at most about once a second.
TEST_F(FileHostsTest, ProgressReachesBothHostsMidFileAtMostAboutOnceASecond) {
    const std::string bytes = Pattern(2 * 1000 * 1000, 3);
    servers_.Session()->SetFault(qmsg::ServerFault{qmsg::ServerFault::kDelay, 50, 0});
    const auto start = std::chrono::steady_clock::now();
    // Once both are done the session server ends their session: the way a finished transfer ends
    // when a partner's side goes away under it.
    auto& alice = Host(0, {"wait=friend-online=bob=30000", "send-file=bob=" + Source("slow.bin", bytes), "watch",
                           "wait=file=1=3=60000", Touch("alice-done"), "wait=session=7=30000", "logout"});
    auto& bob = Host(1, {"session=1001", "wait=session=3=20000", "watch", "download-dir=" + inbox_,
                         "accept-file=1=20000", "wait=file=1=6=60000", Touch("done"), "wait=session=7=30000", "logout"});
    ASSERT_TRUE(qtest::WaitUntil([&] { return std::filesystem::exists(Flag("done")) &&
                                              std::filesystem::exists(Flag("alice-done")); }, kLongMs))
        << alice.Output() << bob.Output();
    servers_.Session()->CloseSessionsOf(kAliceKey);
    ExpectDone(bob, alice.Output());
    ExpectDone(alice, bob.Output());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string a = alice.Output(), b = bob.Output();
    EXPECT_TRUE(qtest::ReadFile(inbox_ + "/slow.bin") == bytes);
    // Two chunks a round trip of at least 100 ms: some seconds, against 62 chunks.
    for (const auto& [out, event] : {std::pair{&a, "0xa201"}, std::pair{&b, "0xa301"}}) {
        const int mid = MidTransferLines(*out, event, 1, bytes.size());
        EXPECT_GE(mid, 1) << *out;
        EXPECT_LE(mid, int(seconds) + 2) << *out;
    }
    EXPECT_TRUE(Matches(b, R"(file 1 slow\.bin state 6, 2000000 of 2000000 bytes[^(\n]*\(event 0xa301\))")) << b;
    // The end of a session whose file went whole is told as a close, on both sides.
    for (const std::string* out : {&a, &b}) {
        EXPECT_TRUE(Says(*out, "session 1001 closed, its files went whole (event 0xa003)")) << *out;
        EXPECT_FALSE(Says(*out, "session 1001 failed")) << *out;
    }
}

}  // namespace
