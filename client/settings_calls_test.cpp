// The settings calls as the dispatcher answers them: the connection settings and server entries
// kept in the custom layer and handed to an attached service (a fake_quorhost that prints what it
// gets), the calls only the service answers, the log dump, and the statistics hit over HTTP.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calls/settings.h"
#include "client/client_call_testing.h"
#include "client/client_object.h"
#include "config/config_testing.h"
#include "config/log_report_manager.h"
#include "config/server_info_manager.h"
#include "link/link_testing.h"
#include "platform/http.h"
#include "platform/testing/helper_process.h"
#include "platform/text.h"
#include "serial/simple_stream.h"
#include "testpeers/http_peer.h"

namespace {

namespace fs = std::filesystem;
using qtest::CountOf;
using qtest::Eventually;
using qtest::Says;

// Sends each settings call through the client's dispatcher and checks the reply together with what
// the call left behind: the custom layer, the helper's printed lines, the log folder or the
// requests an HTTP peer received. The custom layer and the URL cookies are shared by the whole
// process, so the fixture clears them before and after each test. A test that needs a service
// calls Attach, and whatever it put in the custom layer before that is handed over during the
// attach. Without Attach the client is detached, and calls that need the service answer 0.
constexpr uint32_t kGame = 0x001200B;

CZTServerInfoManager& Servers() { return *CZTServerInfoManager::GetInstance(); }

// Gives the entries in their stored order, which the list comparisons below depend on.
ServerInfoList CustomLayer() {
    ServerInfoList entries;
    Servers().GetLayerEntries(CZTServerInfoManager::kCustom, entries);
    return entries;
}

// The line fake_quorhost prints for a 0x801C request carrying exactly these entries.
std::string HandOverLine(const ServerInfoList& entries) {
    // The printed line shows the entries just through the frame's length, so the same call is
    // encoded here to get that number instead of writing it down by hand.
    CZTSetServerInfoFunc call(entries);
    call.direction = 1;
    CZTSimpleStream out;
    EXPECT_EQ(call.Encode(out), 1);
    return "call 0x801C pid=" + std::to_string(plat::CurrentProcessId()) + " len=" + std::to_string(out.GetFrameSize()) +
           " wire=plain";
}

// Owns the client and, for tests that attach, the helper process. Their end is ordered: the client
// goes first, because its detach is what lets the helper finish with exit code 0.
class SettingsCallsTest : public qtest::ConfigTest {
protected:
    void SetUp() override {
        qtest::ConfigTest::SetUp();
        client_ = std::make_unique<CZTClientObject>(qtest::FastClientTiming());
        // The server manager is a singleton, so entries left by an earlier test would show up in
        // this one.
        Servers().SetLayerEntries(CZTServerInfoManager::kCustom, {});
        plat::ClearUrlCookies();
    }
    void TearDown() override {
        client_.reset();  // detaches, which ends the stand-in's serving
        if (service_) {
            EXPECT_EQ(service_->Wait(10000), 0) << service_->Output();
        }
        Servers().SetLayerEntries(CZTServerInfoManager::kCustom, {});
        plat::ClearUrlCookies();
        qtest::ConfigTest::TearDown();
    }
    template <class Call>
    uint32_t Answer(Call& call) {
        // A value no test expects, so a handler that forgets to set its reply is noticed.
        call.replyResult = 0xDEAD;
        EXPECT_EQ(client_->CallZTFunc(call), 1);
        EXPECT_EQ(call.handled, 1u);
        return call.replyResult;
    }
    // The client attached to a stand-in for the user's own service that runs `steps`.
    void Attach(std::vector<std::string> steps) {
        // The domain argument goes ahead of the script's steps.
        steps.insert(steps.begin(), "-domain:" + plat::Narrow(qtest::TestHostDomain()));
        service_.emplace(qtest::HelperProcess::Start("fake_quorhost", steps));
        // The helper has to be up before the client tries to attach. A failed ASSERT leaves just
        // this function, not the calling test.
        ASSERT_TRUE(Says(*service_, "ready")) << service_->Output();
        client_->SetServiceProgramPath(plat::Widen(qtest::HelperPath("fake_quorhost")));
        // Comes before the attach: it sets the game code that the restricted-word call later sends
        // as its category.
        client_->Initialize(kGame, 0);
        ASSERT_TRUE(client_->AttachOnDemand(qtest::kTestHostPassport)) << service_->Output();
    }
    bool ServiceSays(const std::string& line, int times = 1) {
        // Polled, as the helper prints in its own process and its output may lag behind the
        // client's reply. The count has to match exactly.
        return Eventually([&] { return CountOf(*service_, line) == times; });
    }

