// The messenger login against scripted login servers on 127.0.0.1: the reply table, the connect
// fallback, the server switch, the logout, the login packet's fields, what the end of a session
// leaves, and the main connection as the friend core's sender.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "config/locale_manager.h"
#include "config/path_utils.h"
#include "config/server_info_manager.h"
#include "config/log_report_manager.h"
#include "platform/clock.h"
#include "platform/crash_dump.h"
#include "platform/file_io.h"
#include "platform/find_files.h"
#include "platform/registry.h"
#include "platform/testing/helper_process.h"
#include "platform/net_socket.h"
#include "platform/path.h"
#include "platform/testing/isolated.h"
#include "platform/testing/wait_until.h"
#include "platform/text.h"
#include "platform/working_folder.h"
#include "serial/events/connection_events.h"
#include "calls/configuration.h"
#include "calls/friend_list_blob.h"
#include "calls/identity.h"
#include "infra/smart_stream.h"
#include "service/core/user_config_manager.h"
#include "service/core/user_data_path.h"
#include "service/net/network_router.h"
#include "service/net/packets/server_packets.h"
#include "testpeers/frame_peer.h"
#include "testpeers/messenger/login_server.h"
#include "testpeers/messenger/messenger_server.h"
#include "testpeers/messenger/user_table.h"

namespace {

constexpr int kBoundMs = 10000;

struct LoginScript {
    uint32_t result = 0;
    uint64_t userKey = uint64_t(77) << 32;
    bool switchAfterLogin = false;  // then 12 to switchPort and the close, once the news are asked for
    uint16_t switchPort = 0;
    bool answer = true;          // false: logins get no reply
    // With switchAfterLogin: the first login only gets the order, then a server message (34), and no close.
    bool orderSwitchOnce = false;
};

// A login server whose every answer the test scripts: each login packet is recorded and answered by
// the script; a logout notice (2) ends the client; other packets are recorded.
class ScriptedLoginServer : public qmsg::MessengerServer {
public:
    struct Login {
        uint32_t code = 0;
        CLoginBlock block;
        std::vector<uint8_t> passportBlob;
        std::u16string makerPassport;
        bool ignoreSwitch = false;
    };
    using Script = LoginScript;
    // The values of the other packets a test looks at, by code: 24 its three words, 41 kind, data
    // kind and file size.
    struct Words {
        uint32_t code;
        uint32_t values[3];
    };

    explicit ScriptedLoginServer(Script script = {}) : script_(script) { EXPECT_TRUE(Start()); }
    ~ScriptedLoginServer() override { Stop(); }

    std::vector<Login> Logins() {
        std::lock_guard<std::mutex> guard(lock_);
        return logins_;
    }
    std::vector<uint32_t> Codes() {
        std::lock_guard<std::mutex> guard(lock_);
        return codes_;
    }
    std::vector<Words> Received(uint32_t code) {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<Words> out;
        for (const Words& w : words_)
            if (w.code == code) out.push_back(w);
        return out;
    }
    bool SawCode(uint32_t code) {
        const auto codes = Codes();
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    }
    // Any thread: closes every client's connection, as a server that ends a session of itself.
    void CloseClients() {
        Post([this] { DropEveryClient(); });
    }

protected:
    void OnPacket(CPacketConnection& client, CSPacket& packet) override {
        {
            std::lock_guard<std::mutex> guard(lock_);
            codes_.push_back(packet.code);
            Record(packet);
        }
        if (packet.code == 2) return Drop(client);
        if ((packet.code == 10 || packet.code == 210 || packet.code == 212) && script_.answer) Answer(client);
        // The news request is the last the service sends on a login: the order and the close after it
        // meet nothing in flight, which a reset would lose.
        if (packet.code == 201 && script_.switchAfterLogin && !(script_.orderSwitchOnce && ordered_)) {
            ordered_ = true;
            SwitchAndClose(client);
        }
    }

private:
    void Record(CSPacket& packet) {
        Login login;
        login.code = packet.code;
        if (auto* p = dynamic_cast<CLoginPacket*>(&packet)) {
            login.block = p->login;
        } else if (auto* p = dynamic_cast<CLoginPassportPacket*>(&packet)) {
            login.block = p->login;
            login.passportBlob = p->passport;
        } else if (auto* p = dynamic_cast<CLoginBrastelPassportPacket*>(&packet)) {
            login.block = p->login;
            login.makerPassport = std::u16string(p->passport.view());
            login.ignoreSwitch = p->ignoreSwitch;
        } else {
            if (auto* p = dynamic_cast<CConfirmNewFriendPacket*>(&packet))
                words_.push_back({24, {p->requestValue, p->answer, p->thirdValue}});
            if (auto* p = dynamic_cast<CDataListPacket*>(&packet))
                words_.push_back({41, {p->kind, p->dataKind, p->fileSize}});
            return;
        }
        logins_.push_back(login);
    }
    void Answer(CPacketConnection& client) {
        auto* reply = new CLoginReplyPacket;
        reply->result = script_.result;
        reply->user.szLoginID.Assign(u"alice");
        reply->user.szNickName.Assign(u"Alice");
        reply->user.userKey = script_.userKey;
        reply->sessionValue = 0x1234;
        reply->sessionServerAddress = plat::LoopbackIpv4();
        reply->sessionServerPort = 4321;
        Send(client, reply);
    }
    void SwitchAndClose(CPacketConnection& client) {
        auto* order = new CSwitchServerPacket;
        order->host.Assign(u"127.0.0.1");
        order->port = script_.switchPort;
        Send(client, order);
        if (!script_.orderSwitchOnce) return Drop(client);
        // The message behind the order tells the test that the order has been taken in.
        auto* message = new CMessagePacket;
        message->messageClass = 1;
        Send(client, message);
    }

