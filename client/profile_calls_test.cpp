// The own-profile, locale, identity and guild calls as the dispatcher answers them: what comes from
// what the client holds, what goes on to the service (fake_quorhost, which prints every call it
// gets) and only while attached, and the locale that is set once, before any sign-in.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "calls/guild.h"
#include "calls/identity.h"
#include "calls/profile.h"
#include "client/auth/auth_testing.h"
#include "client/served_client_testing.h"
#include "client/client_object.h"
#include "client/guild_calls.h"
#include "client/profile_calls.h"
#include "client/user_info_calls.h"
#include "config/locale_manager.h"
#include "config/server_info_manager.h"
#include "infra/machine_info.h"
#include "link/link_testing.h"
#include "platform/process.h"
#include "platform/testing/fake_system_sources.h"
#include "platform/testing/helper_process.h"
#include "platform/text.h"
#include "serial/events/report_events.h"

namespace {

using qtest::CountOf;
using qtest::Eventually;
using qtest::Says;

// Given to Initialize and Attach by the test of statistics, which needs the attendance state; the
// other tests pass 0.
constexpr uint32_t kAttendanceNotices = 0x10000;

class ProfileCallsTest : public qtest::ServedClientTest {
protected:
    static CZTLocaleManager& Locales() { return *CZTLocaleManager::GetInstance(); }
};

// Fills the client's state by hand or by a scripted sign-in and reads it back through the calls,
// without ever attaching to a service.
TEST_F(ProfileCallsTest, OwnRecordPassportsAndQuestionComeFromWhatTheClientHolds) {
    client->Initialize(0x10300, 0);
    CZTRealUserInfo own;
    own.userKey = 0x4D200010000;
    own.status = 10;
    own.Word.Assign(u"alice");
    client->ownData().SetOwnRecord(own);
    CZTGetMyInfoFunc me;  // not routed here yet: the handler alone
    EXPECT_EQ(AnswerCall(*client, me), 1u);
    EXPECT_EQ(me.userInfo, own);

    CZTGetDomainFunc domain;
    // Filled beforehand to show that the answer overwrites the caller's text even when the domain
    // is empty.
    domain.domain.Assign(u"stale");
    EXPECT_EQ(Run(domain), 1u);
    EXPECT_EQ(domain.domain.view(), u"");  // never attached

    // The script has to be in place before the sign-in that uses it. The part of the message after
    // "200#" is what the client later gives as the question.
    qpeer::AuthScript question;
    question.message = u"200#Which city?";
    server().PushScript(51, question);
    uint32_t finalNumber = 0;
    // A result of 0 is success here, unlike the answers to calls, where success is 1.
    ASSERT_EQ(client->auth().LoginAuth(client->auth().primary(), u"alice", u"pw", u"", 0, 1, finalNumber), 0u);
    const std::u16string primary = client->auth().primary().GetPassport();
    ASSERT_FALSE(primary.empty());
    // Longer than the call can carry: the answer holds the first 4095 units. The secondary
    // connection simply adopts this text, so it needs no sign-in.
    const std::u16string secondary(5000, u'p');
    client->auth().secondary().AdoptPassport(secondary);
    struct Case {
        uint32_t selector;
        std::u16string passport;
    };
    // Selector 7 gives the same as 1, because anything but 0 selects the secondary connection.
    for (const Case& c : {Case{0, primary}, Case{1, secondary.substr(0, 4095)}, Case{7, secondary.substr(0, 4095)}}) {
        SCOPED_TRACE(c.selector);
        CZTGetBrastelPassportFunc passport(c.selector);
        EXPECT_EQ(Run(passport), 1u);
        EXPECT_EQ(passport.passport.view(), c.passport);
    }
    CZTGetSecurityQuestionFunc asked;
    EXPECT_EQ(Run(asked), 1u);
    EXPECT_EQ(asked.question.view(), u"Which city?");
    EXPECT_TRUE(ReportCodes().empty());  // nothing went toward a service
}

TEST_F(ProfileCallsTest, TheLocaleIsTakenOnceAndNeverAfterASignIn) {
    // Allowed before initialization. A custom auth entry shows the rebuild of the addresses: a
    // rebuild drops it.
    const uint32_t before = Locales().GetCurrentLocale();
    // A locale that is not in the table must change nothing: the current locale stays, and so does
    // the auth entry at 127.0.0.1.
    CZTSetLocaleFunc unknown(0x7777, 0);
    EXPECT_EQ(Run(unknown), 0u);
    EXPECT_EQ(Locales().GetCurrentLocale(), before);
    EXPECT_EQ(CZTServerInfoManager::GetInstance()->GetAuthServer().GetAddress().GetHost().view(), u"127.0.0.1");

    // The locale exists but has no such region, so the call fails at its second step.
    CZTSetLocaleFunc noSuchRegion(0x101, 999);
    EXPECT_EQ(Run(noSuchRegion), 0u);
    // The custom entry is set again right before the accepted call, so its absence afterwards
    // shows that this call rebuilt the addresses and not a failed one.
    SetAuthEntries({ServerInfo(kServerKindAuth, u"127.0.0.1", 1)});
    CZTSetLocaleFunc chosen(0x101, 5);
    EXPECT_EQ(Run(chosen), 1u);  // the failures above did not use up the one choice
    EXPECT_EQ(Locales().GetCurrentLocale(), 0x101u);
    EXPECT_EQ(Locales().GetCurrentRegion(), 5u);
    EXPECT_NE(CZTServerInfoManager::GetInstance()->GetAuthServer().GetAddress().GetHost().view(), u"127.0.0.1");

    // Refused before its locale and region are looked at, because the check for an earlier choice
    // comes first.
    CZTSetLocaleFunc again(0x100, 503);
    EXPECT_EQ(Run(again), 0u);
    EXPECT_EQ(Locales().GetCurrentLocale(), 0x101u);
    EXPECT_EQ(Locales().GetCurrentRegion(), 5u);
}

// No locale was chosen before the sign-in, so the refusal here comes from the signed-in primary
// connection, and the default locale and region 0 remain.
TEST_F(ProfileCallsTest, ASignedInClientKeepsItsLocale) {
    client->Initialize(0x10300, 0);
    uint32_t finalNumber = 0;
    ASSERT_EQ(client->auth().LoginAuth(client->auth().primary(), u"alice", u"pw", u"", 0, 1, finalNumber), 0u);
    CZTSetLocaleFunc late(0x101, 5);
    EXPECT_EQ(Run(late), 0u);
    EXPECT_EQ(Locales().GetCurrentLocale(), CZTLocaleManager::kDefaultLocale);
    EXPECT_EQ(Locales().GetCurrentRegion(), 0u);
}

TEST_F(ProfileCallsTest, MachineIdentifierTowardTheAuthServer) {
    qtest::FakeSystemSources fake;
    // The route below leads to the adapter through its index 7. The six bytes are the adapter's
    // address, and they are expected at the start of the decoded record.
    fake.adapters = std::vector<plat::NetworkAdapter>{{7, {0x02, 0xFC, 0, 0x11, 0x22, 0x33}}};
    fake.routes = {{0x7F000001u, 7}};  // the auth entry of the fixture is 127.0.0.1
    fake.volumeSerial = 0x12345678;
    // Installed after the fake is filled and removed before it is destroyed. The routes cleared
    // further down take effect without a second installation, so the fake must stay alive and
    // unmoved.
    qtest::ScopedSystemSources installed(fake);
    client->Initialize(0x10300, 0);

    CZTGetBqHWIDFunc id;
    EXPECT_EQ(Run(id), 1u);
    ASSERT_EQ(id.machineId.view().size(), kHwidTextLength);
    HwidRecord record{};
    ASSERT_EQ(DecodeHWIDText(id.machineId.c_str(), record), 1);
    // Bytes 0 to 5 hold the adapter's address, so the first is 0x02 and the last 0x33. Byte 6
    // starts the serial 0x12345678 with its lowest byte, 0x78.
    EXPECT_EQ(record[0], 0x02);
    EXPECT_EQ(record[5], 0x33);
    EXPECT_EQ(record[6], 0x78);  // the volume serial, little-endian

    fake.routes.clear();  // no adapter leads there: no identifier, and the call says so
    CZTGetBqHWIDFunc none;
    EXPECT_EQ(Run(none), 0u);
    EXPECT_EQ(none.machineId.view(), u"");
}

TEST_F(ProfileCallsTest, ChangesAndStatisticsGoToTheServiceOnlyWhileAttached) {
    client->Initialize(0x10300, kAttendanceNotices);
    // The three calls are made before any attach, and the empty report list shows that none of
    // them was sent.
    CZTChangeMyInfoFunc early(10, nullptr, nullptr, CZTChangeMyInfoFunc::kMaskInfoNotSet, 0);
    CZTChangeMetaDataFunc earlyMeta(0x10300, 1, u"meta");
    CZTSetStatInfoFunc earlyStat(4, 5);
    EXPECT_EQ(Answer(early), 0u);
    EXPECT_EQ(Answer(earlyMeta), 0u);
    EXPECT_EQ(Answer(earlyStat), 0u);
    EXPECT_TRUE(ReportCodes().empty());

    // Each entry pairs a call code with the result the service gives. The results 5, 6 and 7
    // differ, so an expected number proves that the call reached the service and that its own
    // reply came back.
    auto& service = Attach(0x10300, kAttendanceNotices, {"reply=0x2003=5", "reply=0x200B=6", "reply=0x2103=7", "serve"});
    CZTGetDomainFunc domain;
    EXPECT_EQ(Run(domain), 1u);
    EXPECT_EQ(domain.domain.view(), qtest::TestHostDomain());

    CZTChangeMyInfoFunc change(10, u"hello", nullptr, CZTChangeMyInfoFunc::kMaskInfoNotSet, 0);
    EXPECT_EQ(Answer(change), 5u);
    // The constructor was given no game code; the handler filled it in before sending.
    EXPECT_EQ(change.uGameCode, 0x10300u);
    CZTChangeMetaDataFunc meta(0x10300, 1, u"meta");
    EXPECT_EQ(Answer(meta), 6u);

    // Statistics wait for the server's attendance answer for the messenger.
    CZTSetStatInfoFunc idle(4, 5);
    EXPECT_EQ(Answer(idle), 1u);
    // A notice for another game leaves statistics off; the one for 0x10000 below turns them on.
    CZTAttendanceEventEvent otherGame(0x10002, 1);
    client->OnEvent(otherGame, 1);
    EXPECT_EQ(Answer(idle), 1u);
    CZTAttendanceEventEvent on(0x10000, 1);
    client->OnEvent(on, 1);
    CZTSetStatInfoFunc stat(4, 5);
    EXPECT_EQ(Answer(stat), 7u);  // the first 0x2103 the service saw
    EXPECT_EQ(stat.value1, 0x10300u);
    EXPECT_TRUE(Says(service, "replied 0x2103 result=7")) << service.Output();
    // One call in the service's output confirms that the two idle ones were not sent.
    EXPECT_EQ(CountOf(service, "call 0x2103 "), 1) << service.Output();

    client->DetachFromZTCOServer();
    // After a detach the domain reads "NULL", whereas before the first attach it is empty. The
    // call succeeds in both states.
    CZTGetDomainFunc after;
    EXPECT_EQ(Run(after), 1u);
    EXPECT_EQ(after.domain.view(), u"NULL");
}

TEST_F(ProfileCallsTest, UserInformationIsCompletedHereAndSentOnlyWhileAttached) {
    client->Initialize(0x10300, 0);
    CZTGetUserInfoFunc earlyUser(u"bob", 0);
    CZTCustomNotifyFunc earlyNotice(5, u"hi", 0);
    EXPECT_EQ(Answer(earlyUser), 0u);
    EXPECT_EQ(Answer(earlyNotice), 0u);

    auto& service = Attach(0x10300, 0, {"reply=0x9001=3", "reply=0x9006=4", "serve"});
    // A game code of 0 asks the client to fill in its own known one.
    CZTGetUserInfoFunc user(u"bob", 0);
    EXPECT_EQ(Answer(user), 3u);
    EXPECT_EQ(user.uGameCode, client->knownGameCode());
    CZTGetUserInfoFunc named(u"bob", 0x10302);
    Answer(named);
    EXPECT_EQ(named.uGameCode, 0x10302u);  // a game given stays

    // No sender named: the current identity sends, under its nickname; one named stays as it is.
    CZTVirtualUserInfo current;
    current.uGameCode = 0x10300;
    current.uVirtualIDcode = 7;
    current.szNickName.Assign(u"Knight");
    client->ownData().SetOwnVirtualUser(current);
    // The notice names no sender, so game, identity number and nickname are taken from the
    // identity set above.
    CZTCustomNotifyFunc notice(5, u"hi", 0);
    EXPECT_EQ(Answer(notice), 4u);
    EXPECT_EQ(notice.notification.senderGameCode, 0x10300u);
    EXPECT_EQ(notice.notification.senderVirtualIDcode, 7u);
    EXPECT_EQ(notice.notification.senderNickName.view(), u"Knight");
    CZTCustomNotifyFunc given(5, u"hi", 0);
    // Naming the sender's game is enough to turn the filling off: the number stays 0 and the
    // nickname empty, although a current identity is set.
    given.notification.senderGameCode = 0x10302;
    Answer(given);
    EXPECT_EQ(given.notification.senderVirtualIDcode, 0u);
    EXPECT_TRUE(given.notification.senderNickName.view().empty());
    EXPECT_TRUE(Says(service, "replied 0x9006 result=4")) << service.Output();
    // The two calls of each kind made while attached are counted; the early ones, refused in the
    // client, do not appear.
    EXPECT_EQ(CountOf(service, "call 0x9001 "), 2) << service.Output();
    EXPECT_EQ(CountOf(service, "call 0x9006 "), 2) << service.Output();
}

// The number in value1 is the game that a watch on this guild is sent under when the request names
// none.
CZTGuildInfoEx Guild(uint64_t key, uint32_t game) {
    CZTGuildInfoEx guild;
    guild.guildKey = key;
    guild.value1 = game;
    guild.firstText.Assign(u"guild");
    return guild;
}

// The guild list as the refresh takes it from the service.
void HoldGuilds(CZTClientObject& client, const CZTGuildListExInfo& guilds) {
    // Stands in for the service by filling the list inside the call itself. The cast holds as long
    // as RefreshGuildList sends nothing but a call for the extended guild list.
    OwnDataService service;
    service.send = [&](CZTFunc& call) {
        static_cast<CZTGetMyGuildListExFunc&>(call).guildList = guilds;
        return call.replyResult = 1;
    };
    ASSERT_EQ(client.ownData().RefreshGuildList(service), 1);
}

TEST_F(ProfileCallsTest, GuildWatchesTakeTheGameOfTheGuildAndThisProcess) {
    client->Initialize(0x10300, 0);
    CZTGuildListExInfo guilds;
    guilds.guilds = {Guild(0x500000007, 0x1F00A), Guild(9, 0x17010)};
    HoldGuilds(*client, guilds);
    // The client already holds two guilds, yet the answer is 0 and empty: the list is given out
    // only while attached.
    CZTGetMyGuildListExFunc early;
    EXPECT_EQ(Run(early), 0u);
    EXPECT_TRUE(early.guildList.guilds.empty());
    CZTMonitorGuildOnlineInfoExFunc earlyWatch(0x500000007, 1);
    EXPECT_EQ(Answer(earlyWatch), 0u);

    auto& service = Attach(0x10300, 0, {"reply=0x7004=8", "serve"});
    // The list is supplied again after the attach, so the checks below do not depend on whether
    // the earlier one was kept.
    HoldGuilds(*client, guilds);
    CZTGetMyGuildListExFunc list;
    EXPECT_EQ(Run(list), 1u);
    EXPECT_EQ(list.guildList, guilds);

    struct Case {
        const char* what;
        uint64_t key;
        uint32_t game, character;
        uint32_t result, sentGame, sentCharacter;
    };
    // The key 0 is refused even with a game named. A listed guild without a game in the request
    // goes out under 0x1F00A with character 1. An unlisted guild is still watched when the request
    // names a game, here 0x777. The scripted 8 answers the first call that reaches the service,
    // and later ones get 1.
    for (const Case& c : {
             Case{"no guild key", 0, 0x777, 1, 0, 0, 0},
             Case{"a guild the user is not in", 0x600000007, 0, 1, 0, 0, 0},
             Case{"the guild's game", 0x500000007, 0, 0, 8, 0x1F00A, 1},
             Case{"the request's game", 0x600000007, 0x777, 3, 1, 0x777, 3},
         }) {
        SCOPED_TRACE(c.what);
        CZTMonitorGuildOnlineInfoExFunc watch(c.key, 1, 0xBAD, c.game, c.character);
        EXPECT_EQ(Answer(watch), c.result);
        // A refused watch was not sent, so it has no outgoing values to compare.
        if (c.result == 0) continue;
        EXPECT_EQ(watch.uGameCode, c.sentGame);
        EXPECT_EQ(watch.uVirtualIDcode, c.sentCharacter);
        // The 0xBAD given by the caller is replaced with the process number.
        EXPECT_EQ(watch.watcherTag, plat::CurrentProcessId());
    }
    // The older form names the guild by the key's low half and goes on as the 64-bit form.
    CZTMonitorGuildOnlineInfoFunc older(9, 1, 0xBAD);
    EXPECT_EQ(Answer(older), 1u);
    // 7 is also the low half of the listed 0x500000007, but that guild is not found by it: a guild
    // whose key has a high half cannot be named in the older form.
    CZTMonitorGuildOnlineInfoFunc notListed(7, 1);
    EXPECT_EQ(Answer(notListed), 0u);
    // Three calls arrive: two from the table and the older form for guild 9. The check repeats
    // because the service's output can lag behind the replies.
    EXPECT_TRUE(Eventually([&] { return CountOf(service, "call 0x7004 ") == 3; })) << service.Output();
    EXPECT_EQ(CountOf(service, "call 0x7002 "), 0) << service.Output();
}

// Runs the same watch for two games that differ in the character number they send. No reply is
// scripted, so the result 1 is the service's default.
TEST_F(ProfileCallsTest, AChannelGameWatchesGuildsUnderItsOwnIdentity) {
    constexpr uint32_t kChannelCharacterGame = 0x101200B;
    constexpr uint32_t kChannelGame = 0x1012009;
    for (uint32_t game : {kChannelCharacterGame, kChannelGame}) {
        SCOPED_TRACE(game);
        if (!services.empty()) {  // one game per client: the next one's service comes once this one ended
            // The client goes first, because its service ends after it; waiting before the reset
            // could run into the timeout.
            client.reset();
            ASSERT_EQ(services.back().Wait(10000), 0) << services.back().Output();
            client = std::make_unique<CZTClientObject>(qtest::FastClientTiming());
        }
        Attach(game, 0, {"serve"});
        CZTVirtualUserInfo current;
        current.uGameCode = game;
        current.uVirtualIDcode = 42;
        client->ownData().SetOwnVirtualUser(current);
        // The request names no game and the guild is unknown, which is refused for the game in the
        // test before; here the client's own game is used instead.
        CZTMonitorGuildOnlineInfoExFunc watch(0x600000007, 1);  // in no list the client holds
        EXPECT_EQ(Answer(watch), 1u);
        EXPECT_EQ(watch.uGameCode, game);
        // Game 0x101200B sends the number of the current identity, 42. Game 0x1012009 sends 1
        // although the same identity number is set.
        EXPECT_EQ(watch.uVirtualIDcode, game == kChannelCharacterGame ? 42u : 1u);
    }
}

}  // namespace
