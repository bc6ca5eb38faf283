// The auth connection: the passport parser, the attempt table and the result tables alone; the
// operations against loopback auth servers, with their refusals, silences and wrong replies.
#include "client/auth/auth_connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <string>

#include "client/auth/auth_testing.h"
#include "config/path_utils.h"
#include "infra/constants.h"
#include "platform/file_io.h"
#include "platform/testing/wait_until.h"
#include "infra/secret_mask.h"
#include "infra/signed_token.h"
#include "platform/text.h"

namespace {

using qpeer::AuthAction;
using qpeer::AuthScript;

TEST(PassportInfo, ParseTable) {
    struct Case {
        std::u16string text;
        bool valid;
        uint8_t version, serverIndex;
        uint32_t oid, gameCode, tokenLevel;
        std::u16string prefix, tail;
    };
    const Case cases[] = {
        {u"qs12:ab:7:12345:x", true, 12, 7, 12345, 0, 1, u"ab", u"x"},
        {u"QS11:ab:" + std::u16string(u"83886080") + u":x", true, 11, 5, 83886080, 0, 1, u"ab", u"x"},  // 5 << 24
        {u"QS20:ab:7:12345:x", false, 0, 0, 0, 0, 1, u"", u""},
        {u"QS20:ab:7:12345:99:3:x", true, 20, 7, 12345, 99, 3, u"ab", u"x"},
        {u"QSx:ab:12345:x", true, 0, 0, 12345, 0, 1, u"ab", u"x"},
        {u"QS12::ab:7:12345:x", true, 12, 7, 12345, 0, 1, u"ab", u"x"},
        {u"::QS12:ab:7:12345:x:ignored", true, 12, 7, 12345, 0, 1, u"ab", u"x"},
        {u"QP12:ab:7:12345:x", false, 0, 0, 0, 0, 1, u"", u""},
        {u"QS268:ab:7: 42z:x", true, 12, 7, 42, 0, 1, u"ab", u"x"},  // version mod 256, C-style number
        {u"QS12:ab:7:12345", false, 0, 0, 0, 0, 1, u"", u""},
        {u"", false, 0, 0, 0, 0, 1, u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        PassportInfo p;
        p.userPrefix = u"stale";
        p.Parse(c.text);
        EXPECT_EQ(p.valid, c.valid);
        EXPECT_EQ(p.version, c.version);
        EXPECT_EQ(p.serverIndex, c.serverIndex);
        EXPECT_EQ(p.userOid, c.oid);
        EXPECT_EQ(p.gameCode, c.gameCode);
        EXPECT_EQ(p.tokenLevel, c.tokenLevel);
        EXPECT_EQ(p.userPrefix, c.prefix);
        EXPECT_EQ(p.tail, c.tail);
    }
}

TEST(LoginAttemptTable, LimitsAndExpiry) {
    LoginAttemptTable t;
    uint32_t now = 0xFFFF0000u;  // wraps during the test
    for (int i = 0; i < 29; ++i) t.Record(u"id" + std::u16string(1, char16_t(u'A' + i)), true, now);
    EXPECT_TRUE(t.IsAllowed(now));
    t.Record(u"another", true, now);
    EXPECT_FALSE(t.IsAllowed(now));
    now += LoginAttemptTable::kExpiryMs;
    EXPECT_FALSE(t.IsAllowed(now));  // not more than 180000 ms yet
    EXPECT_TRUE(t.IsAllowed(now + 1));
    EXPECT_TRUE(t.Entries().empty());

    // One ID failing 20 times blocks every ID; a success keeps the count and refreshes the time.
    for (int i = 0; i < 19; ++i) t.Record(u"bad", false, now);
    EXPECT_TRUE(t.IsAllowed(now));
    t.Record(u"bad", true, now + 100000);
    EXPECT_EQ(t.Entries()[0].failureCount, 19u);
    t.Record(u"bad", false, now + 100000);
    EXPECT_FALSE(t.IsAllowed(now + 100000));
    EXPECT_FALSE(t.IsAllowed(now + 100000 + LoginAttemptTable::kExpiryMs));
    EXPECT_TRUE(t.IsAllowed(now + 100001 + LoginAttemptTable::kExpiryMs));

    t.Record(std::u16string(300, u'z'), false, now);
    EXPECT_EQ(t.Entries().back().id.size(), 255u);
}

TEST(AuthResult, Tables) {
    struct Case {
        AuthResult r;
        uint32_t login, gameToken, closed;
    };
    const Case cases[] = {
        {{0, 0}, 0, 0, 1},
        {{0, 20019}, 0, 20000, 1},
        {{0, 20012}, 20006, 20012, 20015},
        {{0, 20006}, 20006, 20000, 1},
        {{0, 20026}, 20026, 20000, 1},
        {{0, 20020}, 20000, 20000, 1},
        {{0, 20014}, 20014, 20014, 20014},
        {{0, 20015}, 20015, 20015, 20015},
        {{0, 20018}, 20018, 20000, 20018},
        {{0, 20040}, 20000, 20040, 1},
        {{0, 20060}, 20000, 20000, 1},
        {{0, 20100}, 20100, 20000, 1},
        {{1, 0}, 0, 0, 2},
        {{2, 0}, 0, 0, 2},
        {{3, 0}, 0, 0, 1},
        {{5, 20014}, 20014, 20014, 20014},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r.localError << "/" << c.r.serverCode);
        EXPECT_EQ(c.r.ToLoginResult(), c.login);
        EXPECT_EQ(c.r.ToGameTokenResult(), c.gameToken);
        EXPECT_EQ(c.r.ToClosedReason(), c.closed);
    }
    EXPECT_TRUE((AuthResult{0, 20042}).IsSuccess());
    EXPECT_FALSE((AuthResult{2, 0}).IsSuccess());
    EXPECT_TRUE(AuthResult::IsRetryCode(20071));
    EXPECT_FALSE(AuthResult::IsRetryCode(20012));
}

class AuthConnectionTest : public qtest::AuthServerTest {
protected:
    AuthResult SignIn(CUAuthConnection& c, std::u16string id, std::u16string password = u"pw") {
        uint32_t finalNumber = 0;
        return c.SignIn(id, password, 0x101, u"", 82, 0, 2, finalNumber);
    }
    CUAuthConnection connection{false, qtest::FastAuthTiming()};
};

TEST_F(AuthConnectionTest, SignInOutcomes) {
    struct Case {
        const char* name;
        std::u16string id, password;
        AuthScript script;
        AuthResult result;
        uint32_t state, securityCode;
        std::u16string question;
    };
    AuthScript flags2;
    flags2.flags = 2;
    AuthScript city;
    city.message = u"200#Which city?";
    AuthScript bare202;
    bare202.message = u"202";
    AuthScript hash202;
    hash202.message = u"202#";
    const Case cases[] = {
        {"success", u"alice", u"pw", {}, {0, 0}, 2, 0, u""},
        {"wrong password", u"alice", u"no", {}, {0, 20012}, 0, 0, u""},
        {"full-width ID with blanks", u"  \uFF41\uFF4C\uFF49\uFF43\uFF45\u3000", u"pw", {}, {0, 0}, 2, 0, u""},
        {"security login asked for", u"alice", u"pw", flags2, {0, 0}, 1, 0, u""},
        {"question", u"alice", u"pw", city, {0, 0}, 2, 4, u"Which city?"},
        {"202 without #", u"alice", u"pw", bare202, {0, 0}, 2, 0, u""},
        {"202#", u"alice", u"pw", hash202, {0, 0}, 2, 5, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        connection.Reset();
        server().PushScript(51, c.script);
        const size_t before = server().Requests().size();
        EXPECT_EQ(SignIn(connection, c.id, c.password), c.result);
        EXPECT_EQ(connection.GetState(), c.state);
        EXPECT_EQ(connection.GetSecurityCode(), c.securityCode);
        EXPECT_EQ(connection.GetSecurityQuestion(), c.question);
        EXPECT_EQ(connection.GetPassport().empty(), c.state == 0);
        EXPECT_EQ(connection.GetKeepAliveInterval(), c.state == 0 ? 1u : 30u);
        const auto requests = server().Requests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().id, u"alice");
        EXPECT_EQ(requests.back().gameCode, 0x101u);
    }
    // The attempt table holds the ID as it was sent.
    const auto attempts = connection.GetAttempts();
    ASSERT_EQ(attempts.size(), 1u);
    EXPECT_EQ(attempts[0].id, u"alice");
    EXPECT_EQ(attempts[0].failureCount, 1u);
}

TEST_F(AuthConnectionTest, ServerChoiceByPassportAndLocale) {
    AddServers(1);
    auto choice = CUAuthConnection::ChooseServerFromPassport(u"QS12:ab:1:1000:t");
    EXPECT_EQ(choice.host, u"127.0.0.1");
    EXPECT_EQ(choice.port, server(1).Port());
    choice = CUAuthConnection::ChooseServerFromPassport(u"QS11:ab:1000:t");  // index 0, the OID's top byte
    EXPECT_EQ(choice.port, server(0).Port());
    // A locale that names its auth hosts by the user prefix and its auth domain.
    CZTLocaleManager::GetInstance()->SetCurrentLocale(0x101);
    choice = CUAuthConnection::ChooseServerFromPassport(u"QS12:ab:1:1000:t");
    EXPECT_EQ(choice.host, u"ab." + CZTLocaleManager::GetInstance()->GetAuthDomain());
    EXPECT_EQ(choice.port, server(0).Port());

    // Two locales take the ID from the extra text.
    CZTLocaleManager::GetInstance()->SetCurrentLocale(0x10C);
    uint32_t finalNumber = 0;
    connection.SignIn(u"ignored", u"pw", 1, u"alice", 0, 0, 0, finalNumber);
    size_t total = 0;
    for (size_t i = 0; i < 2; ++i) {
        for (const auto& r : server(i).Requests()) {
            EXPECT_EQ(r.id, u"alice");
            ++total;
        }
    }
    EXPECT_EQ(total, 1u);
}

TEST_F(AuthConnectionTest, TheServersUsersComeFromAFile) {
    const std::string path = root() + "/users.txt";
    std::ofstream(path) << "# id password\n\ncarol c4rol\ndave  d4ve  \n";
    ASSERT_TRUE(server().LoadUsers(path));
    EXPECT_EQ(SignIn(connection, u"carol", u"c4rol"), (AuthResult{0, 0}));
    EXPECT_EQ(SignIn(connection, u"dave", u"d4ve"), (AuthResult{0, 0}));
    EXPECT_EQ(SignIn(connection, u"dave", u"c4rol"), (AuthResult{0, 20012}));
    EXPECT_FALSE(server().LoadUsers(root() + "/missing.txt"));
}

TEST_F(AuthConnectionTest, IdsWithAtGetThePasswordHashedFirst) {
    server().AddUser(u"bob@x", u"secret");
    AuthScript key;
    key.hashKey = u"name:1:42:salt";
    server().PushScript(55, key);
    EXPECT_EQ(SignIn(connection, u"bob@x", u"secret"), (AuthResult{0, 0}));
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{55, 51}));
    const std::u16string sent = server().Requests()[1].password;
    EXPECT_EQ(sent, SignedTokenRecord(u"secret", u"name:1:42:salt").GetSignedToken());
    EXPECT_NE(sent.find(u"name:1:42:"), std::u16string::npos);

    // A key text of three parts leaves the password empty; the sign-in still goes out.
    AuthScript shortKey;
    shortKey.hashKey = u"name:1:42";
    server().PushScript(55, shortKey);
    EXPECT_EQ(SignIn(connection, u"bob@x", u"secret"), (AuthResult{0, 20012}));
    EXPECT_EQ(Codes().size(), 4u);
    EXPECT_EQ(server().Requests()[3].password, u"");

    // The step failing ends the sign-in with its result.
    AuthScript stall;
    stall.action = AuthAction::kStall;
    server().SetScript(55, stall);
    EXPECT_EQ(SignIn(connection, u"bob@x", u"secret"), (AuthResult{2, 0}));
    EXPECT_EQ(Codes().back(), 55u);
}

