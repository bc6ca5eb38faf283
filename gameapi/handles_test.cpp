// The session handle's own choices: the session record without a key, the peer among the members,
// and the display names with their one-time virtual-user lookup.
#include <map>

#include "calls/game.h"
#include "calls/general_session.h"
#include "calls/profile.h"
#include "calls/virtual_user.h"
#include "gameapi/client_object.h"
#include "gameapi/gameapi_testing.h"
#include "gameapi/general_session.h"

namespace gameapi_test {
namespace {

// Must not be 0, because PeerOf takes an own key of 0 as not yet known and asks for the own record
// again.
constexpr uint64_t kMe = 0x100;
constexpr uint64_t kPeer = 0x200;

CZTSessionMemberInfo Member(uint64_t key, const char16_t* name) {
    CZTSessionMemberInfo member;
    member.userKey = key;
    member.Word = name;
    return member;
}

class SessionHandle : public BridgeTest {
protected:
    // The order matters: the first Serve lets GetMyInfo fill the cache, the second Reset clears
    // that request so that tests count calls from zero, and the second Serve installs the handler
    // again after the reset.
    void SetUp() override {
        BridgeTest::SetUp();
        Serve();
        CZTCOClientObject::GetInstance()->GetMyInfo();  // the own key and name into the cache
        fake_bridge::Reset();
        Serve();
        session.SetSerialKey(1001);
    }
    // The client object is shared between tests, so its cached own record is dropped here and
    // cannot reach the next one.
    void TearDown() override {
        CZTCOClientObject::GetInstance()->ResetCache();
        BridgeTest::TearDown();
    }

    // Answers by code from what the test put into the fields below.
    void Serve() {
        // The lambda captures the fixture and reads its fields at call time, so a test can change
        // an answer between two calls without calling Serve again.
        fake_bridge::SetHandler([this](uint32_t code, CZTFunc* call) {
            switch (code) {
                // The casts are unchecked, so each code must be paired with the call class that is
                // sent under it.
                case 0x2001: {
                    auto& c = static_cast<CZTGetMyInfoFunc&>(*call);
                    c.userInfo.userKey = kMe;
                    c.userInfo.Word = u"me";
                    break;
                }
                case 0xC003:
                    static_cast<CZTGSGetSessionInfoFunc&>(*call).session = record;
                    break;
                case 0xC005:
                    static_cast<CZTGSGetMemberListFunc&>(*call).items = members;
                    break;
                case 0x800F:
                    // A null shortName makes the bridge call itself fail, which is how a test
                    // provokes a failed short-name lookup.
                    if (!shortName) return 0;
                    static_cast<CZTGetGameShortNameFunc&>(*call).name = shortName;
                    break;
                case 0x1105:
                    static_cast<CZTGetMyVirtualUserListFunc&>(*call).virtualUsers = virtualUsers;
                    break;
                default:
                    // Any code not listed fails, so a test that relies on another operation needs
                    // a case for it here.
                    return 0;
            }
            call->replyResult = 1;
            return 1;
        });
    }

    size_t CallsOf(uint32_t code) {
        size_t n = 0;
        // The comparison yields 0 or 1, so the sum is the number of recorded requests with this
        // code.
        for (const auto& r : fake_bridge::Requests()) n += r.code == code;
        return n;
    }

