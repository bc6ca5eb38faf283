/*
 * Drives a CZTChatRoomObject with notifications through OnEvent and calls through OnFunc, and
 * checks what a recording host receives: posts to the chat window, posts to the client and calls
 * sent on. The outcome depends on the room's state: an idle room drops part of what arrives, a
 * waiting one queues it for the next registration, and a registered one posts it at once. Tests
 * use the fixture's room unless they vary the stored description or the starting state, in which
 * case they build their own. The last test runs delivery and registration on two threads.
 */
#include "client/objects/chat_room_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "calls/chat_room.h"
#include "client/objects/made_up_line.h"
#include "client/objects/object_host_testing.h"
#include "config/config_testing.h"
#include "config/locale_manager.h"
#include "platform/text.h"
#include "serial/events/chat_room_events.h"

namespace {

constexpr uint32_t kRoomKey = 0x51;
// The same key serves as the host's own user, the own member and the room's owner, so a join under
// it takes the own-record path and any other owner counts as a new master.
constexpr uint64_t kOwnKey = 0x0000000700010000ull;
constexpr uint32_t kWindow = 0x20, kMessage = 0x401;

CZTChatRoomMemberInfo Member(uint64_t key, const char16_t* nickname) {
    CZTChatRoomMemberInfo member;
    member.userKey = key;
    member.szNickName = nickname;
    return member;
}

// The baseline that changes are measured against. Each setting holds a known value, because an
// unknown or unset one suppresses its line; the limit of 1 and the three level names let a change
// to level 2 be told by name.
CZTChatRoomInfoEx Description() {
    CZTChatRoomInfoEx room;
    room.roomName = u"Lobby";
    room.levelLimit = 1;
    room.capacity = 20;
    room.roomFlags = kRoomFlagPublic;
    room.owner = kOwnKey;
    room.ownerProcess = 99;
    room.levels = {{1, u"Rookie"}, {2, u"Veteran"}, {3, u"Elite"}};
    return room;
}

// The texts of the made-up lines among the posts, in order.
std::vector<std::u16string> Lines(const std::vector<qtest::RecordingObjectHost::Posted>& posts) {
    // Selects by event type and by sender, so ordinary chat messages, which share the code 0x9006
    // with the made-up lines, are left out.
    return qtest::MadeUpLineTexts<CZTCRChatRoomMessageReceivedEvent>(posts, kSystemSender);
}

// The host is declared before the room because the room is constructed with it; members are built
// in this order and destroyed in reverse, so the host outlives the room.
struct ChatRoomObjectTest : ::testing::Test {
    // Runs after the room member has been constructed, so the own key reaches the host only then.
    void SetUp() override { host.ownUserKey = kOwnKey; }

    // Takes an rvalue so that a test can pass a temporary. The event is gone at the end of the
    // calling statement, hence the handled mark is returned by value.
    uint32_t Feed(CZTEvent&& event) {
        room.OnEvent(&event);
        return event.handled;
    }
    // Delivers whatever the room has queued as a side effect. A failed ASSERT here only leaves
    // this helper; the calling test runs on.
    void Register() {
        CZTCRRegisterCallbackFunc registration(kRoomKey, kWindow, kMessage);
        ASSERT_EQ(room.OnFunc(&registration), 1);
    }
    // Clears the record afterwards, so that posts made by starting the wait are not counted
    // against the test.
    void Wait() {
        room.BeginWaitForCallback(1);
        host.Clear();
    }
    // Kind 2 is a join; the other kinds used below are 3 for leaving, 4 for a ban, 5 for a changed
    // member and 6 for a list to be read again.
    CZTCRChatRoomMemberEvent Joined(uint64_t key, const char16_t* nickname) {
        return CZTCRChatRoomMemberEvent(kRoomKey, 2, Member(key, nickname));
    }

