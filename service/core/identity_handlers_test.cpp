// The user's game identities in the service: which calls send packet 17 and with what, what the
// service keeps of a login, and what it refuses without sending.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/testing/isolated.h"
#include "serial/events/connection_events.h"
#include "serial/events/message_events.h"
#include "service/core/own_packet_testing.h"
#include "service/core/user_config_manager.h"
#include "service/core/zt_client.h"

namespace {

using Change = OwnPacketSender::IdentityChange;

// Neither 0x10000, which the handlers set apart, nor a code whose low 16 bits are 0x2101, whose
// levels are raised.
constexpr uint32_t kGame = 0x17010;

// Runs calls in this process through OnFunc, with a recording sender where the main connection's
// would be, so a test sees the answer, the events and the packets of one call together.
class IdentityHandlersTest : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        service = std::make_unique<CZTClient>();
        service->SetOwnPacketSender(&sender);
        // The two entries share ID and nickname and differ in the game code alone, so a handler
        // that did not look at the game would take one for the other.
        service->myVirtualUsers() = {Identity(kGame, 7, u"Knight"), Identity(0x10000, 7, u"Knight")};
        // The settings are a singleton that outlives the service of one test, so the value found
        // here is put back in TearDown.
        loginSwitch = *Settings().GetSetting(CZTUserConfigManager::kVirtualLoginSwitch);
    }
    void TearDown() override {
        Settings().OnChangeLocalConfigFunc(CZTUserConfigManager::kVirtualLoginSwitch, loginSwitch, false);
        service.reset();
        IsolatedTest::TearDown();
    }
    static CZTUserConfigManager& Settings() { return *CZTUserConfigManager::GetInstance(); }
    static CZTVirtualUserInfo Identity(uint32_t game, uint32_t id, const char16_t* nickname) {
        CZTVirtualUserInfo identity;
        identity.uGameCode = game;
        identity.uVirtualIDcode = id;
        identity.szNickName.Assign(nickname);
        // Must not be empty: a listed identity with empty meta data sends any change, and the case
        // of the same meta data would then send too.
        identity.metaData.Assign(u"meta");
        return identity;
    }
    // For calls the service is expected to serve: one that comes back unhandled fails here,
    // whatever its result.
    uint32_t Run(CZTFunc& call) {
        service->OnFunc(call);
        EXPECT_EQ(call.handled, 1u);
        return call.replyResult;
    }
    // The codes of the events posted since the last look.
    std::vector<uint32_t> Posted() {
        std::vector<uint32_t> codes;
        for (auto& event : service->TakePostedEvents()) codes.push_back(uint32_t(event->code));
        return codes;
    }
    std::vector<Change> Kinds() const {
        std::vector<Change> kinds;
        for (const auto& c : sender.identities) kinds.push_back(c.kind);
        return kinds;
    }

    // Declared before the service, which is given a pointer to it, so that it is destroyed after
    // the service.
    qtest::RecordingSender sender;
    std::unique_ptr<CZTClient> service;
    std::u16string loginSwitch;
};

