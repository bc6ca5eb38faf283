// The real Quorhost logging in to the loopback login server for fake_host clients: the events of
// the login, of the friend list and a friend's arrival, of the server's close and of a refused login
// reach the host; the profile and user calls reach the server as their packets and its packets reach
// the host as events; the game-identity calls go out as packet 17 by their rules; a game's identities
// end with the game, the plug host's with the plug host; a session's end leaves nothing of it, nor
// its switch order; packet 204 has the tick send the system information.
#include <gtest/gtest.h>

#include <signal.h>

#include <cctype>
#include <fstream>
#include <mutex>
#include <set>
#include <string>

#include "config/locale_manager.h"
#include "config/path_utils.h"
#include "link/client_link.h"
#include "link/fake_host_testing.h"
#include "link/link_testing.h"
#include "link/link_names.h"
#include "platform/crash_dump.h"
#include "platform/file_io.h"
#include "platform/find_files.h"
#include "platform/named.h"
#include "platform/net_socket.h"
#include "platform/process.h"
#include "platform/testing/isolated.h"
#include "platform/text.h"
#include "calls/friend_list_blob.h"
#include "testpeers/messenger/friend_list_blob.h"
#include "testpeers/messenger/login_server.h"
#include "testpeers/messenger/messenger_testing.h"

namespace {

using qtest::Says;

// The loopback login server, which serves the plain login (10), taking the passport login (210) as
// one; a close of every client on the test's word; and what it received, kept for the test.
class PassportLoginServer : public qmsg::LoginServer {
public:
    using LoginServer::LoginServer;
    ~PassportLoginServer() override { Stop(); }

    void CloseEveryClient() {
        Post([this] { DropEveryClient(); });
    }
    // The packets of `code` received so far, in order.
    template <class P>
    std::vector<qmsg::HeldPacket> Received() {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<qmsg::HeldPacket> out;
        for (const qmsg::HeldPacket& p : received_) {
            if (p->code != uint32_t(P::kCode)) continue;
            p->AddRef();
            out.emplace_back(p.get());
        }
        return out;
    }
    std::vector<uint32_t> Codes() {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<uint32_t> codes;
        for (const qmsg::HeldPacket& p : received_) codes.push_back(p->code);
        return codes;
    }
    bool Saw(uint32_t code) {
        const auto codes = Codes();
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    }

protected:
    void OnPacket(CPacketConnection& client, CSPacket& packet) override {
        {
            std::lock_guard<std::mutex> guard(lock_);
            packet.AddRef();
            received_.emplace_back(&packet);
        }
        auto* passport = dynamic_cast<CLoginPassportPacket*>(&packet);
        if (!passport) return LoginServer::OnPacket(client, packet);
        auto* plain = new CLoginPacket;
        plain->login = passport->login;
        LoginServer::OnPacket(client, *plain);
        plain->Release();
    }

private:
    std::mutex lock_;
    std::vector<qmsg::HeldPacket> received_;
};

template <class P>
const P& As(const qmsg::HeldPacket& packet) {
    return static_cast<const P&>(*packet);
}

class MessengerQuorhostTest : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        StartServer({});
    }
    void StartServer(const qmsg::LoginOptions& options) {
        server_.reset();
        auto table = qmsg::UserTable::Parse(qmsg::UserLine(7, "alice", "salt", "pa55", "Alice") + "\n" +
                                            qmsg::UserLine(8, "bob", "salt", "b0b", "Bob") + "\n");
        ASSERT_TRUE(table);
        ASSERT_TRUE(table->AddFriends(0, 1));
        server_ = std::make_unique<PassportLoginServer>(*table, plat::LoopbackIpv4(), 4000, nullptr, options);
        ASSERT_TRUE(server_->Start());
    }
    void TearDown() override {
        server_.reset();
        IsolatedTest::TearDown();
    }
    plat::Process StartService(const std::string& domain) {
        auto started =
            plat::StartProcess(u"\"" + plat::Widen(QUORHOST_PATH) + u"\" -domain:" + plat::Widen(domain), false);
        EXPECT_EQ(started.error, 0);
        EXPECT_TRUE(qtest::Eventually([&] { return ClientLink::ServiceRuns(plat::Widen(domain)); }));
        return std::move(started.process);
    }
    std::vector<std::string> LoginSteps(const std::string& domain, const std::string& attach = "attach") const {
        return {domain, "open", attach, "server-set=1:127.0.0.1:" + std::to_string(server_->Port()),
                "login=alice=pa55=1", "read=5"};  // the reply, two friend-list refreshes, the guild list's, the attendance answer
    }

    std::unique_ptr<PassportLoginServer> server_;
};

TEST_F(MessengerQuorhostTest, TheHostLogsInAndHearsTheServersCloseAndARefusedLogin) {
    const std::string domain = "qh-messenger-login";
    plat::Process service = StartService(domain);
    std::vector<std::string> steps = LoginSteps(domain);
    for (const char* step : {"read=1=20000", "login=alice=wrong=1", "read=2", "detach"}) steps.push_back(step);
    auto client = qtest::HelperProcess::Start("fake_host", steps);
    ASSERT_TRUE(Says(client, "read 5")) << client.Output();
    server_->CloseEveryClient();
    ASSERT_EQ(client.Wait(30000), 0) << client.Output();
    const std::string out = client.Output();
    const auto at = [&](const std::string& line) { return out.find(line); };
    // Online: the reply, the friend-list refresh and the list loaded from the server's chunks.
    ASSERT_NE(at("call 0x110A replied result=1"), std::string::npos) << out;
    ASSERT_NE(at("accepted=1 result=0"), std::string::npos) << out;
    // The server closed the connection: offline (cleanly, or reset when the server's close met what
    // the service had sent meanwhile).
    ASSERT_NE(at("accepted=1 reason="), std::string::npos) << out;
    EXPECT_LT(at("accepted=1 result=0"), at("accepted=1 reason="));
    // A wrong password: the server's refusal, then the close of the refused connection.
    EXPECT_NE(at("accepted=1 result=2"), std::string::npos) << out;
    EXPECT_GT(at("accepted=1 result=2"), at("accepted=1 reason="));
    EXPECT_EQ(qtest::CountOf(client, "accepted=1 reason="), 2) << out;
    EXPECT_EQ(qtest::CountOf(client, "accepted=1 reason=2"), 0) << out;  // nobody logged out
    ASSERT_TRUE(service.WaitForExit(10000));
    EXPECT_EQ(service.ExitCode(), 0);
}