    qtest::ScopedLocale english;  // the English lines
    qtest::RecordingObjectHost host;
    CZTChatRoomObject room{host, kRoomKey, Description(), Member(kOwnKey, u"Me")};
};

// Each case gets a fresh room, one event and exactly one registration, before or after the event.
// What the window has received by the end shows whether the room posted, queued or dropped it: a
// join in an idle room yields {0x9006}, because its line was kept and its copy dropped, while a
// waiting room yields {0x9006, 0x9004}.
TEST_F(ChatRoomObjectTest, EachDeliveryStatePostsQueuesOrDropsAsTheNotificationRequires) {
    enum class State { kIdle, kWaiting, kRegistered };
    enum class Kind { kMessage, kWholeList, kJoin };
    struct Case {
        State state;
        Kind kind;
        std::vector<uint32_t> reachesWindow;  // by the end of a registration
    } const cases[] = {
        {State::kIdle, Kind::kMessage, {}},
        {State::kIdle, Kind::kWholeList, {0x9004}},  // force: kept for a later registration
        {State::kIdle, Kind::kJoin, {0x9006}},       // the join line is kept, the copy is not
        {State::kWaiting, Kind::kMessage, {0x9006}},
        {State::kWaiting, Kind::kWholeList, {0x9004}},
        {State::kWaiting, Kind::kJoin, {0x9006, 0x9004}},
        {State::kRegistered, Kind::kMessage, {0x9006}},
        {State::kRegistered, Kind::kWholeList, {0x9004}},
        {State::kRegistered, Kind::kJoin, {0x9006, 0x9004}},
    };
    for (const Case& c : cases) {
        // State in the tens and kind in the units: a join while waiting is traced as 1 * 10 + 2 =
        // 12.
        SCOPED_TRACE(int(c.state) * 10 + int(c.kind));
        qtest::RecordingObjectHost fresh;
        CZTChatRoomObject r(fresh, kRoomKey, Description(), Member(kOwnKey, u"Me"));
        if (c.state == State::kWaiting) r.BeginWaitForCallback(0);
        CZTCRRegisterCallbackFunc registration(kRoomKey, kWindow, kMessage);
        if (c.state == State::kRegistered) r.OnFunc(&registration);

        CZTCRChatRoomMessageReceivedEvent message(kRoomKey, CZTChatMessage(), 0, 0);
        CZTCRChatRoomMemberEvent whole(kRoomKey, std::vector{Member(5, u"Ann")});
        CZTCRChatRoomMemberEvent join(kRoomKey, 2, Member(5, u"Ann"));
        // The three events have different types, so each branch is cast to the common base
        // reference; nothing is copied or sliced.
        CZTEvent& event = c.kind == Kind::kMessage ? static_cast<CZTEvent&>(message)
                          : c.kind == Kind::kWholeList ? static_cast<CZTEvent&>(whole)
                                                       : static_cast<CZTEvent&>(join);
        r.OnEvent(&event);
        // Holds even for the message that an idle room drops: handled says that the room took
        // charge of the event, not that a window saw it.
        EXPECT_EQ(event.handled, 1u);
        // Idle and waiting rooms register only now, so whatever they post from here on must have
        // been held since the event.
        if (c.state != State::kRegistered) r.OnFunc(&registration);
        EXPECT_EQ(fresh.windowPostCodes(), c.reachesWindow);
        for (const auto& post : fresh.windowPosts()) {
            EXPECT_EQ(post.window, kWindow);
            EXPECT_EQ(post.message, kMessage);
        }
    }
}

// Either event leaves an unregistered room waiting and stores the description it carries. The
// announcement differs: 0x9007 announces again even while the room waits, 0x9008 only when it
// starts the wait, and neither does so once a window is registered.
TEST_F(ChatRoomObjectTest, CreatedAndEstablishedAnnounceTheRoomOnlyWhenTheWaitBeginsOrIsRestarted) {
    struct Case {
        bool waiting, registered;
        uint32_t code;
        bool announced;
    } const cases[] = {
        {false, false, 0x9007, true}, {true, false, 0x9007, true},   // restarted
        {false, false, 0x9008, true}, {true, false, 0x9008, false},  // waiting already
        {false, true, 0x9007, false}, {false, true, 0x9008, false},  // registered
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code + (c.waiting ? 1 : 0) + (c.registered ? 2 : 0));
        qtest::RecordingObjectHost fresh;
        // Starts with an empty description and own member, so that the names checked below can
        // only have come from the event.
        CZTChatRoomObject r(fresh, kRoomKey, CZTChatRoomInfoEx(), CZTChatRoomMemberInfo());
        if (c.waiting) r.BeginWaitForCallback(0);
        CZTCRRegisterCallbackFunc registration(kRoomKey, kWindow, kMessage);
        if (c.registered) r.OnFunc(&registration);
        // Drops what the wait or the registration posted; only the event's own effect is compared.
        fresh.Clear();

        CZTCRChatRoomCreatedExEvent created(kRoomKey, Description(), Member(kOwnKey, u"Me"));
        CZTCRChatRoomEstablishedExEvent established(kRoomKey, Description(), Member(kOwnKey, u"Me"));
        CZTEvent& event = c.code == 0x9007 ? static_cast<CZTEvent&>(created) : established;
        r.OnEvent(&event);
        EXPECT_EQ(event.handled, 1u);
        // Checked before the early continue, because the description must be stored whether or not
        // the room is announced.
        EXPECT_EQ(r.description().roomName.view(), u"Lobby");
        EXPECT_EQ(r.ownMember().szNickName.view(), u"Me");
        // An unregistered room ends up waiting in all four of its cases; a registered one has no
        // need to.
        EXPECT_EQ(r.waiting(), !c.registered);

        const auto posts = fresh.clientPosts();
        if (!c.announced) {
            EXPECT_TRUE(posts.empty());
            continue;
        }
        // One announcement is two posts, the extended form first and the plain form after it.
        ASSERT_EQ(fresh.clientPostCodes(), (std::vector<uint32_t>{0x9007, 0x9001}));
        const auto ex = posts[0].As<CZTCRChatRoomCreatedExEvent>();
        const auto plain = posts[1].As<CZTCRChatRoomCreatedEvent>();
        ASSERT_TRUE(ex && plain);
        EXPECT_FALSE(posts[0].broadcast);
        EXPECT_EQ(ex->uSerialKey, kRoomKey);
        EXPECT_EQ(plain->uSerialKey, kRoomKey);
        EXPECT_TRUE(ex->room.roomName.view().empty());  // the key alone
    }
}