    CZTCSChatSession session;
    CZTSessionInfo record;
    std::vector<CZTSessionMemberInfo> members;
    const char16_t* shortName = u"Game";
    std::vector<CZTVirtualUserInfo> virtualUsers;
};

TEST_F(SessionHandle, RefreshWithoutAKeyMakesNoCallAndResetsTheRecord) {
    record.sessionType = 1;
    record.uGameCode = 5;
    ASSERT_EQ(session.RefreshSessionInfo(), 1);
    EXPECT_EQ(session.GetSessionInfo().uGameCode, 5u);
    session.SetSerialKey(0);
    EXPECT_EQ(session.RefreshSessionInfo(), 1);
    EXPECT_TRUE(session.GetSessionInfo() == CZTSessionInfo());
    EXPECT_EQ(session.GetSessionType(), 0u);
    // The one request belongs to the first refresh with key 1001; the refresh with key 0 added
    // none.
    EXPECT_EQ(CallsOf(0xC003), 1u);
}

TEST_F(SessionHandle, ConstructorsSetTheSessionType) {
    // Read straight after construction, since a refresh would replace the type with the one in the
    // served record.
    EXPECT_EQ(CZTCSChatSession().GetSessionType(), 1u);
    EXPECT_EQ(CZTFUSFileUploadSession().GetSessionType(), 2u);
    EXPECT_EQ(CZTFDSFileDownloadSession().GetSessionType(), 3u);
    EXPECT_EQ(CZTWSWBSession().GetSessionType(), 4u);
}

TEST_F(SessionHandle, PeerIsTheMemberThatIsNotTheUser) {
    struct Case {
        const char* name;
        std::vector<CZTSessionMemberInfo> members;
        bool withGame;
        const char16_t* shortName;
        std::string display;
        uint64_t other;
    };
    // The cases put the user first and second, because PeerOf compares only the first entry. In
    // the last two the expected key is 0, that of a default record, and "three members" asks for
    // the game name to show that no "@Game" follows the "none" text.
    const Case cases[] = {
        {"self first", {Member(kMe, u"me"), Member(kPeer, u"pal")}, false, u"Game", "pal", kPeer},
        {"self second", {Member(kPeer, u"pal"), Member(kMe, u"me")}, false, u"Game", "pal", kPeer},
        {"with the game", {Member(kMe, u"me"), Member(kPeer, u"pal")}, true, u"Game", "pal@Game", kPeer},
        {"three members", {Member(kMe, u"me"), Member(kPeer, u"pal"), Member(3, u"x")}, true, u"Game",
         "\xEC\x97\x86\xEC\x9D\x8C", 0},
        {"alone", {Member(kMe, u"me")}, false, u"Game", "\xEC\x97\x86\xEC\x9D\x8C", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The handler answers from the fixture's fields, so the case has to be copied there before
        // the handle is asked.
        members = c.members;
        shortName = c.shortName;
        EXPECT_EQ(std::string(session.GetPeerDisplayName(c.withGame)), c.display);
        EXPECT_EQ(session.GetOtherMember().userKey, c.other);
    }
}

TEST_F(SessionHandle, APeerAskedForBeforeTheOwnRecordWasKnownIsNotTheUser) {
    // Undoes the caching done in SetUp, so PeerOf starts with own key 0. The user is listed first
    // on purpose: compared with 0, that entry would wrongly be taken as the peer.
    CZTCOClientObject::GetInstance()->ResetCache();
    members = {Member(kMe, u"me"), Member(kPeer, u"pal")};
    EXPECT_EQ(session.GetOtherMember().userKey, kPeer);
    EXPECT_EQ(CallsOf(0x2001), 1u);
    EXPECT_STREQ(session.GetPeerDisplayName(false), "pal");
    EXPECT_EQ(CallsOf(0x2001), 1u);  // known now
}

TEST_F(SessionHandle, FailedShortNameKeepsTheLastDisplayText) {
    members = {Member(kMe, u"me"), Member(kPeer, u"pal")};
    EXPECT_STREQ(session.GetPeerDisplayName(true), "pal@Game");
    members = {Member(kMe, u"me"), Member(kPeer, u"other")};
    shortName = nullptr;
    // The peer is now "other", but the lookup fails before displayText_ is rewritten, so the text
    // of the earlier call is still returned.
    EXPECT_STREQ(session.GetPeerDisplayName(true), "pal@Game");
}

TEST_F(SessionHandle, OwnDisplayName) {
    EXPECT_STREQ(session.GetMyDisplayName(false), "me");
    EXPECT_STREQ(session.GetMyDisplayName(true), "me@Game");
    // The session was never refreshed, so its status is the default one and the virtual-user
    // branch is not entered.
    EXPECT_EQ(CallsOf(0x1105), 0u);  // not a virtual-user session
}

TEST_F(SessionHandle, VirtualUserNameIsLookedUpOnce) {
    record.status = 3;
    record.uGameCode = 0x10005;
    record.uVirtualIDcode = 2;
    // GetMyDisplayName does not refresh by itself; without this step it would see neither status 3
    // nor the game identity.
    ASSERT_EQ(session.RefreshSessionInfo(), 1);
    virtualUsers.resize(2);
    virtualUsers[0].uGameCode = 0x10005;
    // Same game code as the session but virtual id 1 instead of 2, so a match on the game code
    // alone would give "wrong".
    virtualUsers[0].uVirtualIDcode = 1;
    virtualUsers[0].szNickName = u"wrong";
    virtualUsers[1].uGameCode = 0x10005;
    virtualUsers[1].uVirtualIDcode = 2;
    virtualUsers[1].szNickName = u"hero";
    EXPECT_STREQ(session.GetMyDisplayName(false), "hero");
    EXPECT_STREQ(session.GetMyDisplayName(true), "hero@Game");
    // Two names were asked for but one list was requested: the second call used the name already
    // stored.
    EXPECT_EQ(CallsOf(0x1105), 1u);
    const auto requests = fake_bridge::Requests();
    for (const auto& r : requests) {
        if (r.code == 0x1105) {
            EXPECT_EQ(static_cast<CZTGetMyVirtualUserListFunc&>(*r.call).gameCodeFilter, 0x10005u);
        }
    }
}

}  // namespace
}  // namespace gameapi_test