TEST_F(MessengerQuorhostTest, TheFriendListArrivesAFriendComingOnlineReachesTheHostAndTheLastDetachLogsOut) {
    const std::string domain = "qh-messenger-friends";
    plat::Process service = StartService(domain);
    std::vector<std::string> steps = LoginSteps(domain);
    for (const char* step : {"read=1=20000", "detach"}) steps.push_back(step);
    auto client = qtest::HelperProcess::Start("fake_host", steps);
    // The reply's refresh, the one of the friend list loaded from the server's chunks, and the guild
    // list's.
    ASSERT_TRUE(Says(client, "read 5")) << client.Output();
    EXPECT_EQ(qtest::CountOf(client, "code=0x1003"), 3) << client.Output();
    CConnectionManager manager;
    manager.SetPacketFactory(&CreateServerPacket);
    qmsg::RawClient bob(manager);
    ASSERT_TRUE(bob.Connect(server_->Port()));
    bob.Send(qmsg::LoginPacket("bob", "b0b", plat::LoopbackIpv4(), 4100));
    auto reply = bob.Expect<CLoginReplyPacket>();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->result, 0u);
    ASSERT_EQ(client.Wait(30000), 0) << client.Output();
    // Bob's presence, from the server's change of him, as a real friend's change.
    EXPECT_EQ(qtest::CountOf(client, "code=0x100E"), 1) << client.Output();
    // The host's detach was the last: the service logs out and ends.
    ASSERT_TRUE(service.WaitForExit(10000));
    EXPECT_EQ(service.ExitCode(), 0);
    EXPECT_TRUE(server_->Saw(2));
}

TEST_F(MessengerQuorhostTest, AServiceStoppedWhileOnlineEndsCleanly) {
    const std::string domain = "qh-messenger-online-stop";
    plat::Process service = StartService(domain);
    std::vector<std::string> steps = LoginSteps(domain);
    steps.push_back("wait-gone=20000");
    auto client = qtest::HelperProcess::Start("fake_host", steps);
    ASSERT_TRUE(Says(client, "read 5")) << client.Output();  // online, and the client waits for the end
    auto patch = plat::NamedEvent::Create(kPatchEventName, true, false).object;
    ASSERT_TRUE(patch);
    patch->Set();
    ASSERT_TRUE(service.WaitForExit(10000));
    EXPECT_EQ(service.ExitCode(), 0);  // the main connection went before the connection manager
    EXPECT_EQ(client.Wait(20000), 0) << client.Output();
}

// A service whose domain is a passport's ("%08x_%d" of alice's id and the region) logs in her
// passport alone: with nobody online, another user's passport is refused and posts nothing.
TEST_F(MessengerQuorhostTest, AServiceOfAPassportsDomainLogsInThatUsersPassportAlone) {
    const std::string domain = "00000007_0";
    plat::Process service = StartService(domain);
    CZTLoginBrastelPassportFunc bob(u"QS12:test:0:8:bob-ticket", 0), alice(u"QS12:test:0:7:alice-ticket", 0);
    bob.uGameCode = alice.uGameCode = 0x10001;
    auto client = qtest::HelperProcess::Start(
        "fake_host", {domain, "open", "attach", "server-set=1:127.0.0.1:" + std::to_string(server_->Port()),
                      qtest::FrameStep(bob), qtest::FrameStep(alice), "read=1=20000", "detach"});
    ASSERT_EQ(client.Wait(30000), 0) << client.Output();
    const std::string out = client.Output();
    const std::size_t refused = out.find("frame 0x110C replied result=0");
    ASSERT_NE(refused, std::string::npos) << out;
    EXPECT_NE(out.find("frame 0x110C replied result=1", refused), std::string::npos) << out;
    // Alice's went to the server once the event of its answer was read.
    EXPECT_TRUE(server_->Saw(uint32_t(CLoginBrastelPassportPacket::kCode))) << out;
    if (!service.WaitForExit(10000)) ::kill(pid_t(service.pid()), SIGKILL);
}

// The report folder of a locale and region, as the service computes it once its first attach
// fixed them.
std::string ReportFolderOf(uint32_t locale, uint32_t region) {
    CZTLocaleManager& locales = *CZTLocaleManager::GetInstance();
    const uint32_t savedLocale = locales.GetCurrentLocale(), savedRegion = locales.GetCurrentRegion();
    locales.SetCurrentLocale(locale);
    locales.SetCurrentRegion(region);
    std::u16string folder;
    const bool found = GetReportFolder(folder, false);
    locales.SetCurrentLocale(savedLocale);
    locales.SetCurrentRegion(savedRegion);
    return found ? plat::Narrow(folder) : std::string();
}