// The creation event puts the room into the waiting state; without it the first message would be
// dropped, as an idle room does. The message and the error then queue, registration delivers them
// in that order, and the second message is posted directly behind them.
TEST_F(ChatRoomObjectTest, NotificationsBeforeRegistrationReachTheWindowInArrivalOrderBeforeLaterOnes) {
    Feed(CZTCRChatRoomCreatedExEvent(kRoomKey, Description(), Member(kOwnKey, u"Me")));
    CZTChatMessage first, second;
    first.text = u"one";
    second.text = u"two";
    Feed(CZTCRChatRoomMessageReceivedEvent(kRoomKey, first, 0, 0));
    Feed(CZTCRChatRoomErrorEvent(kRoomKey, 5));
    EXPECT_TRUE(host.windowPosts().empty());
    Register();
    Feed(CZTCRChatRoomMessageReceivedEvent(kRoomKey, second, 0, 0));

    EXPECT_EQ(host.windowPostCodes(), (std::vector<uint32_t>{0x9006, 0x9003, 0x9006}));
    const auto posts = host.windowPosts();
    EXPECT_EQ(posts[0].As<CZTCRChatRoomMessageReceivedEvent>()->message.text.view(), u"one");
    EXPECT_EQ(posts[1].As<CZTCRChatRoomErrorEvent>()->error, 5u);
    EXPECT_EQ(posts[2].As<CZTCRChatRoomMessageReceivedEvent>()->message.text.view(), u"two");
    // Registration ends the wait.
    EXPECT_FALSE(room.waiting());
}

// The room posts 0x9001 and 0x9005 itself, yet must leave them unhandled when they arrive, along
// with 0x9002, so that handled stays 0 for whoever else deals with them.
TEST_F(ChatRoomObjectTest, TheServiceOwnFormsAreLeftToOthers) {
    Register();
    for (uint32_t code : {0x9001u, 0x9002u, 0x9005u}) {
        std::unique_ptr<CZTEvent> event = CreateEventByCode(EventCode(code));
        // Stops on a null event, which the next line would otherwise dereference.
        ASSERT_TRUE(event);
        room.OnEvent(event.get());
        EXPECT_EQ(event->handled, 0u) << code;
    }
    EXPECT_TRUE(host.windowPosts().empty());
}

