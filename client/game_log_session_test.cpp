// The game-log sender against a loopback web service: what each report's URL and cookies say, the
// stage chain, the user found on the command line, the cuts, the queue's bound, and a stop that
// joins a worker stuck in a request and keeps what is still queued.
#include "client/game_log_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "config/server_info_manager.h"
#include "infra/system_info.h"
#include "platform/http.h"
#include "platform/testing/fake_system_sources.h"
#include "platform/testing/isolated.h"
#include "platform/text.h"
#include "testpeers/http_peer.h"

namespace {

using namespace std::chrono_literals;

constexpr char kPath[] = "/gamelog.aspx";
constexpr char kMachine[] = "ASNFZ4mr";  // base64 of the routed adapter's 01:23:45:67:89:AB
constexpr char16_t kValidPassport[] = u"QS20:ab:0:4242:7:1:t";

class GameLogSessionTest : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        plat::ClearUrlCookies();
        // The auth server is reached through adapter 7; adapter 1 is another one.
        const std::string host = plat::Narrow(CZTServerInfoManager::GetInstance()->GetAuthServer().GetAddress().GetHost().view());
        std::optional<uint32_t> address = ParseDottedIPv4(host);
        if (!address) {
            address = 0x0A000005u;
            fake.hosts[host] = *address;
        }
        fake.routes = {{*address, 7}};
        fake.adapters = std::vector<plat::NetworkAdapter>{{1, {9, 9, 9, 9, 9, 9}}, {7, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB}}};
        session.SetCommandLineSource([this] { return commandLine; });
    }
    void TearDown() override {
        session.Stop();
        IsolatedTest::TearDown();
    }

    std::u16string Base() const { return plat::Widen(peer.Url(kPath)); }
    std::vector<qpeer::HttpLoggedRequest> WaitFor(std::size_t count) {
        EXPECT_TRUE(peer.WaitForRequests(count, 10s));
        return peer.Requests();
    }

    qtest::FakeSystemSources fake;
    qtest::ScopedSystemSources installed{fake};
    qpeer::HttpPeer peer;
    std::u16string commandLine = u"game -run";
    GameLogSession session;
};

TEST_F(GameLogSessionTest, ReportsCarryTheRunInQueryAndCookiesAndChainTheStages) {
    commandLine = u"game QS20:broken \"" + std::u16string(kValidPassport) + u"\" -x";
    ASSERT_EQ(session.Start(u"Game", Base(), u"  run-7 "), 1);
    EXPECT_EQ(session.Start(u"Other", Base(), u"run-8"), 0);  // started already: the run stays
    EXPECT_EQ(session.sessionId(), u"run-7");
    EXPECT_EQ(session.userId(), 4242u);

    EXPECT_EQ(session.WriteStageLog(3, u"a b&c=%"), 1);
    EXPECT_EQ(session.WriteErrorLog(-9, u"x"), 1);  // an error leaves the chain alone
    EXPECT_EQ(session.WriteStageLog(5, u""), 1);

    const auto logged = WaitFor(3);
    ASSERT_EQ(logged.size(), 3u);
    const std::string tail = std::string("&_oid=4242&_sid=run-7&_mid=") + kMachine;
    EXPECT_EQ(logged[0].target, std::string(kPath) + "?type=stage&stageTo=3&stageFrom=-1&comment=a%20b%26c%3D%25" + tail);
    EXPECT_EQ(logged[1].target, std::string(kPath) + "?type=error&error=-9&stageFrom=3&comment=x" + tail);
    EXPECT_EQ(logged[2].target, std::string(kPath) + "?type=stage&stageTo=5&stageFrom=3&comment=" + tail);
    for (const auto& r : logged) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.Header("Cookie"), std::string("_MID=") + kMachine + "; _OID=4242; _SID=run-7");
        EXPECT_EQ(r.Header("User-Agent").rfind("Game(", 0), 0u) << r.Header("User-Agent");
        EXPECT_EQ(r.target.find("QS20"), std::string::npos);  // the passport goes nowhere
    }
}

TEST_F(GameLogSessionTest, AGeneratedRunStartsFromMinusTwoAndWithoutPassportTheUserIsZero) {
    for (const char16_t* mark : {u"%SID%", u"   "}) {
        SCOPED_TRACE(plat::Narrow(mark));
        ASSERT_EQ(session.Start(u"", Base(), mark), 1);
        EXPECT_EQ(session.applicationName(), u"Unknown");
        const std::string sid = plat::Narrow(session.sessionId());
        ASSERT_FALSE(sid.empty());
        EXPECT_EQ(sid.find_first_not_of("0123456789"), std::string::npos) << sid;
        const std::size_t before = peer.Requests().size();
        EXPECT_EQ(session.WriteStageLog(1, u"go"), 1);
        const auto logged = WaitFor(before + 1);
        EXPECT_EQ(logged.back().target, std::string(kPath) + "?type=stage&stageTo=1&stageFrom=-2&comment=go&_oid=0&_sid=" +
                                            sid + "&_mid=" + kMachine);
        EXPECT_EQ(logged.back().Header("Cookie"), std::string("_MID=") + kMachine + "; _OID=0; _SID=" + sid);
        session.Stop();
    }
}

