// The address, folder, transfer and hand-off calls as the dispatcher answers them, before and after
// a sign-in: which address the kinds give, when the login redirect wraps it, where the passport goes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "calls/core.h"
#include "calls/process.h"
#include "calls/url.h"
#include "client/client_object.h"
#include "config/config_testing.h"
#include "infra/constants.h"
#include "platform/http.h"
#include "platform/testing/helper_process.h"
#include "platform/testing/wait_until.h"
#include "testpeers/fake_tpv.h"
#include "testpeers/http_peer.h"

namespace {

namespace k = quor::constants;

// Sends calls through the dispatcher of a real client object. The URL cookies are not part of that
// object, so they are cleared before and after each test to keep one test's passport out of the
// next.
class UtilityCallsTest : public qtest::ConfigTest {
protected:
    void SetUp() override {
        qtest::ConfigTest::SetUp();
        plat::ClearUrlCookies();
    }
    void TearDown() override {
        plat::ClearUrlCookies();
        qtest::ConfigTest::TearDown();
    }
    template <class Call>
    uint32_t Answer(Call& call) {
        // Filled with a value the tests do not expect as an answer, so a matching result shows
        // that the dispatcher wrote it.
        call.replyResult = 0xDEAD;
        EXPECT_EQ(client_.CallZTFunc(call), 1);
        EXPECT_EQ(call.handled, 1u);
        return call.replyResult;
    }
    // Puts a signed-in user straight into the client's own data, with no service involved. The
    // slash in the passport shows where it is escaped (PP-1%2F2 in an address) and where it
    // travels as it is (the cookie and the launch token).
    void SignIn() {
        client_.ownData().SetPrimaryAuth({true, u"PP-1/2"});
        CZTRealUserInfo own;
        own.userKey = 0x4D200010000;
        // Must differ from the offline status, or the upload with the passport would answer 0.
        own.status = 10;
        own.profileValue1 = 33;
        client_.ownData().SetOwnRecord(own);
    }

