// Initialization and the host's auth calls through the export's call path (a request frame in, the
// reply frame out) on a client object of the test, against the loopback auth server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <optional>
#include <memory>
#include <mutex>
#include <vector>

#include "client/auth/auth_testing.h"
#include "client/client_call_testing.h"
#include "client/auth_calls.h"
#include "client/call_entry.h"
#include "client/client_object.h"
#include "client/game_launch_report.h"
#include "config/locale_manager.h"
#include "config/path_utils.h"
#include "link/link_testing.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/host_callback.h"
#include "platform/testing/recording_window.h"
#include "platform/text.h"
#include "serial/simple_stream.h"

namespace {

using Report = CZTClientObject::ErrorReport;

// Gives each test its own client, not yet initialized, against the loopback auth server. Error
// reports reach the list through the sink, and reportLock guards it because the sink can run while
// a test reads.
class AuthCallsTest : public qtest::AuthServerTest {
protected:
    static CZTClientObject::Timing Fast() { return qtest::FastClientTiming(); }
    void SetUp() override {
        AuthServerTest::SetUp();
        client = std::make_unique<CZTClientObject>(Fast());
        client->SetReportSink([this](const Report& r) {
            const std::lock_guard hold(reportLock);
            reports.push_back(r);
        });
    }
    void TearDown() override {
        // Finalize signs out a client that is still signed in, so the client has to go while the
        // auth server is up. Resetting it also ends the sink's use of this fixture.
        client->Finalize();
        client.reset();
        AuthServerTest::TearDown();
    }

    // The call as a host sends it: encoded, run by the export's path, the reply decoded into it.
    int Run(CZTFunc& call) { return qtest::RunAsHost(*client, call); }
    // The default is the low half of a game code; initialization fills the high half. A failed
    // ASSERT here leaves just this helper, not the calling test.
    void Init(uint32_t game = 0x0300) {
        CZTInitializeFunc init(game, 0);
        ASSERT_EQ(Run(init), 1);
        ASSERT_EQ(init.replyResult, 1u);
    }
    // A sign-in by id and password on the primary connection; the call's auth result.
    uint32_t SignIn(const char16_t* id, const char16_t* password) {
        CZTLoginAuthFunc login(id, password, 0);
        EXPECT_EQ(Run(login), 1);
        EXPECT_EQ(login.replyResult, login.authResult == 0 ? 1u : 0u);
        return login.authResult;
    }
    std::vector<Report> Reports() {
        const std::lock_guard hold(reportLock);
        return reports;
    }

    std::unique_ptr<CZTClientObject> client;
    std::mutex reportLock;
    std::vector<Report> reports;
};

TEST_F(AuthCallsTest, InitializeTakesTheLocaleCodeOnceAndLaterCallsChangeNothing) {
    const auto& locales = *CZTLocaleManager::GetInstance();
    // The shift binds tighter than the OR: a locale code of 2, for example, would give 0x00020300.
    const uint32_t expected = uint32_t(locales.GetLocaleCode(locales.GetCurrentLocale())) << 16 | 0x0300;
    CZTInitializeFunc first(0x7FFF0300, 0);  // the high half is the library's to fill
    ASSERT_EQ(Run(first), 1);
    EXPECT_EQ(first.replyResult, 1u);
    EXPECT_EQ(client->gameCode(), expected);
    CZTInitializeFunc second(0x0400, 0);
    ASSERT_EQ(Run(second), 1);
    EXPECT_EQ(second.replyResult, 1u);
    EXPECT_EQ(client->gameCode(), expected);
}

TEST_F(AuthCallsTest, ASignInBeforeInitializationFailsAndSaysWhy) {
    // Through the exports the gate answers first: result 0, the auth result as preset.
    CZTLoginAuthFunc gated(u"alice", u"pw", 0);
    ASSERT_EQ(Run(gated), 1);
    EXPECT_EQ(gated.replyResult, 0u);
    EXPECT_EQ(gated.authResult, 20000u);
    // The handler itself tells the host that the library is not initialized, and reports the id.
    CZTLoginAuthFunc direct(u"alice", u"pw", 0);
    EXPECT_EQ(AnswerCall(*client, direct), 0u);
    EXPECT_EQ(direct.authResult, 30002u);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].code1, 1003);
    EXPECT_EQ(Reports()[0].code2, 30002);
    EXPECT_EQ(Reports()[0].comment, u"alice");
    EXPECT_TRUE(server().Requests().empty());
}

