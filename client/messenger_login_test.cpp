// The messenger login entry points, the re-login thread and the virtual-user calls of a client object, against
// fake_quorhost (a stand-in for the service in a process of its own, which prints every call it
// gets) and the loopback auth server.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "client/auth/auth_testing.h"
#include "client/call_entry.h"
#include "client/client_call_testing.h"
#include "client/call_entry.h"
#include "client/client_object.h"
#include "client/game_launch_report.h"
#include "client/host_program.h"
#include "client/virtual_user_calls.h"
#include "calls/friends.h"
#include "calls/login.h"
#include "calls/settings.h"
#include "config/error_report_manager.h"
#include "config/game_info.h"
#include "config/locale_info.h"
#include "config/locale_manager.h"
#include "config/path_utils.h"
#include "infra/system_info.h"
#include "link/link_names.h"
#include "link/link_testing.h"
#include "link/service_link.h"
#include "platform/file_io.h"
#include "platform/instance_lock.h"
#include "platform/message_box.h"
#include "platform/testing/helper_process.h"
#include "platform/testing/wait_until.h"
#include "platform/testing/recording_window.h"
#include "platform/text.h"
#include "serial/events/connection_events.h"
#include "serial/events/session_events.h"
#include "serial/events/event_factory.h"
#include "serial/simple_stream.h"
#include "testpeers/http_peer.h"

namespace {

using qtest::CountOf;
using qtest::Eventually;
using qtest::Says;

std::string DomainOf(std::u16string_view passport) { return plat::Narrow(CZTClientObject::PassportDomain(passport)); }

class MessengerLoginTest : public qtest::AuthServerTest {
protected:
    static CZTClientObject::Timing Fast() { return qtest::FastClientTiming(); }
    void SetUp() override {
        AuthServerTest::SetUp();
        NewClient();
    }
    // A fresh client object (the last one detached and gone), which starts the stand-in and
    // reports to this test.
    void NewClient() {
        client.reset();
        client = std::make_unique<CZTClientObject>(Fast());
        client->SetServiceProgramPath(plat::Widen(qtest::HelperPath("fake_quorhost")));
        client->SetReportSink([this](const CZTClientObject::ErrorReport& r) {
            const std::lock_guard hold(reportLock);
            reports.push_back(r.code1);
            fullReports.push_back(r);
        });
    }
    void TearDown() override {
        client.reset();  // detaches, which ends the stand-in's serving
        for (auto& s : services) s.Wait(10000);
        AuthServerTest::TearDown();
    }

    uint32_t Run(CZTFunc& call) {
        EXPECT_EQ(qtest::RunAsHost(*client, call), 1);
        return call.replyResult;
    }
    void Init(uint32_t game) {
        CZTInitializeFunc init(game, 0);
        ASSERT_EQ(Run(init), 1u);
    }
    // Signed in on the primary auth connection (own status 17); the service of its domain started.
    qtest::HelperProcess& SignInWithService(std::vector<std::string> steps = {"serve"}) {
        Init(0x0300);
        uint32_t finalNumber = 0;
        EXPECT_EQ(client->auth().LoginAuth(client->auth().primary(), u"alice", u"pw", u"", 0, 1, finalNumber), 0u);
        return Service(DomainOf(client->auth().primary().GetPassport()), std::move(steps));
    }
    qtest::HelperProcess& Service(const std::string& domain, std::vector<std::string> steps) {
        steps.insert(steps.begin(), "-domain:" + domain);
        services.push_back(qtest::HelperProcess::Start("fake_quorhost", steps));
        EXPECT_TRUE(Says(services.back(), "ready")) << services.back().Output();
        return services.back();
    }
    bool Reported(int32_t code) {
        const std::lock_guard hold(reportLock);
        return std::find(reports.begin(), reports.end(), code) != reports.end();
    }
    // The value of every reply event (0x1001) the window got.
    std::vector<int32_t> ReplyValues(const qtest::RecordingWindow& window) {
        std::vector<int32_t> values;
        for (const auto& m : window.messages()) {
            if (m.wParam != 0x1001) continue;
            DecodedEvent decoded = qtest::DecodePosted(m);
            if (decoded.accepted) values.push_back(static_cast<CZTMessengerReplyEvent&>(*decoded.event).nResultCode);
        }
        return values;
    }

