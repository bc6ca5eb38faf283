// The messenger under faults, through the real programs: alice and bob, each with a host on the real
// libQuorlink.so and a Quorhost of their own, against every loopback messenger server role (what
// quor-servers runs). The session server ends a session in the middle of a file, and the file
// resumes to an identical copy; a host killed in the middle of a chat, and the other side sees it
// leave; a Quorhost killed in the middle of a file, and its hosts are told the close, a fresh
// service serves the next login and the file; the servers restarted on their ports with both users
// online, and the services log in again by themselves.
//
// Files and chats run with peer routing off (locale 512, region 200), on the session server, which
// is what can end them; while a file is to be cut the session server holds every packet a while, so
// that the cut comes well before the end.
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/sha.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "config/locale_manager.h"
#include "config/path_utils.h"
#include "link/link_testing.h"
#include "platform/file_io.h"
#include "platform/testing/temp_root.h"
#include "platform/testing/wait_until.h"
#include "platform/text.h"
#include "testpeers/auth_server.h"
#include "testpeers/host/user_hosts_fixture.h"
#include "testpeers/messenger/server_set.h"

namespace {

using qtest::Says;

constexpr uint64_t kAliceKey = uint64_t(1) << 32;
constexpr const char* kClosed = "offline, the connection failed (event 0x1002, reason 1)";
constexpr const char* kLoggedIn = "logged in (event 0x1001, result 0)";
const std::vector<std::string> kNoPeerRouting = {"locale=512=200"};
constexpr uint32_t kNoPeerRoutingRegion = 200;  // its region, which names the users' services

std::string Digest(const std::string& bytes) {
    std::string hex;
    CryptoPP::SHA256 sha;
    CryptoPP::StringSource(bytes, true,
                           new CryptoPP::HashFilter(sha, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex))));
    return hex;
}

class MessengerFaultsTest : public qtest::UserHostsTest {
protected:
    void SetUp() override {
        UserHostsTest::SetUp();
        ASSERT_TRUE(qtest::WriteFile(
            Flag("users.txt"), qmsg::UserLine(1, "alice", "s1", "pw-a", "Alice") +
                                   qmsg::UserLine(2, "bob", "s2", "pw-b", "Bob") + "friends alice bob\n" +
                                   qmsg::PassportLine("alice", "pa", qtest::kUserPassports[0]) +
                                   qmsg::PassportLine("bob", "pb", qtest::kUserPassports[1])));
        config_.usersPath = Flag("users.txt");
        servers_.SetLog([this](const std::string& line) {
            std::lock_guard<std::mutex> hold(logMutex_);
            serverLog_.push_back(line);
        });
        std::string error;
        ASSERT_TRUE(servers_.Start(config_, &error)) << error;
        // Where they come back after a restart.
        config_.loginPort = servers_.LoginPort();
        config_.sessionPort = servers_.SessionPort();
        config_.statPort = servers_.StatPort();
        config_.channelPort = servers_.ChannelPort();
        loginPort_ = servers_.LoginPort();
    }
    void TearDown() override {
        StopHostsAndServices();
        for (int user : {0, 1})
            if (auto link = ServiceOf(user, SignInDomain(user))) ::kill(pid_t(link->servicePid()), SIGKILL);
        servers_.Stop();
        UserHostsTest::TearDown();
    }

    // A messenger login from an auth sign-in runs in the service of the passport's user and region.
    static std::u16string SignInDomain(int user) {
        return u"0000000" + plat::Widen(std::to_string(user + 1)) + u"_" +
               plat::Widen(std::to_string(CZTLocaleManager::GetInstance()->GetCurrentRegion()));
    }

    // A file of `size` bytes for alice to send, and bob's folder for it.
    struct Transfer {
        std::string source, folder, target, bytes;
    };
    Transfer FileToSend(const std::string& name, std::size_t size) {
        Transfer file{Flag(name), Flag("inbox"), Flag("inbox") + "/" + name, Pattern(size)};
        std::filesystem::create_directory(file.folder);
        EXPECT_TRUE(qtest::WriteFile(file.source, file.bytes));
        return file;
    }