// Follows one list through its changes. After the whole list and the extra join it holds key 5
// twice and key 6 once. The rename posts a line for each of the two entries and then one copy; the
// departure posts one line and one copy but removes both entries. Lines come before the copy of
// their notification throughout.
TEST_F(ChatRoomObjectTest, MembersComeGoAndChangeWithTheirLinesBeforeTheNotification) {
    Register();
    Feed(CZTCRChatRoomMemberEvent(kRoomKey, std::vector{Member(5, u"Ann"), Member(6, u"Bob")}));
    const auto list = host.windowPosts();
    ASSERT_EQ(list.size(), 1u);
    // A received whole list reaches the window as a bare kind 6 without members: the window is
    // told to read the list, which the room already holds.
    const auto refetch = list[0].As<CZTCRChatRoomMemberEvent>();
    EXPECT_EQ(refetch->kind, 6u);
    EXPECT_TRUE(refetch->members.empty());
    EXPECT_EQ(room.memberList().size(), 2u);
    host.Clear();

    Feed(Joined(5, u"Ann"));  // a second entry under the same key
    // Matches both entries under key 5, which is why the rename appears twice among the lines.
    Feed(CZTCRChatRoomMemberEvent(kRoomKey, 5, Member(5, u"Anna")));
    Feed(CZTCRChatRoomMemberEvent(kRoomKey, 3, Member(5, u"Anna")));
    Feed(CZTCRChatRoomMemberEvent(kRoomKey, 4, Member(6, u"Bob")));
    EXPECT_EQ(host.windowPostCodes(),
              (std::vector<uint32_t>{0x9006, 0x9004, 0x9006, 0x9006, 0x9004, 0x9006, 0x9004, 0x9006, 0x9004}));
    EXPECT_EQ(Lines(host.windowPosts()),
              (std::vector<std::u16string>{u"Ann has entered the room.", u"Ann's nickname has been changed to Anna.",
                                           u"Ann's nickname has been changed to Anna.", u"Anna has left the room.",
                                           u"Bob has been banned from the room."}));
    EXPECT_TRUE(room.memberList().empty());  // every entry of a leaving key goes
    const auto last = host.windowPosts().back().As<CZTCRChatRoomMemberEvent>();
    EXPECT_EQ(last->kind, 4u);  // the received notification, passed on as it came
}

// A change updates the stored entry even when there is nothing to say about it, and the copy goes
// to the window in any case. For a key that is not listed the copy still goes out, but no entry is
// added.
TEST_F(ChatRoomObjectTest, AChangeWithTheSameNicknameMakesNoLineButUpdatesTheEntry) {
    Feed(CZTCRChatRoomMemberEvent(kRoomKey, std::vector{Member(5, u"Ann")}));
    Register();
    // Removes the whole-list notification, which the idle room had kept and the registration has
    // just delivered.
    host.Clear();
    CZTChatRoomMemberInfo changed = Member(5, u"Ann");
    changed.memberFlags = 0x11;
    Feed(CZTCRChatRoomMemberEvent(kRoomKey, 5, changed));
    Feed(CZTCRChatRoomMemberEvent(kRoomKey, 5, Member(8, u"Nobody")));  // not listed
    EXPECT_EQ(host.windowPostCodes(), (std::vector<uint32_t>{0x9004, 0x9004}));
    ASSERT_EQ(room.memberList().size(), 1u);
    EXPECT_EQ(room.memberList()[0].memberFlags, 0x11u);
}