// A login answers 1 on two paths, when its packet was handed over or when the listed identity was
// logged in already, so the packets are counted beside the result.
TEST_F(IdentityHandlersTest, ALoginIsSentOnceForAListedIdentityAndAlwaysForAnotherAndALogoutNeedsALogin) {
    CZTLoginVirtualFunc login(u"Knight", 7, u"Harbour");
    login.uGameCode = kGame;
    EXPECT_EQ(Run(login), 1u);
    EXPECT_EQ(Posted(), std::vector<uint32_t>{0x1003});
    ASSERT_EQ(sender.identities.size(), 1u);
    const auto& sent = sender.identities[0];
    EXPECT_EQ(sent.kind, Change::kLogin);
    EXPECT_EQ(sent.identity.uGameCode, kGame);
    EXPECT_EQ(sent.identity.uVirtualIDcode, 7u);
    EXPECT_EQ(sent.identity.szNickName.view(), u"Knight");
    EXPECT_EQ(sent.identity.position.view(), u"Harbour");
    EXPECT_EQ(sent.loginFlag, 1);  // shown: the user's setting does not hide game logins
    EXPECT_EQ(service->FindIdentity(kGame, 7)->flag1, 1u);

    CZTLoginVirtualFunc again = login;
    EXPECT_EQ(Run(again), 1u);
    // The refresh event is posted before the login flag is tested, so a repeated login is
    // announced again although no packet follows.
    EXPECT_EQ(Posted(), std::vector<uint32_t>{0x1003});
    EXPECT_EQ(sender.identities.size(), 1u);  // logged in already

    CZTLoginVirtualFunc unlisted(u"Sage", 8, u"");
    unlisted.uGameCode = kGame;
    // The login flag is 1 while this setting reads as 0. With "1" the login still goes out,
    // carrying flag 0.
    EXPECT_EQ(Settings().OnChangeLocalConfigFunc(CZTUserConfigManager::kVirtualLoginSwitch, u"1", false), 1u);
    EXPECT_EQ(Run(unlisted), 1u);
    // The event is posted for a matching list entry, and identity 8 has none.
    EXPECT_TRUE(Posted().empty());
    ASSERT_EQ(sender.identities.size(), 2u);
    EXPECT_EQ(sender.identities[1].loginFlag, 0);
    EXPECT_EQ(service->FindIdentity(kGame, 8), nullptr);  // the list is the server's to change

    // Identity 8 was sent as a login but has no list entry, and a logout looks for a set flag in
    // the list: it answers 0 and sends nothing.
    CZTLogoutVirtualFunc notLoggedIn(kGame, 8);
    EXPECT_EQ(Run(notLoggedIn), 0u);
    CZTLogoutVirtualFunc logout(kGame, 7);
    EXPECT_EQ(Run(logout), 1u);
    EXPECT_EQ(Posted(), std::vector<uint32_t>{0x1011});
    EXPECT_EQ(service->FindIdentity(kGame, 7)->flag1, 0u);
    // The first logout cleared the flag, so no logged-in entry is left to find and the kinds below
    // stay at three.
    CZTLogoutVirtualFunc twice(kGame, 7);
    EXPECT_EQ(Run(twice), 0u);
    EXPECT_EQ(Kinds(), (std::vector<Change>{Change::kLogin, Change::kLogin, Change::kLogout}));

    // The messenger's own identity is none of the game identities.
    CZTLoginVirtualFunc messenger(u"Knight", 7, u"");
    messenger.uGameCode = 0x10000;
    // The entry is in the list, but the login loop skips game 0x10000: no event and no flag, while
    // the packet goes out as for an unlisted identity. The logout skips it too and answers 0.
    EXPECT_EQ(Run(messenger), 1u);
    EXPECT_TRUE(Posted().empty());
    CZTLogoutVirtualFunc messengerOut(0x10000, 7);
    EXPECT_EQ(Run(messengerOut), 0u);
}