// "BQD2_1_" + 16 and 8 upper-case hexadecimal digits + ".dmp".
bool IsServiceDumpName(const std::string& name) {
    static const std::string kPrefix = "BQD2_1_";
    if (name.size() != kPrefix.size() + 16 + 1 + 8 + 4 || name.rfind(kPrefix, 0) != 0 || !name.ends_with(".dmp"))
        return false;
    for (std::size_t i = kPrefix.size(); i < name.size() - 4; ++i) {
        const bool separator = i == kPrefix.size() + 16;
        const char c = name[i];
        if (separator ? c != '_' : !(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

TEST_F(MessengerQuorhostTest, ACrashedServiceLeavesOneDumpWhereItsLocaleKeepsReportsAndTheNextLoginUploadsIt) {
    // Not the default locale: the dump must land in the folder of the locale the first attach set.
    constexpr uint32_t kLocale = 0x100, kRegion = 0;
    const std::string attach = "attach=1=" + std::to_string(kLocale) + "=" + std::to_string(kRegion);
    const std::string folder = ReportFolderOf(kLocale, kRegion);
    ASSERT_FALSE(folder.empty());
    ASSERT_NE(folder, ReportFolderOf(CZTLocaleManager::kDefaultLocale, CZTLocaleManager::kDefaultRegion));
    qmsg::LoginOptions options;
    options.reportAnswer = 1;  // every announced file asked for
    StartServer(options);

    const std::string domain = "qh-messenger-crash";
    plat::Process crashed = StartService(domain);
    auto attached = qtest::HelperProcess::Start("fake_host", {domain, "open", attach, "wait-gone=20000"});
    ASSERT_TRUE(Says(attached, "call 0x1004 replied result=1")) << attached.Output();
    ::kill(pid_t(crashed.pid()), SIGSEGV);
    ASSERT_TRUE(crashed.WaitForExit(10000));
    EXPECT_EQ(crashed.ExitCode(), 128 + SIGSEGV);  // a crash, never a success
    EXPECT_EQ(attached.Wait(20000), 0) << attached.Output();
    const auto dumps = plat::FindFiles(folder, "BQD*.dmp");
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_TRUE(IsServiceDumpName(dumps[0])) << dumps[0];
    const auto dump = plat::ReadCrashDump(folder + "/" + dumps[0]);
    ASSERT_TRUE(dump.has_value());
    EXPECT_EQ(dump->signal, uint32_t(SIGSEGV));
    std::vector<uint8_t> dumpBytes;
    ASSERT_EQ(plat::ReadWholeFile(folder + "/" + dumps[0], dumpBytes, plat::kCrashDumpSize), plat::FileResult::Ok);

    // The next service's login announces it, the server asks for it, and it arrives gzip-compressed.
    plat::Process next = StartService(domain);
    std::vector<std::string> steps = LoginSteps(domain, attach);
    steps.push_back("detach");
    auto client = qtest::HelperProcess::Start("fake_host", steps);
    ASSERT_EQ(client.Wait(30000), 0) << client.Output();
    ASSERT_TRUE(qtest::Eventually([&] { return !server_->Uploads().empty(); }));
    const auto uploads = server_->Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].code, 40u);
    EXPECT_LE(uploads[0].content.size(), 0xE000u);
    EXPECT_EQ(uploads[0].unpacked, dumpBytes);
    EXPECT_TRUE(plat::FindFiles(folder, "BQD*").empty());  // the dump and its compressed copy are gone
    ASSERT_TRUE(next.WaitForExit(10000));
    EXPECT_EQ(next.ExitCode(), 0);
}

// ---- the profile and user calls, the server's packets, the game identities ----

using qtest::FrameStep;
using qtest::HostEvents;
using qtest::HostReplies;

constexpr uint64_t kAliceKey = uint64_t(7) << 32;
constexpr uint64_t kBobKey = uint64_t(8) << 32;

CZTChangeMyInfoFunc ChangeMyInfo(uint32_t status, const char16_t* word, const char16_t* nickname) {
    return CZTChangeMyInfoFunc(status, word, nickname, CZTChangeMyInfoFunc::kMaskInfoNotSet, 1);
}
CZTFindUserFunc FindUser(uint32_t serial, const char16_t* text) {
    CZTFindUserRequestInfo query;
    query.queryKind = serial;
    query.searchText.Assign(text);
    return CZTFindUserFunc(query);
}
CZTSetStatInfoFunc StatRecord(uint32_t kind, uint32_t count) {
    CZTSetStatInfoFunc call;
    call.kind = kind;
    call.value1 = 1;
    call.value2 = 2;
    call.value3 = count;
    call.value4 = 4;
    return call;
}

class HostCallsTest : public MessengerQuorhostTest {
protected:
    // The steps up to a login whose reply and attendance answer the host's listener has read.
    std::vector<std::string> OnlineSteps(const std::string& domain, uint32_t game = 1) const {
        return {domain, "open", "attach=" + std::to_string(game), "listen",
                "server-set=1:127.0.0.1:" + std::to_string(server_->Port()),
                "login=alice=pa55=" + std::to_string(game), "await=0x1001", "await=0xB001=1=20000"};
    }
    std::string Flag(const std::string& name) const { return root() + "/" + name; }
    static void Touch(const std::string& path) { std::ofstream(path) << "go"; }
    // The user's friend list with `identities` as the user's own game identities (packet 20).
    void SendOwnIdentities(const std::vector<CZTVirtualUserInfo>& identities) {
        server_->SendScripted("alice", [identities]() -> CSPacket* {
            CZTCateFriendObject none;
            auto chunks = qmsg::FriendListChunks(qmsg::FriendListStream(u"alice", none, identities));
            return chunks.size() == 1 ? chunks[0].release() : nullptr;
        });
    }
    // The replies from `at` on are 0x1105, 0x2002 and 0x2001, read after a session ended: no
    // identity, none in the user data list, and an own record without a name, offline.
    static void ExpectNothingOfTheSessionIn(const std::vector<qtest::HostReply>& replies, std::size_t at) {
        ASSERT_GE(replies.size(), at + 3);
        const auto* identities = replies[at].As<CZTGetMyVirtualUserListFunc>();
        ASSERT_NE(identities, nullptr);
        EXPECT_TRUE(identities->virtualUsers.empty());
        const auto* list = replies[at + 1].As<CZTGetUserDataListFunc>();
        ASSERT_NE(list, nullptr);
        CISmartStream in;
        FriendListContent content;
        ASSERT_TRUE(in.Open(list->chunk.data(), nullptr, 0, list->chunk.size()));
        ASSERT_EQ(ReadFriendListBlob(in, content), FriendListRead::Taken);
        EXPECT_TRUE(content.virtualUsers.empty());
        const auto* me = replies[at + 2].As<CZTGetMyInfoFunc>();
        ASSERT_NE(me, nullptr);
        EXPECT_EQ(me->userInfo.szNickName.view(), u"");
        EXPECT_EQ(me->userInfo.status, 14u);
    }
    template <class P>
    bool ServerGets(std::size_t n) {
        return qtest::Eventually([&] { return server_->Received<P>().size() >= n; });
    }
};

TEST_F(HostCallsTest, TheProfileAndUserCallsGoOutAsTheirPacketsAndTheServersAnswersReachTheHost) {
    const std::string domain = "qh-profile-calls";
    plat::Process service = StartService(domain);
    struct Row {
        std::string step;
        int32_t result;
    };
    auto frame = [](auto call) { return FrameStep(call); };
    CZTSendReportMsgFunc anonymous(1, 2, u"", u"", u"", 0, 0, u"");
    const std::vector<Row> rows = {
        {frame(CZTChangeMyInfoFunc()), 0},                  // 0: nothing asked
        {frame(ChangeMyInfo(10, nullptr, nullptr)), 1},      // 1: the status it has: nothing sent
        {frame(ChangeMyInfo(11, u"away", u"Ally")), 1},      // 2: packet 15, answered with 16
        {"await=0x1009", 0},                                 //    the nickname change told
        {frame(CZTGetMyInfoFunc()), 1},                      // 3: the record as packet 16 left it
        {frame(CZTSendRefreshMessageFunc(1)), 1},            // 4: packet 15 of mask 0x1 (the throttle: in-process)
        {frame(CZTSendRefreshMessageFunc(101)), 1},          // 5: packet 15 of mask 0x40, told to nobody
        {frame(CZTRequestNewsFunc()), 1},                    // 6: 201, answered with 200
        {frame(CZTCheckNewsFunc(3, 4, 5)), 1},               // 7: 200
        {frame(StatRecord(5, 3)), 1},                        // 8-11: two merged, two kept apart
        {frame(StatRecord(5, 6)), 1},
        {frame(StatRecord(70, 1)), 1},
        {frame(StatRecord(70, 1)), 1},
        {frame(CZTGetUserInfoFunc(u"bob", 9)), 1},           // 12: 37, answered with bob's record
        {frame(CZTGetUserInfoFunc(u"nobody", 9)), 1},        // 13: answered for a user it does not know
        {frame(FindUser(77, u"bo")), 1},                     // 14: 38, answered with 39
        {"await=0x100A", 0},
        {frame(CZTGetFindUserResultFunc(77)), 1},            // 15: bob
        {frame(FindUser(77, u"bo")), 1},                     // 16: the same search again adds to it
        {"await=0x100A=2", 0},
        {frame(CZTGetFindUserResultFunc(77)), 1},            // 17: bob twice
        {frame(CZTGetFindUserResultFunc(78)), 0},            // 18: no such search
        {frame(FindUser(0, u"zz")), 1},                      // 19: named by the service
        {frame(CZTSendNoteExMsgFunc(4, u"hello")), 1},       // 20: 36
        {frame(anonymous), 0},                               // 21: a report about nobody
        {frame(CZTSendReportMsgFunc(1, 2, u"", u"why", u"", 0, 0, u"bob")), 1},  // 22: 35
        {frame(CZTCustomNotifyFunc(6, u"ping", 0)), 1},      // 23: 42
        {"await=0x100C=2", 0},
        {"await=0xB001=2", 0},
        {"code=0x110E", 0},                                  // the logout: statistics, then 2
        {"await=0x1002", 0},
        {"detach", 0},
    };
    std::vector<std::string> steps = OnlineSteps(domain);
    std::vector<int32_t> results;
    for (const Row& row : rows) {
        steps.push_back(row.step);
        if (row.step.rfind("frame=", 0) == 0) results.push_back(row.result);
    }
    auto host = qtest::HelperProcess::Start("fake_host", steps);
    ASSERT_EQ(host.Wait(60000), 0) << host.Output();
    ASSERT_TRUE(service.WaitForExit(10000));
    const std::string out = host.Output();
    const auto replies = HostReplies(out);
    ASSERT_EQ(replies.size(), results.size()) << out;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        ASSERT_NE(replies[i].call, nullptr) << i << "\n" << out;
        EXPECT_EQ(int32_t(replies[i].call->replyResult), results[i]) << "row " << i;
    }
    const auto* me = replies[3].As<CZTGetMyInfoFunc>();
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(me->userInfo.status, 11u);
    EXPECT_EQ(me->userInfo.Word.view(), u"away");
    EXPECT_EQ(me->userInfo.szNickName.view(), u"Ally");
    EXPECT_EQ(replies[14].As<CZTFindUserFunc>()->searchId, 77u);
    ASSERT_EQ(replies[15].As<CZTGetFindUserResultFunc>()->results.size(), 1u);
    EXPECT_EQ(replies[15].As<CZTGetFindUserResultFunc>()->results[0].userKey, kBobKey);
    EXPECT_EQ(replies[17].As<CZTGetFindUserResultFunc>()->results.size(), 2u);
    const uint32_t namedSearch = replies[19].As<CZTFindUserFunc>()->searchId;
    EXPECT_NE(namedSearch, 0u);

    // What the server got.
    const auto changes = server_->Received<CChangeUserInfoPacket>();
    ASSERT_EQ(changes.size(), 3u);
    const auto& change = As<CChangeUserInfoPacket>(changes[0]);
    EXPECT_EQ(change.changeMask, 0xEu);
    EXPECT_EQ(change.status, 11u);
    EXPECT_EQ(change.nickname.view(), u"away");  // the packet's 64-unit text is the status text
    EXPECT_EQ(change.secondText.view(), u"Ally");
    EXPECT_EQ(As<CChangeUserInfoPacket>(changes[1]).changeMask, 0x1u);
    EXPECT_EQ(As<CChangeUserInfoPacket>(changes[2]).changeMask, 0x40u);
    EXPECT_EQ(server_->Received<CRequestNewsPacket>().size(), 2u);  // the login's and the call's
    const auto checks = server_->Received<CAttendanceEventPacket>();
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(As<CAttendanceEventPacket>(checks[0]).gameCode, 3u);
    EXPECT_EQ(As<CAttendanceEventPacket>(checks[0]).requestValues[1], 5u);
    EXPECT_EQ(As<CAttendanceEventPacket>(checks[0]).result, 0u);
    const auto asked = server_->Received<CGetUserInfoPacket>();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(As<CGetUserInfoPacket>(asked[0]).loginID.view(), u"bob");
    EXPECT_EQ(As<CGetUserInfoPacket>(asked[0]).requestValue, 9u);
    EXPECT_EQ(As<CGetUserInfoPacket>(asked[0]).requestFlag, 1u);
    const auto searches = server_->Received<CFindUserPacket>();
    ASSERT_EQ(searches.size(), 3u);
    EXPECT_EQ(As<CFindUserPacket>(searches[0]).userKey, kAliceKey);
    EXPECT_EQ(As<CFindUserPacket>(searches[0]).maximumResults, 100u);
    EXPECT_EQ(As<CFindUserPacket>(searches[0]).query.queryKind, 77u);
    EXPECT_EQ(As<CFindUserPacket>(searches[2]).query.queryKind, namedSearch);
    ASSERT_EQ(server_->Received<CNoteExPacket>().size(), 1u);
    EXPECT_EQ(As<CNoteExPacket>(server_->Received<CNoteExPacket>()[0]).note.text.view(), u"hello");
    ASSERT_EQ(server_->Received<CReportPacket>().size(), 1u);
    EXPECT_EQ(As<CReportPacket>(server_->Received<CReportPacket>()[0]).report.reportedUser.view(), u"bob");
    ASSERT_EQ(server_->Received<CCustomNotifyPacket>().size(), 1u);
    EXPECT_EQ(As<CCustomNotifyPacket>(server_->Received<CCustomNotifyPacket>()[0]).notification.text.view(), u"ping");
    // The statistics went at the logout, merged below kind 70, ahead of the logout notice.
    const auto statistics = server_->Received<CStatisticsPacket>();
    ASSERT_EQ(statistics.size(), 3u);
    const auto& merged = As<CStatisticsPacket>(statistics[0]);
    EXPECT_EQ(std::vector<uint32_t>({merged.kind, merged.gameCode, merged.value, merged.count, merged.extra}),
              std::vector<uint32_t>({5, 1, 2, 9, 8}));
    EXPECT_EQ(As<CStatisticsPacket>(statistics[2]).kind, 70u);
    const auto codes = server_->Codes();
    EXPECT_LT(std::find(codes.begin(), codes.end(), 202u) - codes.begin(),
              std::find(codes.begin(), codes.end(), 2u) - codes.begin());

    // What the host heard.
    std::vector<uint32_t> told;
    for (const auto& e : HostEvents(out, 0x1009)) told.push_back(e.As<CZTRefreshMessageEvent>()->kind);
    EXPECT_EQ(told, (std::vector<uint32_t>{3, 1}));
    const auto users = HostEvents(out, 0x100C);
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].As<CZTUserInfoEvent>()->user.userKey, kBobKey);
    EXPECT_EQ(users[1].As<CZTUserInfoEvent>()->user.userKey, 0u);
    EXPECT_EQ(users[1].As<CZTUserInfoEvent>()->user.szLoginID.view(), u"nobody");
    std::vector<uint32_t> answered;
    for (const auto& e : HostEvents(out, 0x100A)) answered.push_back(e.As<CZTFindUserReplyEvent>()->result);
    EXPECT_EQ(answered, (std::vector<uint32_t>{77, 77, namedSearch}));
    EXPECT_EQ(HostEvents(out, 0x1002).back().As<CZTMsgConnectionClosedEvent>()->reason, 2u);
}