// A join replaces the own record only when its key is the host's own key: the join of key 5 leaves
// the own record as it was.
TEST_F(ChatRoomObjectTest, JoiningUnderTheOwnKeyReplacesTheOwnRecordAndOtherKindsChangeNothing) {
    CZTChatRoomMemberInfo me = Member(kOwnKey, u"Me again");
    me.uGameCode = 0x10005;
    Feed(CZTCRChatRoomMemberEvent(kRoomKey, 2, me));
    EXPECT_EQ(room.ownMember().szNickName.view(), u"Me again");
    EXPECT_EQ(room.ownMember().uGameCode, 0x10005u);
    Feed(Joined(5, u"Ann"));
    EXPECT_EQ(room.ownMember().szNickName.view(), u"Me again");

    Register();
    host.Clear();
    // Kind 6 is what the room itself sends to its window; received from outside it is marked
    // handled but neither posted nor applied, like 0 and 7.
    for (uint32_t kind : {0u, 6u, 7u}) EXPECT_EQ(Feed(CZTCRChatRoomMemberEvent(kRoomKey, kind, Member(5, u"Ann"))), 1u);
    EXPECT_TRUE(host.windowPosts().empty());
    // The own join was listed too: the two entries are the own key and key 5.
    EXPECT_EQ(room.memberList().size(), 2u);
}

// Both errors clear the member list, but error 2 is not passed to the window while error 4 is.
TEST_F(ChatRoomObjectTest, ARoomErrorEmptiesTheListAndOnlyTheRoomsEndIsKeptFromTheHost) {
    Register();
    for (uint32_t error : {2u, 4u}) {
        // Refills the list in each round, since the error before it emptied it.
        Feed(CZTCRChatRoomMemberEvent(kRoomKey, std::vector{Member(5, u"Ann")}));
        host.Clear();
        EXPECT_EQ(Feed(CZTCRChatRoomErrorEvent(kRoomKey, error)), 1u);
        EXPECT_TRUE(room.memberList().empty());
        EXPECT_EQ(host.windowPosts().size(), error == 2 ? 0u : 1u) << error;
    }
}

// Renames the room and makes it private, and changes the level, capacity and master.
CZTChatRoomInfoEx Changed() {
    CZTChatRoomInfoEx room = Description();
    room.roomName = u"Den";
    // Level 2 is already named Veteran in the baseline, so the entry added next gives the level a
    // second name.
    room.levelLimit = 2;
    room.levels.push_back({2, u"Old hand"});  // two entries of the new level: a line each
    // A capacity of 0 is told as unlimited, not as a number.
    room.capacity = 0;
    // Without the public flag the room counts as private.
    room.roomFlags = 0;
    // Differs from kOwnKey, so the window is also told to read the members again.
    room.owner = 0x0000000900010000ull;
    return room;
}

// The eight posts come in a fixed order: five lines, the extended form 0x9009, the older form
// 0x9005, and last the kind 6 member event for the new master, who gets no line. The checks by
// index rely on this: the lines take 0 to 4, so the older form is at 6 and the member event at 7.
TEST_F(ChatRoomObjectTest, ADescriptionChangeTellsEachChangeInOrderThenPassesBothForms) {
    Register();
    Feed(CZTCRChatRoomInfoExEvent(kRoomKey, Changed(), Member(kOwnKey, u"Someone else")));
    EXPECT_EQ(Lines(host.windowPosts()),
              (std::vector<std::u16string>{
                  u"The name of the chat room has been changed to Den.",
                  u"The chat room level limit has been changed to Veteran.",
                  u"The chat room level limit has been changed to Old hand.",
                  u"The chat room capacity has been changed to unlimited.", u"The chat room has been changed to Private."}));
    EXPECT_EQ(host.windowPostCodes(),
              (std::vector<uint32_t>{0x9006, 0x9006, 0x9006, 0x9006, 0x9006, 0x9009, 0x9005, 0x9004}));
    const auto posts = host.windowPosts();
    const auto older = posts[6].As<CZTCRChatRoomInfoEvent>();
    ASSERT_TRUE(older);
    EXPECT_EQ(older->room.roomName.view(), u"Den");
    EXPECT_EQ(older->room.levelName2.view(), u"Old hand");  // a later entry of a level wins
    EXPECT_EQ(older->member.szNickName.view(), u"Someone else");
    EXPECT_EQ(posts[7].As<CZTCRChatRoomMemberEvent>()->kind, 6u);  // the master changed

    // The new description is stored, while the member carried by the event is only passed on.
    EXPECT_EQ(room.description().roomName.view(), u"Den");
    EXPECT_EQ(room.ownMember().szNickName.view(), u"Me");  // not the event's
}

