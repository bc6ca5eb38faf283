// The character-link reports against a loopback web service: the URL each report sends, the
// remembered character, the reports that send nothing, and how the reply's codes are read.
#include "client/character_link.h"
#include "client/web_service_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "config/game_info.h"
#include "platform/http.h"
#include "platform/text.h"
#include "testpeers/http_peer.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kGame = 0x1200B;       // 73739
constexpr uint32_t kUser = 1234;
// Takes effect only on a link that keeps the game table's templates; the loopback source ignores
// the game code.
constexpr uint32_t kNoLinkGame = 0x10001;  // the game table gives it no template
constexpr char kPath[] = "/messenger.aspx";

// The service's replies are name/value trees.
std::string Field(const std::string& name, const std::string& value) {
    // The value goes in unescaped, so it must hold no quote, ampersand or angle bracket.
    return "<i name=\"" + name + "\" value=\"" + value + "\"/>";
}
// The root is "r", which is why the expected exception texts start with "r.result".
std::string ResultReply(const std::string& inner) { return "<r><i name=\"result\">" + inner + "</i></r>"; }

// The links read auth through a lambda at each report, so a test can change the sign-in without
// building a new link.
class CharacterLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::ClearUrlCookies();
        // Code 0 is the default reply, so a report that gets through returns 1 unless a test
        // scripts something else.
        peer.Script(kPath, {200, {}, ResultReply(Field("n4ErrorCode", "0"))});
        link.SetTemplateSource(LoopbackTemplate());
    }
    // Every game's template, with the loopback service as its host.
    CBqGameCharacterLink::TemplateSource LoopbackTemplate() {
        return [this](uint32_t) { return plat::Widen(peer.Url("")) + GameInfo::kCharacterLinkPath; };
    }
    // A link that remembers nothing; `loopback` false keeps the game table's templates.
    std::unique_ptr<CBqGameCharacterLink> FreshLink(bool loopback) {
        auto fresh = std::make_unique<CBqGameCharacterLink>([this] { return auth; });
        if (loopback) fresh->SetTemplateSource(LoopbackTemplate());
        return fresh;
    }

    int Report(CharacterReport kind, std::u16string_view name, uint64_t character, uint32_t server,
               uint32_t suppress = 0) {
        return link.Request(kind, kUser, kGame, name, character, server, suppress);
    }
    // The targets the service got so far.
    std::vector<std::string> Targets() const {
        std::vector<std::string> out;
        for (const auto& r : peer.Requests()) out.push_back(r.target);
        return out;
    }
    // The game code and the user serial are spelled out here and must change along with kGame and
    // kUser. The name has to be passed already escaped.
    static std::string Target(const char* operation, uint64_t character, uint32_t server, const char* name) {
        return std::string(kPath) + "?_vb=" + operation + "&n4GameCode=73739&n4BrastelSN=1234&n4ServerCode=" +
               std::to_string(server) + "&n8CharacterSN=" + std::to_string(character) + "&strCharacterName=" + name;
    }

    // Declared before link because members are destroyed in reverse order and the link's lambdas
    // reach both peer and auth.
    qpeer::HttpPeer peer;
    PrimaryAuthState auth{true, u"QS-passport-1"};
    CBqGameCharacterLink link{[this] { return auth; }};
};

TEST_F(CharacterLinkTest, ALogoutWithoutCharacterReportsTheLoggedInOneOnce) {
    EXPECT_EQ(Report(CharacterReport::Login, u"A", 7, 3), 1);
    EXPECT_EQ(link.lastResultCode(), 0);
    EXPECT_EQ(Report(CharacterReport::Logout, u"B", 0, 9), 1);
    EXPECT_EQ(link.rememberedCharacter(), 0u);
    EXPECT_EQ(link.rememberedName(), u"");

    // The first logout cleared the remembered serial, so this one stops before sending, and the
    // code goes from 0 back to kNoReply.
    EXPECT_EQ(Report(CharacterReport::Logout, u"B", 0, 9), 0);  // nobody is logged in any more
    EXPECT_EQ(link.lastResultCode(), CBqGameCharacterLink::kNoReply);

    ASSERT_TRUE(peer.WaitForRequests(2, 5s));
    // Three reports but two targets: the exact comparison also shows that the second logout sent
    // nothing.
    EXPECT_EQ(Targets(), (std::vector<std::string>{Target("CharacterLogin", 7, 3, "A"),
                                                   Target("CharacterLogout", 7, 3, "B")}));
    for (const auto& r : peer.Requests()) {
        EXPECT_EQ(r.Header("Cookie"), "BQS=QS-passport-1");  // the passport goes there and nowhere else
        EXPECT_EQ(r.target.find("passport"), std::string::npos);
    }
}