TEST_F(HostCallsTest, TheServersPacketsChangeTheOwnRecordAndReachTheHost) {
    const std::string domain = "qh-server-packets";
    plat::Process service = StartService(domain);
    std::vector<std::string> steps = OnlineSteps(domain);
    for (const std::string& step :
         {FrameStep(*std::make_unique<CZTFindUserFunc>(FindUser(55, u"nobody matches"))), std::string("await=0x100A"),
          "wait-file=" + Flag("packets"), std::string("await=0xB001=2"), FrameStep(*std::make_unique<CZTGetMyInfoFunc>()),
          FrameStep(*std::make_unique<CZTGetFindUserResultFunc>(55)), FrameStep(*std::make_unique<CZTSetStatInfoFunc>(StatRecord(5, 1))),
          "wait-file=" + Flag("on"), std::string("await=0xB001=3"), FrameStep(*std::make_unique<CZTSetStatInfoFunc>(StatRecord(6, 1))),
          std::string("code=0x110E"), std::string("await=0x1002"), std::string("detach")})
        steps.push_back(step);
    auto host = qtest::HelperProcess::Start("fake_host", steps);
    ASSERT_TRUE(Says(host, "awaited 0x100A", 20000)) << host.Output();

    const auto send = [&](std::function<CSPacket*()> make) { server_->SendScripted("alice", std::move(make)); };
    const auto changed = [](uint32_t mask, const char16_t* nickname, uint32_t status) {
        return [=]() -> CSPacket* {
            auto* p = new CUserInfoChangedPacket;
            p->changeMask = mask;
            p->user.szLoginID.Assign(u"alice");
            p->user.userKey = kAliceKey;
            p->user.szNickName.Assign(nickname);
            p->user.Word.Assign(u"whole");
            p->user.status = status;
            return p;
        };
    };
    const auto message = [](uint32_t messageClass, uint32_t kind, const char16_t* text) {
        return [=]() -> CSPacket* {
            auto* p = new CMessagePacket;
            p->messageClass = messageClass;
            p->messageKind = kind;
            p->text.Assign(text);
            return p;
        };
    };
    const auto userInfo = [](uint8_t found, const char16_t* name) {
        return [=]() -> CSPacket* {
            auto* p = new CGetUserInfoPacket;
            p->loginID.Assign(name);
            p->found = found;
            return p;
        };
    };
    const auto results = [](uint32_t serial, uint64_t key) {
        return [=]() -> CSPacket* {
            auto* p = new CFindUserReplyPacket;
            p->searchSerial = serial;
            p->userKey = key;
            p->results.resize(1);
            p->results[0].userKey = kBobKey;
            return p;
        };
    };
    const auto attendance = [](uint32_t game, uint32_t result) {
        return [=]() -> CSPacket* {
            auto* p = new CAttendanceEventPacket;
            p->gameCode = game;
            p->result = result;
            return p;
        };
    };
    send(changed(1, u"Zed", 12));           // the whole record
    send(changed(0x8, u"Yan", 11));         // the nickname alone (the status stays 12)
    send(message(1, 7, u"server says"));    // 0x1006
    send(message(2, 5, u"custom says"));    // 0x1007
    send(message(3, 1, u"nobody hears"));   // nothing
    send(userInfo(0, u"asked"));            // a question: nothing
    send(userInfo(1, u"ghost"));            // no such user: the name asked about
    send(results(55, kBobKey));             // for another user: nothing
    send(results(54, kAliceKey));           // for an older search: nothing
    send(results(55, kAliceKey));           // 0x100A, one more result
    send([]() -> CSPacket* {
        auto* p = new CCustomNotifyPacket;
        p->notification.notifyType = 6;
        p->notification.text.Assign(u"notified");
        return p;
    });
    send(attendance(0x10001, 1));  // statistics off: not the messenger's game
    Touch(Flag("packets"));
    ASSERT_TRUE(Says(host, "frame 0x2103 replied", 20000)) << host.Output();
    send(attendance(0x10002, 1));  // statistics on
    Touch(Flag("on"));
    ASSERT_EQ(host.Wait(30000), 0) << host.Output();
    ASSERT_TRUE(service.WaitForExit(10000));

    const std::string out = host.Output();
    const auto replies = HostReplies(out);
    ASSERT_EQ(replies.size(), 5u) << out;
    const auto* me = replies[1].As<CZTGetMyInfoFunc>();
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(me->userInfo.szNickName.view(), u"Yan");
    EXPECT_EQ(me->userInfo.Word.view(), u"whole");
    EXPECT_EQ(me->userInfo.status, 12u);
    ASSERT_EQ(replies[2].As<CZTGetFindUserResultFunc>()->results.size(), 1u);
    EXPECT_EQ(replies[2].As<CZTGetFindUserResultFunc>()->results[0].userKey, kBobKey);
    // Only the record added while the statistics were on went out at the logout.
    const auto statistics = server_->Received<CStatisticsPacket>();
    ASSERT_EQ(statistics.size(), 1u) << ::testing::PrintToString(server_->Codes());
    EXPECT_EQ(As<CStatisticsPacket>(statistics[0]).kind, 6u);

    std::size_t ownRecordRefreshes = 0;
    for (const auto& e : HostEvents(out, 0x1003)) ownRecordRefreshes += e.As<CZTRefreshEvent>()->kind == 1 ? 1 : 0;
    EXPECT_EQ(ownRecordRefreshes, 2u);  // one per packet 16
    std::vector<uint32_t> told;
    for (const auto& e : HostEvents(out, 0x1009)) told.push_back(e.As<CZTRefreshMessageEvent>()->kind);
    EXPECT_EQ(told, std::vector<uint32_t>{3});
    const auto server = HostEvents(out, 0x1006);
    ASSERT_EQ(server.size(), 1u);
    EXPECT_EQ(server[0].As<CZTServerMessageEvent>()->message.messageType, 7u);
    EXPECT_EQ(server[0].As<CZTServerMessageEvent>()->message.text.view(), u"server says");
    const auto custom = HostEvents(out, 0x1007);
    ASSERT_EQ(custom.size(), 1u);
    EXPECT_EQ(custom[0].As<CZTCustomMessageEvent>()->message.messageType, 5u);
    const auto users = HostEvents(out, 0x100C);
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].As<CZTUserInfoEvent>()->user.szLoginID.view(), u"ghost");
    EXPECT_EQ(HostEvents(out, 0x100A).size(), 2u);  // the search's own answer and the one for the user
    const auto notices = HostEvents(out, 0x1014);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].As<CZTCustomNotifyEvent>()->notification.text.view(), u"notified");
    std::vector<uint32_t> games;
    for (const auto& e : HostEvents(out, 0xB001)) games.push_back(e.As<CZTAttendanceEventEvent>()->uGameCode);
    EXPECT_EQ(games, (std::vector<uint32_t>{0x10000, 0x10001, 0x10002}));
}