// The owner stays the same, so no 0x9004 follows the two forms. The fixture's room shares this
// host but receives nothing here, so all recorded posts belong to the local room.
TEST_F(ChatRoomObjectTest, ACapacityLineNamesTheNewNumberAndAPublicRoomSaysSo) {
    CZTChatRoomInfoEx stored = Description();
    stored.roomFlags = 0;
    CZTChatRoomObject r(host, kRoomKey, stored, CZTChatRoomMemberInfo());
    CZTCRRegisterCallbackFunc registration(kRoomKey, kWindow, kMessage);
    r.OnFunc(&registration);
    CZTChatRoomInfoEx next = stored;
    next.capacity = 35;
    // The extra bit shows that only the public flag decides the wording, not the value of the
    // flags as a whole.
    next.roomFlags = kRoomFlagPublic | 0x4;
    CZTCRChatRoomInfoExEvent change(kRoomKey, next, CZTChatRoomMemberInfo());
    r.OnEvent(&change);
    EXPECT_EQ(Lines(host.windowPosts()),
              (std::vector<std::u16string>{u"The chat room capacity has been changed to 35 users.",
                                           u"The chat room has been changed to Public."}));
    EXPECT_EQ(host.windowPostCodes(), (std::vector<uint32_t>{0x9006, 0x9006, 0x9009, 0x9005}));
}

// The wording before the name takes 46 characters, so with 1023 for the name and one for the full
// stop the line would come to 1070. It is cut to 1023, which leaves 977 of the n's and no full
// stop.
TEST_F(ChatRoomObjectTest, ALineIsCutToWhatAChatMessageHolds) {
    Register();
    CZTChatRoomInfoEx next = Description();
    const std::u16string name(1023, u'n');
    next.roomName = name.c_str();
    Feed(CZTCRChatRoomInfoExEvent(kRoomKey, next, CZTChatRoomMemberInfo()));
    const auto lines = Lines(host.windowPosts());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 1023u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix check:
    // the cut falls on the end of the line.
    EXPECT_EQ(lines[0].rfind(u"The name of the chat room has been changed to nnn", 0), 0u);
}

