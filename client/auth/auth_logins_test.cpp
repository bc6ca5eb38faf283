// The login operations and the keep-alive threads against a loopback auth server, with the client
// object's side recorded through the hooks.
#include "client/auth/auth_logins.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include "client/auth/auth_testing.h"
#include "platform/testing/wait_until.h"

namespace {

using qpeer::AuthAction;
using qpeer::AuthScript;

// What the logins did to the client object.
struct Recorded {
    // Hooks also run on the keep-alive threads and on the std::async thread, so the hook writes
    // take this lock. Tests read without it only when the calls ran on their own thread or the
    // other thread has finished.
    std::mutex mutex;
    std::vector<uint32_t> statuses, reports, primaryReasons, secondaryReasons;
    int ownResets = 0, sessionsClosed = 0;
    std::u16string name;
    bool usesToken = false;

    // Returns by value, so no reference to a guarded field gets out of the lock.
    template <class F>
    auto Locked(F f) {
        std::lock_guard<std::mutex> hold(mutex);
        return f();
    }
};

// The hooks hold a reference to the record, which must therefore outlive the AuthLogins that calls
// them. The country code hook stays empty.
AuthLoginHooks HooksFor(Recorded& r) {
    AuthLoginHooks h;
    h.gameCode = [] { return 0x101u; };
    h.gameUsesToken = [&r](uint32_t) { return r.usesToken; };
    h.resetOwnInfo = [&r] { r.Locked([&] { return ++r.ownResets; }); };
    h.applyOldFashionInfo = [&r](const OldFashionInfo& info) { r.Locked([&] { return r.name = info.name, 0; }); };
    h.setOwnStatus = [&r](uint32_t s) { r.Locked([&] { return r.statuses.push_back(s), 0; }); };
    h.reportOldFashionFailure = [&r](uint32_t code) { r.Locked([&] { return r.reports.push_back(code), 0; }); };
    h.closeSession = [&r] { r.Locked([&] { return ++r.sessionsClosed; }); };
    h.primaryClosed = [&r](uint32_t reason) { r.Locked([&] { return r.primaryReasons.push_back(reason), 0; }); };
    h.secondaryClosed = [&r](uint32_t reason) { r.Locked([&] { return r.secondaryReasons.push_back(reason), 0; }); };
    return h;
}

// With a second of 20 ms, a server interval of 1 means a renewal about every 20 ms.
KeepAliveTiming FastKeepAlive() {
    KeepAliveTiming k;
    k.secondMs = 20;
    return k;
}

class AuthLoginsTest : public qtest::AuthServerTest {
protected:
    uint32_t Login(std::u16string id = u"alice", std::u16string password = u"pw") {
        uint32_t finalNumber = 0;
        return logins.LoginAuth(logins.primary(), id, password, u"", 0, 2, finalNumber);
    }
    size_t CountOf(uint32_t code) {
        size_t n = 0;
        for (uint32_t c : Codes()) n += c == code;
        return n;
    }
    // A keep-alive travels under 24 in version 2 and under 21 in version 1; counting both keeps
    // the tests independent of the version in use.
    size_t Renewals() { return CountOf(21) + CountOf(24); }

    // Declared before the logins so that it is destroyed after them: their destructor stops the
    // keep-alive threads, which may still be calling hooks.
    Recorded recorded;
    AuthLogins logins{HooksFor(recorded), qtest::FastAuthTiming(), FastKeepAlive()};
};

TEST_F(AuthLoginsTest, PrimarySignInEndsWithTheOldFashionInfo) {
    EXPECT_EQ(Login(), 0u);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{51, 45}));
    EXPECT_EQ(recorded.statuses, (std::vector<uint32_t>{17}));
    EXPECT_EQ(recorded.name, u"Name");

    // Signing in again first leaves the session.
    EXPECT_EQ(Login(), 0u);
    // The two requests of the first sign-in are followed by a sign-out, a sign-in and an info
    // query. The sign-out at index 2 has code 53 in version 2 and 13 in version 1.
    EXPECT_EQ(Codes().size(), 5u);
    EXPECT_TRUE(Codes()[2] == 53 || Codes()[2] == 13);

    // The query failing fails the sign-in and is reported.
    AuthScript refused;
    refused.result = 20012;
    server().PushScript(45, refused);
    EXPECT_EQ(Login(), 20000u);
    // The hook gets the server's own code, while the caller sees only the general failure 20000.
    EXPECT_EQ(recorded.reports, (std::vector<uint32_t>{20012}));
}