TEST_F(HostCallsTest, AKilledGamesIdentitiesAreLoggedOutAndTheLogoutLeavesNoneOfThem) {
    const std::string domain = "qh-killed-game";
    plat::Process service = StartService(domain);
    constexpr uint32_t kGame = 0x17010;
    CZTVirtualUserInfo knight;
    knight.uGameCode = kGame;
    knight.uVirtualIDcode = 7;
    knight.szNickName.Assign(u"Knight");
    CZTLoginVirtualFunc login(u"Knight", 7, u"Harbour");
    login.uGameCode = kGame;
    std::vector<std::string> gameSteps = OnlineSteps(domain, kGame);
    // Two friend-list refreshes and the guild list's come with the login; the fourth brings the identities.
    for (const std::string& step : {std::string("await=0x1003=4"), FrameStep(login), std::string("hold=60000")})
        gameSteps.push_back(step);
    auto game = qtest::HelperProcess::Start("fake_host", gameSteps);
    ASSERT_TRUE(Says(game, "awaited 0xB001", 20000)) << game.Output();
    SendOwnIdentities({knight});
    ASSERT_TRUE(Says(game, "frame 0x1103 replied result=1")) << game.Output();
    ASSERT_TRUE(ServerGets<CVirtualUserInfoPacket>(1));

    auto other = qtest::HelperProcess::Start(
        "fake_host", {domain, "open", "attach", "listen", "await=0x1011=2", FrameStep(*std::make_unique<CZTGetMyVirtualUserListFunc>(0)),
                      "code=0x110E", "await=0x1002", FrameStep(*std::make_unique<CZTGetMyVirtualUserListFunc>(0)),
                      FrameStep(*std::make_unique<CZTGetUserDataListFunc>()), FrameStep(*std::make_unique<CZTGetMyInfoFunc>()), "detach"});
    ASSERT_TRUE(Says(other, "listening")) << other.Output();
    ::kill(game.pid(), SIGKILL);
    ASSERT_EQ(other.Wait(30000), 0) << other.Output();
    ASSERT_TRUE(service.WaitForExit(10000));

    const auto identities = server_->Received<CVirtualUserInfoPacket>();
    ASSERT_EQ(identities.size(), 2u);
    EXPECT_EQ(As<CVirtualUserInfoPacket>(identities[0]).kind, 1u);
    const auto& logout = As<CVirtualUserInfoPacket>(identities[1]);
    EXPECT_EQ(logout.kind, 2u);  // the game ended: its identity is not left online to the friends
    EXPECT_EQ(logout.gameCode, kGame);
    EXPECT_EQ(logout.virtualID, 7u);
    EXPECT_TRUE(server_->Saw(2));

    const std::string out = other.Output();
    const auto notices = HostEvents(out, 0x1011);
    ASSERT_GE(notices.size(), 2u);
    std::vector<std::vector<uint32_t>> told;
    for (const auto& n : notices) {
        const auto* notice = n.As<CZTNotifyEvent>();
        told.push_back({notice->kind, notice->uGameCode, notice->uVirtualIDcode});
    }
    EXPECT_EQ(told[0], (std::vector<uint32_t>{2, kGame, 0}));  // the game left
    EXPECT_EQ(told[1], (std::vector<uint32_t>{1, kGame, 7}));  // its identity logged out
    const auto replies = HostReplies(out);
    ASSERT_EQ(replies.size(), 4u) << out;
    ASSERT_EQ(replies[0].As<CZTGetMyVirtualUserListFunc>()->virtualUsers.size(), 1u);
    EXPECT_EQ(replies[0].As<CZTGetMyVirtualUserListFunc>()->virtualUsers[0].flag1, 0u);
    // After the logout nothing of the session is left to read.
    ExpectNothingOfTheSessionIn(replies, 1);
}

