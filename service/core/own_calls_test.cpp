// The service's calls about the user's own identities, profile and other users, run in this process
// with recording senders: which calls send which packet with what, what the service keeps, and what
// it refuses without sending.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "config/config_testing.h"
#include "infra/smart_stream.h"
#include "platform/clock.h"
#include "platform/testing/isolated.h"
#include "platform/text.h"
#include "serial/events/connection_events.h"
#include "serial/events/friend_events.h"
#include "serial/events/message_events.h"
#include "service/core/own_packet_testing.h"
#include "service/core/user_config_manager.h"
#include "service/core/zt_client.h"

namespace {

using Change = OwnPacketSender::IdentityChange;

// An ordinary game for the handlers: not 0x10000, and its low 16 bits, 0x7010, are not those of
// the game with raised levels.
constexpr uint32_t kGame = 0x17010;

// Drives the identity calls through OnFunc with a recording sender, so that answers, posted
// events, packets and the kept list can be compared after each call.
class IdentityHandlersTest : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        service = std::make_unique<CZTClient>();
        service->SetOwnPacketSender(&sender);
        // Same ID and nickname under two games: a match has to take the game code into account,
        // and the entry of 0x10000 must not be matched at all.
        service->myVirtualUsers() = {Identity(kGame, 7, u"Knight"), Identity(0x10000, 7, u"Knight")};
        // Kept because the tests change the setting in a singleton shared with whatever runs later
        // in the process; TearDown writes it back.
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
        // Needs some text: against empty listed meta data the handler sends whatever it is given,
        // even if equal.
        identity.metaData.Assign(u"meta");
        return identity;
    }
    // Demands the handled flag as well as returning the result, since a result of 0 alone would
    // not tell a refusal from a call that was not served.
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

    // Comes before the service in the class, so it is destroyed later than the service that points
    // to it.
    qtest::RecordingSender sender;
    std::unique_ptr<CZTClient> service;
    std::u16string loginSwitch;
};

// Follows the flag of one listed identity from login to logout, with an unlisted identity and the
// messenger's own as the contrast.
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
    // Posted again on the repeat, because the event comes before the test of the flag; only the
    // packet is held back.
    EXPECT_EQ(Posted(), std::vector<uint32_t>{0x1003});
    EXPECT_EQ(sender.identities.size(), 1u);  // logged in already

    CZTLoginVirtualFunc unlisted(u"Sage", 8, u"");
    unlisted.uGameCode = kGame;
    // The handler reads the setting as a number and sends login flag 1 for 0, so this makes the
    // next login carry flag 0.
    EXPECT_EQ(Settings().OnChangeLocalConfigFunc(CZTUserConfigManager::kVirtualLoginSwitch, u"1", false), 1u);
    EXPECT_EQ(Run(unlisted), 1u);
    // No entry of the list matched, and the refresh event belongs to a match; the packet does not
    // depend on one.
    EXPECT_TRUE(Posted().empty());
    ASSERT_EQ(sender.identities.size(), 2u);
    EXPECT_EQ(sender.identities[1].loginFlag, 0);
    EXPECT_EQ(service->FindIdentity(kGame, 8), nullptr);  // the list is the server's to change

    // The login of 8 left no trace in the list, which is where a logout looks, so this answers 0
    // without a packet.
    CZTLogoutVirtualFunc notLoggedIn(kGame, 8);
    EXPECT_EQ(Run(notLoggedIn), 0u);
    CZTLogoutVirtualFunc logout(kGame, 7);
    EXPECT_EQ(Run(logout), 1u);
    EXPECT_EQ(Posted(), std::vector<uint32_t>{0x1011});
    EXPECT_EQ(service->FindIdentity(kGame, 7)->flag1, 0u);
    // The flag went back to 0 with the first logout, so the second finds nothing logged in and
    // sends no further packet.
    CZTLogoutVirtualFunc twice(kGame, 7);
    EXPECT_EQ(Run(twice), 0u);
    EXPECT_EQ(Kinds(), (std::vector<Change>{Change::kLogin, Change::kLogin, Change::kLogout}));

    // The messenger's own identity is none of the game identities.
    CZTLoginVirtualFunc messenger(u"Knight", 7, u"");
    messenger.uGameCode = 0x10000;
    // Skipped in the list because of its game code, this login goes the way of an unlisted
    // identity: packet and result 1, no event. A logout has no such way and answers 0.
    EXPECT_EQ(Run(messenger), 1u);
    EXPECT_TRUE(Posted().empty());
    CZTLogoutVirtualFunc messengerOut(0x10000, 7);
    EXPECT_EQ(Run(messengerOut), 0u);
}