    // While on, the session server holds each packet it sends 50 ms: two chunks in flight then move
    // at most 640 KB a second.
    void SlowSessions(bool on) {
        servers_.Session()->SetFault(on ? qmsg::ServerFault{qmsg::ServerFault::kDelay, 50, 0} : qmsg::ServerFault{});
    }
    // Whether the last accept of file 1 in `out` went on from a place past the start of `name`.
    static bool ResumedPastTheStart(const std::string& out, const std::string& name, std::size_t size) {
        const std::size_t last = out.rfind("accept file 1 (0xC301): result 1");
        if (last == std::string::npos) return false;
        const std::regex resumed("file 1 " + name + " state 5, ([1-9][0-9]*) of " + std::to_string(size) + " bytes");
        std::smatch found;
        const std::string after = out.substr(last);
        return std::regex_search(after, found, resumed);
    }

    // Whether a line of the servers' log since `from` holds `text`.
    bool ServersLogged(std::size_t from, const std::string& text) {
        std::lock_guard<std::mutex> hold(logMutex_);
        return std::any_of(serverLog_.begin() + std::ptrdiff_t(std::min(from, serverLog_.size())), serverLog_.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
    std::size_t ServersLogLines() {
        std::lock_guard<std::mutex> hold(logMutex_);
        return serverLog_.size();
    }

    qmsg::ServerConfig config_;
    std::mutex logMutex_;
    std::vector<std::string> serverLog_;  // under logMutex_
    qmsg::ServerSet servers_;  // after its log, which its roles write to until it stops
};

TEST_F(MessengerFaultsTest, TheSessionServerEndingASessionMidFileLeavesTheFileToResumeAndArriveIdentical) {
    const Transfer file = FileToSend("film.bin", 8 * 1000 * 1000);
    SlowSessions(true);
    // Each sees its session fail; alice sends the file again, her session goes back to bob, whose
    // service takes the invitation in a download session of its own (1002), and he accepts it again.
    const std::string send = "send-file=bob=" + file.source;
    // Alice sends again once bob's session failed too: an invitation that came first would take his
    // session back to her instead (the server drains what it still holds for him before it closes).
    auto& alice = UserHost(0, Join(Init(), kNoPeerRouting),
                           {"wait=friend-online=bob=30000", send, "watch", WaitFile("cut"), "wait=session=7=20000",
                            WaitFile("bob-failed"), send, "wait=file=1=3=60000", WaitFile("done"), "logout"});
    auto& bob = UserHost(1, Join(Init(), kNoPeerRouting),
                         {"session=1001", "wait=session=3=20000", "watch", "download-dir=" + file.folder,
                          "accept-file=1=20000", WaitFile("cut"), "wait=session=7=20000", Touch("bob-failed"),
                          "session=1002", "wait=session=3=60000", "watch", "download-dir=" + file.folder,
                          "accept-file=1=60000", "wait=file=1=6=60000", Touch("done"), "logout"});
    ASSERT_TRUE(WaitForBytesIn(file.folder, 1000 * 1000)) << bob.Output() << alice.Output();
    servers_.Session()->CloseSessionsOf(kAliceKey);
    SlowSessions(false);
    Raise("cut");
    ExpectDone(bob, alice.Output());
    ExpectDone(alice);
    const std::string a = alice.Output(), b = bob.Output();
    // Each saw its established session fail.
    for (const std::string* out : {&a, &b}) {
        const std::size_t established = out->find("session 1001 established");
        ASSERT_NE(established, std::string::npos) << *out;
        EXPECT_NE(out->find("session 1001 failed (event 0xa003)", established), std::string::npos) << *out;
    }
    EXPECT_EQ(Digest(qtest::ReadFile(file.target)), Digest(file.bytes));
    EXPECT_TRUE(ResumedPastTheStart(b, "film\\.bin", file.bytes.size())) << b;
    EXPECT_NE(a.find("session 1001: file 1 film.bin state 3, 8000000 of 8000000 bytes"), std::string::npos) << a;
}

TEST_F(MessengerFaultsTest, AHostKilledInTheMiddleOfAChatIsSeenToLeaveByTheOtherSide) {
    auto& alice = UserHost(0, Join(Init(), kNoPeerRouting),
                           {Touch("alice-in"), "wait=friend-online=bob=30000", "chat=bob", "watch", "say=hello",
                            "wait=session=3=20000", "wait=said=hi=20000", WaitFile("never")});
    auto& bob = UserHost(1, Join(Join(Init(), kNoPeerRouting), {WaitFile("alice-in")}),
                         {"session=1001", "wait=session=3=20000", "watch", "wait=said=hello=20000",
                          "say=hi", WaitFile("done"), "wait=session=3", "logout"});
    ASSERT_TRUE(Says(alice, "says \"hi\" (event 0xa101)", kLongMs)) << alice.Output() << bob.Output();
    alice.Kill();
    // Her service, left by its last client, ends the session with it.
    EXPECT_TRUE(Says(bob, "bob: session 1001: alice left (event 0xa007)", kLongMs)) << bob.Output();
    Raise("done");
    ExpectDone(bob);
    // Bob stays in his session, alone.
    EXPECT_NE(bob.Output().find("session 1001: status 3, members bob\n"), std::string::npos) << bob.Output();
    EXPECT_TRUE(qtest::Eventually([&] { return !ServiceOf(0, UserDomain(0, kNoPeerRoutingRegion)); }, kLongMs));
}

TEST_F(MessengerFaultsTest, AQuorhostKilledMidFileIsToldToItsHostsAndAFreshOneServesTheNextLoginAndTheFile) {
    const Transfer file = FileToSend("album.bin", 6 * 1000 * 1000);
    SlowSessions(true);
    // The sending host logs in again once told the close, and sends the file again.
    const std::string send = "send-file=bob=" + file.source;
    auto& alice = UserHost(0, Join(Init(), kNoPeerRouting),
                           Join(Join({Touch("alice-in"), "wait=friend-online=bob=30000", send, "watch",
                                      "wait=offline=60000"},
                                     PassportLogin(0)),
                                {"wait=friend-online=bob=30000", send, "watch", "wait=file=1=3=60000",
                                 WaitFile("done"), "logout"}));
    ASSERT_TRUE(qtest::WaitUntil([&] { return std::filesystem::exists(Flag("alice-in")); }, kLongMs)) << alice.Output();
    // A second host of hers on the same service: a game.
    auto& watcher = UserHost(0, {"init=2", "window", "locale=512=200"}, {Touch("watcher-in"), "wait=offline=60000"});
    auto& bob = UserHost(1, Join(Init(), kNoPeerRouting),
                         {"session=1001", "wait=session=3=20000", "watch", "download-dir=" + file.folder,
                          "accept-file=1=20000", WaitFile("killed"), "accept-file=1=60000", "wait=file=1=6=60000",
                          Touch("received"), WaitFile("done"), "logout"});
    ASSERT_TRUE(WaitForBytesIn(file.folder, 1000 * 1000)) << bob.Output() << alice.Output() << watcher.Output();
    ASSERT_TRUE(qtest::WaitUntil([&] { return std::filesystem::exists(Flag("watcher-in")); }, kLongMs))
        << watcher.Output();
    auto killed = ServiceOf(0, UserDomain(0, kNoPeerRoutingRegion));
    ASSERT_TRUE(killed);
    const uint32_t killedPid = killed->servicePid();
    ASSERT_EQ(::kill(pid_t(killedPid), SIGKILL), 0);
    SlowSessions(false);
    Raise("killed");
    ASSERT_TRUE(qtest::WaitUntil([&] { return std::filesystem::exists(Flag("received")); }, 2 * kLongMs))
        << bob.Output() << alice.Output();
    auto fresh = ServiceOf(0, UserDomain(0, kNoPeerRoutingRegion));
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh->servicePid(), killedPid);
    Raise("done");
    ExpectDone(bob, alice.Output());
    ExpectDone(alice);
    ExpectDone(watcher);
    // Each host of hers is told the refresh of kind 3, then the close.
    for (const qtest::HelperProcess* host : {&alice, &watcher}) {
        const std::string out = host->Output();
        const std::size_t ended = out.find("the guild list is to be read again (event 0x1003, kind 3)", out.find(kLoggedIn));
        ASSERT_NE(ended, std::string::npos) << out;
        EXPECT_NE(out.find(kClosed, ended), std::string::npos) << out;
    }
    const std::string a = alice.Output(), b = bob.Output();
    EXPECT_NE(a.find(kLoggedIn, a.find(kClosed)), std::string::npos) << a;
    EXPECT_EQ(Digest(qtest::ReadFile(file.target)), Digest(file.bytes));
    EXPECT_TRUE(ResumedPastTheStart(b, "album\\.bin", file.bytes.size())) << b;
}

TEST_F(MessengerFaultsTest, TheServersRestartedWithBothUsersOnlineAndTheServicesLogInAgainByThemselves) {
    constexpr uint32_t kSignInCode = 51;
    ::setenv("QUOR_CLIENT_RELOGIN_MS", "2000", 1);
    qpeer::AuthServer auth;
    ASSERT_TRUE(auth.Start());
    auth.AddUser(u"alice", u"pw-a");
    auth.AddUser(u"bob", u"pw-b");
    // Each sign-in's passport is one the login server knows, in the order the hosts sign in.
    for (int user : {0, 1}) {
        qpeer::AuthScript signIn;
        signIn.passport = plat::Widen(qtest::kUserPassports[user]);
        auth.PushScript(kSignInCode, signIn);
    }
    std::u16string region;
    ASSERT_TRUE(GetRegionFolder(region, true));
    const std::string below = plat::Narrow(region).substr(root().size());
    const std::string ini = "[Settings]\r\nServerIp=127.0.0.1\r\nServerPort=" + std::to_string(auth.Port()) + "\r\n";
    std::vector<qtest::HelperProcess*> hosts;
    for (int user : {0, 1}) {
        const std::string name = qtest::kUserIds[user];
        const std::string folder = UserFolder(user) + below;
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(plat::WriteFileAtomic(folder + "/quorlink.ini", ini.data(), ini.size()));
        // Game 2, not the messenger itself: the plug host's version check has no place here.
        hosts.push_back(&UserHostRunning(
            user, {"init=2", "window", "servers=1:127.0.0.1:" + std::to_string(loginPort_),
                   "auth=" + name + "=" + (user == 0 ? "pw-a" : "pw-b"), "messenger", "wait=online=20000",
                   Touch(name + "-in"), "wait=offline=30000", "wait=online=60000", Touch(name + "-back"),
                   WaitFile(user == 0 ? "bob-back" : "alice-back"), "friends", "me", WaitFile("done"), "logout"}));
        ASSERT_TRUE(qtest::WaitUntil([&] { return std::filesystem::exists(Flag(name + "-in")); }, kLongMs))
            << hosts.back()->Output();
    }
    std::vector<uint32_t> pids;
    for (int user : {0, 1}) {
        auto service = ServiceOf(user, SignInDomain(user));
        ASSERT_TRUE(service);
        pids.push_back(service->servicePid());
    }

    servers_.Stop();
    const std::size_t restarted = ServersLogLines();
    for (qtest::HelperProcess* host : hosts)
        ASSERT_TRUE(Says(*host, "(event 0x1002", kLongMs)) << host->Output();
    std::string error;
    ASSERT_TRUE(servers_.Start(config_, &error)) << error;
    ASSERT_EQ(servers_.LoginPort(), loginPort_);
    for (const char* back : {"alice-back", "bob-back"})
        ASSERT_TRUE(qtest::WaitUntil([&] { return std::filesystem::exists(Flag(back)); }, kLongMs))
            << hosts[0]->Output() << hosts[1]->Output();
    // The same services, logged in again to the restarted servers.
    for (int user : {0, 1}) {
        auto service = ServiceOf(user, SignInDomain(user));
        ASSERT_TRUE(service);
        EXPECT_EQ(service->servicePid(), pids[std::size_t(user)]);
    }
    Raise("done");
    for (qtest::HelperProcess* host : hosts) ExpectDone(*host);
    auth.Stop();
    ::unsetenv("QUOR_CLIENT_RELOGIN_MS");
    for (const char* user : {"alice", "bob"})
        EXPECT_TRUE(ServersLogged(restarted, std::string(user) + " logged in by passport")) << user;
    for (int user : {0, 1}) {
        const std::string out = hosts[std::size_t(user)]->Output(), name = qtest::kUserIds[user];
        const std::string other = qtest::kUserIds[1 - user];
        EXPECT_EQ(qtest::CountOf(*hosts[std::size_t(user)], name + ": " + kLoggedIn), 2) << out;
        EXPECT_EQ(qtest::CountOf(*hosts[std::size_t(user)], "(0x110D): result 1"), 1) << out;  // no call of the host
        const std::size_t back = out.rfind(kLoggedIn);
        EXPECT_NE(out.find("friend " + other + " is online", back), std::string::npos) << out;
        EXPECT_NE(out.find("own record (0x2001): login id " + name + ", online", back), std::string::npos) << out;
    }
}

}  // namespace