    const Script script_;
    bool ordered_ = false;  // the server thread's
    std::mutex lock_;
    std::vector<Login> logins_;
    std::vector<uint32_t> codes_;
    std::vector<Words> words_;
};

// A port nothing listens on any more.
uint16_t RefusedPort() {
    ScriptedLoginServer gone;
    const uint16_t port = gone.Port();
    gone.Stop();
    return port;
}

struct Posted {
    uint32_t code;
    int64_t value;
    friend bool operator==(const Posted&, const Posted&) = default;
};
std::ostream& operator<<(std::ostream& out, const Posted& p) {
    return out << std::hex << "0x" << p.code << std::dec << "(" << p.value << ")";
}

class MessengerLoginTest : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        // The per-user files land under the data folder, which is relative to the working folder.
        oldFolder_ = plat::WorkingFolder();
        plat::SetWorkingFolder(root());
        manager_.SetPacketFactory(&CreateServerPacket);
        CZTServerInfoManager::GetInstance()->Rebuild();
        MakeService();
    }
    // A new service, which reads the server configuration's switch flag as it starts.
    void MakeService() {
        service_.reset();
        service_ = std::make_unique<CZTClient>();
        auto router = std::make_unique<NetworkRouter>(*service_, manager_, notices_,
                                                      CZTSessionManager::Options{plat::LoopbackIpv4()});
        router_ = router.get();
        service_->SetNetwork(std::move(router));
        service_->ReadIgnoreForceRedirect();  // as its Init would
    }
    void TearDown() override {
        service_.reset();
        CZTServerInfoManager::GetInstance()->Rebuild();
        plat::SetWorkingFolder(oldFolder_);
        IsolatedTest::TearDown();
    }

    static void UseLoginServers(const std::vector<uint16_t>& ports) {
        std::vector<ServerInfo> entries;
        for (uint16_t port : ports) entries.emplace_back(kServerKindLogin, u"127.0.0.1", port);
        CZTServerInfoManager::GetInstance()->SetLayerEntries(CZTServerInfoManager::kCustom, entries);
    }
    static void WriteIgnoreForceRedirect(bool ignore = true) {
        std::u16string file;
        ASSERT_TRUE(GetRegionFolder(file, true));
        ASSERT_TRUE(plat::PathAppend(file, u"quorlink.cfg"));
        const std::string xml = std::string("<?xml version=\"1.0\"?><ServerConfig IgnoreForceRedirect=\"") +
                                (ignore ? "true" : "false") + "\"></ServerConfig>";
        ASSERT_TRUE(plat::WriteFileAtomic(plat::Narrow(file), xml.data(), xml.size()));
        CZTServerInfoManager::GetInstance()->Rebuild();
        ASSERT_EQ(CZTServerInfoManager::GetInstance()->IgnoreForceRedirect(), ignore);
    }

    uint32_t LoginPassport(std::u16string id = u"  alice\t", std::u16string password = u" s3cret \r\n") {
        CZTLoginPassportFunc call;
        call.loginId.Assign(id);
        call.password.Assign(password);
        call.uGameCode = 0x00020003;
        call.hostVersion = 0x0001000200030004ULL;
        call.passport = {'Q', 'S', '1', '0'};
        call.optionWord = 0x10000;
        service_->OnFunc(call);
        return call.replyResult;
    }
    uint32_t LoginMaker(const char16_t* passport, uint32_t gameCode = 9) {
        CZTLoginBrastelPassportFunc call(passport, 5);
        call.uGameCode = gameCode;
        service_->OnFunc(call);
        return call.replyResult;
    }

    // Runs the service loop's network step until `done` or the bound.
    bool Pump(const std::function<bool()>& done, int boundMs = kBoundMs) {
        return qtest::WaitUntil(
            [&] {
                router_->OnNetworkEvent();
                Collect();
                return done();
            },
            boundMs);
    }
    bool PumpUntilPosted(uint32_t code) {
        return Pump([&] { return std::any_of(posted_.begin(), posted_.end(), [&](auto& p) { return p.code == code; }); });
    }
    void Collect() {
        for (auto& event : service_->pendingEvents().TakeAll()) {
            int64_t value = event->GetReturnValue();
            if (auto* reply = dynamic_cast<CZTMessengerReplyEvent*>(event.get())) value = reply->nResultCode;
            if (auto* closed = dynamic_cast<CZTMsgConnectionClosedEvent*>(event.get())) value = closed->reason;
            if (auto* refresh = dynamic_cast<CZTRefreshEvent*>(event.get())) value = refresh->kind;
            posted_.push_back({event->code, value});
        }
    }
    MessengerLogin& login() { return router_->login(); }

    std::string oldFolder_;
    CConnectionManager manager_;
    plat::Event notices_;
    std::unique_ptr<CZTClient> service_;
    NetworkRouter* router_ = nullptr;  // the service's
    std::vector<Posted> posted_;
};

TEST_F(MessengerLoginTest, TheLoginReplyDecidesEventsStatusAndWhetherTheConnectionCloses) {
    constexpr uint64_t kCheckedFriend = uint64_t(8) << 32;
    const struct Case {
        const char* name;
        uint32_t result;
        bool maker;        // a maker-passport login for user 42
        uint64_t userKey;  // the reply's
        std::vector<Posted> events;
        bool online;
    } cases[] = {
        {"success 0", 0, false, uint64_t(77) << 32, {{0x1001, 0}, {0x1003, 2}}, true},
        {"success 1", 1, false, uint64_t(77) << 32, {{0x1001, 1}, {0x1003, 2}}, true},
        {"maker passport of the user", 0, true, uint64_t(42) << 32, {{0x1001, 0}, {0x1003, 2}}, true},
        // Every other result ends the attempt and the server's close takes the user offline.
        {"refused 5", 5, false, 0, {{0x1001, 5}, {0x1002, 0}}, false},
        {"refused -1", uint32_t(-1), false, 0, {{0x1001, -1}, {0x1002, 0}}, false},
        {"passport of another user", 0, true, uint64_t(43) << 32, {{0x1001, -7}, {0x1002, 0}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLoginServer server({c.result, c.userKey});
        UseLoginServers({server.Port()});
        posted_.clear();
        service_->friendCore().SetConnAcceptFlag(kCheckedFriend, 0x5);  // what an earlier connection's checks found
        ASSERT_EQ(c.maker ? LoginMaker(u" QS20:pre:0:42:7:1:tail ") : LoginPassport(), 1u);
        ASSERT_TRUE(PumpUntilPosted(0x1001));
        ASSERT_TRUE(PumpUntilPosted(c.online ? 0x1003 : 0x1002));
        EXPECT_EQ(posted_, c.events);
        EXPECT_EQ(service_->IsOnline(), c.online);
        EXPECT_EQ(login().HasMainConnection(), c.online);
        // The secret is gone whatever the reply said.
        EXPECT_FALSE(login().SecretHeld());
        if (c.online) {
            EXPECT_EQ(service_->status(), 10u);
            EXPECT_EQ(service_->friendCore().GetConnAcceptFlag(kCheckedFriend), 0u);
            EXPECT_EQ(login().sessionKeyCounter(), 0x1234u);
            EXPECT_EQ(login().sessionServer().GetAddress().GetHost().view(), u"127.0.0.1");
            EXPECT_EQ(login().sessionServer().GetAddress().GetPort(), 4321);
            // The per-user path is this user's: the passport's number, else the key's high half.
            EXPECT_EQ(service_->GetUserDataFolder(), UserDataPath(service_->dataFolder(), c.maker ? 42 : 77));
            // After the reply: the filtered-word file is asked for (none here: size and time 0).
            ASSERT_TRUE(Pump([&] { return server.SawCode(41) && server.SawCode(201); }));
            const auto asked = server.Received(41);
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].values[0], 0u);  // a request
            EXPECT_EQ(asked[0].values[1], 1u);  // of the filtered words
            EXPECT_EQ(asked[0].values[2], 0u);
            // Logged in, the user logs out: packet 2, status 14 at once, then the close's event 2.
            posted_.clear();
            EXPECT_EQ(router_->Logout(), 1u);
            EXPECT_FALSE(service_->IsOnline());
            ASSERT_TRUE(PumpUntilPosted(0x1002));
            EXPECT_EQ(posted_, (std::vector<Posted>{{0x1002, 2}}));
            EXPECT_TRUE(server.SawCode(2));
            EXPECT_FALSE(login().HasMainConnection());
        }
        EXPECT_FALSE(login().PassportHeld());
        EXPECT_EQ(router_->Logout(), 0u);  // no main connection
    }
}