// Each case gives the answer and the sending separately, as an unchanged nickname answers 0 and
// unchanged meta data 1, both without a packet.
TEST_F(IdentityHandlersTest, ChangesGoOutForListedIdentitiesAndAnUnchangedNicknameOrMetaDataStaysHome) {
    struct Case {
        const char* what;
        std::unique_ptr<CZTFunc> call;
        uint32_t result;
        bool sent;
    };
    // Run in order on one service. The handlers leave the listed values as they are, so the cases
    // named "the same" still compare with "Knight" and "meta" after other values were sent.
    Case cases[] = {
        {"position", std::make_unique<CZTChangeMyPositionFunc>(kGame, 7, u"Hill"), 1, true},
        {"position of an unlisted identity", std::make_unique<CZTChangeMyPositionFunc>(kGame, 9, u"Hill"), 0, false},
        {"nickname", std::make_unique<CZTChangeNicknameFunc>(kGame, 7, u"Sage"), 1, true},
        {"the same nickname", std::make_unique<CZTChangeNicknameFunc>(kGame, 7, u"Knight"), 0, false},
        {"nickname of an unlisted identity", std::make_unique<CZTChangeNicknameFunc>(kGame, 9, u"Sage"), 0, false},
        {"meta data", std::make_unique<CZTChangeMetaDataFunc>(kGame, 7, u"new"), 1, true},
        {"the same meta data", std::make_unique<CZTChangeMetaDataFunc>(kGame, 7, u"meta"), 1, false},
        {"removal, listed or not", std::make_unique<CZTRemoveMyVirtualUserFunc>(CZTVirtualUserKey{kGame, 9}), 1, true},
        // The messenger's own identity is listed too, and is none of the game identities.
        {"position of the messenger's identity", std::make_unique<CZTChangeMyPositionFunc>(0x10000, 7, u"Hill"), 0,
         false},
        {"nickname of the messenger's identity", std::make_unique<CZTChangeNicknameFunc>(0x10000, 7, u"Sage"), 0,
         false},
        {"meta data of the messenger's identity", std::make_unique<CZTChangeMetaDataFunc>(0x10000, 7, u"new"), 0,
         false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = sender.identities.size();
        EXPECT_EQ(Run(*c.call), c.result);
        // The recordings pile up over the cases, so each case is measured from the count before
        // its call.
        EXPECT_EQ(sender.identities.size(), before + (c.sent ? 1 : 0));
    }
    // Just the four sending cases leave a record, which fixes the indexes used below: 0 position,
    // 1 nickname, 2 meta data, 3 removal.
    EXPECT_EQ(Kinds(), (std::vector<Change>{Change::kPosition, Change::kNickname, Change::kMetaData, Change::kRemove}));
    EXPECT_EQ(sender.identities[0].identity.position.view(), u"Hill");
    EXPECT_EQ(service->FindIdentity(kGame, 7)->position.view(), u"");  // the server's answer changes the list
    EXPECT_EQ(sender.identities[1].identity.szNickName.view(), u"Sage");
    EXPECT_EQ(sender.identities[2].identity.metaData.view(), u"new");
    EXPECT_EQ(sender.identities[3].identity.uVirtualIDcode, 9u);

    // A level goes out for any identity; one game's level travels raised by 6.
    for (uint32_t game : {0x52101u, 0x52102u}) {
        // 0x52101 & 0xFFFF is 0x2101, so its level 20 becomes 20 + 6 = 26. 0x52102 differs in the
        // low bits and keeps 20. The high bits play no part.
        CZTChangeMyLevelFunc level(20, 3);
        level.virtualUser = {game, 7};
        EXPECT_EQ(Run(level), 1u);
        EXPECT_EQ(sender.identities.back().kind, Change::kLevel);
        EXPECT_EQ(sender.identities.back().identity.level, game == 0x52101 ? 26u : 20u);
        // The second level goes as the extra value, unraised for both games.
        EXPECT_EQ(sender.identities.back().extraValue, 3u);
    }
}

TEST_F(IdentityHandlersTest, TheListIsFilteredByGameAndNothingGoesOutWithoutAMainConnection) {
    // 0 is no filter: both entries come back, the messenger's own too.
    CZTGetMyVirtualUserListFunc all(0);
    EXPECT_EQ(Run(all), 1u);
    EXPECT_EQ(all.virtualUsers.size(), 2u);
    CZTGetMyVirtualUserListFunc one(kGame);
    // Left over from before the call; the handler clears the list first, so one entry is expected
    // and not two.
    one.virtualUsers.push_back(Identity(1, 1, u"stale"));
    EXPECT_EQ(Run(one), 1u);
    ASSERT_EQ(one.virtualUsers.size(), 1u);
    EXPECT_EQ(one.virtualUsers[0].uGameCode, kGame);

    // Stands for a missing main connection: the send fails before any sender is asked, and login
    // and removal both answer 0.
    service->SetOwnPacketSender(nullptr);
    CZTLoginVirtualFunc login(u"Knight", 7, u"");
    login.uGameCode = kGame;
    EXPECT_EQ(Run(login), 0u);
    CZTRemoveMyVirtualUserFunc removal(CZTVirtualUserKey{kGame, 7});
    EXPECT_EQ(Run(removal), 0u);
}

TEST_F(IdentityHandlersTest, ALogoutFindsTheListedIdentityThatIsLoggedIn) {
    // The list holds the codes twice; the second entry is the one logged in.
    service->myVirtualUsers() = {Identity(kGame, 7, u"Knight"), Identity(kGame, 7, u"Knight II")};
    // A search by codes alone would stop at the first entry, whose flag is 0, and the logout would
    // answer 0. The flag has to be part of the match.
    service->myVirtualUsers()[1].flag1 = 1;
    CZTLogoutVirtualFunc logout(kGame, 7);
    EXPECT_EQ(Run(logout), 1u);
    EXPECT_EQ(service->myVirtualUsers()[1].flag1, 0u);
    ASSERT_EQ(Kinds(), std::vector<Change>{Change::kLogout});
    EXPECT_EQ(Posted(), std::vector<uint32_t>{0x1011});
}

// ---- the own profile, news, statistics and the calls about other users ----

class ServiceProfileCallsTest : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        // Set before the service is made, so that the service does not see the real time. The
        // start of 50000 comes back as a search serial in a later test.
        plat::SetClock(&clock);
        clock.ticks = 50000;
        service = std::make_unique<CZTClient>();
        service->SetProfilePacketSender(&sender);
    }
    void TearDown() override {
        // The service goes first, while its clock is still in place; then the clock is withdrawn
        // before the fixture that holds it is destroyed.
        service.reset();
        plat::SetClock(nullptr);
        IsolatedTest::TearDown();
    }
    // As in the identity fixture, a call that is not served fails here even if its result fits.
    uint32_t Run(CZTFunc& call) {
        service->OnFunc(call);
        EXPECT_EQ(call.handled, 1u);
        return call.replyResult;
    }
    // Hands over the events whole, for tests that look at more than the code. Taking them empties
    // the service's queue, so each step starts with none.
    std::vector<std::unique_ptr<CZTEvent>> Posted() {
        std::vector<std::unique_ptr<CZTEvent>> events;
        for (auto& event : service->TakePostedEvents()) events.push_back(std::move(event));
        return events;
    }
    std::vector<uint32_t> PostedCodes() {
        std::vector<uint32_t> codes;
        for (const auto& event : Posted()) codes.push_back(uint32_t(event->code));
        return codes;
    }
    // The filtered words: nicknames may not hold "nick"; game 0x20000's texts may not hold "bad".
    void LoadWords() {
        COSmartStream out;
        out.WriteDWord(2);
        out.WriteDWord(2);
        out.WriteDWord(0x10020000);
        out.WriteDWord(0x20000);
        out.WriteDWord(2);
        out.WriteDWord(1);
        out.WriteString(u"nick");
        out.WriteDWord(1);
        out.WriteString(u"bad");
        ASSERT_TRUE(out.Seal(true, true, true, 0));
        // Written to the path the service names itself, and only after sealing, so the load below
        // takes the same way as that of a real file.
        ASSERT_TRUE(WriteSealedFile(plat::Narrow(service->wordFilterPath()), out));
        ASSERT_TRUE(service->LoadWordFilter());
    }

    plat::ManualClock clock;
    qtest::RecordingProfileSender sender;
    std::unique_ptr<CZTClient> service;
};