TEST_F(AuthCallsTest, APasswordSignInFollowsTheServersAnswer) {
    Init();
    struct Case {
        const char16_t* password;
        std::optional<uint32_t> forced;
        uint32_t authResult;
        uint32_t state;
    } cases[] = {
        {u"pw", std::nullopt, 0, CUAuthConnection::kSignedIn},
        {u"wrong", std::nullopt, 20006, CUAuthConnection::kSignedOut},  // 20012 from the server
        {u"pw", 20014, 20014, CUAuthConnection::kSignedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::Narrow(c.password));
        if (c.forced) {
            qpeer::AuthScript refused;
            refused.result = *c.forced;
            // Request 51 is the password sign-in, and its script must be queued before SignIn
            // sends it. The forced 20014 reaches the host unchanged, while the server's own 20012
            // for a wrong password becomes 20006.
            server().PushScript(51, refused);
        }
        EXPECT_EQ(SignIn(u"alice", c.password), c.authResult);
        // The first case leaves the connection signed in, so the second also shows that a refused
        // sign-in ends the earlier one instead of keeping it.
        EXPECT_EQ(client->auth().primary().GetState(), c.state);
    }
    // What the server read is what the host gave; no report carries the password.
    ASSERT_FALSE(server().Requests().empty());
    for (const Report& r : Reports()) EXPECT_EQ(r.comment.find(u"pw"), std::u16string::npos);
}

TEST_F(AuthCallsTest, ThePasswordIsWipedFromTheCallOnceUsed) {
    Init();
    CZTLoginAuthFunc login(u"alice", u"pw", 0);
    // The handler runs on this object because the export's path decodes a call of its own from the
    // frame, and the wipe would happen on that one, out of the test's sight.
    EXPECT_EQ(AnswerCall(*client, login), 1u);
    EXPECT_TRUE(login.password.view().empty());
    // The buffer has to be gone too, not just the text in it, while the login id stays readable.
    EXPECT_FALSE(login.password.OwnsBuffer());
    EXPECT_EQ(login.loginId.view(), u"alice");
    CZTLoginAuthSecurityCNFunc security(u"first", u"answer");
    AnswerCall(*client, security);
    EXPECT_TRUE(security.firstText.view().empty());
    EXPECT_TRUE(security.answerText.view().empty());
}