// A switch order of a session that then ended with the logout is not the next session's: the
// server's plain close of that one takes the user offline, and nothing of it (identities, user
// data list, own record) is left to read.
TEST_F(HostCallsTest, TheServersCloseAfterASwitchOrderOfAnEndedSessionTakesTheUserOfflineLeavingNothing) {
    const std::string domain = "qh-close-after-switch";
    plat::Process service = StartService(domain);
    auto table = qmsg::UserTable::Parse(qmsg::UserLine(7, "alice", "salt", "pa55", "Alice") + "\n");
    ASSERT_TRUE(table);
    PassportLoginServer next(*table, plat::LoopbackIpv4(), 4000);  // where the order points
    ASSERT_TRUE(next.Start());
    constexpr uint32_t kGame = 0x17010;
    CZTVirtualUserInfo knight;
    knight.uGameCode = kGame;
    knight.uVirtualIDcode = 7;
    knight.szNickName.Assign(u"Knight");
    const std::string identities = FrameStep(*std::make_unique<CZTGetMyVirtualUserListFunc>(0));
    std::vector<std::string> steps = OnlineSteps(domain, kGame);
    for (const std::string& step :
         {std::string("await=0x1006=1=20000"), std::string("code=0x110E"), std::string("await=0x1002"),
          "login=alice=pa55=" + std::to_string(kGame), std::string("await=0x1001=2"),
          std::string("await=0xB001=2=20000"),
          // Three refreshes come with each login; the seventh brings the identities.
          std::string("await=0x1003=7=20000"), identities, std::string("await=0x1002=2=20000"), identities,
          FrameStep(*std::make_unique<CZTGetUserDataListFunc>()), FrameStep(*std::make_unique<CZTGetMyInfoFunc>()),
          std::string("detach")})
        steps.push_back(step);
    auto host = qtest::HelperProcess::Start("fake_host", steps);
    ASSERT_TRUE(Says(host, "awaited 0xB001 x1", 20000)) << host.Output();
    const uint16_t nextPort = next.Port();
    server_->SendScripted("alice", [nextPort]() -> CSPacket* {
        auto* order = new CSwitchServerPacket;
        order->host.Assign(u"127.0.0.1");
        order->port = nextPort;
        return order;
    });
    server_->SendScripted("alice", []() -> CSPacket* {  // behind the order: it has been taken in
        auto* message = new CMessagePacket;
        message->messageClass = 1;
        return message;
    });
    ASSERT_TRUE(Says(host, "awaited 0xB001 x2", 20000)) << host.Output();
    SendOwnIdentities({knight});
    ASSERT_TRUE(Says(host, "frame 0x1105 replied", 20000)) << host.Output();
    server_->CloseEveryClient();
    ASSERT_EQ(host.Wait(30000), 0) << host.Output();
    ASSERT_TRUE(service.WaitForExit(10000));

    EXPECT_TRUE(next.Codes().empty()) << "reconnected to the ordered server";
    const std::string out = host.Output();
    std::vector<uint32_t> reasons;
    for (const auto& e : HostEvents(out, 0x1002)) reasons.push_back(e.As<CZTMsgConnectionClosedEvent>()->reason);
    ASSERT_EQ(reasons.size(), 2u) << out;
    EXPECT_EQ(reasons[0], 2u);  // the logout
    EXPECT_NE(reasons[1], 2u);  // the server's close
    const auto replies = HostReplies(out);
    ASSERT_EQ(replies.size(), 4u) << out;
    EXPECT_EQ(replies[0].As<CZTGetMyVirtualUserListFunc>()->virtualUsers.size(), 1u);
    ExpectNothingOfTheSessionIn(replies, 1);
}