    std::unique_ptr<CZTClientObject> client;
    std::deque<qtest::HelperProcess> services;
    std::mutex reportLock;
    std::vector<int32_t> reports;
    std::vector<CZTClientObject::ErrorReport> fullReports;
};

// What a window was told: codes, with the value of a reply, close or refresh.
std::vector<std::string> Told(const qtest::RecordingWindow& window) {
    std::vector<std::string> told;
    for (const auto& m : window.messages()) {
        DecodedEvent decoded = qtest::DecodePosted(m);
        std::string line = std::to_string(m.wParam);
        if (auto* reply = dynamic_cast<CZTMessengerReplyEvent*>(decoded.event.get()))
            line += "=" + std::to_string(reply->nResultCode);
        if (auto* closed = dynamic_cast<CZTMsgConnectionClosedEvent*>(decoded.event.get()))
            line += "=" + std::to_string(closed->reason);
        if (auto* refresh = dynamic_cast<CZTRefreshEvent*>(decoded.event.get())) line += "=" + std::to_string(refresh->kind);
        if (auto* lost = dynamic_cast<CZTAuthConnectionClosedEvent*>(decoded.event.get()))
            line += "=" + std::to_string(lost->reason);
        told.push_back(line);
    }
    return told;
}

// The window's pumping frees what it received through the client that posted it.
qtest::RecordingWindow::Release FreedBy(std::unique_ptr<CZTClientObject>& client) {
    return [&client](intptr_t b) { client->handedOut().Free(reinterpret_cast<void*>(b)); };
}

TEST_F(MessengerLoginTest, AStaleLoginIsReportedAndDetachedAndTheNextPassLogsInAgain) {
    auto& service = SignInWithService();
    CZTLoginMessengerFunc login(0);
    EXPECT_EQ(Run(login), 1u);
    ASSERT_TRUE(Eventually([&] { return CountOf(service, "call 0x110C") == 1; })) << service.Output();
    ASSERT_TRUE(Eventually([&] { return client->reloginPasses() >= 1; }));
    EXPECT_TRUE(client->attached());

    // Still attached and no messenger reply: the attempt is counted, and the next pass calls it stale.
    client->SignalRelogin();
    ASSERT_TRUE(Eventually([&] { return client->reloginCount() == 1; }));
    client->SignalRelogin();
    ASSERT_TRUE(Eventually([&] { return Reported(1012); }));
    EXPECT_FALSE(client->attached());
    EXPECT_EQ(client->reloginCount(), 0u);
    EXPECT_EQ(client->closingReason(), 1u);

    client->SignalRelogin();
    EXPECT_TRUE(Eventually([&] { return CountOf(service, "call 0x110C") == 2; })) << service.Output();
}

TEST_F(MessengerLoginTest, ACallNoHandlerTookBeforeAnyAttachSendsNothingAndKeepsItsPreset) {
    // The user's own service runs: a call that started or attached to it would show there.
    auto& own = Service(DomainOf(u"QS12:a:0:4663:t"), {"serve"});
    Init(0x0300);
    CZTConfirmNewFriendFunc confirm;
    const uint32_t preset = confirm.replyResult;  // what the request carries (the stand-in answers 1)
    EXPECT_EQ(Run(confirm), preset);
    EXPECT_NE(preset, 1u);
    EXPECT_FALSE(client->attached());
    EXPECT_EQ(client->servicePid(), 0u);
    // The host's own passport login is what reaches it; the confirmation never did.
    CZTLoginBrastelPassportFunc login(u"QS12:a:0:4663:t", 0);
    EXPECT_EQ(Run(login), 1u);
    ASSERT_TRUE(Says(own, "call 0x110C")) << own.Output();
    EXPECT_EQ(CountOf(own, "call 0x4004"), 0) << own.Output();
    EXPECT_TRUE(client->loginAttached());
    EXPECT_TRUE(client->loginWanted());
}

TEST_F(MessengerLoginTest, ACallBeforeTheLoginLeavesTheMessengerLoginToTheNextLogin) {
    // A call the service answers, made before any login, sends nothing: only a login starts or
    // attaches to a service. Made right after the host asked for the login, it may come before the
    // re-login thread's pass or after it.
    for (const bool callFirst : {true, false}) {
        SCOPED_TRACE(callFirst);
        auto& service = SignInWithService();
        CZTSetSessionValueFunc value(u"k", u"v", 1);
        CZTLoginMessengerFunc login(0);
        uint32_t answered = 0;
        if (callFirst) {
            answered = Run(value);
            EXPECT_EQ(answered, 0u);  // its preset
            EXPECT_FALSE(client->attached());
        }
        EXPECT_EQ(Run(login), 1u);
        if (!callFirst) answered = Run(value);  // the stand-in's 1 once the login's attach stands
        ASSERT_TRUE(Eventually([&] { return CountOf(service, "call 0x110C") == 1; })) << service.Output();
        EXPECT_TRUE(Eventually([&] { return CountOf(service, "call 0x8006") == int(answered); })) << service.Output();
        EXPECT_TRUE(client->loginAttached());
        // The pass that made the login, the first, ends after its call: the next pass is counted from there.
        ASSERT_TRUE(Eventually([&] { return client->reloginPasses() >= 1; }));
        EXPECT_EQ(client->reloginPasses(), 1u);
        client->SignalRelogin();
        ASSERT_TRUE(Eventually([&] { return client->reloginPasses() == 2; }));
        EXPECT_FALSE(Reported(1012));
        EXPECT_EQ(client->reloginCount(), 1u);  // the next login only counts
        EXPECT_EQ(CountOf(service, "call 0x110C"), 1) << service.Output();
        client.reset();
        services.back().Wait(10000);
        NewClient();
    }
}

TEST_F(MessengerLoginTest, AfterTheServicesCloseACallStaysWithTheLoginsService) {
    Init(0x0300);
    const std::u16string passport = u"QS12:a:0:4662:t";
    auto& service = Service(DomainOf(passport), {"attach", "event=0x1002", "serve"});
    ASSERT_EQ(client->LoginMessenger(passport), 1u);
    ASSERT_TRUE(Says(service, "event 0x1002 consumed")) << service.Output();
    ASSERT_TRUE(Eventually([&] { return !client->attached(); }));
    CZTSetSessionValueFunc value(u"k", u"v", 1);
    EXPECT_EQ(Run(value), 1u);
    EXPECT_TRUE(Says(service, "call 0x8006")) << service.Output();
    EXPECT_FALSE(ClientLink::ServiceRuns(qtest::TestHostDomain()));
    // And the next login logs in there again.
    EXPECT_EQ(client->LoginMessenger(passport), 1u);
    EXPECT_EQ(CountOf(service, "call 0x110C"), 2) << service.Output();
}

TEST_F(MessengerLoginTest, AServiceKilledInACallIsReportedOnceAndLeavesTheClientDetached) {
    auto& service = SignInWithService({"die-in=0x8007"});
    ASSERT_EQ(client->LoginMessenger(client->auth().primary().GetPassport()), 1u);
    CZTSessionInfo chat;
    chat.sessionType = 1;
    ASSERT_TRUE(client->CreateSession(1001, chat, {}, 0));
    CZTGetSessionValueFunc value(u"k");
    value.replyResult = 0;
    EXPECT_EQ(client->SendFuncToService(value, 300), 0u);  // the preset
    EXPECT_EQ(service.Wait(10000), 128 + 9);
    EXPECT_FALSE(client->attached());
    EXPECT_EQ(client->closingReason(), 1u);
    EXPECT_TRUE(client->objects().Sessions().empty());
    // The event thread, which sees the end too, ends without a report of its own.
    ASSERT_TRUE(Eventually([&] { return client->domain() == u"NULL"; }));
    const std::lock_guard hold(reportLock);
    ASSERT_EQ(fullReports.size(), 1u);
    EXPECT_EQ(fullReports[0].code1, 1010);
    EXPECT_EQ(fullReports[0].code2, 0);
    EXPECT_EQ(fullReports[0].eventType, 3u);
    EXPECT_EQ(fullReports[0].serial, 1000u);  // the signed-in user's
}

// The loopback report server in the current locale's report addresses while it stands; reports on.
struct LoopbackReports {
    LoopbackReports() {
        server.Script("/common/ReportConfig.xml",
                      {200, {}, R"(<?xml version="1.0"?><root><config version="0"><msg enable="true"/></config></root>)",
                       "text/xml"});
        locale.reportConfigUrl = plat::Widen(server.Url("/common/ReportConfig.xml"));
        locale.reportUrl = plat::Widen(server.Url("/ifc/msg.aspx"));
    }
    ~LoopbackReports() {
        locale.reportConfigUrl = savedConfig;
        locale.reportUrl = savedReport;
    }
    std::vector<qpeer::HttpLoggedRequest> Sent() const {
        std::vector<qpeer::HttpLoggedRequest> sent;
        for (const auto& r : server.Requests())
            if (r.path == "/ifc/msg.aspx") sent.push_back(r);
        return sent;
    }
    bool SentWith(const std::string& text) const {
        const auto sent = Sent();
        return std::any_of(sent.begin(), sent.end(),
                           [&](const auto& r) { return r.target.find(text) != std::string::npos; });
    }