TEST_F(GameLogSessionTest, LongSessionIdsAndUrlsAreCutWhereTheyAreKept) {
    const std::u16string longId(40, u'S');
    ASSERT_EQ(session.Start(u"Game", Base(), longId), 1);
    EXPECT_EQ(session.WriteStageLog(1, u""), 1);
    // 400 two-byte characters escape to 2400 units, cut to the 1024 of a comment, and the URL then
    // to 1023 at a whole escape.
    EXPECT_EQ(session.WriteErrorLog(2, std::u16string(400, u'\u00E9')), 1);
    const auto logged = WaitFor(2);
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_NE(logged[0].target.find("&_sid=" + std::string(40, 'S') + "&"), std::string::npos);
    EXPECT_EQ(logged[0].Header("Cookie"), std::string("_MID=") + kMachine + "; _OID=0; _SID=" + std::string(31, 'S'));

    const std::string url = peer.Url("") + logged[1].target;
    EXPECT_LE(url.size(), 1023u);
    EXPECT_GE(url.size(), 1021u);
    EXPECT_EQ(url.rfind('%'), url.size() - 3) << url.substr(url.size() - 8);
    EXPECT_EQ(url.find("&_oid="), std::string::npos);
}

TEST_F(GameLogSessionTest, NothingStartsWithoutABaseAddressOrSendsWhileStopped) {
    EXPECT_EQ(session.WriteStageLog(1, u"early"), 0);
    EXPECT_EQ(session.Start(u"Game", u"", u"run"), 0);
    EXPECT_FALSE(session.started());
    EXPECT_EQ(session.applicationName(), u"Game");  // taken before the address was found missing
    EXPECT_EQ(session.machineId(), plat::Widen(kMachine));
    EXPECT_EQ(session.WriteErrorLog(1, u"still"), 0);
    EXPECT_EQ(session.queued(), 0u);
    EXPECT_TRUE(peer.Requests().empty());
}

TEST_F(GameLogSessionTest, AFullQueueDropsAndAStopJoinsAStuckWorkerAndKeepsTheRest) {
    peer.Script(kPath, {200, {}, "", "text/plain", false, 60s});  // the first report holds the worker
    ASSERT_EQ(session.Start(u"Game", Base(), u"run"), 1);
    ASSERT_EQ(session.WriteStageLog(0, u"held"), 1);
    ASSERT_TRUE(peer.WaitForRequests(1, 10s));

    for (int i = 1; i <= 8; ++i) EXPECT_EQ(session.WriteStageLog(i, u"q"), 1) << i;
    EXPECT_EQ(session.WriteStageLog(9, u"dropped"), 0);
    EXPECT_EQ(session.queued(), GameLogSession::kQueueLimit);

    session.Stop();  // returns only once the worker, stuck in its request, has ended
    EXPECT_FALSE(session.started());
    EXPECT_EQ(session.WriteStageLog(10, u"late"), 0);
    EXPECT_EQ(session.queued(), GameLogSession::kQueueLimit);

    // The next run sends what was kept once something wakes it: the wake the stuck worker left
    // unread, or a report that finds the queue still full and is dropped itself.
    peer.Script(kPath, {200, {}, ""});
    ASSERT_EQ(session.Start(u"Game", Base(), u"run"), 1);
    const int over = session.WriteStageLog(11, u"over");
    const auto logged = WaitFor(9 + std::size_t(over));
    ASSERT_EQ(logged.size(), 9u + std::size_t(over));
    for (int i = 1; i <= 8; ++i) {
        EXPECT_NE(logged[std::size_t(i)].target.find("stageTo=" + std::to_string(i) + "&"), std::string::npos)
            << logged[std::size_t(i)].target;
    }
    EXPECT_EQ(session.queued(), 0u);
}

TEST(GameLogPassport, TheFirstPassportThatParsesGivesTheUser) {
    struct Case {
        const char16_t* line;
        bool found;
        uint32_t user;
    };
    const Case cases[] = {
        {u"game QS20:ab:0:77:1:1:t", true, 77},
        {u"game QS20:x QS10:p:55:t", true, 55},          // the malformed one is passed over
        {u"game 'QS20:ab:0:8:1:1:t' QS10:p:9:t", true, 8},  // a quote ends a candidate
        {u"game -passport=QS20:ab:0:77", false, 0},
        {u"game", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::Narrow(c.line));
        uint32_t user = 0;
        EXPECT_EQ(FindCommandLinePassportUser(c.line, user), c.found);
        EXPECT_EQ(user, c.user);
    }
}

}  // namespace