// Result and sending are checked apart because they can differ: unchanged meta data answers 1
// without a packet, an unchanged nickname answers 0.
TEST_F(IdentityHandlersTest, ChangesGoOutForListedIdentitiesAndAnUnchangedNicknameOrMetaDataStaysHome) {
    struct Case {
        const char* what;
        std::unique_ptr<CZTFunc> call;
        uint32_t result;
        bool sent;
    };
    // The cases share one service and run in order. A change does not touch the list, so "Knight"
    // is still the current nickname after the case that sent "Sage".
    Case cases[] = {
        {"position", std::make_unique<CZTChangeMyPositionFunc>(kGame, 7, u"Hill"), 1, true},
        {"position of an unlisted identity", std::make_unique<CZTChangeMyPositionFunc>(kGame, 9, u"Hill"), 0, false},
        {"nickname", std::make_unique<CZTChangeNicknameFunc>(kGame, 7, u"Sage"), 1, true},
        {"the same nickname", std::make_unique<CZTChangeNicknameFunc>(kGame, 7, u"Knight"), 0, false},
        {"nickname of an unlisted identity", std::make_unique<CZTChangeNicknameFunc>(kGame, 9, u"Sage"), 0, false},
        {"meta data", std::make_unique<CZTChangeMetaDataFunc>(kGame, 7, u"new"), 1, true},
        {"the same meta data", std::make_unique<CZTChangeMetaDataFunc>(kGame, 7, u"meta"), 1, false},
        {"removal, listed or not", std::make_unique<CZTRemoveMyVirtualUserFunc>(CZTVirtualUserKey{kGame, 9}), 1, true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = sender.identities.size();
        EXPECT_EQ(Run(*c.call), c.result);
        EXPECT_EQ(sender.identities.size(), before + (c.sent ? 1 : 0));
    }
    // Four of the eight cases send, in table order, so the indexes 0 to 3 below are position,
    // nickname, meta data and removal.
    EXPECT_EQ(Kinds(), (std::vector<Change>{Change::kPosition, Change::kNickname, Change::kMetaData, Change::kRemove}));
    EXPECT_EQ(sender.identities[0].identity.position.view(), u"Hill");
    EXPECT_EQ(service->FindIdentity(kGame, 7)->position.view(), u"");  // the server's answer changes the list
    EXPECT_EQ(sender.identities[1].identity.szNickName.view(), u"Sage");
    EXPECT_EQ(sender.identities[2].identity.metaData.view(), u"new");
    EXPECT_EQ(sender.identities[3].identity.uVirtualIDcode, 9u);

    // A level goes out for any identity; one game's level travels raised by 6.
    for (uint32_t game : {0x52101u, 0x52102u}) {
        // The raise goes by the low 16 bits: 0x52101 gives 0x2101, so 20 travels as 26; 0x52102
        // gives 0x2102 and stays 20. Neither game is in the list.
        CZTChangeMyLevelFunc level(20, 3);
        level.virtualUser = {game, 7};
        EXPECT_EQ(Run(level), 1u);
        EXPECT_EQ(sender.identities.back().kind, Change::kLevel);
        EXPECT_EQ(sender.identities.back().identity.level, game == 0x52101 ? 26u : 20u);
        // The second level travels beside the identity and is not raised.
        EXPECT_EQ(sender.identities.back().extraValue, 3u);
    }
}

TEST_F(IdentityHandlersTest, TheListIsFilteredByGameAndNothingGoesOutWithoutAMainConnection) {
    // Filter 0 takes the whole list, the entry of game 0x10000 included, which FindIdentity would
    // not return.
    CZTGetMyVirtualUserListFunc all(0);
    EXPECT_EQ(Run(all), 1u);
    EXPECT_EQ(all.virtualUsers.size(), 2u);
    CZTGetMyVirtualUserListFunc one(kGame);
    // The handler empties the reply's list before filling it, so this entry must be gone
    // afterwards.
    one.virtualUsers.push_back(Identity(1, 1, u"stale"));
    EXPECT_EQ(Run(one), 1u);
    ASSERT_EQ(one.virtualUsers.size(), 1u);
    EXPECT_EQ(one.virtualUsers[0].uGameCode, kGame);

    // With no sender SendIdentityChange gives false, which both handlers turn into result 0.
    service->SetOwnPacketSender(nullptr);
    CZTLoginVirtualFunc login(u"Knight", 7, u"");
    login.uGameCode = kGame;
    EXPECT_EQ(Run(login), 0u);
    CZTRemoveMyVirtualUserFunc removal(CZTVirtualUserKey{kGame, 7});
    EXPECT_EQ(Run(removal), 0u);
}

}  // namespace
