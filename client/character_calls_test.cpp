// The character calls as a host sends them: which request field becomes which part of the report,
// and the link's reply code as the reply result.
#include "client/character_calls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "client/client_call_testing.h"
#include "client/client_object.h"
#include "config/game_info.h"
#include "platform/http.h"
#include "platform/testing/isolated.h"
#include "platform/text.h"
#include "testpeers/http_peer.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kGame = 0x100200B;  // 16785419
constexpr uint32_t kNoReply = 0xFFFFFFFF;
constexpr char kPath[] = "/messenger.aspx";

class CharacterCallsTest : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        // Cookies are kept outside the fixture; one left by an earlier test could change the
        // Cookie header compared below.
        plat::ClearUrlCookies();
        peer.Script(kPath, {200, {}, Reply(0)});
    }
    void TearDown() override {
        // The clients go first, while the loopback service and the test's own folder are still
        // there.
        clients.clear();
        IsolatedTest::TearDown();
    }

    // An initialized client whose games report to the loopback service; signed in as user 1234 or not.
    CZTClientObject& Client(bool signedIn) {
        auto client = std::make_unique<CZTClientObject>(qtest::FastClientTiming());
        client->SetServiceProgramPath(plat::Widen(root() + "/no-such-program"));  // nothing may go to a service
        // The source ignores the game number and gives the loopback address with the usual path.
        // It is in place before Initialize, so no report can look for the address elsewhere.
        client->characterLink().SetTemplateSource(
            [this](uint32_t) { return plat::Widen(peer.Url("")) + GameInfo::kCharacterLinkPath; });
        client->Initialize(kGame, 0);
        if (signedIn) {
            // Adopting a passport gives the client one without an auth server; the reports carry
            // it as the BQS cookie.
            client->auth().primary().AdoptPassport(u"QS-host-passport");
            CZTRealUserInfo own;
            // The user's serial is the high half of the key: 0x4D200010000 >> 32 is 0x4D2, or
            // 1234, the n4BrastelSN of the targets.
            own.userKey = 0x4D200010000;
            client->ownData().SetOwnRecord(own);
        }
        // The fixture owns the client. The returned reference outlasts later additions, since a
        // growing vector moves the pointers and not the clients.
        clients.push_back(std::move(client));
        return *clients.back();
    }
    static std::string Reply(int code) {
        return "<r><i name=\"result\"><i name=\"n4ErrorCode\" value=\"" + std::to_string(code) +
               "\"/><i name=\"strErrorMessage\"/><i name=\"strErrorException\"/></i></r>";
    }
    static std::string Target(const char* operation, uint64_t character, uint32_t server, const char* name) {
        return std::string(kPath) + "?_vb=" + operation + "&n4GameCode=16785419&n4BrastelSN=1234&n4ServerCode=" +
               std::to_string(server) + "&n8CharacterSN=" + std::to_string(character) + "&strCharacterName=" + name;
    }

    qpeer::HttpPeer peer;
    std::vector<std::unique_ptr<CZTClientObject>> clients;
};

template <class Call>
std::unique_ptr<CZTFunc> WithKeyWord(std::unique_ptr<Call> call) {
    // Were this word taken for the high half of the serial, character 7 would be reported as
    // 0xBAD00000007 and miss its target.
    call->keyWord = 0xBAD;  // the word in front of a 32-bit number is never a part of the report
    return call;
}

