// The game-log calls as a host sends them: when 0xF010 starts the sender, the reports of 0xF012 and
// 0xF013 reaching the service, 0xF011 stopping it, and the session id of 0xF014.
#include "client/game_log_calls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "client/client_call_testing.h"
#include "client/client_object.h"
#include "config/locale_manager.h"
#include "platform/http.h"
#include "platform/testing/isolated.h"
#include "platform/text.h"
#include "testpeers/http_peer.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kGame = 0x100200B;
constexpr char kPath[] = "/gamelog.aspx";

// Gives each test its own client and HTTP peer. The current locale belongs to a shared locale
// manager and the tests change it, so it is saved before and put back after each test.
class GameLogCallsTest : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        plat::ClearUrlCookies();
        savedLocale = CZTLocaleManager::GetInstance()->GetCurrentLocale();
        client = std::make_unique<CZTClientObject>(qtest::FastClientTiming());
        client->SetServiceProgramPath(plat::Widen(root() + "/no-such-program"));  // nothing may go to a service
        // A fixed command line without a passport leaves the user id at 0, which the expected
        // "_oid=0" relies on; the test program's real command line could hold anything.
        client->gameLog().SetCommandLineSource([] { return std::u16string(u"game"); });
        client->Initialize(kGame, 0);
    }
    void TearDown() override {
        client.reset();  // its end stops a sender that still runs
        CZTLocaleManager::GetInstance()->SetCurrentLocale(savedLocale);
        IsolatedTest::TearDown();
    }
    uint32_t Run(CZTFunc& call) {
        EXPECT_EQ(qtest::RunAsHost(*client, call), 1);
        return call.replyResult;
    }
    std::u16string Base() const { return plat::Widen(peer.Url(kPath)); }

    qpeer::HttpPeer peer;
    uint32_t savedLocale = 0;
    std::unique_ptr<CZTClientObject> client;
};

// Tries the address and the locale separately, so each refusal has a single cause.
TEST_F(GameLogCallsTest, StartsOnlyWithAnAddressUnderLocaleOne) {
    struct Case {
        uint32_t locale;
        bool withAddress;
        uint32_t result;
    };
    // The case that starts the sender has to come last: it stays started, and a second Start on a
    // running sender returns 0.
    for (const Case c : {Case{1, false, 0}, Case{2, true, 0}, Case{0x52, true, 0}, Case{1, true, 1}}) {
        SCOPED_TRACE(testing::Message() << "locale " << c.locale << (c.withAddress ? " with" : " without") << " address");
        CZTLocaleManager::GetInstance()->SetCurrentLocale(c.locale);
        const std::u16string base = c.withAddress ? Base() : u"";
        CZTGameLogInitializeFunc start(u"Game", base.c_str(), u"run-1");
        EXPECT_EQ(Run(start), c.result);
        EXPECT_EQ(client->gameLog().started(), c.result == 1);
    }
}

TEST_F(GameLogCallsTest, ReportsReachTheServiceUntilTheStopCall) {
    CZTLocaleManager::GetInstance()->SetCurrentLocale(1);
    const std::u16string base = Base();
    CZTGameLogInitializeFunc start(u"Game", base.c_str(), u"run-1");
    ASSERT_EQ(Run(start), 1u);

    CZTGameLogWriteStageLogFunc stage(4, u"level 2");
    EXPECT_EQ(Run(stage), 1u);
    CZTGameLogWriteErrorLogFunc error(0xFFFFFFFEu, u"crash");  // the code is signed in the report
    EXPECT_EQ(Run(error), 1u);
    // The write calls only queue their reports and a worker sends them, so the test waits for both
    // to arrive. One worker takes the oldest first, which makes the order of the two requests
    // certain.
    ASSERT_TRUE(peer.WaitForRequests(2, 10s));
    const auto logged = peer.Requests();
    ASSERT_EQ(logged.size(), 2u);
    // Searching with rfind from position 0 compares just the start of the target. The text stops
    // at "_mid=" because the value after it depends on the machine. A given session id starts with
    // stage -1, hence stageFrom=-1.
    EXPECT_EQ(logged[0].target.rfind(std::string(kPath) + "?type=stage&stageTo=4&stageFrom=-1&comment=level%202&_oid=0&_sid=run-1&_mid=", 0), 0u)
        << logged[0].target;
    // The stage report before it made 4 the last stage, so the error report carries stageFrom=4.
    EXPECT_EQ(logged[1].target.rfind(std::string(kPath) + "?type=error&error=-2&stageFrom=4&comment=crash&", 0), 0u)
        << logged[1].target;

    CZTGameLogFinalizeFunc stop;
    EXPECT_EQ(Run(stop), 1u);
    EXPECT_FALSE(client->gameLog().started());
    CZTGameLogWriteStageLogFunc late(5, u"late");
    // A stopped sender returns 0 before it queues anything.
    EXPECT_EQ(Run(late), 0u);
}

TEST_F(GameLogCallsTest, TheSessionIdComesBackCutTo31Units) {
    CZTLocaleManager::GetInstance()->SetCurrentLocale(1);
    const std::u16string base = Base();
    // The start call's own field keeps 31 units, so a longer id is given to the sender directly.
    const std::u16string longId = u"0123456789abcdefghijklmnopqrstuvwxyzABCD";
    // The id must be longer than 31 units, or the test would pass without a cut.
    ASSERT_EQ(longId.size(), 40u);
    ASSERT_EQ(client->gameLog().Start(u"Game", base, longId), 1);
    CZTGameLogGetSessionIDFunc get;
    EXPECT_EQ(Run(get), 1u);
    // The sender keeps all 40 units; the reply's field makes the cut, which leaves the ten digits
    // and the letters a to u.
    EXPECT_EQ(get.sessionId.view(), longId.substr(0, 31));
}

}  // namespace