TEST_F(MessengerLoginTest, TheLoginPacketCarriesTheTrimmedIdTheClearPasswordAndTheCallsValues) {
    ScriptedLoginServer server({uint32_t(-1)});
    UseLoginServers({server.Port()});
    router_->OnLoopStart();  // the local session server, whose port the login names
    ASSERT_NE(router_->sessions().LocalServerPort(), 0);
    ASSERT_EQ(LoginPassport(), 1u);
    // A second login while connecting is refused and sends nothing.
    EXPECT_EQ(LoginPassport(), 0u);
    ASSERT_TRUE(login().SecretHeld());
    ASSERT_TRUE(Pump([&] { return server.Logins().size() == 1; }));
    const ScriptedLoginServer::Login sent = server.Logins()[0];
    EXPECT_EQ(sent.code, 210u);
    EXPECT_EQ(sent.block.loginID.view(), u"alice");
    EXPECT_EQ(sent.block.password.view(), u"s3cret");
    EXPECT_EQ(sent.block.loginValue, 0x0001000200030004ULL);
    EXPECT_EQ(sent.block.gameCodeHigh, 2);
    EXPECT_EQ(sent.block.gameCodeLow, 3);
    EXPECT_EQ(sent.block.localAddress, plat::LoopbackIpv4());
    EXPECT_EQ(sent.block.localSessionPort, router_->sessions().LocalServerPort());
    EXPECT_EQ(sent.block.loginFlags, 0x10000u);
    EXPECT_EQ(sent.block.country, SystemCountryCode());
    EXPECT_EQ(sent.block.version, service_->programVersion());
    EXPECT_EQ(sent.passportBlob, (std::vector<uint8_t>{'Q', 'S', '1', '0'}));
    ASSERT_TRUE(PumpUntilPosted(0x1002));
    EXPECT_FALSE(login().SecretHeld());
    // The login ended: the id is gone with the secret, and a new login can start.
    EXPECT_TRUE(service_->selfInfo().szLoginID.view().empty());
}

TEST_F(MessengerLoginTest, ALoginRightAfterALogoutEndsTheOldSessionAndLogsInAgain) {
    ScriptedLoginServer server;
    UseLoginServers({server.Port()});
    ASSERT_EQ(LoginPassport(), 1u);
    ASSERT_TRUE(PumpUntilPosted(0x1003));
    posted_.clear();
    // Before the server has closed the logged-out connection.
    ASSERT_EQ(router_->Logout(), 1u);
    ASSERT_EQ(LoginPassport(), 1u);
    ASSERT_TRUE(PumpUntilPosted(0x1003));
    // The old session ends quietly: the new login's reply tells every client where it stands.
    EXPECT_EQ(std::count_if(posted_.begin(), posted_.end(), [](const Posted& p) { return p.code == 0x1002; }), 0);
    EXPECT_EQ(std::count(posted_.begin(), posted_.end(), Posted{0x1001, 0}), 1);
    EXPECT_TRUE(service_->IsOnline());
    EXPECT_EQ(server.Logins().size(), 2u);
}

TEST_F(MessengerLoginTest, TheLogoutOfASessionNoClientUsesClosesUnannounced) {
    ScriptedLoginServer server;
    UseLoginServers({server.Port()});
    ASSERT_EQ(LoginPassport(), 1u);
    ASSERT_TRUE(PumpUntilPosted(0x1003));
    posted_.clear();
    ASSERT_EQ(router_->LogoutUnused(), 1u);
    ASSERT_TRUE(Pump([&] { return !login().HasMainConnection(); }));
    EXPECT_TRUE(server.SawCode(2));
    EXPECT_FALSE(service_->IsOnline());
    Collect();
    EXPECT_TRUE(posted_.empty()) << "a client arriving for a login of its own would take it as its own close";
}

TEST_F(MessengerLoginTest, AFailedConnectMovesOnceToTheConfiguredServerThenReportsMinus99) {
    // One refused server: it is also the configured one, so two refusals and exactly one -99.
    UseLoginServers({RefusedPort()});
    ASSERT_EQ(LoginPassport(), 1u);
    ASSERT_TRUE(PumpUntilPosted(0x1001));
    // No connection is left that could report anything more.
    EXPECT_FALSE(login().HasMainConnection());
    router_->OnNetworkEvent();
    Collect();
    EXPECT_EQ(posted_, (std::vector<Posted>{{0x1001, -99}}));
    EXPECT_FALSE(login().SecretHeld());
    EXPECT_FALSE(login().PassportHeld());
    EXPECT_TRUE(service_->selfInfo().szLoginID.view().empty());

    // The login id picks the second server, which refuses; the configured first one accepts.
    ScriptedLoginServer accepting;
    UseLoginServers({accepting.Port(), RefusedPort()});
    std::u16string id;
    for (char c = 'a'; c <= 'z' && id.empty(); ++c) {
        const std::u16string candidate = u"user" + std::u16string(1, char16_t(c));
        if (CZTLocaleManager::GetInstance()->PartitionOfText(candidate.c_str()) % 2 == 1) id = candidate;
    }
    ASSERT_FALSE(id.empty());
    posted_.clear();
    ASSERT_EQ(LoginPassport(id), 1u);
    ASSERT_TRUE(PumpUntilPosted(0x1003));
    EXPECT_EQ(posted_, (std::vector<Posted>{{0x1001, 0}, {0x1003, 2}}));
    ASSERT_EQ(accepting.Logins().size(), 1u);
    EXPECT_EQ(accepting.Logins()[0].block.loginID.view(), id);
    EXPECT_EQ(login().loginServer().GetAddress().GetPort(), accepting.Port());
}