// A change is told only against a known old value. Each case blanks one stored setting and applies
// the full change, which should cost exactly that setting's lines: the level limit loses two of
// the five because the new level has two names, and a missing master loses no line but the member
// event.
TEST_F(ChatRoomObjectTest, UnknownOrUnsetStoredSettingsNeverYieldALine) {
    // Changed() alters every setting: five lines and a master change when all are set.
    struct Case {
        const char* what;
        // Captureless lambdas convert to this plain function pointer, which keeps the table a
        // simple array.
        void (*unset)(CZTChatRoomInfoEx&);
        std::size_t lines;
        const char16_t* neverSaid;
        bool masterEvent;
    } const cases[] = {
        {"empty name", [](CZTChatRoomInfoEx& r) { r.roomName = u""; }, 4, u"name", true},
        {"level limit 0", [](CZTChatRoomInfoEx& r) { r.levelLimit = 0; }, 3, u"level", true},
        {"capacity unknown", [](CZTChatRoomInfoEx& r) { r.capacity = 0xFFFFFFFF; }, 4, u"capacity", true},
        {"flags unknown", [](CZTChatRoomInfoEx& r) { r.roomFlags = 0xFFFFFFFF; }, 4, u"Private", true},
        {"no master", [](CZTChatRoomInfoEx& r) { r.owner = 0; }, 5, u"master", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CZTChatRoomInfoEx stored = Description();
        c.unset(stored);
        qtest::RecordingObjectHost fresh;
        CZTChatRoomObject r(fresh, kRoomKey, stored, CZTChatRoomMemberInfo());
        CZTCRRegisterCallbackFunc registration(kRoomKey, kWindow, kMessage);
        r.OnFunc(&registration);
        CZTCRChatRoomInfoExEvent change(kRoomKey, Changed(), CZTChatRoomMemberInfo());
        r.OnEvent(&change);
        const auto lines = Lines(fresh.windowPosts());
        EXPECT_EQ(lines.size(), c.lines);
        for (const auto& line : lines) EXPECT_EQ(line.find(c.neverSaid), std::u16string::npos) << plat::Narrow(line);
        // The member event comes last when there is one; otherwise the last post is the older form
        // 0x9005.
        EXPECT_EQ(fresh.windowPostCodes().back() == 0x9004, c.masterEvent);
    }
}

// Calls that read are answered from the room's own copy, with nothing sent. Calls that change
// something go out through the host with the room key, and the host's answer becomes their result.
// A change of the own information is refused with 0 and left unhandled.
TEST_F(ChatRoomObjectTest, ReadingCallsAreAnsweredHereAndTheOthersSentWithTheRoomKey) {
    Feed(CZTCRChatRoomMemberEvent(kRoomKey, std::vector{Member(5, u"Ann"), Member(6, u"Bob")}));
    // Gives the ban, 0xB008, a different answer from the rest, so that a result fixed by the room
    // itself would show.
    host.answer = [](CZTFunc& call) { return call.code == 0xB008 ? 0u : 7u; };

    CZTCRGetRoomInfoFunc info(kRoomKey);
    EXPECT_EQ(room.OnFunc(&info), 1);
    EXPECT_EQ(info.replyResult, 1u);
    EXPECT_EQ(info.room.roomName.view(), u"Lobby");
    EXPECT_EQ(info.room.levelName3.view(), u"Elite");
    EXPECT_EQ(info.room.ownerProcess, 99u);

    CZTCRGetRoomInfoExFunc infoEx(kRoomKey);
    EXPECT_EQ(room.OnFunc(&infoEx), 1);
    EXPECT_EQ(infoEx.room.levels.size(), 3u);

    CZTCRGetMemberListFunc list(kRoomKey);
    EXPECT_EQ(room.OnFunc(&list), 1);
    ASSERT_EQ(list.items.size(), 2u);
    EXPECT_EQ(list.items[1].szNickName.view(), u"Bob");

    // The second argument selects the member: 2 yields the own one, while 1 is answered with
    // result 0 yet still counts as handled here.
    CZTCRGetMemberInfoFunc self(kRoomKey, 2), other(kRoomKey, 1);
    EXPECT_EQ(room.OnFunc(&self), 1);
    EXPECT_EQ(self.replyResult, 1u);
    EXPECT_EQ(self.member.szNickName.view(), u"Me");
    EXPECT_EQ(room.OnFunc(&other), 1);
    EXPECT_EQ(other.replyResult, 0u);
    EXPECT_EQ(other.handled, 1u);
    // Must be checked before the sending calls below, which add to the same record.
    EXPECT_TRUE(host.sent().empty());

    CZTCRChangeRoomInfoFunc change(kRoomKey, u"Den", nullptr, nullptr, nullptr, nullptr, nullptr);
    CZTCRInviteUserFunc invite(kRoomKey, u"ann", u"come");
    CZTCRBanUserFunc ban(kRoomKey, 5);
    CZTCRSendChatMessageFunc say(kRoomKey, nullptr, CZTChatMessage());
    struct Sent {
        CZTFunc* call;
        uint32_t result;
    } const sends[] = {{&change, 7}, {&invite, 7}, {&ban, 0}, {&say, 7}};
    for (const Sent& s : sends) {
        EXPECT_EQ(room.OnFunc(s.call), 1);
        EXPECT_EQ(s.call->handled, 1u);
        EXPECT_EQ(s.call->replyResult, s.result) << s.call->code;
    }
    const auto sent = host.sent();
    ASSERT_EQ(host.sentCodes(), (std::vector<uint32_t>{0xB004, 0xB007, 0xB008, 0xB009}));
    for (const auto& s : sent) {
        EXPECT_EQ(s.requestKey, kRoomKey);
        EXPECT_EQ(s.sliceMs, 5000);
    }

    CZTCRChangeMyInfoFunc mine(kRoomKey, Member(kOwnKey, u"Me2"));
    EXPECT_EQ(room.OnFunc(&mine), 0);  // the dispatcher's to send
    EXPECT_EQ(mine.handled, 0u);
    EXPECT_EQ(host.sent().size(), 4u);
}

// Closing has two outcomes. A waiting room stays waiting and goes on queueing, so the error still
// reaches a window that registers later. A registered room forgets its window and turns idle, even
// when the close cannot be delivered and returns 0.
TEST_F(ChatRoomObjectTest, CloseForgetsTheWindowSendsTheCloseAndKeepsAWaitingRoomWaiting) {
    host.answer = [](CZTFunc&) { return 1u; };
    Wait();
    CZTCRCloseFunc close(kRoomKey);
    EXPECT_EQ(room.OnFunc(&close), 1);
    EXPECT_EQ(close.replyResult, 1u);
    ASSERT_EQ(host.sent().size(), 1u);
    EXPECT_EQ(host.sent()[0].code, 0xB002u);
    EXPECT_EQ(host.sent()[0].requestKey, kRoomKey);
    EXPECT_EQ(host.sent()[0].sliceMs, 5000);
    EXPECT_TRUE(room.waiting());
    Feed(CZTCRChatRoomErrorEvent(kRoomKey, 3));  // still queued
    Register();
    EXPECT_EQ(host.windowPostCodes(), (std::vector<uint32_t>{0x9003}));

    host.answer = nullptr;  // the service cannot be reached
    EXPECT_EQ(room.Close(), 0u);
    EXPECT_FALSE(room.registered());
    EXPECT_FALSE(room.waiting());
    Feed(CZTCRChatRoomErrorEvent(kRoomKey, 3));  // idle now: dropped
    // Still only the one post from before the close.
    EXPECT_EQ(host.windowPosts().size(), 1u);
}

}  // namespace