TEST_F(CharacterCallsTest, EachCallReportsItsFieldsAndAnswersTheServicesCode) {
    CZTClientObject& client = Client(true);
    struct Case {
        std::unique_ptr<CZTFunc> call;
        int reply;           // the service's n4ErrorCode
        std::string target;  // "": nothing is sent
        uint32_t result;
    };
    // Wider than 32 bits on purpose: cut to its low half it would be 0x3456789A, and the targets
    // would not match.
    constexpr uint64_t kBig = 0x123456789AULL;  // 78187493530
    // The order matters, as the cases share one client and its link remembers a character. Logout
    // E passes 0 and 0 but goes out as character 7 on server 3. The first logout J goes out as
    // kBig on server 2, although the removal before it named another character, so a removal does
    // not replace the remembered one. That logout clears it, and the second J sends nothing.
    Case cases[] = {
        {WithKeyWord(std::make_unique<CZTCharacterLoginFunc>(u"A", 7, 3)), 0, Target("CharacterLogin", 7, 3, "A"), 0},
        {WithKeyWord(std::make_unique<CZTCharacterRemoveFunc>(99, 8, u"B", 4)), 0, Target("CharacterRemove", 8, 4, "B"),
         0},
        {WithKeyWord(std::make_unique<CZTCharacterChangeNameFunc>(99, 7, u"C", 3)), 1008,
         Target("CharacterNameModify", 7, 3, "C"), 1008},
        {WithKeyWord(std::make_unique<CZTCharacterSyncFunc>(u"D", 7, 3, 0)), 0, Target("CharacterSync", 7, 3, "D"), 0},
        {WithKeyWord(std::make_unique<CZTCharacterSyncFunc>(u"D", 7, 3, 1)), 0, "", kNoReply},
        {WithKeyWord(std::make_unique<CZTCharacterLogoutFunc>(u"E", 0, 0)), 5, Target("CharacterLogout", 7, 3, "E"), 5},
        {std::make_unique<CZTCharacterLogin64Func>(u"F", kBig, 2), 0, Target("CharacterLogin", kBig, 2, "F"), 0},
        {std::make_unique<CZTCharacterChangeName64Func>(u"G", kBig, 2), 0,
         Target("CharacterNameModify", kBig, 2, "G"), 0},
        {std::make_unique<CZTCharacterSync64Func>(u"H", kBig, 2, 0), 0, Target("CharacterSync", kBig, 2, "H"), 0},
        {std::make_unique<CZTCharacterSync64Func>(u"H", kBig, 2, 9), 0, "", kNoReply},
        {std::make_unique<CZTCharacterRemove64Func>(u"I", 1ULL << 63, 6), 0,
         Target("CharacterRemove", 1ULL << 63, 6, "I"), 0},
        {std::make_unique<CZTCharacterLogout64Func>(u"J", 0, 0), 0, Target("CharacterLogout", kBig, 2, "J"), 0},
        {std::make_unique<CZTCharacterLogout64Func>(u"J", 0, 0), 0, "", kNoReply},  // nobody left to log out
    };
    std::size_t sent = 0;
    for (Case& c : cases) {
        SCOPED_TRACE(plat::Narrow(c.call->GetClassName()));
        peer.Script(kPath, {200, {}, Reply(c.reply)});
        EXPECT_EQ(qtest::RunAsHost(client, *c.call), 1);
        EXPECT_EQ(c.call->replyResult, c.result);
        if (c.target.empty()) continue;
        ++sent;
        ASSERT_TRUE(peer.WaitForRequests(sent, 5s));
        const auto logged = peer.Requests();
        // The exact count also catches a request from an earlier case that should have sent
        // nothing; the check after the loop covers the last case.
        ASSERT_EQ(logged.size(), sent);
        EXPECT_EQ(logged.back().target, c.target);
        EXPECT_EQ(logged.back().Header("Cookie"), "BQS=QS-host-passport");
    }
    EXPECT_EQ(peer.Requests().size(), sent);
}

TEST_F(CharacterCallsTest, ALoginWhileNotSignedInAnswersThatNoReplyWasRead) {
    CZTClientObject& client = Client(false);
    CZTCharacterLoginFunc login(u"A", 7, 3);
    EXPECT_EQ(qtest::RunAsHost(client, login), 1);
    // The call itself still runs and returns 1; that no report was made shows in the reply result
    // alone.
    EXPECT_EQ(login.replyResult, kNoReply);
    CZTCharacterLogin64Func login64(u"A", 7, 3);
    EXPECT_EQ(qtest::RunAsHost(client, login64), 1);
    EXPECT_EQ(login64.replyResult, kNoReply);
    EXPECT_TRUE(peer.Requests().empty());
}

}  // namespace