using Sent = qtest::SentProfilePacket;

// Sending packet 15 and telling the clients are two separate outcomes of one call: a step may have
// either or both, and the result is 1 in each of these steps.
TEST_F(ServiceProfileCallsTest, RefreshNoticesAreThrottledAndEveryKindButThePresenceOneIsToldToTheClients) {
    // Times count from the step before. The second kind 1 comes 1001 ms after the first and is
    // sent. Of the later two of kind 101, the one at 5000 ms is only told and the one at 5001 ms
    // is sent, so a notice that was held back does not start the wait again.
    const struct Step {
        uint32_t advanceMs;
        uint32_t kind;
        std::vector<uint64_t> sentMask;  // the mask of packet 15, when one goes out
        bool told;                       // 0x1009 with the kind
    } steps[] = {
        {0, 1, {0x1}, true},
        {500, 3, {}, true},  // within a second of the last
        {501, 1, {0x1}, true},
        {0, 101, {0x40}, false},
        {5000, 101, {}, true},  // not more than 5 s: only told
        {1, 101, {0x40}, false},
        {0, 7, {}, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.kind);
        clock.ticks += step.advanceMs;
        sender.Clear();
        CZTSendRefreshMessageFunc call(step.kind);
        EXPECT_EQ(Run(call), 1u);
        const auto sent = sender.Sent();
        // sentMask has one entry or none, so its size is the number of packets expected. It must
        // match before the first entries are read below.
        ASSERT_EQ(sent.size(), step.sentMask.size());
        if (!sent.empty()) {
            EXPECT_EQ(sent[0], (Sent{15, {step.sentMask[0], 0}, {u"", u""}}));
        }
        auto events = Posted();
        ASSERT_EQ(events.size(), step.told ? 1u : 0u);
        if (step.told) {
            // The code decides the event's class, so it has to be right before the cast below.
            ASSERT_EQ(events[0]->code, 0x1009u);
            EXPECT_EQ(static_cast<CZTRefreshMessageEvent&>(*events[0]).kind, step.kind);
        }
    }
    // Without the main connection the presence refresh fails.
    clock.ticks += 6000;
    // The clock was moved 6000 ms first, past the 5 s wait. Within the wait the call would not try
    // to send, and the refusal would not show.
    sender.refuse = true;
    CZTSendRefreshMessageFunc presence(101);
    EXPECT_EQ(Run(presence), 0u);
}