TEST_F(MessengerLoginTest, ASwitchOrderReconnectsOnlineUnlessIgnoreForceRedirectIsSet) {
    for (const bool ignore : {false, true}) {
        SCOPED_TRACE(ignore ? "IgnoreForceRedirect" : "switch");
        // The service takes the flag as it was when it started: a later change of the file is not
        // the running service's.
        WriteIgnoreForceRedirect(ignore);
        MakeService();
        WriteIgnoreForceRedirect(!ignore);
        ScriptedLoginServer next({0, uint64_t(42) << 32});
        ScriptedLoginServer first({0, uint64_t(42) << 32, true, next.Port()});
        UseLoginServers({first.Port()});
        posted_.clear();
        ASSERT_EQ(LoginMaker(u"QS20:pre:0:42:7:1:tail"), 1u);
        ASSERT_TRUE(Pump([&] { return first.Logins().size() == 1; }));
        EXPECT_EQ(first.Logins()[0].code, 212u);
        EXPECT_EQ(first.Logins()[0].makerPassport, u"QS20:pre:0:42:7:1:tail");
        EXPECT_EQ(first.Logins()[0].ignoreSwitch, ignore);
        if (!ignore) {
            // The close after the order keeps the user online and logs in again at the new server.
            ASSERT_TRUE(Pump([&] { return next.Logins().size() == 1; }));
            EXPECT_EQ(next.Logins()[0].makerPassport, u"QS20:pre:0:42:7:1:tail");
            ASSERT_TRUE(Pump([&] { return std::count(posted_.begin(), posted_.end(), Posted{0x1003, 2}) == 2; }))
                << ::testing::PrintToString(posted_) << " logins at next: " << next.Logins().size()
                << " codes at next: " << ::testing::PrintToString(next.Codes());
            // The old connection's notices went with it: nothing can take the user offline now.
            EXPECT_TRUE(service_->IsOnline());
            EXPECT_TRUE(login().HasMainConnection());
            for (const Posted& p : posted_) EXPECT_NE(p.code, 0x1002u) << p;
            EXPECT_EQ(login().loginServer().GetAddress().GetPort(), next.Port());
            EXPECT_EQ(router_->Logout(), 1u);
            ASSERT_TRUE(PumpUntilPosted(0x1002));
        } else {
            // The order is ignored: the close takes the user offline.
            ASSERT_TRUE(PumpUntilPosted(0x1002));
            EXPECT_FALSE(service_->IsOnline());
            EXPECT_TRUE(next.Logins().empty());
            EXPECT_EQ(posted_.back(), (Posted{0x1002, 0}));
        }
    }
}

TEST_F(MessengerLoginTest, WhileOnlineBothLoginsOfTheUserOnlineAnswerAndTheFriendCoreSendsOnTheMainConnection) {
    CZTConfirmNewFriendFunc offline;
    service_->OnFunc(offline);
    EXPECT_EQ(offline.replyResult, 0u);  // no main connection

    ScriptedLoginServer server;
    UseLoginServers({server.Port()});
    ASSERT_EQ(LoginPassport(), 1u);
    ASSERT_TRUE(PumpUntilPosted(0x1003));
    posted_.clear();
    EXPECT_EQ(LoginPassport(), 1u);
    EXPECT_EQ(LoginMaker(u"QS20:pre:0:77:7:1:tail"), 1u);  // user 77 is the one online
    Collect();
    EXPECT_EQ(posted_, (std::vector<Posted>{{0x1001, 0}, {0x1001, 0}}));
    // A passport of another user, or none, logs nobody in here; the clients of user 77 hear of no
    // failed login, which would end their attachment.
    posted_.clear();
    for (const char16_t* other : {u"QS20:pre:0:42:7:1:tail", u"not-a-passport", u""}) {
        EXPECT_EQ(LoginMaker(other), 0u) << plat::Narrow(std::u16string(other));
    }
    Collect();
    EXPECT_TRUE(posted_.empty());
    EXPECT_EQ(server.Logins().size(), 1u);
    EXPECT_EQ(service_->status(), MessengerLogin::kStatusOnline);

    CZTConfirmNewFriendFunc confirm;
    confirm.requestValue = 5;
    confirm.answer = 1;
    confirm.thirdValue = 9;
    service_->OnFunc(confirm);
    EXPECT_EQ(confirm.replyResult, 1u);
    router_->SendKeepAlive();
    ASSERT_TRUE(Pump([&] { return server.SawCode(1) && !server.Received(24).empty(); }));
    const auto got = server.Received(24)[0];
    EXPECT_EQ(got.values[0], 5u);
    EXPECT_EQ(got.values[1], 1u);
    EXPECT_EQ(got.values[2], 9u);
}

TEST_F(MessengerLoginTest, ASwitchOrderOfASessionThatEndedWithoutItsCloseIsForgotten) {
    for (const bool newLogin : {true, false}) {
        SCOPED_TRACE(newLogin ? "a new login before the close" : "the logout's own close");
        ScriptedLoginServer next;  // where the order points
        LoginScript script;
        script.switchAfterLogin = true;
        script.orderSwitchOnce = true;
        script.switchPort = next.Port();
        ScriptedLoginServer server(script);
        UseLoginServers({server.Port()});
        posted_.clear();
        ASSERT_EQ(LoginPassport(), 1u);
        ASSERT_TRUE(PumpUntilPosted(0x1006));  // the order has been taken in
        ASSERT_EQ(router_->Logout(), 1u);
        if (newLogin) {
            posted_.clear();
            ASSERT_EQ(LoginPassport(), 1u);
            ASSERT_TRUE(PumpUntilPosted(0x1003));
            server.CloseClients();  // a plain close of the new session
        }
        ASSERT_TRUE(PumpUntilPosted(0x1002));
        if (newLogin) {
            // The server's close: clean, or with an error when a packet of ours was still unread
            // there (the kernel then resets the connection). Never the logout's.
            EXPECT_EQ(posted_.back().code, 0x1002u);
            EXPECT_LE(posted_.back().value, 1);
        } else {
            EXPECT_EQ(posted_.back(), (Posted{0x1002, 2}));
        }
        EXPECT_FALSE(service_->IsOnline());
        EXPECT_FALSE(login().HasMainConnection());
        EXPECT_TRUE(next.Logins().empty()) << "reconnected to the ordered server";
    }
}