TEST_F(HostCallsTest, TheGameIdentityCallsGoOutAsPacket17ByTheirRules) {
    const std::string domain = "qh-identity-calls";
    plat::Process service = StartService(domain);
    constexpr uint32_t kRaised = 0x52101;  // a game whose level travels raised by 6
    constexpr uint32_t kMessenger = 0x10000;
    const auto identity = [](uint32_t game, uint32_t id, const char16_t* nickname, uint32_t loggedIn) {
        CZTVirtualUserInfo v;
        v.uGameCode = game;
        v.uVirtualIDcode = id;
        v.szNickName.Assign(nickname);
        v.metaData.Assign(u"meta");
        v.flag1 = loggedIn;
        return v;
    };
    const auto login = [](uint32_t game, uint32_t id, const char16_t* nickname) {
        CZTLoginVirtualFunc call(nickname, id, u"Harbour");
        call.uGameCode = game;
        return call;
    };
    const auto level = [](uint32_t game, uint32_t id, uint32_t value) {
        CZTChangeMyLevelFunc call(value, 2);
        call.virtualUser = {game, id};
        return call;
    };
    auto frame = [](auto call) { return FrameStep(call); };
    struct Row {
        std::string frame;
        uint32_t result;
        std::vector<uint32_t> sent;  // packet 17: kind, game code, id
    };
    const std::vector<Row> rows = {
        {frame(login(kRaised, 7, u"Knight")), 1, {1, kRaised, 7}},
        {frame(login(kRaised, 7, u"Knight")), 1, {}},  // logged in already
        {frame(CZTLogoutVirtualFunc(kRaised, 8)), 0, {}},  // listed, not logged in
        // The messenger's own identity, listed and logged in, is none of the game identities.
        {frame(CZTLogoutVirtualFunc(kMessenger, 1)), 0, {}},
        {frame(CZTChangeMyPositionFunc(kMessenger, 1, u"Hill")), 0, {}},
        {frame(CZTChangeNicknameFunc(kMessenger, 1, u"Other")), 0, {}},
        {frame(CZTChangeMetaDataFunc(kMessenger, 1, u"new")), 0, {}},
        {frame(CZTChangeMyPositionFunc(kRaised, 9, u"Hill")), 0, {}},  // not listed
        {frame(CZTChangeMyPositionFunc(kRaised, 7, u"Hill")), 1, {3, kRaised, 7}},
        {frame(level(kRaised, 7, 10)), 1, {7, kRaised, 7}},
        {frame(level(kRaised + 1, 3, 10)), 1, {7, kRaised + 1, 3}},  // not listed: sent all the same
        {frame(CZTRemoveMyVirtualUserFunc(CZTVirtualUserKey{kRaised, 9})), 1, {8, kRaised, 9}},
        {frame(CZTChangeNicknameFunc(kRaised, 7, u"Knight")), 0, {}},  // unchanged
        {frame(CZTChangeNicknameFunc(kRaised, 7, u"Paladin")), 1, {9, kRaised, 7}},
        {frame(CZTChangeMetaDataFunc(kRaised, 7, u"meta")), 1, {}},  // unchanged
        {frame(CZTChangeMetaDataFunc(kRaised, 7, u"new")), 1, {10, kRaised, 7}},
        {frame(CZTLogoutVirtualFunc(kRaised, 7)), 1, {2, kRaised, 7}},
    };
    std::vector<std::string> steps = OnlineSteps(domain, kRaised);
    // Two friend-list refreshes and the guild list's come with the login; the fourth brings the identities.
    steps.push_back("await=0x1003=4");
    for (const Row& row : rows) steps.push_back(row.frame);
    for (const char* step : {"code=0x110E", "await=0x1002", "detach"}) steps.push_back(step);
    auto host = qtest::HelperProcess::Start("fake_host", steps);
    ASSERT_TRUE(Says(host, "awaited 0xB001", 20000)) << host.Output();
    SendOwnIdentities({identity(kMessenger, 1, u"Alice", 1), identity(kRaised, 7, u"Knight", 0),
                       identity(kRaised, 8, u"Mage", 0)});
    ASSERT_EQ(host.Wait(30000), 0) << host.Output();
    ASSERT_TRUE(service.WaitForExit(10000));

    const std::string out = host.Output();
    const auto replies = HostReplies(out);
    ASSERT_EQ(replies.size(), rows.size()) << out;
    std::vector<std::vector<uint32_t>> expected;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_NE(replies[i].call, nullptr) << i << "\n" << out;
        EXPECT_EQ(replies[i].call->replyResult, rows[i].result) << "row " << i;
        if (!rows[i].sent.empty()) expected.push_back(rows[i].sent);
    }
    const auto sent = server_->Received<CVirtualUserInfoPacket>();
    std::vector<std::vector<uint32_t>> got;
    for (const auto& p : sent) {
        const auto& change = As<CVirtualUserInfoPacket>(p);
        got.push_back({change.kind, change.gameCode, change.virtualID});
    }
    ASSERT_EQ(got, expected);
    EXPECT_EQ(As<CVirtualUserInfoPacket>(sent[0]).nickname.view(), u"Knight");
    EXPECT_EQ(As<CVirtualUserInfoPacket>(sent[0]).position.view(), u"Harbour");
    EXPECT_EQ(As<CVirtualUserInfoPacket>(sent[1]).position.view(), u"Hill");
    EXPECT_EQ(As<CVirtualUserInfoPacket>(sent[2]).level, 16u);
    EXPECT_EQ(As<CVirtualUserInfoPacket>(sent[2]).extraValue, 2u);
    EXPECT_EQ(As<CVirtualUserInfoPacket>(sent[3]).level, 10u);
    EXPECT_EQ(As<CVirtualUserInfoPacket>(sent[5]).nickname.view(), u"Paladin");
    EXPECT_EQ(As<CVirtualUserInfoPacket>(sent[6]).metaData.view(), u"new");
    // The logged-in identity's logout told the host as 0x1011 kind 1.
    bool toldLogout = false;
    for (const auto& n : HostEvents(out, 0x1011)) {
        const auto* notice = n.As<CZTNotifyEvent>();
        toldLogout |= notice->kind == 1 && notice->uGameCode == kRaised && notice->uVirtualIDcode == 7;
    }
    EXPECT_TRUE(toldLogout);
}