// The requested values are compared with the user's own record, and packet 15 carries those that
// differ, with a mask saying which.
TEST_F(ServiceProfileCallsTest, AChangeOfTheOwnInfoSendsWhatDiffersMaskedAndARefusedNicknameIsToldAndLeftOut) {
    LoadWords();
    // The refusal text is compared in English below.
    qtest::ScopedLocale english;
    service->selfInfo().status = 10;
    service->selfInfo().Word.Assign(u"same");
    service->selfInfo().szNickName.Assign(u"Ally");
    // A null text or a status of 0 leaves that part alone: with the own status at 10, change(0,
    // u"so bad", nullptr) sends mask 0x4 and no status. The game code 0x20003 comes under the
    // words loaded for 0x20000.
    const auto change = [](uint32_t status, const char16_t* word, const char16_t* nickname) {
        CZTChangeMyInfoFunc call(status, word, nickname, CZTChangeMyInfoFunc::kMaskInfoNotSet, 0x20003);
        return call;
    };
    // The mask bits are 0x2 for the status, 0x4 for the status text and 0x8 for the nickname.
    // Words match inside longer ones: "nickel" holds "nick" and "badger" holds "bad". A refused
    // nickname still answers 1, and in the last case the status goes out alone with mask 0x2.
    const struct Case {
        const char* what;
        CZTChangeMyInfoFunc call;
        uint32_t result;
        std::vector<Sent> sent;
        bool refused;  // 0x1006 of kind 3 with the refusal text
    } cases[] = {
        {"nothing asked", CZTChangeMyInfoFunc(), 0, {}, false},
        {"nothing differs", change(10, u"same", u"Ally"), 1, {}, false},
        {"status", change(11, nullptr, nullptr), 1, {{15, {0x2, 11}, {u"", u""}}}, false},
        {"status text, masked", change(0, u"so bad", nullptr), 1, {{15, {0x4, 0}, {u"so ***", u""}}}, false},
        {"nickname", change(0, nullptr, u"Bee"), 1, {{15, {0x8, 0}, {u"", u"Bee"}}}, false},
        {"a nickname the nickname list refuses", change(0, nullptr, u"nickel"), 1, {}, true},
        {"a nickname the game's list refuses, with a status", change(12, nullptr, u"badger"), 1,
         {{15, {0x2, 12}, {u"", u""}}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sender.Clear();
        // A copy, because the service writes its answer into the call and the table is const.
        CZTChangeMyInfoFunc call = c.call;
        EXPECT_EQ(Run(call), c.result);
        EXPECT_EQ(sender.Sent(), c.sent);
        auto events = Posted();
        ASSERT_EQ(events.size(), c.refused ? 1u : 0u);
        if (c.refused) {
            // Checked with ASSERT since the cast on the next line holds for this code alone.
            ASSERT_EQ(events[0]->code, 0x1006u);
            const CZTMessageData& message = static_cast<CZTServerMessageEvent&>(*events[0]).message;
            EXPECT_EQ(message.messageType, 3u);
            EXPECT_EQ(message.text.view(), u"Unable to change name. (Inappropriate language)");
        }
    }
    // The record is the server's to change (packet 16).
    EXPECT_EQ(service->selfInfo().szNickName.view(), u"Ally");
    sender.refuse = true;
    // Status 11 was sent by an earlier case, yet the record still says 10, so this call needs a
    // packet and its refusal gives 0.
    CZTChangeMyInfoFunc unsent = change(11, nullptr, nullptr);
    EXPECT_EQ(Run(unsent), 0u);
}

// The two news calls send at once, while statistics records wait in a queue until Send.
TEST_F(ServiceProfileCallsTest, NewsAttendanceAndStatisticsRecordsMergedBelowKind70) {
    CZTRequestNewsFunc news;
    EXPECT_EQ(Run(news), 1u);
    CZTCheckNewsFunc check(3, 4, 5);
    EXPECT_EQ(Run(check), 1u);
    EXPECT_EQ(sender.Sent(), (std::vector<Sent>{{201, {}, {}}, {200, {3, 4, 5}, {}}}));

    service->statistics().SetEnabled(true);
    const auto record = [](uint32_t kind, uint32_t value, uint32_t count, uint32_t extra) {
        CZTSetStatInfoFunc call;
        call.kind = kind;
        call.value1 = 0x10001;
        call.value2 = value;
        call.value3 = count;
        call.value4 = extra;
        return call;
    };
    // Below kind 70, records equal in kind and the first two values become one with the last two
    // values added up: 1 + 2 = 3 and 10 + 20 = 30. Value 8 stays apart from 9. Kind 69 is still
    // merged and kind 70 is not, so seven records make five packets.
    for (CZTSetStatInfoFunc call : {record(5, 9, 1, 10), record(5, 9, 2, 20), record(5, 8, 1, 1), record(69, 9, 1, 1),
                                    record(69, 9, 1, 1), record(70, 9, 1, 1), record(70, 9, 1, 1)}) {
        EXPECT_EQ(Run(call), 1u);
    }
    // Starts the recording afresh, so the list below holds what Send hands over and not the news
    // packets.
    sender.Clear();
    service->statistics().Send(&sender, 100);
    // The packets keep the order in which their records first came.
    EXPECT_EQ(sender.Sent(), (std::vector<Sent>{{202, {5, 0x10001, 9, 3, 30}, {}},
                                                {202, {5, 0x10001, 8, 1, 1}, {}},
                                                {202, {69, 0x10001, 9, 2, 2}, {}},
                                                {202, {70, 0x10001, 9, 1, 1}, {}},
                                                {202, {70, 0x10001, 9, 1, 1}, {}}}));
    // Switched off, a record empties the queue.
    CZTSetStatInfoFunc kept = record(5, 9, 1, 1);
    EXPECT_EQ(Run(kept), 1u);
    service->statistics().SetEnabled(false);
    // The caller is not told that records are switched off: the call answers 1 all the same.
    CZTSetStatInfoFunc dropped = record(6, 9, 1, 1);
    EXPECT_EQ(Run(dropped), 1u);
    EXPECT_TRUE(service->statistics().Empty());
}

// Follows the latest search through answers, a repeat, a new serial and a failed send, then checks
// the packets of the calls about other users.
TEST_F(ServiceProfileCallsTest, SearchesKeepTheResultsOfTheLatestSerialAndTheUserCallsSendTheirPackets) {
    // Comes back as the first number of packet 38, so the search carries the key of the user who
    // asks.
    service->selfInfo().userKey = 0x0000000700000001ULL;
    CZTGetUserInfoFunc user(u"bob", 9);
    EXPECT_EQ(Run(user), 1u);
    CZTFindUserRequestInfo query;
    query.searchText.Assign(u"bo");
    CZTFindUserFunc find(query);
    EXPECT_EQ(Run(find), 1u);
    EXPECT_EQ(find.searchId, 50000u);  // a query without a serial takes the time
    EXPECT_EQ(sender.Sent(), (std::vector<Sent>{{37, {9}, {u"bob"}}, {38, {0x0000000700000001ULL, 100, 50000}, {u"bo"}}}));

    CZTFindUserInfo found;
    found.firstText.Assign(u"bob");
    // The same record twice counts as two results; duplicates are not removed.
    EXPECT_TRUE(service->AddSearchResults(50000, {found, found}));
    CZTGetFindUserResultFunc results(50000);
    EXPECT_EQ(Run(results), 1u);
    EXPECT_EQ(results.results.size(), 2u);
    // The same serial again adds to the results; another serial starts afresh.
    EXPECT_EQ(Run(find), 1u);
    // The clock has not moved, so the repeated search has serial 50000 again and keeps its two
    // results; this answer makes three.
    EXPECT_TRUE(service->AddSearchResults(50000, {found}));
    CZTGetFindUserResultFunc more(50000);
    EXPECT_EQ(Run(more), 1u);
    EXPECT_EQ(more.results.size(), 3u);
    // The serial is taken from this field when it is set: 99 comes back as searchId below, in
    // place of the time.
    query.queryKind = 99;
    CZTFindUserFunc next(query);
    EXPECT_EQ(Run(next), 1u);
    EXPECT_EQ(next.searchId, 99u);
    CZTGetFindUserResultFunc old(50000);
    // Results are given for the latest serial alone. 99 has replaced 50000, so the old one answers
    // 0 with an empty list.
    EXPECT_EQ(Run(old), 0u);
    EXPECT_TRUE(old.results.empty());
    EXPECT_FALSE(service->AddSearchResults(50000, {found}));  // a late answer to the old search
    CZTGetFindUserResultFunc latest(99);
    // A search without an answer yet also has an empty list, but its result is 1; the result is
    // what tells it from an outdated serial.
    EXPECT_EQ(Run(latest), 1u);
    EXPECT_TRUE(latest.results.empty());
    // A search that did not go out leaves the latest one's serial and results.
    sender.refuse = true;
    query.queryKind = 100;
    CZTFindUserFunc unsent(query);
    EXPECT_EQ(Run(unsent), 0u);
    CZTGetFindUserResultFunc still(99);
    // The serial changes only once the packet is out. Had 100 been noted before the send, the
    // search 99 would be lost and this would answer 0.
    EXPECT_EQ(Run(still), 1u);
    // The calls that follow are expected to send again.
    sender.refuse = false;

    sender.Clear();
    CZTSendNoteExMsgFunc note(4, u"hello");
    EXPECT_EQ(Run(note), 1u);
    CZTSendReportMsgFunc anonymous(1, 2, u"", u"", u"", 0, 0, u"");
    EXPECT_EQ(Run(anonymous), 0u);  // a report names the user it is about
    CZTSendReportMsgFunc report(1, 2, u"", u"why", u"", 0, 0, u"bob");
    EXPECT_EQ(Run(report), 1u);
    CZTCustomNotifyFunc notify(6, u"ping", 0);
    EXPECT_EQ(Run(notify), 1u);
    // Three packets for four calls, as the report without a user sent none.
    EXPECT_EQ(sender.Sent(), (std::vector<Sent>{{36, {4}, {u"hello"}}, {35, {}, {u"bob"}}, {42, {6}, {u"ping"}}}));
    sender.refuse = true;
    // These four calls answered 1 above; run again with the sender refusing, the same objects must
    // now carry 0.
    for (CZTFunc* call : std::initializer_list<CZTFunc*>{&user, &note, &report, &notify}) EXPECT_EQ(Run(*call), 0u);
}

TEST_F(ServiceProfileCallsTest, TheChannelCreationIsHandledWithResult0AndAClientSideCallIsNot) {
    CZTCreateChannelFunc create;
    // A result the service would not give by itself, so it shows whether the service wrote one:
    // the creation changes it to 0, and the client-side call below keeps it.
    create.replyResult = 7;
    // Called directly and not through Run, which insists on a handled call; the second one here
    // must stay unhandled.
    service->OnFunc(create);
    EXPECT_EQ(create.handled, 1u);
    EXPECT_EQ(create.replyResult, 0u);
    CZTGetDomainFunc clientSide;
    clientSide.replyResult = 7;
    service->OnFunc(clientSide);
    EXPECT_EQ(clientSide.handled, 0u);
    EXPECT_EQ(clientSide.replyResult, 7u);  // as it came
}

}  // namespace