namespace {

// The event thread delivers while a host thread registers and reads: every notification reaches the
// window once, in arrival order, and the reads see whole lists.
TEST(ChatRoomObjectConcurrency, ARegistrationDuringDeliveryLosesAndRepeatsNothing) {
    // No locale is set here, so the test compares keys and counts but no line texts.
    qtest::RecordingObjectHost host;
    CZTChatRoomObject room(host, kRoomKey, Description(), Member(kOwnKey, u"Me"));
    // Starts the wait before the thread exists: an idle room would keep only the lines and lose
    // the copies that are counted below.
    room.BeginWaitForCallback(0);
    constexpr uint32_t kCount = 400;
    std::atomic<uint32_t> delivered{0};
    std::thread events([&] {
        for (uint32_t i = 0; i < kCount; ++i) {
            CZTCRChatRoomMemberEvent join(kRoomKey, 2, Member(i + 100, u"m"));
            room.OnEvent(&join);  // a line and the copy
            // The release store pairs with the acquire load in the waiting loop, so the count is
            // seen only after the join it stands for has been delivered.
            delivered.store(i + 1, std::memory_order_release);
        }
    });
    while (delivered.load(std::memory_order_acquire) < kCount / 2) std::this_thread::yield();
    // At least 200 of the 400 joins are queued by now and the rest may still be arriving, so the
    // queue is flushed while new notifications compete with it.
    CZTCRRegisterCallbackFunc registration(kRoomKey, kWindow, kMessage);
    EXPECT_EQ(room.OnFunc(&registration), 1);
    for (int reads = 0; reads < 200; ++reads) {
        CZTCRGetMemberListFunc list(kRoomKey);
        room.OnFunc(&list);
        // Joins are appended in order, so a consistent list of any length is a run starting at key
        // 100: entry i has key i + 100.
        for (std::size_t i = 0; i < list.items.size(); ++i) ASSERT_EQ(list.items[i].userKey, i + 100);
    }
    // The record is complete only once the delivering thread has ended.
    events.join();

    std::vector<uint64_t> joined;
    // Picks out the copies; the lines are of another type and are skipped.
    for (const auto& post : host.windowPosts())
        if (const auto copy = post.As<CZTCRChatRoomMemberEvent>()) joined.push_back(copy->firstMember.userKey);
    ASSERT_EQ(joined.size(), kCount);
    for (uint32_t i = 0; i < kCount; ++i) EXPECT_EQ(joined[i], i + 100);
    // Each join makes one line and one copy, 800 posts in all, so a lost or repeated line shows up
    // here as well.
    EXPECT_EQ(host.windowPosts().size(), 2 * kCount);
}

}  // namespace