// A login server that takes the connection and says nothing, or stops inside a frame, and one that
// a switch order leads to and that never answers: each login ends as a failed one at the limit and
// not a tick before, its connection dropped. A login answered in time is not limited after it, and
// the main connection's socket gives sent data a bound of its own.
TEST_F(MessengerLoginTest, ALoginWithoutAReplyFailsAtTheLimitAndNotBefore) {
    plat::ManualClock clock;
    clock.ticks = 5000;
    plat::SetClock(&clock);
    struct RestoreClock {
        ~RestoreClock() { plat::SetClock(nullptr); }
    } restore;
    const uint32_t limit = MessengerLogin::kLoginReplyLimitMs;
    // Steps the clock to `at`, runs the loop's pass and says whether the login ended then.
    const auto endsAt = [&](uint32_t at) {
        clock.ticks = at;
        router_->ReapDeadObjects();
        Collect();
        return !posted_.empty();
    };
    const std::vector<uint8_t> reply = qpeer::FrameBytes(11, std::vector<uint8_t>(40, 0));
    const struct Case {
        const char* name;
        qpeer::FrameScript script;
        bool partial;  // the main connection holds part of a frame while it waits
    } cases[] = {
        {"silent", qpeer::FrameScript().Expect().AwaitClose(), false},
        {"stalled inside a frame",
         qpeer::FrameScript().Expect().Send(std::vector<uint8_t>(reply.begin(), reply.begin() + 10)).AwaitClose(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qpeer::FramePeer peer;
        ASSERT_TRUE(peer.Start(c.script, 60000));
        UseLoginServers({peer.Port()});
        posted_.clear();
        const uint32_t started = clock.ticks += 1000;
        ASSERT_EQ(LoginPassport(), 1u);
        ASSERT_TRUE(Pump([&] {
            return peer.Frames().size() == 1 && (!c.partial || login().mainConnection().Get()->PartialFrameSinceMs() != 0);
        }));
        EXPECT_FALSE(endsAt(started + limit - 1)) << ::testing::PrintToString(posted_);
        EXPECT_EQ(LoginPassport(), 0u) << "still under way";
        ASSERT_TRUE(endsAt(started + limit));
        EXPECT_EQ(posted_, (std::vector<Posted>{{0x1001, -99}}));
        EXPECT_FALSE(login().HasMainConnection());
        EXPECT_FALSE(login().SecretHeld());
        EXPECT_TRUE(peer.Finish(kBoundMs)) << peer.Failure();  // it saw the connection end
    }

    {
        SCOPED_TRACE("logged out while waiting");
        qpeer::FramePeer peer;
        ASSERT_TRUE(peer.Start(qpeer::FrameScript().Expect().AwaitClose(), 60000));
        UseLoginServers({peer.Port()});
        posted_.clear();
        const uint32_t started = clock.ticks += 1000;
        ASSERT_EQ(LoginPassport(), 1u);
        ASSERT_TRUE(Pump([&] { return peer.Frames().size() == 1; }));
        ASSERT_EQ(router_->Logout(), 1u);
        EXPECT_FALSE(endsAt(started + limit - 1));
        ASSERT_TRUE(endsAt(started + limit));
        EXPECT_EQ(posted_, (std::vector<Posted>{{0x1002, 2}})) << "the logout's close, not a failed login";
        EXPECT_FALSE(login().HasMainConnection());
        EXPECT_TRUE(peer.Finish(kBoundMs)) << peer.Failure();
    }

    ScriptedLoginServer silent(LoginScript{.answer = false});
    ScriptedLoginServer server(LoginScript{.switchAfterLogin = true, .switchPort = silent.Port()});
    UseLoginServers({server.Port()});
    posted_.clear();
    ASSERT_EQ(LoginPassport(), 1u);
    ASSERT_TRUE(PumpUntilPosted(0x1003));
    uint32_t unacknowledged = 0;
    ASSERT_TRUE(login().mainConnection().Get()->UnacknowledgedLimit(unacknowledged));
    EXPECT_EQ(unacknowledged, MainConnection::kUnacknowledgedLimitMs);
    ASSERT_TRUE(Pump([&] { return silent.Logins().size() == 1; }));
    EXPECT_TRUE(service_->IsOnline());
    posted_.clear();
    const uint32_t reconnected = clock.ticks;
    EXPECT_FALSE(endsAt(reconnected + limit - 1));
    ::testing::internal::CaptureStderr();
    const bool ended = endsAt(reconnected + limit);
    const std::string told = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    EXPECT_EQ(posted_, (std::vector<Posted>{{0x1001, -99}, {0x1002, 1}}));
    // The close is told with its cause, not with the text of a system error it never had.
    EXPECT_NE(told.find("ended: the login to the server the switch order named failed"), std::string::npos) << told;
    EXPECT_FALSE(service_->IsOnline());

    ScriptedLoginServer quiet;
    UseLoginServers({quiet.Port()});
    posted_.clear();
    ASSERT_EQ(LoginPassport(), 1u);
    ASSERT_TRUE(PumpUntilPosted(0x1003));
    posted_.clear();
    EXPECT_FALSE(endsAt(clock.ticks + 10 * limit)) << ::testing::PrintToString(posted_);
    EXPECT_TRUE(service_->IsOnline());
    EXPECT_TRUE(login().HasMainConnection());
}

TEST_F(MessengerLoginTest, UntilTheNextUsersReplyTheSettingsCallsNeitherReadNorWriteThePreviousUsersFile) {
    ScriptedLoginServer server;
    UseLoginServers({server.Port()});
    ASSERT_EQ(LoginPassport(), 1u);
    ASSERT_TRUE(PumpUntilPosted(0x1003));
    CZTChangeLocalConfigFunc change;
    change.key = CZTUserConfigManager::kChatLogSwitch;
    change.value.Assign(u"1");
    service_->OnFunc(change);
    ASSERT_EQ(change.replyResult, 1u);
    const std::u16string aliceFile = service_->GetUserDataFolder() + u".cfg";
    ASSERT_EQ(router_->Logout(), 1u);
    ASSERT_TRUE(PumpUntilPosted(0x1002));

    // Another user's login that is not answered yet.
    ScriptedLoginServer silent({.answer = false});
    UseLoginServers({silent.Port()});
    ASSERT_EQ(LoginPassport(u"bob", u"pw"), 1u);
    ASSERT_TRUE(Pump([&] { return silent.Logins().size() == 1; }));
    CZTGetLocalConfigFunc read;
    read.key = CZTUserConfigManager::kChatLogSwitch;
    service_->OnFunc(read);
    EXPECT_EQ(read.value.view(), u"") << "the previous user's setting";
    CZTChangeLocalConfigFunc write;
    write.key = CZTUserConfigManager::kChatLogSwitch;
    write.value.Assign(u"0");
    service_->OnFunc(write);
    CZTUserConfigManager& settings = *CZTUserConfigManager::GetInstance();
    settings.Load(aliceFile);
    EXPECT_EQ(settings.GetIntValue(CZTUserConfigManager::kChatLogSwitch), 1) << "the previous user's file was written";
}

// The game identities of the user data list (0x2002) as a client reads them.
std::vector<CZTVirtualUserInfo> IdentitiesOfTheUserDataList(CZTClient& service) {
    CZTGetUserDataListFunc call;
    service.OnFunc(call);
    CISmartStream in;
    FriendListContent content;
    if (call.replyResult != 1 || !in.Open(call.chunk.data(), nullptr, 0, call.chunk.size()) ||
        ReadFriendListBlob(in, content) != FriendListRead::Taken) {
        ADD_FAILURE() << "no user data list";
    }
    return content.virtualUsers;
}

TEST_F(MessengerLoginTest, HoweverASessionEndsItsProfileFriendsAndGameIdentitiesGoWithIt) {
    CZTVirtualUserInfo knight;
    knight.uGameCode = 0x17010;
    knight.uVirtualIDcode = 7;
    knight.szNickName.Assign(u"Knight");
    // User 42's cached list, which a maker-passport login of that user loads before the reply.
    CZTCateFriendObject friends;
    COSmartStream cache;
    ASSERT_TRUE(WriteFriendListBlob(cache, u"carol", 1, friends, {knight}));
    ASSERT_TRUE(cache.Seal(true, true, true, 0));
    ASSERT_TRUE(WriteSealedFile(plat::Narrow(UserDataPath(service_->dataFolder(), 42) + u".dat"), cache));

    const auto expectNothingLeft = [&] {
        CZTGetMyVirtualUserListFunc list(0);
        service_->OnFunc(list);
        EXPECT_TRUE(list.virtualUsers.empty());
        EXPECT_TRUE(IdentitiesOfTheUserDataList(*service_).empty());
        CZTGetMyInfoFunc me;
        service_->OnFunc(me);
        EXPECT_EQ(me.userInfo.szNickName.view(), u"");
        EXPECT_EQ(me.userInfo.status, 14u);
        EXPECT_EQ(me.userInfo.userKey, 0u);
        EXPECT_EQ(service_->lastLoginInfo().szLoginID.view(), u"");
        EXPECT_EQ(service_->lastLoginInfo().status, 14u);
    };
    for (const char* end : {"logout", "the server's close"}) {
        SCOPED_TRACE(end);
        ScriptedLoginServer server;
        UseLoginServers({server.Port()});
        posted_.clear();
        ASSERT_EQ(LoginPassport(), 1u);
        ASSERT_TRUE(PumpUntilPosted(0x1003));
        service_->myVirtualUsers() = {knight};  // as the friend list brings them
        ASSERT_EQ(IdentitiesOfTheUserDataList(*service_).size(), 1u);
        ASSERT_EQ(service_->selfInfo().szNickName.view(), u"Alice");
        ASSERT_EQ(service_->lastLoginInfo().szNickName.view(), u"Alice");  // the reply's record
        if (std::string(end) == "logout") {
            ASSERT_EQ(router_->Logout(), 1u);
        } else {
            server.CloseClients();
        }
        ASSERT_TRUE(PumpUntilPosted(0x1002));
        expectNothingLeft();
    }
    {
        SCOPED_TRACE("a refused maker-passport login");
        ScriptedLoginServer refusing({.result = 2});
        UseLoginServers({refusing.Port()});
        posted_.clear();
        ASSERT_EQ(LoginMaker(u"QS20:pre:0:42:7:1:tail"), 1u);
        // The login packet goes out with the user's cached list loaded.
        ASSERT_TRUE(Pump([&] { return !service_->myVirtualUsers().empty(); }));
        ASSERT_TRUE(PumpUntilPosted(0x1002));
        EXPECT_EQ(posted_.front(), (Posted{0x1001, 2}));
        expectNothingLeft();
    }
}

// ---- system information, crash dumps and log files, against the loopback login server ----

class ReportLoginTest : public MessengerLoginTest {
protected:
    // User 1's, who is alice in the server's table.
    static constexpr char kPassport[] = "QS20:pre:0:1:7:1:tail";
    static constexpr char16_t kPassportText[] = u"QS20:pre:0:1:7:1:tail";

    void SetUp() override {
        MessengerLoginTest::SetUp();
        std::u16string folder;
        ASSERT_TRUE(GetReportFolder(folder, true));
        folder_ = plat::Narrow(folder);
    }
    std::unique_ptr<qmsg::LoginServer> StartServer(uint32_t answer) {
        qmsg::LoginOptions options;
        options.reportAnswer = answer;
        auto table = qmsg::UserTable::Parse(qmsg::UserLine(1, "alice", "s1", "pw", "Alice") +
                                            qmsg::PassportLine("alice", "ps", kPassport));
        EXPECT_TRUE(table.has_value());
        auto server = std::make_unique<qmsg::LoginServer>(*table, plat::LoopbackIpv4(), 4321, nullptr, options);
        EXPECT_TRUE(server->Start());
        UseLoginServers({server->Port()});
        return server;
    }
    void LogIn() {
        posted_.clear();
        ASSERT_EQ(LoginMaker(kPassportText), 1u);
        ASSERT_TRUE(PumpUntilPosted(0x1003));
    }
    std::string Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = folder_ + "/" + name;
        EXPECT_TRUE(plat::WriteFileAtomic(path, bytes));
        return path;
    }
    // A dump left by a process that really crashed, by the helper's own handler.
    std::string CrashedDump() {
        auto child = qtest::HelperProcess::Start("crash_dump", {folder_});
        EXPECT_TRUE(child.started());
        const auto code = child.Wait(kBoundMs);
        EXPECT_EQ(code, std::optional<int>(128 + SIGSEGV)) << child.Output();
        const auto dumps = plat::FindFiles(folder_, "BQD*.dmp");
        EXPECT_EQ(dumps.size(), 1u);
        return dumps.empty() ? std::string() : folder_ + "/" + dumps[0];
    }

    std::string folder_;
};

TEST_F(ReportLoginTest, AskedForTheyUploadADumpGzippedAndALogRawAndDeleteEverything) {
    const std::string dumpPath = CrashedDump();
    std::vector<uint8_t> dumpBytes;
    ASSERT_EQ(plat::ReadWholeFile(dumpPath, dumpBytes, 4096), plat::FileResult::Ok);
    const std::string empty = Put("BQD2_1_0000000000000001_00000001.dmp", {});  // unreadable: deleted unannounced
    const std::vector<uint8_t> logBytes = {'l', 0, 'o', 0, 'g', 0};
    const std::string log = Put("BQL_1_3_0000000100020003_00000010.log", logBytes);
    const std::string bigLog = Put("BQL_1_3_0000000100020003_00000011.log", std::vector<uint8_t>(0x2901, 'x'));
    const std::string other = Put("notes.txt", {'n'});

    auto server = StartServer(1);
    LogIn();
    ASSERT_TRUE(Pump([&] {
        return server->Uploads().size() == 2 && !plat::FileExists(dumpPath) && !plat::FileExists(bigLog) &&
               !plat::FileExists(log);
    }));
    const auto uploads = server->Uploads();
    const auto dump = std::find_if(uploads.begin(), uploads.end(), [](auto& u) { return u.code == 40; });
    const auto sent = std::find_if(uploads.begin(), uploads.end(), [](auto& u) { return u.code == 43; });
    ASSERT_NE(dump, uploads.end());
    ASSERT_NE(sent, uploads.end());
    EXPECT_LE(dump->content.size(), 0xE000u);
    EXPECT_EQ(dump->unpacked, dumpBytes);
    EXPECT_EQ(dump->key, 1u);  // the version in the dump's name
    EXPECT_EQ(sent->content, logBytes);
    EXPECT_EQ(sent->key, 0x0000000100020003u);
    EXPECT_FALSE(plat::FileExists(empty));
    EXPECT_TRUE(plat::FindFiles(folder_, "*.gz").empty());
    EXPECT_TRUE(plat::FileExists(other));  // not a report: never touched
}

TEST_F(ReportLoginTest, ADeleteOrderRemovesTheFilesAndEachOptOutKeyKeepsItsOwnKind) {
    const auto dump = [] {
        plat::CrashDump d;
        d.signal = 11;
        return plat::EncodeCrashDump(d);
    }();
    CLogReportManager::GetInstance()->RegisterLogData();
    CLogReportManager::GetInstance()->Log(1, u"before");
    ASSERT_GT(CLogReportManager::GetInstance()->GetTotal(1), 0u);
    {
        SCOPED_TRACE("opted out of dumps");
        const std::string kept = Put("BQD2_1_0000000000000001_00000002.dmp", dump);
        const std::string log = Put("BQL_1_3_0000000100020003_00000012.log", {'a', 0});
        ASSERT_TRUE(plat::RegKey::Create(
            plat::RegHive::CurrentUser,
            u"Software\\Brastel\\BrastelPlug\\{5C1E7A22-94B0-4D1F-8E37-2B6A90C4D1E8}\\NoCheckException"));
        auto server = StartServer(2);
        LogIn();
        ASSERT_TRUE(Pump([&] { return !plat::FileExists(log); }));
        EXPECT_TRUE(plat::FileExists(kept));
        EXPECT_TRUE(server->Uploads().empty());
        // A deleted log's ring takes no more lines.
        CLogReportManager::GetInstance()->Log(1, u"after");
        EXPECT_EQ(CLogReportManager::GetInstance()->GetTotal(1), 0u);
        ASSERT_EQ(router_->Logout(), 1u);
        ASSERT_TRUE(PumpUntilPosted(0x1002));
        ASSERT_EQ(plat::RegDeleteKey(
                      plat::RegHive::CurrentUser,
                      u"Software\\Brastel\\BrastelPlug\\{5C1E7A22-94B0-4D1F-8E37-2B6A90C4D1E8}\\NoCheckException"),
                  plat::RegResult::Ok);
    }
    {
        SCOPED_TRACE("opted out of logs");
        // The dump kept above is announced and deleted now; the log stays.
        const std::string kept = Put("BQL_1_3_0000000100020003_00000013.log", {'b', 0});
        ASSERT_TRUE(plat::RegKey::Create(plat::RegHive::CurrentUser, u"Software\\Brastel\\BrastelPlug\\NoCheckLogReport"));
        auto server = StartServer(2);
        LogIn();
        // The answer to the news, asked for after both announcements: the orders for both are in.
        ASSERT_TRUE(PumpUntilPosted(0xB001));
        EXPECT_TRUE(plat::FindFiles(folder_, "BQD*").empty());
        EXPECT_TRUE(plat::FileExists(kept));
        ASSERT_EQ(router_->Logout(), 1u);
        ASSERT_TRUE(PumpUntilPosted(0x1002));
        ASSERT_EQ(plat::RegDeleteKey(plat::RegHive::CurrentUser, u"Software\\Brastel\\BrastelPlug\\NoCheckLogReport"),
                  plat::RegResult::Ok);
    }
    {
        SCOPED_TRACE("announced");
        Put("BQD2_1_0000000000000001_00000003.dmp", dump);
        auto server = StartServer(2);
        LogIn();
        ASSERT_TRUE(Pump([&] { return plat::FindFiles(folder_, "BQD*").empty() && plat::FindFiles(folder_, "BQL*").empty(); }));
        EXPECT_TRUE(server->Uploads().empty());
    }
}

TEST_F(ReportLoginTest, Packet204StartsTheCollectionAndTheTickSendsOne203PerLoginPair) {
    auto server = StartServer(0);
    LogIn();
    const auto enable = [&](uint32_t value) {
        server->SendScripted("alice", [value]() -> CSPacket* {
            auto* p = new CEnableCollectSysEventPacket;
            p->enable = value;
            return p;
        });
    };
    const auto sent203 = [&] {
        const auto logged = server->Logged();
        return std::count(logged.begin(), logged.end(), "alice 203 game 9");
    };
    enable(1);
    ASSERT_TRUE(Pump([&] { return service_->sysInfoReporter().collected(); }));
    service_->SendSystemInformation();  // as the tick does
    ASSERT_TRUE(Pump([&] { return sent203() == 1; }));
    service_->SendSystemInformation();  // the pair went out once
    // A second login of the game records its pair again; after 204 with 0 nothing goes out.
    EXPECT_EQ(LoginMaker(kPassportText), 1u);
    enable(0);
    ASSERT_TRUE(Pump([&] { return !service_->sysInfoReporter().running(); }));
    service_->SendSystemInformation();
    EXPECT_TRUE(service_->sysInfoReporter().pairs().empty());
    ASSERT_EQ(router_->Logout(), 1u);
    ASSERT_TRUE(PumpUntilPosted(0x1002));
    EXPECT_EQ(sent203(), 1);
}

// Each login queues its statistics record (kind 8: the system's and the browser's versions) and
// names its game and user for the system information, the plug host as its own identity's game; a
// maker-passport login while online names its game too.
TEST_F(ReportLoginTest, EachLoginQueuesItsStatisticsAndNamesItsGameForTheSystemInformation) {
    using Pair = CZTUserSysInfoReporter::Pair;
    constexpr uint32_t kOtherGame = 12;
    const struct {
        uint32_t game, reported;
    } cases[] = {{9, 9}, {kPlugHostGameCode, 65538}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.game);
        auto server = StartServer(0);
        service_->statistics().SetEnabled(true);  // as an earlier session's attendance answer left it
        posted_.clear();
        ASSERT_EQ(LoginMaker(kPassportText, c.game), 1u);
        ASSERT_TRUE(PumpUntilPosted(0x1003));
        EXPECT_EQ(service_->sysInfoReporter().pairs(), (std::vector<Pair>{{c.reported, 1}}));
        EXPECT_EQ(LoginMaker(kPassportText, kOtherGame), 1u);
        EXPECT_EQ(service_->sysInfoReporter().pairs(), (std::vector<Pair>{{c.reported, 1}, {kOtherGame, 1}}));
        // The logout sends what is queued: the login's record among it.
        ASSERT_EQ(router_->Logout(), 1u);
        ASSERT_TRUE(PumpUntilPosted(0x1002));
        const auto logged = server->Logged();
        EXPECT_EQ(std::count(logged.begin(), logged.end(), "alice 202 kind 8 game " + std::to_string(c.game)), 1)
            << ::testing::PrintToString(logged);
        service_->ClearReporterPairs();
    }
}

