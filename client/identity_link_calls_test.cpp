// The game-identity calls the character link hears about, as the dispatcher answers them: what the
// library completes in the request, what it refuses before the service (fake_quorhost, which prints
// every call it gets) is asked, and the current identity it keeps.
#include <gtest/gtest.h>

#include "calls/profile.h"
#include "calls/virtual_user.h"
#include "client/served_client_testing.h"
#include "config/game_info.h"
#include "platform/text.h"
#include "testpeers/http_peer.h"

namespace {

using qtest::CountOf;
using qtest::Eventually;

constexpr uint32_t kPlainGame = 0x1F001;      // not served through the service, no character link
constexpr uint32_t kServedGame = 0x17010;     // served through the service
// None of the three statuses the login refuses, so a login at this status reaches the service.
constexpr uint32_t kOnline = 10;

// Adds to the served-client fixture a way to set the own status, a ready-made identity and a check
// for a step's single error report.
class IdentityLinkCallsTest : public qtest::ServedClientTest {
protected:
    void SetOwnStatus(uint32_t status) {
        CZTRealUserInfo own = client->ownData().ownRecord();
        // The upper 32 bits are 0x4D2, which is the serial 1234 that the error reports and the web
        // requests are expected to carry.
        own.userKey = 0x4D200010000;
        own.status = status;
        client->ownData().SetOwnRecord(own);
    }
    static CZTVirtualUserInfo Identity(uint32_t game, uint32_t character) {
        CZTVirtualUserInfo user;
        user.uGameCode = game;
        user.uVirtualIDcode = character;
        user.szNickName.Assign(u"Knight");
        return user;
    }
    // The report's second code and comment, for the one report a step made.
    std::pair<int32_t, std::u16string> OnlyReport(int32_t code1) {
        const auto all = Reports();
        EXPECT_EQ(all.size(), 1u);
        // A failed EXPECT does not stop the function, so this keeps the indexing below off an
        // empty list. ASSERT cannot be used here because the function returns a value.
        if (all.size() != 1) return {};
        EXPECT_EQ(all[0].code1, code1);
        EXPECT_EQ(all[0].serial, 0x4D2u);
        return {all[0].code2, all[0].comment};
    }
};

TEST_F(IdentityLinkCallsTest, ALoginNeedsANicknameAndAnOnlineMessengerAndIsSentOnce) {
    client->Initialize(kPlainGame, 0);
    SetOwnStatus(kOnline);
    // The nickname is checked before attachment, so this login makes a report although no service
    // is attached.
    CZTLoginVirtualFunc unnamed(u"", 3, u"");
    EXPECT_EQ(Answer(unnamed), 0u);
    EXPECT_EQ(OnlyReport(1007), std::make_pair(1, std::u16string(u"in CZTClientObject::OnLoginVirtualFunc, Full NickName Empty!")));
    ClearReports();

    // With a valid nickname the login gets as far as the attachment check, which answers 0 without
    // a report.
    CZTLoginVirtualFunc early(u"Knight", 3, u"");
    EXPECT_EQ(Answer(early), 0u);  // not attached
    EXPECT_TRUE(Reports().empty());

    // The first 0x1103 call is answered 0 and later ones are served normally, which gives the
    // table one refusal followed by successes.
    auto& service = Attach(kPlainGame, 0, {"reply=0x1103=0", "serve"});
    struct Case {
        const char* what;
        uint32_t status, character, result;
        int32_t report;  // the second code of the report the step makes, -1 for none
        // Calls the service has printed since it was attached; the count runs on from case to
        // case.
        int sentSoFar;
    };
    // The order matters, as the cases share one service and one cached identity. The refusal uses
    // up the scripted reply, the next login stores character 1, the repeat finds it current and
    // sends nothing, and character 4 then replaces it.
    for (const Case& c : {
             Case{"signed in, messenger not online", 17, 0, 0, 17, 0},
             Case{"offline", 14, 0, 0, 14, 0},
             Case{"the service refuses", kOnline, 0, 0, 3, 1},
             Case{"the service takes it", kOnline, 0, 1, -1, 2},
             Case{"the current identity again", kOnline, 1, 1, -1, 2},
             Case{"another character", kOnline, 4, 1, -1, 3},
         }) {
        SCOPED_TRACE(c.what);
        ClearReports();
        SetOwnStatus(c.status);
        CZTLoginVirtualFunc login(u"Knight", c.character, u"Harbour");
        login.uGameCode = 0x777;  // the library decides the game
        EXPECT_EQ(Answer(login), c.result);
        // Holds for refused logins too, because the request is completed before the status is
        // looked at.
        EXPECT_EQ(login.uGameCode, client->knownGameCode());
        EXPECT_EQ(login.uVirtualIDcode, c.character == 0 ? 1u : c.character);
        if (c.report >= 0) {
            const auto [code2, comment] = OnlyReport(1007);
            EXPECT_EQ(code2, c.report);
            // The prefix ends in " : " and each reason starts with a comma, hence the odd " : , ".
            // Searching backwards from position 0 makes this a test of how the comment starts.
            EXPECT_EQ(comment.rfind(u"in CZTClientObject::OnLoginVirtualFunc, Knight : , ", 0), 0u) << plat::Narrow(comment);
        } else {
            EXPECT_TRUE(Reports().empty());
        }
        // The service prints from its own process, so its output may arrive after the answer and
        // has to be waited for.
        EXPECT_TRUE(Eventually([&] { return CountOf(service, "call 0x1103 ") == c.sentSoFar; })) << service.Output();
    }
    // The last login wins: character 4, with the nickname and position taken from its request.
    const CZTVirtualUserInfo current = client->ownData().ownVirtualUser();
    EXPECT_EQ(current.uGameCode, kPlainGame);
    EXPECT_EQ(current.uVirtualIDcode, 4u);
    EXPECT_EQ(current.szNickName.view(), u"Knight");
    EXPECT_EQ(current.position.view(), u"Harbour");
}

TEST_F(IdentityLinkCallsTest, ALogoutSendsTheCurrentIdentityAndForgetsIt) {
    client->Initialize(kPlainGame, 0);
    // Put straight into the cache, so the logout can be tested without a login and its service
    // call.
    client->ownData().SetOwnVirtualUser(Identity(kPlainGame, 5));
    CZTLogoutVirtualFunc early;
    EXPECT_EQ(Answer(early), 0u);  // not attached

    auto& service = Attach(kPlainGame, 0, {"serve"});
    // Both codes differ from the cached identity on purpose; the checks below expect game
    // kPlainGame and character 5 in their place.
    CZTLogoutVirtualFunc logout(0x777, 9);
    EXPECT_EQ(Answer(logout), 1u);
    EXPECT_EQ(logout.uGameCode, kPlainGame);
    EXPECT_EQ(logout.uVirtualIDcode, 5u);
    EXPECT_EQ(client->ownData().ownVirtualUser().uVirtualIDcode, 0u);
    CZTLogoutVirtualFunc again;
    EXPECT_EQ(Answer(again), 0u);  // no identity left to log out
    // One call for three logouts: the detached one and the one without an identity stop before the
    // service.
    EXPECT_TRUE(Eventually([&] { return CountOf(service, "call 0x1104 ") == 1; })) << service.Output();
}

TEST_F(IdentityLinkCallsTest, ARemovalNeedsTheOwnGameAndForAServedGameTheService) {
    client->Initialize(kServedGame, 0);
    SetOwnStatus(kOnline);
    // The client runs kServedGame, so this removal fails the game check, which makes no report.
    CZTRemoveMyVirtualUserFunc foreign({kPlainGame, 5});
    EXPECT_EQ(Answer(foreign), 0u);
    EXPECT_TRUE(Reports().empty());
    // The game now matches, but a supported game needs the service, and none is attached.
    CZTRemoveMyVirtualUserFunc unserved({kServedGame, 5});
    EXPECT_EQ(Answer(unserved), 0u);
    EXPECT_EQ(OnlyReport(1017), std::make_pair(0, std::u16string(u"Quorhost is not running")));
}

TEST_F(IdentityLinkCallsTest, ARemovalFollowsTheCharacterLinksAnswer) {
    client->Initialize(kPlainGame, 0);
    CZTRemoveMyVirtualUserFunc notSignedIn({kPlainGame, 5});
    EXPECT_EQ(Answer(notSignedIn), 0u);  // the character link heard nothing: no sign-in

    uint32_t finalNumber = 0;
    ASSERT_EQ(client->auth().LoginAuth(client->auth().primary(), u"alice", u"pw", u"", 0, 1, finalNumber), 0u);
    SetOwnStatus(kOnline);  // after the sign-in, which sets the own record
    CZTRemoveMyVirtualUserFunc detached({kPlainGame, 5});
    EXPECT_EQ(Answer(detached), 0u);  // the game has no character link: the service alone decides
    // The two scripted replies go to the two removals below in turn: 6 to the first, 0 to the
    // second.
    auto& service = Attach(kPlainGame, 0, {"reply=0x1109=6", "reply=0x1109=0", "serve"});
    CZTRemoveMyVirtualUserFunc removal({kPlainGame, 5});
    // A value other than 0 and 1 shows that the service's result is passed through, not turned
    // into a plain success.
    EXPECT_EQ(Answer(removal), 6u);
    EXPECT_TRUE(Reports().empty());

    // Reported to the character link: removed, whatever the service says.
    qpeer::HttpPeer web;
    // Error code 0 is the web service's success, which the removal sees as result 1.
    web.Script("/messenger.aspx", {200, {}, R"(<r><i name="result"><i name="n4ErrorCode" value="0"/></i></r>)"});
    // Gives the same game a character link on the local web peer, so the next removal takes the
    // reported path instead of the service-decides path.
    client->characterLink().SetTemplateSource(
        [&](uint32_t) { return plat::Widen(web.Url("")) + GameInfo::kCharacterLinkPath; });
    CZTRemoveMyVirtualUserFunc reported({kPlainGame, 5});
    EXPECT_EQ(Answer(reported), 1u);
    // The service's scripted 0 counts as a failed transfer: it is reported with second code 1, yet
    // the removal has answered 1.
    EXPECT_EQ(OnlyReport(1017), std::make_pair(1, std::u16string(u"CVirtualUserInfoPacket transfer fail")));
    ASSERT_EQ(web.Requests().size(), 1u);
    // 126977 is kPlainGame (0x1F001) in decimal, and 1234 is the serial 0x4D2.
    EXPECT_NE(web.Requests()[0].target.find("?_vb=CharacterRemove&n4GameCode=126977&n4BrastelSN=1234&n4ServerCode=0&n8CharacterSN=5&"),
              std::string::npos) << web.Requests()[0].target;
    EXPECT_TRUE(Eventually([&] { return CountOf(service, "call 0x1109 ") == 2; })) << service.Output();
}

TEST_F(IdentityLinkCallsTest, TheCharacterLinkHearsTheLoginAndTheNewNicknameAndTheServiceTheChange) {
    client->Initialize(kPlainGame, 0);
    CZTChangeNicknameFunc early(kPlainGame, 5, u"Sage");
    EXPECT_EQ(Answer(early), 0u);  // not attached

    uint32_t finalNumber = 0;
    ASSERT_EQ(client->auth().LoginAuth(client->auth().primary(), u"alice", u"pw", u"", 0, 1, finalNumber), 0u);
    // The login below reaches the service only with an online status; the rename has no status
    // check.
    SetOwnStatus(kOnline);
    qpeer::HttpPeer web;
    web.Script("/messenger.aspx", {200, {}, R"(<r><i name="result"><i name="n4ErrorCode" value="0"/></i></r>)"});
    client->characterLink().SetTemplateSource(
        [&](uint32_t) { return plat::Widen(web.Url("")) + GameInfo::kCharacterLinkPath; });
    // Only the rename's code has a scripted reply, so the login gets the service's normal answer.
    auto& service = Attach(kPlainGame, 0, {"reply=0x200A=6", "serve"});
    CZTLoginVirtualFunc login(u"Knight", 4, u"");
    EXPECT_EQ(Answer(login), 1u);
    // An empty nickname is refused before the character link is told, so it adds no web request
    // and no service call.
    CZTChangeNicknameFunc unnamed(0x12345, 5, u"");
    EXPECT_EQ(Answer(unnamed), 0u);
    // This game is not the client's. A removal would refuse it, but a rename takes the game from
    // the request.
    CZTChangeNicknameFunc change(0x12345, 5, u"Sage");
    EXPECT_EQ(Answer(change), 6u);
    EXPECT_TRUE(Eventually([&] { return CountOf(service, "call 0x200A ") == 1; })) << service.Output();

    // The login under the client's game, the rename under the request's.
    const auto requests = web.Requests();
    // One for the login and one for the accepted rename. The game code 74565 in the second is
    // 0x12345 in decimal.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].target.find("?_vb=CharacterLogin&n4GameCode=126977&n4BrastelSN=1234&n4ServerCode=0&"
                                      "n8CharacterSN=4&strCharacterName=Knight"),
              std::string::npos) << requests[0].target;
    EXPECT_NE(requests[1].target.find("?_vb=CharacterNameModify&n4GameCode=74565&n4BrastelSN=1234&n4ServerCode=0&"
                                      "n8CharacterSN=5&strCharacterName=Sage"),
              std::string::npos) << requests[1].target;
}

}  // namespace