TEST_F(AuthCallsTest, PassportSignInsAndTheirReportsCarryNoPassport) {
    Init();
    // The 1000 inside this text is what the refused case expects back as the report's serial.
    const std::u16string passport = u"QS12:alice:0:1000:t";
    struct Case {
        const char16_t* passport;
        std::optional<uint32_t> refused;
        uint32_t authResult;
        int32_t reportCode1;  // 0: no report
        int32_t reportCode2;
        uint32_t reportKey;
    } cases[] = {
        {u"", std::nullopt, 20000, 1003, 0, 0},
        {u"not a passport", std::nullopt, 20015, 1003, 20015, 0},
        // Refused while signed out: the secondary's keep-alive, which renews once it finds the
        // connection signed in, could take a refusal scripted after a success.
        {passport.c_str(), 20014, 20014, 1004, 20014, 1000},
        {passport.c_str(), std::nullopt, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::Narrow(c.passport));
        {
            const std::lock_guard hold(reportLock);
            reports.clear();
        }
        if (c.refused) {
            qpeer::AuthScript refused;
            refused.result = *c.refused;
            server().PushScript(24, refused);
        }
        CZTLoginAuthFunc login(c.passport, 0);
        login.connection = 1;  // the secondary connection
        ASSERT_EQ(Run(login), 1);
        EXPECT_EQ(login.authResult, c.authResult);
        EXPECT_EQ(login.replyResult, c.authResult == 0 ? 1u : 0u);
        EXPECT_EQ(client->auth().secondary().GetState(), c.authResult == 0 ? 2u : 0u);
        const auto got = Reports();
        if (c.reportCode1 == 0) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].eventType, 2u);
        EXPECT_EQ(got[0].code1, c.reportCode1);
        EXPECT_EQ(got[0].code2, c.reportCode2);
        EXPECT_EQ(got[0].serial, c.reportKey);
        EXPECT_EQ(got[0].comment.find(u"QS12"), std::u16string::npos);
        EXPECT_EQ(got[0].comment.find(u"not a passport"), std::u16string::npos);
    }
    CZTLoginAuthFunc other;
    // With kind 3 the reply result is 0 and the auth result the preset 20000, as for the empty
    // passport above.
    other.kind = 3;
    ASSERT_EQ(Run(other), 1);
    EXPECT_EQ(other.replyResult, 0u);
    EXPECT_EQ(other.authResult, 20000u);
}

TEST_F(AuthCallsTest, TokenSecurityLoginAndSignOutFollowThePrimaryConnection) {
    Init();
    CZTGetGameTokenFunc early;
    ASSERT_EQ(Run(early), 1);
    // The token call answers 1 even without a token to give; the failure shows in the auth result,
    // 20015 while signed out. The security call below shows its failure in both fields.
    EXPECT_EQ(early.replyResult, 1u);
    EXPECT_EQ(early.authResult, 20015u);
    CZTLoginAuthSecurityCNFunc security(u"x", u"y");
    ASSERT_EQ(Run(security), 1);
    EXPECT_EQ(security.replyResult, 0u);
    EXPECT_EQ(security.authResult, 20000u);

    ASSERT_EQ(SignIn(u"alice", u"pw"), 0u);
    CZTGetGameTokenFunc token;
    ASSERT_EQ(Run(token), 1);
    EXPECT_EQ(token.replyResult, 1u);
    EXPECT_EQ(token.authResult, 0u);
    // Renewals run in the background and could come last in the full list. With them left out, the
    // last code is the one this call sent, 49 for the token.
    EXPECT_EQ(CodesBesideRenewals().back(), 49u);

    CZTLogoutAuthFunc logout(0, 0);
    ASSERT_EQ(Run(logout), 1);
    EXPECT_EQ(logout.replyResult, 1u);
    EXPECT_EQ(client->auth().primary().GetState(), 0u);
    EXPECT_EQ(CodesBesideRenewals().back(), 53u);
    // Signing out has to clear the own key too, since other calls, such as the character reports,
    // take the user from it.
    EXPECT_EQ(client->ownData().ownRecord().userKey, 0u);
}

TEST_F(AuthCallsTest, ASignInTellsTheCryptorOfTheHostsRequestNotOfItsReply) {
    Init();
    for (const uint8_t sealed : {uint8_t(1), uint8_t(0)}) {
        SCOPED_TRACE(int(sealed));
        CZTLoginAuthFunc login(u"alice", u"pw", 0);
        CZTSimpleStream out;
        login.direction = 1;
        ASSERT_EQ(login.Encode(out), 1);
        if (sealed) {
            ASSERT_EQ(out.Encrypt(sealed), 1);
        }
        std::vector<uint8_t> buffer(8192);
        // A reply that fits these 8192 bytes is copied here; a longer one would come back as a
        // handed-out block that has to be freed.
        void* reply = buffer.data();
        uint32_t length = uint32_t(buffer.size());
        // The reply is asked for in the other form.
        ASSERT_EQ(RunCall(*client, login.code, out.GetFrame(), 1 - sealed, &reply, &length), 1);
        const auto requests = server().Requests();
        // Searched from the newest request back, because in the second round the log still holds
        // the sign-in of the first.
        const auto signIn = std::find_if(requests.rbegin(), requests.rend(), [](const auto& r) { return r.code == 51; });
        ASSERT_NE(signIn, requests.rend());
        // The two forms are opposite: a sealed request asks for a plain reply, so 1 is expected
        // where a mix-up with the reply's form would give 0.
        EXPECT_EQ(signIn->cryptorVersion, sealed);
    }
}