// Packet 204 starts the collection of the system facts; a tick then sends them for the login's
// pair, the plug host's under its own identity's game.
TEST_F(HostCallsTest, Packet204HasATickSendTheSystemInformationOfTheLogin) {
    const std::string domain = "qh-system-information";
    plat::Process service = StartService(domain);
    std::vector<std::string> steps = OnlineSteps(domain, kPlugHostGameCode);
    for (const std::string& step : {"wait-file=" + Flag("sent"), std::string("code=0x110E"),
                                    std::string("await=0x1002"), std::string("detach")})
        steps.push_back(step);
    auto host = qtest::HelperProcess::Start("fake_host", steps);
    ASSERT_TRUE(Says(host, "awaited 0xB001", 20000)) << host.Output();
    server_->SendScripted("alice", []() -> CSPacket* {
        auto* p = new CEnableCollectSysEventPacket;
        p->enable = 1;
        return p;
    });
    ASSERT_TRUE(ServerGets<CUserSysInfoPacket>(1)) << ::testing::PrintToString(server_->Codes());
    Touch(Flag("sent"));
    ASSERT_EQ(host.Wait(30000), 0) << host.Output();
    ASSERT_TRUE(service.WaitForExit(10000));
    const auto sent = server_->Received<CUserSysInfoPacket>();
    ASSERT_EQ(sent.size(), 1u);  // the pair went with it
    EXPECT_EQ(As<CUserSysInfoPacket>(sent[0]).gameCode, 65538u);
    EXPECT_EQ(As<CUserSysInfoPacket>(sent[0]).serial, 0u);  // a passport login names no user number
}

TEST_F(HostCallsTest, ThePlugHostsOwnIdentityComesAndGoesWithThePlugHost) {
    const std::string domain = "qh-plug-host";
    plat::Process service = StartService(domain);
    std::vector<std::string> steps = OnlineSteps(domain, kPlugHostGameCode);
    for (const char* step : {"wait-file=", "detach"}) steps.push_back(step);
    steps[steps.size() - 2] += Flag("second-gone");
    auto plug = qtest::HelperProcess::Start("fake_host", steps);
    // The login of the plug host logs its identity in.
    ASSERT_TRUE(ServerGets<CVirtualUserInfoPacket>(1)) << plug.Output();
    // A second plug host attaches and detaches while online.
    auto second = qtest::HelperProcess::Start("fake_host", {domain, "open", "attach=65537", "listen", "detach"});
    ASSERT_EQ(second.Wait(20000), 0) << second.Output();
    ASSERT_TRUE(ServerGets<CVirtualUserInfoPacket>(3));
    Touch(Flag("second-gone"));
    ASSERT_EQ(plug.Wait(20000), 0) << plug.Output();
    ASSERT_TRUE(service.WaitForExit(10000));

    std::vector<std::vector<uint32_t>> sent;
    for (const auto& p : server_->Received<CVirtualUserInfoPacket>()) {
        const auto& identity = As<CVirtualUserInfoPacket>(p);
        EXPECT_EQ(identity.gameCode, 65538u);
        EXPECT_EQ(identity.virtualID, 1u);
        sent.push_back({identity.kind, identity.loginFlag});
        if (identity.kind == 1) {
            EXPECT_EQ(identity.nickname.view(), u"Alice");
        }
    }
    EXPECT_EQ(sent, (std::vector<std::vector<uint32_t>>{{1, 1}, {1, 1}, {2, 0}, {2, 0}}));
    const auto codes = server_->Codes();
    EXPECT_EQ(codes.back(), 2u);
}

}  // namespace