// The statistics reach the server on every 600th tick while the attendance answer has them on; off,
// a new record drops the queue and nothing more goes.
TEST_F(ReportLoginTest, TheStatisticsGoOnEvery600thTickWhileTheAttendanceAnswerHasThemOn) {
    auto server = StartServer(0);
    LogIn();
    ASSERT_TRUE(PumpUntilPosted(0xB001));  // the answer to the login's own attendance check
    posted_.clear();
    const auto attendance = [&](uint32_t game, uint32_t result) {
        server->SendScripted("alice", [=]() -> CSPacket* {
            auto* p = new CAttendanceEventPacket;
            p->gameCode = game;
            p->result = result;
            return p;
        });
        ASSERT_TRUE(PumpUntilPosted(0xB001));
        posted_.clear();
    };
    const auto record = [&](uint32_t kind) {
        CZTSetStatInfoFunc call;
        call.kind = kind;
        call.value1 = 0x10001;
        call.value2 = 9;
        call.value3 = 1;
        service_->OnFunc(call);
        EXPECT_EQ(call.replyResult, 1u);
    };
    const auto sent202 = [&] {
        const auto logged = server->Logged();
        return std::count_if(logged.begin(), logged.end(),
                             [](const std::string& line) { return line.rfind("alice 202 ", 0) == 0; });
    };
    const auto ticks = [&](int n) {
        for (int i = 0; i < n; ++i) service_->RunTickDuties();
    };
    // A packet sent after whatever the ticks sent: once the server has its `nth`, it has those too.
    const auto Sentinel = [&](qmsg::LoginServer& to, long nth) {
        CZTCheckNewsFunc check(3, 4, 5);
        service_->OnFunc(check);
        ASSERT_EQ(check.replyResult, 1u);
        ASSERT_TRUE(Pump([&] {
            const auto logged = to.Logged();
            return std::count(logged.begin(), logged.end(), "alice 200") == nth;
        }));
    };
    attendance(0x10000, 1);
    ASSERT_TRUE(service_->statistics().enabled());
    record(5);
    record(71);
    ticks(599);
    Sentinel(*server, 1);
    EXPECT_EQ(sent202(), 0);
    ticks(1);
    ASSERT_TRUE(Pump([&] { return sent202() == 2; }));
    EXPECT_TRUE(service_->statistics().Empty());

    attendance(0x10000, 0);
    EXPECT_FALSE(service_->statistics().enabled());
    record(5);
    EXPECT_TRUE(service_->statistics().Empty());
    ticks(600);
    Sentinel(*server, 2);
    EXPECT_EQ(sent202(), 2) << ::testing::PrintToString(server->Logged());
}