TEST_F(AuthCallsTest, FinalizeSignsOutOfTheAuthServerOnce) {
    Init();
    ASSERT_EQ(SignIn(u"alice", u"pw"), 0u);
    ASSERT_EQ(client->ownData().ownRecord().status, kSignedInStatus);
    CZTFinalizeFunc finalize;
    ASSERT_EQ(Run(finalize), 1);
    EXPECT_EQ(finalize.replyResult, 1u);
    EXPECT_EQ(client->auth().primary().GetState(), 0u);
    EXPECT_EQ(client->ownData().ownRecord().status, kOfflineStatus);
    EXPECT_EQ(client->closingReason(), 2u);
    const auto codes = CodesBesideRenewals();
    EXPECT_EQ(codes.back(), 53u);
    ASSERT_EQ(Run(finalize), 1);  // a second one changes nothing
    // An unchanged number of requests shows that no second sign-out went out. TearDown finalizes
    // once more and relies on the same rule.
    EXPECT_EQ(CodesBesideRenewals().size(), codes.size());
}

TEST_F(AuthCallsTest, APCBangLoginSignsInAfresh) {
    Init();
    ASSERT_EQ(SignIn(u"alice", u"pw"), 0u);
    CZTPCBangLoginFunc cafe(u"cafe");
    ASSERT_EQ(Run(cafe), 1);
    EXPECT_EQ(cafe.replyResult, 1u);
    EXPECT_EQ(cafe.authResult, 0u);
    // Signed out first, then the cafe login and the identity query.
    const std::vector<uint32_t> codes = CodesBesideRenewals();
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(std::vector<uint32_t>(codes.end() - 3, codes.end()), (std::vector<uint32_t>{53, 57, 45}));
    EXPECT_EQ(client->auth().primary().GetState(), 2u);

    qpeer::AuthScript refused;
    refused.result = 20014;
    server().PushScript(57, refused);
    CZTPCBangLoginFunc again(u"cafe");
    ASSERT_EQ(Run(again), 1);
    EXPECT_EQ(again.replyResult, 0u);
    EXPECT_EQ(again.authResult, 20014u);
}

// The host callback is a plain function without a context, so the reason goes to a global. It is
// atomic because the notice arrives while the test polls.
std::atomic<uint32_t> g_closedReason{0};
void OnAuthClosed(uint32_t reason) { g_closedReason.store(reason); }

TEST_F(AuthCallsTest, TheHostsAuthClosedCallbackTakesTheNoticeInsteadOfTheWindows) {
    // Messages posted to the window carry blocks of the client's handed-out list, and the receiver
    // has to give them back.
    qtest::RecordingWindow window([this](intptr_t block) { client->handedOut().Free(reinterpret_cast<void*>(block)); });
    Init();
    client->RegisterCallback(window.handle(), 0x401);
    CZTSetAuthClosedCallbackFunc none(0);
    ASSERT_EQ(Run(none), 1);
    EXPECT_EQ(none.replyResult, 0u);
    CZTSetAuthClosedCallbackFunc set(plat::RegisterHostCallback(&OnAuthClosed));
    ASSERT_EQ(Run(set), 1);
    EXPECT_EQ(set.replyResult, 1u);

    // Scripted before the sign-in because renewals begin once the connection is signed in. A
    // refused renewal closes the connection, and its 20014 becomes the reason passed to the
    // callback.
    ScriptRefusedRenewals(20014);
    g_closedReason.store(0);
    ASSERT_EQ(SignIn(u"alice", u"pw"), 0u);
    EXPECT_TRUE(qtest::Eventually([] { return g_closedReason.load() == 20014; }));
    // The window is registered too, so its empty list after the callback has run shows that the
    // notice went to the callback instead.
    EXPECT_TRUE(window.messages().empty());
}