    std::unique_ptr<CZTClientObject> client_;
    // Empty in tests that never attach; TearDown then has no process to wait for.
    std::optional<qtest::HelperProcess> service_;
};

// Login, stat and auth are the kinds the connection settings cover. The session entry is there to
// show that reading and setting them leaves other kinds alone.
TEST_F(SettingsCallsTest, ConnectionSettingsAreTheCustomLayersAddressesOfTheirKinds) {
    const ServerInfo session(kServerKindSession, u"session.example", 9);
    Servers().SetLayerEntries(CZTServerInfoManager::kCustom,
                              {ServerInfo(kServerKindLogin, u"old-login", 4), ServerInfo(kServerKindStat, u"old-stat", 5),
                               ServerInfo(kServerKindAuth, u"", 6), session});
    CZTGetConnConfigFunc before;
    EXPECT_EQ(Answer(before), 1u);
    EXPECT_EQ(before.settings.loginHost.view(), u"old-login");
    EXPECT_EQ(before.settings.loginPort, 4);
    EXPECT_EQ(before.settings.statHost.view(), u"old-stat");
    EXPECT_EQ(before.settings.statPort, 5);
    // The stored auth entry has port 6 but no host, so it is skipped whole and the port keeps its
    // default of 0.
    EXPECT_EQ(before.settings.authServer.GetPort(), 0) << "an entry without a host is not reported";

    // A port of 0 leaves the login entry as it was; an empty host is no address either.
    CZTSetConnConfigFunc set(CZTConnConfig(u"new-login", 0, u"new-stat", 7003, 1, u"auth.example", 7016));
    EXPECT_EQ(Answer(set), 1u);
    // Each of the three addresses lacks a host, a port or both, so this call changes nothing and
    // still answers 1.
    CZTSetConnConfigFunc noHost(CZTConnConfig(u"", 7001, u"", 0, 1, u"", 7));
    EXPECT_EQ(Answer(noHost), 1u);
    // Order counts: a replaced entry moves to the end. Login was not replaced and stays first,
    // session follows, then stat and auth in the order they were set.
    EXPECT_EQ(CustomLayer(), (ServerInfoList{ServerInfo(kServerKindLogin, u"old-login", 4), session,
                                             ServerInfo(kServerKindStat, u"new-stat", 7003),
                                             ServerInfo(kServerKindAuth, u"auth.example", 7016)}));
    CZTGetConnConfigFunc after;
    EXPECT_EQ(Answer(after), 1u);
    EXPECT_EQ(after.settings.loginHost.view(), u"old-login");
    EXPECT_EQ(after.settings.statHost.view(), u"new-stat");
    EXPECT_EQ(after.settings.authServer.GetHost().view(), u"auth.example");
    EXPECT_EQ(after.settings.authServer.GetPort(), 7016);
}

// Setting entries works without a service and replaces the whole list: neither login nor stat from
// the first call is left after the second.
TEST_F(SettingsCallsTest, ADetachedClientKeepsItsEntriesAndHasNoServiceToAsk) {
    CZTSetServerInfoFunc first({ServerInfo(kServerKindLogin, u"a.example", 1), ServerInfo(kServerKindStat, u"b.example", 2)});
    EXPECT_EQ(Answer(first), 1u);
    const ServerInfoList second = {ServerInfo(kServerKindChannel, u"c.example", 3)};
    CZTSetServerInfoFunc replacing(second);
    EXPECT_EQ(Answer(replacing), 1u);
    EXPECT_EQ(CustomLayer(), second);

    client_->Initialize(kGame, 0);
    CZTRestrictedWordsFunc words(kRestrictedWordsMask, 5, u"some text");
    // Refused before the text goes anywhere, so `found` keeps its 0.
    EXPECT_EQ(Answer(words), 0u);
    EXPECT_EQ(words.found, 0u);

    // The dump is the library's own: it happens attached or not.
    CLogReportManager& logs = *CLogReportManager::GetInstance();
    // The log has to be initialized before a line is kept for the dump.
    logs.InitClientLog();
    logs.Log(CLogReportManager::kClientLogId, u"kept until the dump");
    CZTLogReportSyncFunc sync(CLogReportManager::kClientLogId);
    // The 0 says just that no service was there to pass the call to. The dump comes before that
    // test in the handler, which the emptied lines and the one new item in the folder show.
    EXPECT_EQ(Answer(sync), 0u);
    EXPECT_TRUE(logs.GetLines(CLogReportManager::kClientLogId).empty());
    const fs::path folder = Path("ProgramData/Brastel/Common/ExData");
    ASSERT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(SettingsCallsTest, TheEntriesKeptWhileDetachedReachTheServiceAtTheAttach) {
    const ServerInfoList entries = {ServerInfo(kServerKindLogin, u"127.0.0.1", 7001)};
    // Set before Attach on purpose: no settings call follows, so the line the helper prints can
    // come from the attach alone.
    CZTSetServerInfoFunc servers(entries);
    EXPECT_EQ(Answer(servers), 1u);
    Attach({"serve"});
    EXPECT_TRUE(ServiceSays(HandOverLine(entries))) << service_->Output();
}

TEST_F(SettingsCallsTest, AnAttachedClientTellsTheServiceAndPassesItsAnswersOn) {
    // Scripted replies of 7 and 5, values the client would not produce itself, show that the
    // service's answer is passed on unchanged.
    Attach({"reply=0x8018=7", "reply=0x801A=5", "serve"});
    // Asks for category 99; the handler overwrites it with the client's game code before sending.
    CZTRestrictedWordsFunc words(kRestrictedWordsTest, 99, u"some text");
    EXPECT_EQ(Answer(words), 7u);
    EXPECT_EQ(words.category, kGame) << "the words of the library's own game";
    // Nothing was kept to hand over at the attach, and an empty list would wipe another client's.
    EXPECT_EQ(CountOf(*service_, "call 0x801C"), 0) << service_->Output();

    // Just the login address has both host and port, so the layer, and with it the hand-over,
    // holds a single entry.
    CZTSetConnConfigFunc set(CZTConnConfig(u"login.example", 7001, u"", 0, 1, u"", 0));
    EXPECT_EQ(Answer(set), 1u);
    EXPECT_TRUE(ServiceSays(HandOverLine({ServerInfo(kServerKindLogin, u"login.example", 7001)})))
        << service_->Output();

    const ServerInfoList entries = {ServerInfo(kServerKindLogin, u"a.example", 1), ServerInfo(kServerKindAuth, u"b.example", 2)};
    // Here the call itself is sent on, whereas the connection settings hand over the layer. Both
    // reach the helper as 0x801C, so the same expected line serves.
    CZTSetServerInfoFunc servers(entries);
    EXPECT_EQ(Answer(servers), 1u);
    EXPECT_TRUE(ServiceSays(HandOverLine(entries))) << service_->Output();
    EXPECT_EQ(CustomLayer(), entries);

    CZTLogReportSyncFunc sync(CLogReportManager::kClientLogId);
    EXPECT_EQ(Answer(sync), 5u);
    EXPECT_TRUE(ServiceSays("replied 0x801A result=5")) << service_->Output();
}

TEST_F(SettingsCallsTest, APageViewHitCarriesTheUsersNumberAndCountsAnyReply) {
    qpeer::HttpPeer peer;
    qpeer::HttpReply hit;
    hit.body = "counted";
    peer.Script("/stat/hit", hit);
    CZTRealUserInfo own;
    // The user's number is the upper half of the key: 0x000004D2 is 1234, the number the cookie
    // has to carry. The lower half must not show up in it.
    own.userKey = 0x000004D200010000ull;
    client_->ownData().SetOwnRecord(own);

    struct Case {
        std::string url;
        uint32_t result;
    };
    // The first two get a reply and count as 1. The third finds nobody listening, and the fourth
    // has no scheme, so it already fails when the address is parsed.
    for (const Case& c : {
             Case{peer.Url("/stat/hit?page=home&n=2"), 1},
             Case{peer.Url("/stat/missing"), 1},  // a 404 is a reply: the address was opened
             Case{"http://127.0.0.1:1/stat/hit", 0},
             Case{"stat/hit", 0},
         }) {
        SCOPED_TRACE(c.url);
        CZTWriteToWiselogFunc call(plat::Widen(c.url).c_str());
        EXPECT_EQ(Answer(call), c.result);
    }
    const auto requests = peer.Requests();
    // Four hits but two requests: the failing addresses never reach the peer.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/stat/hit?page=home&n=2");
    // The cookie's value itself contains an equals sign: the name is QSTA and the value is
    // OID=1234.
    EXPECT_EQ(requests[0].Header("Cookie"), "QSTA=OID=1234");
    EXPECT_EQ(requests[0].Header("User-Agent"), "quorlink");
    // The cookie is set anew for each address, so the hit on the missing page carries it too.
    EXPECT_EQ(requests[1].Header("Cookie"), "QSTA=OID=1234");
}

}  // namespace