TEST_F(AuthLoginsTest, RefusalsAreMapped) {
    struct Case {
        uint32_t serverCode, result;
    };
    // A server code may be translated (20012 to 20006), folded into the general failure (20020 to
    // 20000) or passed on unchanged (20014 and 20046).
    for (const Case c : {Case{20012, 20006}, Case{20020, 20000}, Case{20014, 20014}, Case{20046, 20046}}) {
        AuthScript s;
        s.result = c.serverCode;
        server().PushScript(51, s);
        EXPECT_EQ(Login(), c.result) << c.serverCode;
    }
    AuthScript stall;
    stall.action = AuthAction::kClose;
    // Several closes are queued so that a repeated attempt within the one sign-in also ends
    // without a reply.
    server().PushScript(51, stall);
    server().PushScript(51, stall);
    server().PushScript(51, stall);
    EXPECT_EQ(Login(), 20000u);
}

TEST_F(AuthLoginsTest, SecurityLoginFollowsASignInThatAsksForIt) {
    EXPECT_EQ(logins.LoginAuthSecurityCN(logins.primary(), u"Paris"), 20000u);  // state 0
    AuthScript flags2;
    // This is the reply's kFlagSecurityLogin: the sign-in itself succeeds, but the login stays
    // unfinished until the security answer is accepted.
    flags2.flags = 2;
    server().PushScript(51, flags2);
    EXPECT_EQ(Login(), 20041u);
    // The single entry also shows that the security login tried in state 0 sent nothing.
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{51}));  // no info query yet
    EXPECT_EQ(logins.LoginAuthSecurityCN(logins.primary(), u"Paris"), 0u);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{51, 18, 45}));
    // The status is set once, after the security login and its info query, not at the first
    // sign-in.
    EXPECT_EQ(recorded.statuses, (std::vector<uint32_t>{17}));
    EXPECT_EQ(logins.LoginAuthSecurityCN(logins.primary(), u"Paris"), 20000u);  // state 2
    EXPECT_EQ(Codes().size(), 3u);
}

TEST_F(AuthLoginsTest, SecondarySignInExchangesALowTokenFirst) {
    recorded.usesToken = true;
    const std::u16string given = u"QS20:ab:0:1000:0:1:t";  // token level 1
    AuthScript token;
    // The 257 here equals 0x101, the value the game code hook returns.
    token.passport = u"QS20:ab:0:1000:257:2:game";
    server().PushScript(49, token);
    EXPECT_EQ(logins.LoginAuthSecondary(logins.secondary(), given), 0u);
    auto requests = server().Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].code, 49u);
    // The sign-in must carry the passport from the token reply, not the one the caller gave.
    EXPECT_EQ(requests[1].passport, u"QS20:ab:0:1000:257:2:game");
    EXPECT_EQ(logins.secondary().GetState(), 2u);
    EXPECT_TRUE(recorded.statuses.empty());  // the secondary asks for no info

    // The exchange refused: the given passport signs in.
    AuthScript refused;
    refused.result = 20038;
    server().PushScript(49, refused);
    EXPECT_EQ(logins.LoginAuthSecondary(logins.secondary(), given), 0u);
    requests = server().Requests();
    // The server's list still holds the earlier exchanges, so the last two requests are found from
    // its end.
    EXPECT_EQ(requests[requests.size() - 2].code, 49u);
    EXPECT_EQ(requests.back().passport, given);
}

TEST_F(AuthLoginsTest, KeepAliveRenewsAtTheIntervalAndReportsALoss) {
    AuthScript quick;
    quick.keepAliveInterval = 1;
    server().SetScript(51, quick);
    // A renewal's reply carries an interval of its own, so it has to repeat the 1 to keep the fast
    // pace.
    ScriptRenewals(quick);
    // Started before the sign-in, so the loop has to cope with a signed-out connection and pick up
    // the session once it exists.
    ASSERT_TRUE(logins.StartKeepAlive());
    ASSERT_EQ(Login(), 0u);
    EXPECT_TRUE(qtest::WaitUntil([&] { return Renewals() >= 3; }, 20000));
    EXPECT_TRUE(recorded.Locked([&] { return recorded.primaryReasons.empty(); }));

    AuthScript refused;
    refused.result = 20012;
    ScriptRenewals(refused);
    EXPECT_TRUE(qtest::WaitUntil([&] { return recorded.Locked([&] { return !recorded.primaryReasons.empty(); }); }, 5000));
    logins.StopKeepAlive();
    // A renewal refused with 20012 is reported as 20015, unlike a sign-in, where the same code
    // gives 20006. The single entry shows that the loss is reported once, although the thread ran
    // on until the stop.
    EXPECT_EQ(recorded.primaryReasons, (std::vector<uint32_t>{20015}));
    EXPECT_EQ(recorded.sessionsClosed, 1);
    EXPECT_EQ(logins.primary().GetState(), 0u);
    EXPECT_TRUE(logins.primary().GetPassport().empty());
}