TEST(GameLaunchHistory, OnlyWholeRecordsAndTheLastOneOfThisGameAreReported) {
    auto record = [](uint64_t time, uint32_t mode, uint32_t game) {
        // A record is 24 bytes with little-endian numbers: the time in bytes 0 to 7, the mode in
        // 12 to 15, the game in 16 to 19. The rest stays zero here.
        std::vector<uint8_t> r(24, 0);
        for (int i = 0; i < 8; ++i) r[i] = uint8_t(time >> (8 * i));
        for (int i = 0; i < 4; ++i) r[12 + i] = uint8_t(mode >> (8 * i));
        for (int i = 0; i < 4; ++i) r[16 + i] = uint8_t(game >> (8 * i));
        return r;
    };
    std::vector<uint8_t> two = record(1000, 1, 0x10300);
    const auto second = record(5000, 7, 0x10400);
    two.insert(two.end(), second.begin(), second.end());
    EXPECT_FALSE(LastGameLaunch(two.data(), 0));
    // 25 bytes are one record and a stray byte. Such a length reports nothing, not even the whole
    // record in front.
    EXPECT_FALSE(LastGameLaunch(two.data(), 25));
    // 48 bytes are two records, and the second is taken although its game differs from the
    // first's. Matching the game is left to the caller.
    const auto last = LastGameLaunch(two.data(), 48);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->launchTimeMs, 5000u);
    EXPECT_EQ(last->mode, 7u);
    EXPECT_EQ(last->gameCode, 0x10400u);
}

TEST_F(AuthCallsTest, ASignInReportsTheGameLaunchTimeOfItsOwnGame) {
    Init();
    const uint32_t game = client->gameCode();
    std::u16string shared;
    ASSERT_TRUE(GetSharedFolder(shared, true));
    const std::string path = plat::Narrow(GameLaunchHistoryPath());
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    plat::ManualClock clock;
    // The clock counts seconds and the history milliseconds: 100 is 100000 ms, so a launch at
    // 99000 gives the 1000 of LET=1000.
    clock.unixTime = 100;
    plat::SetClock(&clock);
    // Declared after the clock and so destroyed before it: the pointer set above never outlives
    // the manual clock, even when an ASSERT leaves the test early.
    struct Restore {
        ~Restore() { plat::SetClock(nullptr); }
    } restore;
    struct Case {
        uint32_t lastGame;
        bool reported;
    } cases[] = {{game, true}, {game + 1, false}};
    for (const Case& c : cases) {
        std::vector<uint8_t> r(24, 0);
        const uint64_t launch = 99000;  // one second before "now"
        for (int i = 0; i < 8; ++i) r[i] = uint8_t(launch >> (8 * i));
        r[12] = 3;
        for (int i = 0; i < 4; ++i) r[16 + i] = uint8_t(c.lastGame >> (8 * i));
        ASSERT_TRUE(plat::WriteFileAtomic(path, r.data(), r.size()));
        {
            const std::lock_guard hold(reportLock);
            reports.clear();
        }
        SignIn(u"alice", u"pw");
        const auto got = Reports();
        if (!c.reported) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].eventType, 5u);
        EXPECT_EQ(got[0].code1, 6001);
        EXPECT_EQ(got[0].code2, 30004);
        EXPECT_EQ(got[0].comment, u"&&MODE=3&&LET=1000");
    }
}

}  // namespace