    qpeer::HttpPeer server;
    CZTLocaleInfo& locale = CZTLocaleInfo_KR::Instance();
    const std::u16string savedConfig = locale.reportConfigUrl, savedReport = locale.reportUrl;
};

TEST_F(MessengerLoginTest, AKilledServiceIsReportedToTheReportServerAndToldToTheHost) {
    const LoopbackReports reportServer;
    client->SetReportSink(nullptr);  // the library's own reports
    qtest::RecordingWindow window(FreedBy(client));
    client->RegisterCallback(window.handle(), 0x401);

    auto& service = SignInWithService();
    CZTLoginMessengerFunc login(0);  // the host asks for the login: a close will be told to it
    EXPECT_EQ(Run(login), 1u);
    ASSERT_TRUE(Eventually([&] { return CountOf(service, "call 0x110C") == 1; })) << service.Output();
    // The host's next call after the service was sought starts the reports beside its thread.
    CZTGetSessionValueFunc value(u"k");
    Run(value);
    ASSERT_TRUE(Eventually([] { return CErrorReportManager::GetInstance()->IsStarted(); }));
    ASSERT_EQ(::kill(service.pid(), SIGKILL), 0);
    const auto reports = [&] { return reportServer.Sent(); };
    ASSERT_TRUE(Eventually([&] { return !reports().empty(); }));
    // The host hears the lists end, then the connection close for the service lost.
    ASSERT_TRUE(Eventually([&] { return client->domain() == u"NULL"; }));
    ASSERT_TRUE(Eventually([&] {
        window.WaitFor(window.messages().size() + 1, 20);
        const auto told = Told(window);
        return !told.empty() && told.back() == "4098=1";
    })) << ::testing::PrintToString(Told(window));
    const auto told = Told(window);
    EXPECT_EQ(told[told.size() - 2], "4099=3");
    const auto sent = reports().front();
    // Seen by the event thread, or by a call of the refresh that was waiting on the service then.
    const std::string head = "&&et=3&&gc=" + std::to_string(client->gameCode()) + "&&sn=1000&&ec1=";
    const auto says = [&](const std::string& rest) { return sent.target.find(head + rest) != std::string::npos; };
    EXPECT_TRUE(says("1013&&ec2=0&&comment=MsgConnectionClosed%20by%20ServerCrash") ||
                says("1010&&ec2=0&&comment=Server%20Process%20Terminated"))
        << sent.target;
    // Named by the hardware address of the adapter toward the auth server.
    const auto mac = AdapterMacToward(0x7F000001);
    const std::string md = mac ? plat::Narrow(MacAddressBase64(*mac)) : std::string();
    EXPECT_EQ(sent.Header("Cookie").rfind("md=" + md + ";", 0), 0u) << sent.Header("Cookie");

    client->Finalize();
    EXPECT_FALSE(CErrorReportManager::GetInstance()->IsStarted());
}

// The lost service's report, by whichever side saw the end first.
bool SentLostService(const LoopbackReports& reports) {
    return reports.SentWith("&&ec1=1013&&ec2=0&&comment=MsgConnectionClosed") ||
           reports.SentWith("&&ec1=1010&&ec2=0&&comment=Server%20Process");
}

TEST_F(MessengerLoginTest, ALostServiceIsReportedWithNoFurtherCallWhileTheHostPumpsAndFreesItsPosts) {
    const LoopbackReports reportServer;
    client->SetReportSink(nullptr);
    qtest::RecordingWindow window(FreedBy(client));
    client->RegisterCallback(window.handle(), 0x401);
    auto& service = SignInWithService();
    CZTLoginMessengerFunc login(0);
    EXPECT_EQ(Run(login), 1u);  // the host's last call
    ASSERT_TRUE(Eventually([&] { return CountOf(service, "call 0x110C") == 1; })) << service.Output();
    ASSERT_EQ(::kill(service.pid(), SIGKILL), 0);
    // The host pumps its window and frees each copy it is posted, as a host does.
    std::size_t freed = 0;
    EXPECT_TRUE(Eventually(
        [&] {
            window.WaitFor(window.messages().size() + 1, 20);
            for (; freed < window.messages().size(); ++freed)
                FreeHandedOut(*client, reinterpret_cast<void*>(window.messages()[freed].lParam));
            return SentLostService(reportServer);
        },
        20000))
        << reportServer.Sent().size() << " reports sent, " << freed << " posts freed";
    client->Finalize();
}

// A host with no window frees no event copy and may make no further call: the call that sought the
// service starts the reports, and the lost service's report goes out by the library's own thread.
TEST_F(MessengerLoginTest, ALostServiceOfAHostWithNoWindowIsReportedWithNoFurtherCall) {
    const LoopbackReports reportServer;
    client->SetReportSink(nullptr);
    auto& service = SignInWithService();
    CZTLoginMessengerFunc login(0);
    EXPECT_EQ(Run(login), 1u);  // the host's last call
    ASSERT_TRUE(Eventually([&] { return CountOf(service, "call 0x110C") == 1; })) << service.Output();
    ASSERT_EQ(::kill(service.pid(), SIGKILL), 0);
    EXPECT_TRUE(Eventually([&] { return SentLostService(reportServer); }, 20000))
        << reportServer.Sent().size() << " reports sent";
    client->Finalize();
}

TEST_F(MessengerLoginTest, ReportsThatWaitAtAFinalizeGoOutBeforeItReturns) {
    const LoopbackReports reportServer;
    client->SetReportSink(nullptr);
    // A window the host never pumps: nothing it frees starts the reports.
    qtest::RecordingWindow window(FreedBy(client));
    client->RegisterCallback(window.handle(), 0x401);
    auto& service = SignInWithService();
    CZTLoginMessengerFunc login(0);
    EXPECT_EQ(Run(login), 1u);
    ASSERT_TRUE(Eventually([&] { return CountOf(service, "call 0x110C") == 1; })) << service.Output();
    ASSERT_EQ(::kill(service.pid(), SIGKILL), 0);
    ASSERT_TRUE(Eventually([&] { return client->domain() == u"NULL"; }));  // reported by then
    EXPECT_TRUE(reportServer.Sent().empty());  // no host call since: the report waits
    client->Finalize();  // the host may exit right after
    EXPECT_TRUE(SentLostService(reportServer)) << reportServer.Sent().size() << " reports sent";
    EXPECT_FALSE(CErrorReportManager::GetInstance()->IsStarted());
}

TEST_F(MessengerLoginTest, ReportsMadeRightAfterTheInitializationReachTheReportServer) {
    const LoopbackReports reportServer;
    client->SetReportSink(nullptr);
    // The game's launch, last in the history: a sign-in reports its time.
    const auto& locales = *CZTLocaleManager::GetInstance();
    const uint32_t game = uint32_t(locales.GetLocaleCode(locales.GetCurrentLocale())) << 16 | 0x0300;
    std::u16string shared;
    ASSERT_TRUE(GetSharedFolder(shared, true));
    const std::string history = plat::Narrow(GameLaunchHistoryPath());
    std::filesystem::create_directories(std::filesystem::path(history).parent_path());
    std::vector<uint8_t> launch(24, 0);
    for (int i = 0; i < 4; ++i) launch[16 + i] = uint8_t(game >> (8 * i));
    ASSERT_TRUE(plat::WriteFileAtomic(history, launch.data(), launch.size()));

    Init(0x0300);
    ASSERT_EQ(client->gameCode(), game);
    CZTLoginAuthFunc empty(u"", 0);  // at once: the reports' start is still fetching its configuration
    EXPECT_EQ(Run(empty), 0u);
    EXPECT_EQ(empty.authResult, 20000u);
    const std::string head = "&&gc=" + std::to_string(game) + "&&sn=0&&ec1=";
    EXPECT_TRUE(Eventually([&] { return reportServer.SentWith(head + "6001&&ec2=30004"); }))
        << ::testing::PrintToString(reportServer.Sent().size());
    EXPECT_TRUE(Eventually([&] { return reportServer.SentWith(head + "1003&&ec2=0&&comment=in%20CZTClientObject"); }))
        << ::testing::PrintToString(reportServer.Sent().size());
    client->Finalize();
    std::filesystem::remove(history);
}

TEST_F(MessengerLoginTest, AnInitializationAfterAFinalizeLogsInAgain) {
    auto& service = SignInWithService();
    CZTFinalizeFunc finalize;
    EXPECT_EQ(Run(finalize), 1u);
    EXPECT_FALSE(client->initialized());
    Init(0x0300);
    uint32_t finalNumber = 0;
    ASSERT_EQ(client->auth().LoginAuth(client->auth().primary(), u"alice", u"pw", u"", 0, 1, finalNumber), 0u);
    CZTLoginMessengerFunc login(0);
    EXPECT_EQ(Run(login), 1u);
    EXPECT_TRUE(Eventually([&] { return CountOf(service, "call 0x110C") == 1; })) << service.Output();
    EXPECT_TRUE(Eventually([&] { return client->loginAttached(); }));
}

TEST_F(MessengerLoginTest, ALogoutThatCameAfterTheServicesCloseLeavesTheNextEndToBeTold) {
    qtest::RecordingWindow window(FreedBy(client));
    client->RegisterCallback(window.handle(), 0x401);
    const auto lastTold = [&](const std::string& what) {
        return Eventually([&] {
            window.WaitFor(window.messages().size() + 1, 20);
            const auto told = Told(window);
            return !told.empty() && told.back() == what;
        });
    };
    // The close comes once the login is in: a login wanted is told its end.
    auto& first = Service(DomainOf(u"QS12:a:0:4664:t"), {"reply=0x110C", "event=0x1002", "serve"});
    Init(0x0300);
    CZTLoginBrastelPassportFunc login(u"QS12:a:0:4664:t", 0);
    EXPECT_EQ(Run(login), 1u);
    ASSERT_TRUE(Says(first, "event 0x1002 consumed")) << first.Output();
    ASSERT_TRUE(lastTold("4098=0")) << ::testing::PrintToString(Told(window));
    // The host's logout, which saw the client attached a moment before the service's close was
    // read, ends no attachment.
    EXPECT_EQ(client->OnLogoutMessengerFunc(), 1u);
    EXPECT_EQ(first.Wait(10000), 0) << first.Output();
    // The next login starts a service of its own (the library's stand-in), which is killed.
    CZTLoginBrastelPassportFunc again(u"QS12:a:0:4664:t", 0);
    EXPECT_EQ(Run(again), 1u);
    ASSERT_TRUE(client->loginAttached());
    const uint32_t second = client->servicePid();
    ASSERT_NE(second, 0u);
    ASSERT_EQ(::kill(pid_t(second), SIGKILL), 0);
    EXPECT_TRUE(lastTold("4098=1")) << ::testing::PrintToString(Told(window));
}

TEST_F(MessengerLoginTest, ARefusedRenewalDetachesAndTellsTheHost) {
    qtest::RecordingWindow window(FreedBy(client));
    client->RegisterCallback(window.handle(), 0x401);
    qpeer::AuthScript quick;
    quick.keepAliveInterval = 1;  // a renewal every 20 ms here
    server().SetScript(51, quick);
    auto& service = SignInWithService();
    CZTLoginMessengerFunc login(0);
    EXPECT_EQ(Run(login), 1u);
    ASSERT_TRUE(Eventually([&] { return CountOf(service, "call 0x110C") == 1; })) << service.Output();
    qpeer::AuthScript refused;
    refused.result = 20014;
    ScriptRenewals(refused);
    // The service no longer counts a client whose auth session is gone.
    ASSERT_TRUE(Says(service, "call 0x1005")) << service.Output();
    EXPECT_FALSE(client->attached());
    EXPECT_EQ(client->closingReason(), 1u);
    ASSERT_TRUE(Eventually([&] {
        window.WaitFor(window.messages().size() + 1, 20);
        const auto told = Told(window);
        return std::find(told.begin(), told.end(), "4098=1") != told.end() &&
               std::find(told.begin(), told.end(), "4119=20014") != told.end();
    })) << ::testing::PrintToString(Told(window));
    // The lost session's notice comes from the keep-alive thread, the end of the attachment from the
    // event thread, in either order; the end itself is the refresh of kind 3, then the close.
    auto told = Told(window);
    std::erase(told, "4119=20014");
    ASSERT_GE(told.size(), 2u);
    EXPECT_EQ(told[told.size() - 2], "4099=3") << ::testing::PrintToString(told);
    EXPECT_EQ(told.back(), "4098=1") << ::testing::PrintToString(told);
}

TEST_F(MessengerLoginTest, FailuresReachEveryWindowAsAReplyEventAndTheCallAnswersZero) {
    qtest::RecordingWindow first([this](intptr_t b) { client->handedOut().Free(reinterpret_cast<void*>(b)); });
    qtest::RecordingWindow second([this](intptr_t b) { client->handedOut().Free(reinterpret_cast<void*>(b)); });
    client->RegisterCallback(first.handle(), 0x401);
    client->RegisterCallback(second.handle(), 0x402);

    Init(0x0001);  // locale 1, game 1: the plug host
    // 0x110D before the auth sign-in.
    CZTLoginMessengerFunc early(0);
    EXPECT_EQ(Run(early), 0u);
    // 0x110A with no service program to start.
    client->SetServiceProgramPath(u"/nonexistent/Quorhost");
    CZTLoginPassportFunc passport(u"id", u"pw", "QS12:a:0:77:t", 13, 0, 0);
    EXPECT_EQ(Run(passport), 0u);
    // The host's own 0x110C: with a text that is no passport, with none, and with no service to start.
    for (const char16_t* text : {u"not-a-passport", u"", u"QS12:a:0:77:t"}) {
        CZTLoginBrastelPassportFunc own(text, 0);
        EXPECT_EQ(Run(own), 0u);
    }
    // A plug host older than the installed plug-in.
    client->SetPlugInVersionSource([] { return UINT64_MAX; });
    EXPECT_EQ(client->LoginMessenger(u"QS12:a:0:77:t"), 0u);

    const std::vector<int32_t> expected = {-17, -99, -17, -17, -99, -5};
    ASSERT_TRUE(first.WaitFor(expected.size(), 20000)) << ::testing::PrintToString(ReplyValues(first));
    ASSERT_TRUE(second.WaitFor(expected.size(), 20000));
    EXPECT_EQ(ReplyValues(first), expected);
    EXPECT_EQ(ReplyValues(second), expected);
    EXPECT_FALSE(client->attached());
}

TEST_F(MessengerLoginTest, ASecondLoginWhileTheFirstWaitsForTheServiceAnswersZeroAtOnce) {
    Init(0x0300);
    const std::u16string passport = u"QS12:a:0:4660:t";
    auto& service = Service(DomainOf(passport), {"reply=0x110C=1=1500", "serve"});
    uint32_t firstResult = 0;
    std::thread first([&] { firstResult = client->LoginMessenger(passport); });
    ASSERT_TRUE(Says(service, "call 0x110C")) << service.Output();
    EXPECT_EQ(client->LoginMessenger(passport), 0u);
    first.join();
    EXPECT_EQ(firstResult, 1u);
    EXPECT_EQ(CountOf(service, "call 0x110C"), 1) << service.Output();
    EXPECT_EQ(client->reloginCount(), 0u);
    // Attached now: a further login only counts the attempt.
    EXPECT_EQ(client->LoginMessenger(passport), 0u);
    EXPECT_EQ(client->reloginCount(), 1u);
}

TEST_F(MessengerLoginTest, AfterTheLogoutTheReloginThreadNoLongerLogsIn) {
    qtest::RecordingWindow window(FreedBy(client));
    client->RegisterCallback(window.handle(), 0x401);
    auto& service = SignInWithService();
    CZTLoginMessengerFunc login(0);
    EXPECT_EQ(Run(login), 1u);
    ASSERT_TRUE(Eventually([&] { return CountOf(service, "call 0x110C") == 1; })) << service.Output();
    ASSERT_TRUE(Eventually([&] { return client->attached(); }));

    // The lists fetched after the login are announced first.
    ASSERT_TRUE(window.WaitFor(2, 20000));
    CZTLogoutMessengerFunc logout;
    EXPECT_EQ(Run(logout), 1u);
    EXPECT_FALSE(client->attached());
    EXPECT_FALSE(client->autoRelogin());
    EXPECT_EQ(client->closingReason(), 2u);
    EXPECT_TRUE(Says(service, "call 0x1005")) << service.Output();
    // The host's own logout is told as the end of the lists alone, not as a closed connection.
    EXPECT_TRUE(window.WaitFor(3, 20000));
    EXPECT_FALSE(window.WaitFor(4, 100));
    EXPECT_EQ(Told(window).back(), "4099=3");

    const uint32_t passes = client->reloginPasses();
    client->SignalRelogin();
    ASSERT_TRUE(Eventually([&] { return client->reloginPasses() > passes; }));
    EXPECT_EQ(CountOf(service, "call 0x110C"), 1) << service.Output();
    // A detached client has no messenger to log out of.
    CZTLogoutMessengerFunc again;
    EXPECT_EQ(Run(again), 0u);
}

TEST_F(MessengerLoginTest, APassportLoginTakesTheBlobAsThePrimaryPassportCutTo4095Units) {
    Init(0x0300);
    client->SetServiceProgramPath(u"/nonexistent/Quorhost");
    struct Case {
        std::vector<uint8_t> blob;
        std::size_t units;
    } cases[] = {
        {std::vector<uint8_t>(5000, 'a'), 4095},
        {{'Q', 'S', 0, 'x'}, 2},  // ends at the first zero byte
    };
    for (const Case& c : cases) {
        CZTLoginPassportFunc login;
        login.passport = c.blob;
        EXPECT_EQ(client->OnLoginPassportFunc(login), 0u);  // no service to reach
        EXPECT_EQ(client->auth().primary().GetPassport().size(), c.units);
        EXPECT_EQ(client->auth().primary().GetState(), 2u);
        EXPECT_EQ(login.uGameCode, client->gameCode());
        EXPECT_EQ(client->flags(), GameInfo::CGameInfoManagerImpl::GetInstance()->GetDefaultFlags(client->gameCode()));
        EXPECT_TRUE(login.passport.empty());  // wiped once used
    }
}

TEST_F(MessengerLoginTest, AnAuthSignOutWhileAttachedTellsTheServiceOnlyWhenAsked) {
    // Either way the client leaves the service, which would otherwise keep the user online with no
    // auth session; the host hears the lists end and the connection close for the logout.
    for (const uint8_t flag : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(int(flag));
        qtest::RecordingWindow window(FreedBy(client));
        client->RegisterCallback(window.handle(), 0x401);
        auto& service = SignInWithService();
        CZTLoginMessengerFunc login(0);
        EXPECT_EQ(Run(login), 1u);
        ASSERT_TRUE(Eventually([&] { return CountOf(service, "call 0x110C") == 1; })) << service.Output();
        ASSERT_TRUE(Eventually([&] { return client->attached(); }));
        CZTLogoutAuthFunc logout(flag, 0);
        EXPECT_EQ(Run(logout), 1u);  // the stand-in answers 1
        EXPECT_EQ(client->auth().primary().GetState(), 0u);
        EXPECT_FALSE(client->attached());
        EXPECT_EQ(client->closingReason(), 2u);
        // Detached within the call, after the sign-out's own call when it asked for one.
        ASSERT_TRUE(Says(service, "call 0x1005", 5000)) << service.Output();
        EXPECT_EQ(CountOf(service, "call 0x1110"), flag) << service.Output();
        const std::string out = service.Output();
        if (flag != 0) {
            EXPECT_LT(out.find("call 0x1110"), out.find("call 0x1005")) << out;
        }
        EXPECT_EQ(client->servicePid(), 0u);
        ASSERT_TRUE(Eventually([&] {
            window.WaitFor(window.messages().size() + 1, 20);
            const auto told = Told(window);
            return told.size() >= 2 && told.back() == "4098=2";
        })) << ::testing::PrintToString(Told(window));
        const auto told = Told(window);
        EXPECT_EQ(told[told.size() - 2], "4099=3");
        EXPECT_EQ(services.back().Wait(10000), 0) << services.back().Output();  // no client left: it ends
        client.reset();
        NewClient();
    }
}

TEST_F(MessengerLoginTest, VirtualUserCallsNeedTheServiceAndTakeTheCurrentIdentity) {
    Init(0x0300);
    auto identity = [](uint32_t game, uint32_t id) {
        CZTVirtualUserInfo user;
        user.uGameCode = game;
        user.uVirtualIDcode = id;
        return user;
    };
    client->ownData().SetVirtualUsers({identity(0x10300, 1), identity(0x10400, 2), identity(0x10300, 3)});
    CZTGetMyVirtualUserListFunc early;
    early.virtualUsers.push_back(identity(9, 9));
    EXPECT_EQ(Run(early), 0u);  // not attached
    EXPECT_TRUE(early.virtualUsers.empty());
    CZTChangeMyLevelFunc earlyLevel;
    EXPECT_EQ(AnswerCall(*client, earlyLevel), 0u);

    const std::u16string passport = u"QS12:a:0:4661:t";
    auto& service = Service(DomainOf(passport), {"serve"});
    ASSERT_EQ(client->LoginMessenger(passport), 1u);
    struct Case {
        uint32_t filter;
        std::size_t count;
    } lists[] = {{0, 3}, {0x10300, 2}, {0x10500, 0}};
    for (const Case& c : lists) {
        CZTGetMyVirtualUserListFunc list;
        list.gameCodeFilter = c.filter;
        EXPECT_EQ(Run(list), 1u);
        EXPECT_EQ(list.virtualUsers.size(), c.count) << c.filter;
        for (const auto& user : list.virtualUsers) EXPECT_TRUE(c.filter == 0 || user.uGameCode == c.filter);
    }
    EXPECT_EQ(CountOf(service, "call 0x1105"), 0);

    CZTChangeMyPositionFunc noIdentity;
    EXPECT_EQ(AnswerCall(*client, noIdentity), 0u);
    client->ownData().SetOwnVirtualUser(identity(0x10300, 3));
    CZTChangeMyPositionFunc position;
    EXPECT_EQ(AnswerCall(*client, position), 1u);
    EXPECT_EQ(position.uGameCode, 0x10300u);
    EXPECT_EQ(position.uVirtualIDcode, 3u);
    CZTChangeMyLevelFunc own;
    own.virtualUser = {5, 6};
    EXPECT_EQ(AnswerCall(*client, own), 1u);
    EXPECT_EQ(own.virtualUser, (CZTVirtualUserKey{5, 6}));
    CZTChangeMyLevelFunc current;
    EXPECT_EQ(AnswerCall(*client, current), 1u);
    EXPECT_EQ(current.virtualUser, (CZTVirtualUserKey{0x10300, 3}));
    EXPECT_TRUE(Eventually([&] { return CountOf(service, "call 0x1108") == 2; })) << service.Output();
    EXPECT_EQ(CountOf(service, "call 0x1106"), 1) << service.Output();
}

// A service on its way out holds its domain a moment longer than its objects: the stand-in the
// library starts meanwhile finds the domain held and ends at once, and the library starts another
// rather than waiting out the start budget for one that has gone.
TEST_F(MessengerLoginTest, AServiceStartedWhileTheLastOneStillHoldsItsDomainIsStartedAgain) {
    Init(0x0300);
    const std::u16string domain = u"heldhere";
    auto held = plat::InstanceLock::TryAcquire(LinkNames(domain).serviceLock);
    ASSERT_TRUE(held);
    const std::string refusals = root() + "/refusals";
    ASSERT_EQ(::setenv("QUOR_FAKE_QUORHOST_REFUSALS", refusals.c_str(), 1), 0);
    bool attached = false;
    std::thread start([&] { attached = client->StartZTCOServer(domain); });
    const bool refused = qtest::WaitUntil([&] { return std::filesystem::exists(refusals); }, 20000);
    held.reset();  // the last service's process ends
    start.join();
    ::unsetenv("QUOR_FAKE_QUORHOST_REFUSALS");
    EXPECT_TRUE(refused);
    EXPECT_TRUE(attached);
    EXPECT_EQ(client->domain(), domain);
}

TEST_F(MessengerLoginTest, AttachFailuresAreReportedWithTheirCodesAndTheBoxesShown) {
    Init(0x0300);
    std::vector<std::u16string> boxes;
    const plat::ScopedMessageBoxProvider provider([&](std::u16string_view text, std::u16string_view caption, uint32_t) {
        boxes.push_back(std::u16string(caption) + u" " + std::u16string(text));
        return 0;
    });
    const auto lastReport = [&] {
        const std::lock_guard hold(reportLock);
        return fullReports.empty() ? CZTClientObject::ErrorReport{} : fullReports.back();
    };

    struct NoProgram {
        std::u16string path;
        int32_t code2;
        const char16_t* comment;
    } noPrograms[] = {
        {u"", 1, u"Quorhost FilePath is Empty"},
        {plat::Widen(root() + "/missing/Quorhost"), 0, u"Quorhost File Not Exist"},
    };
    for (const NoProgram& c : noPrograms) {
        client->SetServiceProgramPath(c.path);
        EXPECT_FALSE(client->StartZTCOServer(u"QS12:a:0:77:t"));
        EXPECT_EQ(lastReport().eventType, 4u);
        EXPECT_EQ(lastReport().code1, 1001);
        EXPECT_EQ(lastReport().code2, c.code2);
        EXPECT_EQ(lastReport().serial, 77u);  // the passport's user
        EXPECT_EQ(lastReport().comment, c.comment);
        EXPECT_FALSE(client->StartZTCOServer(u"abcdefgh"));
        EXPECT_EQ(lastReport().serial, 0u);  // no passport, no user
    }
    EXPECT_TRUE(boxes.empty());

    // A program that cannot be started.
    const std::string plain = root() + "/Quorhost";
    ASSERT_TRUE(plat::WriteFileAtomic(plain, "x", 1));
    client->SetServiceProgramPath(plat::Widen(plain));
    EXPECT_FALSE(client->StartZTCOServer(u"abcdefgh"));
    EXPECT_EQ(lastReport().code1, 1002);
    EXPECT_NE(lastReport().code2, 0);  // the system's error
    EXPECT_EQ(lastReport().comment, u"Cannot Execute ZTCO Server! (Error Code = " +
                                        plat::Widen(std::to_string(lastReport().code2)) + u")");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Error! " + lastReport().comment);

    client->SetServiceProgramPath(plat::Widen(qtest::HelperPath("fake_quorhost")));
    EXPECT_FALSE(client->StartZTCOServer(u"abcdefg"));  // 7 units and no passport: no domain
    EXPECT_EQ(lastReport().code1, 1005);
    EXPECT_EQ(boxes.size(), 1u);

    // A program that starts but never opens the domain's service, within a short start budget.
    {
        CZTClientObject::Timing brief = Fast();
        brief.startBudgetMs = 200;
        CZTClientObject quick(brief);
        quick.SetReportSink([this](const CZTClientObject::ErrorReport& r) {
            const std::lock_guard hold(reportLock);
            fullReports.push_back(r);
        });
        quick.SetServiceProgramPath(u"/bin/true");
        EXPECT_FALSE(quick.StartZTCOServer(u"abcdefgh"));
    }
    EXPECT_EQ(lastReport().code1, 1002);
    EXPECT_EQ(lastReport().eventType, 2u);
    EXPECT_EQ(lastReport().comment.rfind(u"Cannot Open ZTCO Server! (Error Code = ", 0), 0u);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], u"Error! " + lastReport().comment);

    // A block of another size fails every attempt.
    ServiceLink::CreateResult created;
    auto block = ServiceLink::Create(u"odd-size", created);
    ASSERT_TRUE(block);
    Word(block->block().size).store(kSharedInfoSize - 1);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(client->StartZTCOServer(u"odd-size"));
    const auto spent = std::chrono::steady_clock::now() - started;
    EXPECT_GE(spent, std::chrono::milliseconds(5 * Fast().attachPauseMs));  // five pauses between six tries
    EXPECT_EQ(lastReport().code1, 1002);
    EXPECT_EQ(lastReport().comment.rfind(u"ZTCO Server Attach Error! (CheckSharedInfoSize : Error Code = ", 0), 0u);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_FALSE(client->attached());
    block.reset();

    // Eight units name the domain themselves.
    EXPECT_TRUE(client->StartZTCOServer(u"abcdefgh"));
    EXPECT_EQ(client->domain(), u"abcdefgh");
}

TEST(HostProgram, ThePlugHostIsKnownByItsNameInAnyCase) {
    struct Case {
        const char16_t* name;
        bool plugHost;
    } cases[] = {
        {u"BrastelPlug", true}, {u"brastelplugHost", true}, {u"BRASTELPLUG.bin", true},
        {u"BrastelPlu", false}, {u"xBrastelPlug", false},   {u"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsPlugHostName(c.name), c.plugHost) << plat::Narrow(c.name);
    // This test program is no plug host: version 1.0.0.0.
    EXPECT_EQ(ReadHostProgram().version, 0x0001000000000000ull);
    EXPECT_FALSE(ReadHostProgram().plugHost);
}

}  // namespace