TEST_F(AuthLoginsTest, IntervalZeroTurnsRenewalOff) {
    AuthScript off;
    off.keepAliveInterval = 0;
    server().SetScript(51, off);
    ASSERT_EQ(Login(), 0u);
    ASSERT_TRUE(logins.StartKeepAlive());
    // With renewal on, one would come every 20 ms; none may come within 15 times that.
    EXPECT_FALSE(qtest::WaitUntil([&] { return Renewals() > 0; }, 300));
    logins.StopKeepAlive();
    EXPECT_EQ(Renewals(), 0u);
}

TEST_F(AuthLoginsTest, LostServerIsReportedAtTheSixthRenewal) {
    ASSERT_EQ(Login(), 0u);
    AuthScript stall;
    stall.action = AuthAction::kClose;
    ScriptRenewals(stall);
    // Renewals are called directly, without a thread, so each pass is exactly one failed renewal.
    // Five are tolerated in silence and the sixth reports reason 2.
    for (int i = 1; i <= 5; ++i) {
        logins.UpdatePrimarySession();
        EXPECT_TRUE(recorded.primaryReasons.empty()) << i;
    }
    logins.UpdatePrimarySession();
    EXPECT_EQ(recorded.primaryReasons, (std::vector<uint32_t>{2}));

    // No usable address at all: the first renewal reports it.
    ASSERT_EQ(Login(), 0u);
    // Port 0 leaves no address to try, so the loss is reported without counting up to six; the
    // second 2 in the list comes from this one call.
    SetAuthEntries({ServerInfo(kServerKindAuth, u"127.0.0.1", 0)});
    logins.UpdatePrimarySession();
    EXPECT_EQ(recorded.primaryReasons, (std::vector<uint32_t>{2, 2}));
}

TEST_F(AuthLoginsTest, ARenewalUnderWayWhenTheHostLogsOutReportsNothing) {
    ASSERT_EQ(Login(), 0u);
    AuthScript hold;
    hold.action = AuthAction::kHold;
    ScriptRenewals(hold);
    auto renewal = std::async(std::launch::async, [&] { logins.UpdatePrimarySession(); });
    // The logout must not start before the renewal's request has reached the server, or the two
    // would not overlap.
    ASSERT_TRUE(server().WaitForHeld(1, 5000));
    EXPECT_EQ(logins.LogoutAuth(logins.primary(), true), 1u);
    // The reply now arrives for a session that the logout has already ended, so it must neither
    // report a loss nor bring the session back.
    server().ReleaseHeld();
    ASSERT_EQ(renewal.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(recorded.primaryReasons.empty());
    EXPECT_EQ(recorded.sessionsClosed, 0);
    EXPECT_EQ(logins.primary().GetState(), 0u);
}

TEST_F(AuthLoginsTest, SecondaryLossPostsItsOwnNotice) {
    ASSERT_EQ(logins.LoginAuthSecondary(logins.secondary(), u"QS12:ab:0:1000:t"), 0u);
    AuthScript refused;
    refused.result = 20018;
    ScriptRenewals(refused);
    logins.UpdateSecondarySession();
    // Unlike 20012, this refusal code reaches the hook unchanged.
    EXPECT_EQ(recorded.secondaryReasons, (std::vector<uint32_t>{20018}));
    EXPECT_TRUE(recorded.primaryReasons.empty());
    EXPECT_EQ(logins.secondary().GetState(), 0u);
}

TEST_F(AuthLoginsTest, StopEndsIdleThreadsAtOnce) {
    ASSERT_TRUE(logins.StartKeepAlive());
    EXPECT_FALSE(logins.StartKeepAlive());  // already running
    const auto start = std::chrono::steady_clock::now();
    logins.StopKeepAlive();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // Start refuses while a thread object exists, so success here shows that the stop released
    // both.
    ASSERT_TRUE(logins.StartKeepAlive());  // and again after a stop
    logins.StopKeepAlive();
}

}  // namespace