TEST_F(CharacterLinkTest, ARenameOfTheLoggedInCharacterRenamesTheRememberedOne) {
    ASSERT_EQ(Report(CharacterReport::Login, u"A", 7, 3), 1);
    EXPECT_EQ(Report(CharacterReport::Rename, u"Other", 7, 4), 1);  // another server's character 7
    EXPECT_EQ(link.rememberedName(), u"A");
    EXPECT_EQ(Report(CharacterReport::Rename, u"New", 7, 3), 1);
    EXPECT_EQ(link.rememberedName(), u"New");
    EXPECT_EQ(link.rememberedServer(), 3u);
    // A removal is sent without touching what is remembered, so 7 remains after 8 is removed.
    EXPECT_EQ(Report(CharacterReport::Remove, u"Gone", 8, 3), 1);
    EXPECT_EQ(link.rememberedCharacter(), 7u);

    const std::vector<std::string> sent = Targets();
    // Must hold before sent[1] and sent[3] are read.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[1], Target("CharacterNameModify", 7, 4, "Other"));
    EXPECT_EQ(sent[3], Target("CharacterRemove", 8, 3, "Gone"));
}

TEST_F(CharacterLinkTest, ReportsThatSendNothing) {
    // Each row trips one check of Request and passes the others. The kind is an int so that 5,
    // which the enum does not name, can be cast; the enum's fixed int type makes that cast well
    // defined.
    struct Case {
        const char* what;
        bool signedIn;
        uint32_t game;
        int kind;
        uint64_t character;
        uint32_t suppress;
        int result;
    } cases[] = {
        {"not signed in", false, kGame, 0, 7, 0, 0},
        {"a game without a template", true, kNoLinkGame, 0, 7, 0, 2},
        {"a suppressed sync", true, kGame, 4, 7, 1, 0},
        {"an unknown kind", true, kGame, 5, 7, 0, 0},
        {"no character", true, kGame, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auth.signedIn = c.signedIn;
        // The loopback source would give even kNoLinkGame a URL, so that one case keeps the game
        // table's templates.
        const auto fresh = FreshLink(c.game != kNoLinkGame);
        EXPECT_EQ(fresh->Request(static_cast<CharacterReport>(c.kind), kUser, c.game, u"A", c.character, 3, c.suppress),
                  c.result);
        EXPECT_EQ(fresh->lastResultCode(), CBqGameCharacterLink::kNoReply);
    }
    EXPECT_TRUE(peer.Requests().empty());

    // The counterpart to the table: the same sync with suppress 0 does reach the peer, so the
    // empty list above is not down to a peer that never answers.
    auth.signedIn = true;
    EXPECT_EQ(Report(CharacterReport::Sync, u"A", 7, 3, 0), 1);
    EXPECT_EQ(Targets(), std::vector<std::string>{Target("CharacterSync", 7, 3, "A")});
}

TEST_F(CharacterLinkTest, TheReplyCodeDecidesTheResult) {
    // A code of -1 means no number was read. Spaces around a decimal are accepted, an empty value
    // and "0x0" are not. The row with code 5 has no strErrorMessage, so it keeps 5 but reports the
    // missing child as the exception.
    struct Case {
        int status;
        std::string body;
        int result;
        int32_t code;
        std::u16string message, exception;
    } cases[] = {
        {200, ResultReply(Field("n4ErrorCode", " 0 ")), 1, 0, u"", u""},
        {200, "<r><result><code name=\"n4ErrorCode\" value=\"1008\"/></result></r>", 2, 1008, u"", u""},
        {200,
         ResultReply(Field("n4ErrorCode", "-3") + Field("strErrorMessage", "no such character") +
                     Field("strErrorException", "db")),
         0, -3, u"no such character", u"db"},
        {200, "<r><other/></r>", 0, -1, u"", u"r.result not exist!"},
        {200, ResultReply(Field("n4ErrorCode", "5")), 0, 5, u"", u"r.result.strErrorMessage not exist!"},
        {200, ResultReply(Field("n4ErrorCode", "")), 0, -1, u"", u"r.result.n4ErrorCode is not a number!"},
        {200, ResultReply(Field("n4ErrorCode", "0x0")), 0, -1, u"", u"r.result.n4ErrorCode is not a number!"},
        {500, ResultReply(Field("n4ErrorCode", "0")), 0, -1, u"", u""},
        {200, "not xml", 0, -1, u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // A fresh link for each row, since Request does not clear the error texts: "no such
        // character" would otherwise still be there in the next row.
        const auto fresh = FreshLink(true);
        peer.Script(kPath, {c.status, {}, c.body});
        EXPECT_EQ(fresh->Request(CharacterReport::Remove, kUser, kGame, u"A", 7, 3, 0), c.result);
        EXPECT_EQ(fresh->lastResultCode(), c.code);
        EXPECT_EQ(fresh->lastErrorMessage(), c.message);
        EXPECT_EQ(fresh->lastErrorException(), c.exception);
    }
}

TEST_F(CharacterLinkTest, TheNameIsOneQueryValueOfAtMost128Units) {
    // Unescaped, the "&" and "=" would add a second strCharacterName parameter to the URL.
    const std::u16string hostile = u"a%b&strCharacterName=x y";
    // Two UTF-8 bytes, each written as "%" and two digits: 21 of them make 126 units, one more
    // would make 132.
    const std::u16string acute(30, u'\u00E9');                            // 6 units each
    // Four UTF-8 bytes each: "x" and ten of them make 121 units, an eleventh would make 133. A
    // plain cut at 128 would end inside an escape.
    std::u16string emoji = u"x";  // then 12 units each
    for (int i = 0; i < 11; ++i) emoji += u"\U0001F600";
    // The lone surrogate in the last row comes out as U+FFFD, whose UTF-8 bytes are EF BF BD.
    struct Case {
        std::u16string name;
        std::u16string escaped;
    } cases[] = {
        {hostile, u"a%25b%26strCharacterName%3Dx%20y"},
        {std::u16string(200, u'z'), std::u16string(128, u'z')},
        {acute, [] {
             std::u16string s;
             for (int i = 0; i < 21; ++i) s += u"%C3%A9";  // a 22nd would pass 128
             return s;
         }()},
        // Never half a character: "x" and ten whole 12-unit escapes.
        {emoji, [] {
             std::u16string s = u"x";
             for (int i = 0; i < 10; ++i) s += u"%F0%9F%98%80";
             return s;
         }()},
        {u"\xD800z", u"%EF%BF%BDz"},  // a lone surrogate is no character of its own
    };
    // Calls the escaping directly with 128 written out, so these rows do not follow a change of
    // kEscapedNameUnits.
    for (const Case& c : cases) EXPECT_EQ(EscapeQueryValueWithin(c.name, 128), c.escaped);

    // The serial 1099511627776 needs more than 32 bits; narrowed to 32 it would become 0, and no
    // report would be sent.
    ASSERT_EQ(Report(CharacterReport::Login, hostile, 1ull << 40, 3), 1);
    EXPECT_EQ(Targets(), std::vector<std::string>{Target("CharacterLogin", 1ull << 40, 3,
                                                         "a%25b%26strCharacterName%3Dx%20y")});
}

}  // namespace