// The hashed password's inner key is the configuration's "TokenSigningKey", else the default.
TEST_F(AuthConnectionTest, TheHashedPasswordIsSignedWithTheConfiguredKeyOrTheDefault) {
    server().AddUser(u"bob@x", u"secret");
    std::u16string folder;
    ASSERT_TRUE(GetRegionFolder(folder, true));
    const std::string ini = plat::Narrow(folder) + "/quorlink.ini";
    const struct Row {
        const char* name;
        const char* file;  // the ini's text; null: no file
        std::string key;   // the inner HMAC's key expected
    } rows[] = {
        {"no configuration", nullptr, plat::Narrow(quor::constants::kDefaultTokenSigningKey)},
        {"no key in it", "[Settings]\r\nServerPort=1\r\n", plat::Narrow(quor::constants::kDefaultTokenSigningKey)},
        {"an empty key", "[Settings]\r\nTokenSigningKey=\r\n", plat::Narrow(quor::constants::kDefaultTokenSigningKey)},
        {"a key of its own", "[Settings]\r\nTokenSigningKey=Q8xTr2mLw\r\n", "Q8xTr2mLw"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::remove(ini.c_str());
        if (row.file) {
            ASSERT_TRUE(plat::WriteFileAtomic(ini, row.file, std::strlen(row.file)));
        }
        AuthScript key;
        key.hashKey = u"name:1:42:salt";
        server().PushScript(55, key);
        ASSERT_EQ(SignIn(connection, u"bob@x", u"secret"), (AuthResult{0, 0}));
        std::string inner, outer;
        ASSERT_TRUE(HmacSha256Hex(row.key, "secret", inner));
        ASSERT_TRUE(HmacSha256Hex("salt", inner, outer));
        EXPECT_EQ(plat::Narrow(server().Requests().back().password), "name:1:42:" + outer);
    }
    std::remove(ini.c_str());
    SetTokenSigningKey(quor::constants::kDefaultTokenSigningKey);
}

TEST_F(AuthConnectionTest, TheAttemptTableSpansServersAndSendsNothingWhenItRefuses) {
    AddServers(1);
    for (int i = 0; i < 30; ++i) {
        const std::u16string id = u"user" + std::u16string(1, char16_t(u'a' + i % 26)) + std::u16string(1, char16_t(u'0' + i / 26));
        EXPECT_EQ(SignIn(connection, id, u"x").serverCode, 20012u) << i;
    }
    EXPECT_GT(server(0).Requests().size(), 0u);
    EXPECT_GT(server(1).Requests().size(), 0u);
    const size_t sent = TotalRequests();
    EXPECT_EQ(SignIn(connection, u"alice"), (AuthResult{0, 20026}));
    EXPECT_EQ(TotalRequests(), sent);
}

TEST_F(AuthConnectionTest, ServersThatDoNotAnswerAreBoundedByTheWaits) {
    struct Case {
        const char* name;
        AuthAction action;
        AuthResult result;
    };
    const Case cases[] = {
        {"stall", AuthAction::kStall, {2, 0}},
        {"close", AuthAction::kClose, {2, 0}},
        {"wrong code", AuthAction::kWrongCode, {3, 0}},
        {"malformed body", AuthAction::kMalformed, {3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AuthScript s;
        s.action = c.action;
        server().SetScript(51, s);
        const int connections = server().Connections();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(SignIn(connection, u"alice"), c.result);
        const auto spent = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(connection.GetState(), 0u);
        // Three tries, each its own connection, each bounded by the reply wait.
        EXPECT_TRUE(qtest::WaitUntil([&] { return server().Connections() == connections + 3; }, 5000));
        EXPECT_LT(spent, std::chrono::milliseconds(3 * 400 + 3000));
    }
}

TEST_F(AuthConnectionTest, NoUsableAddressEndsAtOnce) {
    SetAuthEntries({ServerInfo(kServerKindAuth, u"127.0.0.1", 0)});
    EXPECT_EQ(SignIn(connection, u"alice"), (AuthResult{1, 0}));
    EXPECT_EQ(connection.PCBangLogin(u"pc", 1), (AuthResult{1, 0}));
    EXPECT_EQ(TotalRequests(), 0u);
}

TEST_F(AuthConnectionTest, SignOut) {
    EXPECT_EQ(connection.SignOut(1), (AuthResult{0, 0}));  // signed out: nothing sent
    EXPECT_EQ(TotalRequests(), 0u);
    ASSERT_EQ(SignIn(connection, u"alice"), (AuthResult{0, 0}));
    const std::u16string passport = connection.GetPassport();
    EXPECT_EQ(connection.SignOut(7), (AuthResult{0, 0}));
    EXPECT_EQ(connection.GetState(), 0u);
    EXPECT_TRUE(connection.GetPassport().empty());
    const auto out = server().Requests().back();
    EXPECT_TRUE(out.code == 53 || out.code == 13);
    EXPECT_EQ(out.passport, passport);

    // Unreachable: still signed in.
    ASSERT_EQ(SignIn(connection, u"alice"), (AuthResult{0, 0}));
    server().Stop();
    EXPECT_EQ(connection.SignOut(7), (AuthResult{1, 0}));
    EXPECT_EQ(connection.GetState(), 2u);
}

TEST_F(AuthConnectionTest, SessionUpdatesHideFiveFailuresAndResetAtTheSixth) {
    AuthTiming quick = qtest::FastAuthTiming();
    quick.replyWaitMs = 60;  // 6 updates of 3 silent tries each
    CUAuthConnection connection(false, quick);
    EXPECT_EQ(connection.UpdateSession(1), (AuthResult{5, 0}));
    ASSERT_EQ(SignIn(connection, u"alice"), (AuthResult{0, 0}));
    AuthScript stall;
    stall.action = AuthAction::kStall;
    ScriptRenewals(stall);
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(connection.UpdateSession(1), (AuthResult{0, 0})) << i;
        EXPECT_EQ(connection.GetState(), 2u);
    }
    EXPECT_EQ(connection.UpdateSession(1), (AuthResult{2, 0}));
    EXPECT_EQ(connection.GetState(), 0u);
    EXPECT_TRUE(connection.GetPassport().empty());
}

TEST_F(AuthConnectionTest, SessionRetryCodesTryAgainAndRefusalsReset) {
    ASSERT_EQ(SignIn(connection, u"alice"), (AuthResult{0, 0}));
    AuthScript retry;
    retry.result = 20000;
    AuthScript renewed;
    renewed.passport = u"QS12:ab:0:1000:renewed";
    renewed.keepAliveInterval = 12;
    for (uint32_t code : {21u, 24u}) {
        server().PushScript(code, retry);
        server().PushScript(code, renewed);
    }
    const size_t before = server().Requests().size();
    EXPECT_EQ(connection.UpdateSession(1), (AuthResult{0, 0}));
    EXPECT_EQ(server().Requests().size(), before + 2);
    EXPECT_EQ(connection.GetPassport(), u"QS12:ab:0:1000:renewed");
    EXPECT_EQ(connection.GetKeepAliveInterval(), 12u);

    AuthScript refused;
    refused.result = 20012;
    ScriptRenewals(refused);
    EXPECT_EQ(connection.UpdateSession(1), (AuthResult{0, 20012}));
    EXPECT_EQ(connection.GetState(), 0u);
}

TEST_F(AuthConnectionTest, ARenewalFinishingAfterASignOutDoesNotReviveTheSession) {
    ASSERT_EQ(SignIn(connection, u"alice"), (AuthResult{0, 0}));
    AuthScript hold;
    hold.action = AuthAction::kHold;
    ScriptRenewals(hold);
    auto renewal = std::async(std::launch::async, [&] { return connection.UpdateSession(1); });
    ASSERT_TRUE(server().WaitForHeld(1, 5000));
    EXPECT_EQ(connection.SignOut(1), (AuthResult{0, 0}));
    server().ReleaseHeld();
    ASSERT_EQ(renewal.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(renewal.get(), (AuthResult{5, 0}));
    EXPECT_EQ(connection.GetState(), 0u);
    EXPECT_TRUE(connection.GetPassport().empty());
}

TEST_F(AuthConnectionTest, SecurityLoginAndSessionSignIn) {
    EXPECT_EQ(connection.SecurityLoginCN(u"x"), (AuthResult{6, 0}));
    EXPECT_EQ(TotalRequests(), 0u);
    AuthScript flags2;
    flags2.flags = 2;
    server().PushScript(51, flags2);
    ASSERT_EQ(SignIn(connection, u"alice"), (AuthResult{0, 0}));
    ASSERT_EQ(connection.GetState(), 1u);
    EXPECT_EQ(connection.SecurityLoginCN(std::u16string(300, u'a')), (AuthResult{0, 0}));
    EXPECT_EQ(connection.GetState(), 2u);
    EXPECT_EQ(server().Requests().back().answer, std::u16string(256, u'a'));

    CUAuthConnection other(true, qtest::FastAuthTiming());
    EXPECT_EQ(other.SignInBySession(connection.GetPassport(), 3), (AuthResult{0, 0}));
    EXPECT_EQ(other.GetState(), 2u);
    EXPECT_EQ(server().Requests().back().flag == 1 || server().Requests().back().code == 23, true);

    OldFashionInfo info;
    EXPECT_EQ(connection.RequestOldFashionInfo(info), (AuthResult{0, 0}));
    EXPECT_EQ(info.name, u"Name");
    EXPECT_EQ(info.age, 30u);
}

// Every secret the connection sends or is handed is blanked by value in the lines the library writes,
// also where no form rule would find it (here glued to the word before it): the password as it is
// sent, hashed; the passport a session sign-in was given; a game's passport and ticket asked for
// without a sign-in; the security login's answer; the cafe's login text.
TEST_F(AuthConnectionTest, TheSecretsItSendsOrIsHandedAreBlankedInMaskedLines) {
    server().AddUser(u"carol@x", u"Carol-pw-77");
    AuthScript key;
    key.hashKey = u"name:1:42:pepper";
    server().PushScript(55, key);
    AuthScript flags2;
    flags2.flags = 2;
    server().PushScript(51, flags2);
    ASSERT_EQ(SignIn(connection, u"carol@x", u"Carol-pw-77"), (AuthResult{0, 0}));
    const std::u16string hashed = server().Requests()[1].password;
    ASSERT_FALSE(hashed.empty());
    ASSERT_EQ(connection.SecurityLoginCN(u"answer-of-carol"), (AuthResult{0, 0}));

    CUAuthConnection other(true, qtest::FastAuthTiming());
    AuthScript game;
    game.passport = u"QS20:ab:0:1000:257:2:carol-game";
    server().PushScript(49, game);
    GameTokenInfo token;
    ASSERT_TRUE(other.GetGameToken(257, u"QS20:ab:0:1000:0:1:asked-with", token).IsSuccess());
    other.SignInBySession(u"QS12:ab:0:1000:given-by-host", 3);
    connection.PCBangLogin(u"cafe-secret-42", 3);

    for (const std::u16string& secret : {hashed, std::u16string(u"answer-of-carol"), token.passport, token.token,
                                         std::u16string(u"QS20:ab:0:1000:0:1:asked-with"),
                                         std::u16string(u"QS12:ab:0:1000:given-by-host"),
                                         std::u16string(u"cafe-secret-42")})
        EXPECT_EQ(MaskSecrets(u"id" + secret + u" next"), u"id**** next") << plat::Narrow(secret);
}

}  // namespace