TEST(MainConnectionPackets, CategoryMembershipsCarryTheKeyPartsAsTheyTravel) {
    CategoryPacketContent content;
    content.kind = CategoryPacketContent::kMoveMember;
    content.categoryCode = 3;
    content.targetCategoryCode = 4;
    content.key.oidFriend = 0x1122334455667788ULL;
    content.key.keyOwner = {0x10, 0x20};
    content.key.keyVirtual = {0x30, 0x40};
    content.flag = 1;
    CCategoryInfoPacket packet;
    FillCategoryInfo(packet, content);
    EXPECT_EQ(packet.kind, 6u);
    EXPECT_EQ(packet.category.categoryCode, 3u);
    EXPECT_EQ(packet.friendKey, 0x0000002000000010ULL);
    EXPECT_EQ(packet.friendKeyParts[0], 0x30u);
    EXPECT_EQ(packet.friendKeyParts[1], 0x40u);
    EXPECT_EQ(packet.friendId, 0x1122334455667788ULL);
    EXPECT_EQ(packet.targetCategoryCode, 4u);

    content = {};
    content.kind = CategoryPacketContent::kChange;
    content.subKind = CategoryPacketContent::kName;
    content.categoryCode = 8;
    content.name.Assign(u"work");
    FillCategoryInfo(packet, content);
    EXPECT_EQ(packet.category.categoryCode, 8u);
    EXPECT_EQ(packet.category.name.view(), u"work");
}