    CZTClientObject client_;  // not initialized: these calls pass the gate
};

// Runs the kinds signed out, then signs in for the redirect, and last compares the older and newer
// calls on one guild. The order matters, because the first part relies on nobody being signed in.
TEST_F(UtilityCallsTest, UrlKindsAndTheLoginRedirect) {
    struct Case {
        uint32_t kind;
        // Goes into the page number, the game code and the guild key alike; each kind reads only
        // its own field, so one column serves all rows.
        uint32_t key;
        std::u16string text;
        std::u16string url;
    };
    const std::u16string home = std::u16string(k::kPortalMainHost) + u"/BQ/Page/Tarvo.aspx?URL=Home/Index";
    for (const Case& c : {
             Case{1, 14, u"", std::u16string(k::kPortalUserPageHost) + u"/mypage/page/bqpop.aspx?url=member/profile&oidUser=1234"},
             Case{2, 0x7FFF0001, u"", home},  // no such game
             Case{3, 9, u"", std::u16string(k::kPortalClubHost) + u"/bqclub/club/"},
             Case{4, 0, u"http://given.example/x", u"http://given.example/x"},
             Case{7, 0, u"", home},
         }) {
        SCOPED_TRACE(c.kind);
        CZTGetUrlExFunc call;
        call.urlKind = c.kind;
        call.pageNumber = c.key;
        call.uGameCode = c.key;
        call.guildKey = c.key;
        call.urlText = c.text.c_str();
        call.userId = 1234;
        call.autoLogin = 1;  // nobody is signed in: the plain address
        EXPECT_EQ(Answer(call), 1u);
        EXPECT_EQ(call.url.view(), c.url);
    }

    SignIn();
    CZTGetUrlFunc older;
    older.urlKind = 4;
    older.urlText = u"http://given.example/a?b=c";
    older.autoLogin = 1;
    EXPECT_EQ(Answer(older), 1u);
    // The ? and = of the given address are escaped so that they stay inside the redirect value:
    // a?b=c becomes a%3Fb%3Dc. Unescaped, they could be read as part of the login page's own
    // query.
    EXPECT_EQ(older.url.view(), std::u16string(k::kPortalLoginHost) +
                                    u"/login/page/loginmes.aspx?redirect=http%3A%2F%2Fgiven.example%2Fa%3Fb%3Dc"
                                    u"&Passport=PP-1%2F2&maskGameCode=65536");
    // The same call object is used again, so the wrapped address of the first answer has to be
    // replaced by the plain one.
    older.autoLogin = 0;
    EXPECT_EQ(Answer(older), 1u);
    EXPECT_EQ(older.url.view(), u"http://given.example/a?b=c");

    // The older call's guild number is not a guild key, even of a guild whose key it equals.
    CZTGuildListExInfo guilds;
    guilds.guilds.emplace_back();
    guilds.guilds.back().guildKey = 7;
    // The newer call gives this text as the address of guild 7.
    guilds.guilds.back().longText = u"http://club.example/7";
    client_.ownData().SetGuildList(guilds);
    CZTGetUrlExFunc newer;
    newer.urlKind = 3;
    newer.guildKey = 7;
    EXPECT_EQ(Answer(newer), 1u);
    EXPECT_EQ(newer.url.view(), u"http://club.example/7");
    CZTGetUrlFunc guild;
    guild.urlKind = 3;
    guild.guildKey = 7;
    EXPECT_EQ(Answer(guild), 1u);
    // The same general club page as for key 9 above, which was in no guild list either.
    EXPECT_EQ(guild.url.view(), std::u16string(k::kPortalClubHost) + u"/bqclub/club/");
}

TEST_F(UtilityCallsTest, Folders) {
    // Kind 1 lies between the two answered kinds and has to be refused.
    CZTGetPathFunc region(0), plug(2), other(1);
    std::u16string expected;
    // The expected folder is asked for directly, so the test does not depend on where the machine
    // keeps it.
    ASSERT_TRUE(GetRegionFolder(expected, false));
    EXPECT_EQ(Answer(region), 1u);
    EXPECT_EQ(region.path.view(), expected);
    EXPECT_EQ(Answer(plug), 1u);
    EXPECT_NE(plug.path.view().find(u"Brastel/BrastelPlug"), std::u16string_view::npos);
    EXPECT_EQ(Answer(other), 0u);
}

// The steps build on each other: the downloaded file is the one uploaded later, and the peer's
// requests are counted from the first download on.
TEST_F(UtilityCallsTest, TransfersAndThePassportCookie) {
    qpeer::HttpPeer peer;
    qpeer::HttpReply file;
    file.body = "payload";
    peer.Script("/f.bin", file);
    qpeer::HttpReply stored;
    stored.body = "ok";
    peer.Script("/up", stored);

    const std::string local = Path("got/f.bin");
    CZTDownloadFileFunc download(plat::Widen(peer.Url("/f.bin")).c_str(), plat::Widen(local).c_str());
    EXPECT_EQ(Answer(download), 1u);
    EXPECT_TRUE(plat::FileExists(local));

    const std::u16string up = plat::Widen(peer.Url("/up"));
    CZTUploadFileFunc withPassport(up.c_str(), plat::Widen(local).c_str(), u"file", 1);
    EXPECT_EQ(Answer(withPassport), 0u) << "nobody is signed in";
    // The one request is the download; the refused upload added none.
    EXPECT_EQ(peer.Requests().size(), 1u) << "nothing was sent";

    SignIn();
    EXPECT_EQ(Answer(withPassport), 1u);
    EXPECT_EQ(withPassport.response.view(), u"ok");
    ASSERT_EQ(peer.Requests().size(), 2u);
    // Request 0 was the download, so index 1 is the upload. The cookie carries the passport with
    // its slash unescaped.
    EXPECT_EQ(peer.Requests()[1].Header("Cookie"), "BQS=PP-1/2");

    CZTUploadFileFunc plain(up.c_str(), plat::Widen(local).c_str(), u"file", 0);
    // Removes the cookie of the upload before, which was set for this same address and could
    // otherwise go out again.
    plat::ClearUrlCookies();
    EXPECT_EQ(Answer(plain), 1u);
    EXPECT_FALSE(peer.Requests()[2].HasHeader("Cookie"));
}

TEST_F(UtilityCallsTest, TheLaunchCallHandsThePassportToTheGameManager) {
    const std::string record = Path("tpv.record");
    ::setenv(qpeer::kFakeTpvRecordVariable, record.c_str(), 1);
    // A link named TPV in the app folder makes the launch start the fake program, which writes the
    // arguments it got to the record file named by the environment variable.
    std::filesystem::create_symlink(qtest::HelperPath("fake_tpv"), Path("app/TPV"));
    CZTExecuteTPVLauncherFunc launch(65539, 0, u"-x", 1, u"", 1, u"", u"pos", 3);
    EXPECT_EQ(Answer(launch), 0u) << "not signed in";
    // Only the fake program writes the record, so its absence shows that nothing was started.
    EXPECT_FALSE(plat::FileExists(record));

    SignIn();
    EXPECT_EQ(Answer(launch), 1u);
    // The launched program runs as its own process, so its record may appear only after the call
    // has answered.
    ASSERT_TRUE(qtest::WaitUntil([&] { return plat::FileExists(record); }, 10000));
    const auto started = qpeer::ReadFakeTpvRecord(record);
    ::unsetenv(qpeer::kFakeTpvRecordVariable);
    // Asserted before the checks below, which index as far as argument 10.
    ASSERT_EQ(started.arguments.size(), 11u);
    EXPECT_EQ(started.arguments[4], "-age:33");
    // The passport from SignIn arrives as the token, quoted but not escaped.
    EXPECT_EQ(started.arguments[7], "-token:'PP-1/2'");
    EXPECT_EQ(started.arguments[8], "-passarg:'-x'");
    EXPECT_EQ(started.arguments[10], "-service:3-load_from_local");

    client_.Initialize(0x10300, 0);  // the stand-alone messenger's call waits for the initialization
    CZTBringForwardStandAloneMsgFunc forward;
    EXPECT_EQ(Answer(forward), 1u) << "answered 1 with or without the plug host";
}

}  // namespace