TEST(NetworkRouting, KeysSelectTheirOwners) {
    using O = NetworkRouter::Owner;
    const struct {
        uint32_t key;
        O owner;
    } cases[] = {{0x80000000u, O::Guild}, {0xFFFFFFFFu, O::Guild}, {0, O::Check},        {999, O::Check},
                 {1000, O::SessionOrRoom}, {0x6FFFFFFF, O::SessionOrRoom}, {0x70000000, O::Channel}};
    for (const auto& c : cases) EXPECT_EQ(NetworkRouter::OwnerOfKey(c.key), c.owner) << std::hex << c.key;
}

TEST(PassportFitsDomain, AUsersDomainTakesThatUsersPassportAloneAndAnyOtherDomainNamesNobody) {
    const struct Case {
        const char16_t* domain;
        const char16_t* passport;
        bool fits;
    } cases[] = {
        {u"0000002a_0", u"QS20:pre:0:42:7:1:tail", true},
        {u"0000002a_-1", u"QS20:pre:0:42:7:1:tail", true},
        {u"0000002a_0", u"QS20:pre:0:43:7:1:tail", false},  // another user's, its messenger closed or not
        {u"0000002a_0", u"not-a-passport", false},
        {u"0000002a_0", u"", false},
        // Not of the form a passport's domain takes: no user of its own.
        {u"0000002a", u"QS20:pre:0:43:7:1:tail", true},
        {u"0000002a_", u"QS20:pre:0:43:7:1:tail", true},
        {u"0000002A_0", u"QS20:pre:0:43:7:1:tail", true},
        {u"0000002a_0x", u"QS20:pre:0:43:7:1:tail", true},
        {u"", u"QS20:pre:0:43:7:1:tail", true},
    };
    for (const Case& c : cases) {
        PassportInfo passport;
        passport.Parse(c.passport);
        EXPECT_EQ(PassportFitsDomain(passport, c.domain), c.fits)
            << plat::Narrow(std::u16string(c.domain)) << " " << plat::Narrow(std::u16string(c.passport));
    }
}

TEST(TrimBlanks, DropsBlanksTabsAndLineEndsAtBothEnds) {
    EXPECT_EQ(TrimBlanks(u" \t\r\n a b \n"), u"a b");
    EXPECT_EQ(TrimBlanks(u" \t "), u"");
    EXPECT_EQ(TrimBlanks(u""), u"");
}

}  // namespace
