/*
 * Drives a session object with hand-made notifications and calls and checks what reaches a
 * recording host. The recorder keeps three paths apart: windowPosts for events sent to the
 * session's registered window, clientPosts for announcements, and sent for calls to the service.
 * Most tests follow the same course of announcing or not, feeding events, registering a window and
 * then comparing codes, counts and the event's own marks. Where a test sets host.answer, that
 * function plays the service's part. The last test runs the event side and the host side on two
 * threads.
 */
#include "client/objects/session_object.h"

#include <gtest/gtest.h>

#include <thread>

#include "calls/general_session.h"
#include "client/objects/chat_session_object.h"
#include "client/objects/file_session_objects.h"
#include "client/objects/session_object_testing.h"
#include "client/objects/wb_session_object.h"
#include "platform/clock.h"

namespace {

using Session = qtest::ExposedSession<CZTSessionObject>;

class SessionObjectBaseTest : public qtest::SessionObjectTest {
protected:
    // A chat session with key 0x51 and process id 0, neither announced nor registered. It refers
    // to the base fixture's host, which is built before it and destroyed after it.
    std::unique_ptr<Session> session = std::make_unique<Session>(host, kKey, qtest::SessionRecord(1));
    const CZTSessionMemberInfo ann = qtest::SessionMember(0x100000001, u"Ann");
    const CZTSessionMemberInfo bob = qtest::SessionMember(0x200000001, u"Bob");

    // One notification of every general code the base handles, in code order.
    std::vector<std::unique_ptr<CZTEvent>> EveryGeneralNotification() const {
        // Process id 0 is not this process, so the created notification updates the record without
        // announcing. Otherwise it would turn the unannounced pass of the test below into an
        // announced one.
        const CZTSessionInfo changed = qtest::SessionRecord(1, 0, 1);
        std::vector<std::unique_ptr<CZTEvent>> events;
        events.push_back(std::make_unique<CZTGSSessionCreatedEvent>(kKey, changed, std::vector{ann}, 0, 0));
        events.push_back(std::make_unique<CZTGSSessionEstablishedEvent>(kKey, changed, std::vector{ann, bob}, 0));
        events.push_back(std::make_unique<CZTGSSessionFailedEvent>(kKey, changed));
        events.push_back(std::make_unique<CZTGSSessionClosedEvent>(kKey, changed));
        events.push_back(std::make_unique<CZTGSSessionInfoChangedEvent>(kKey, changed));
        events.push_back(std::make_unique<CZTGSNewMemberJoinedEvent>(kKey, ann));
        events.push_back(std::make_unique<CZTGSMemberLeavedEvent>(kKey, ann));
        // If the events are fed in this order the list is empty here, since the failure cleared it
        // and Ann has joined and left again. The change finds nobody and is relayed all the same.
        events.push_back(std::make_unique<CZTGSMemberInfoChangedEvent>(kKey, ann, bob));
        events.push_back(std::make_unique<CZTGSInviteRejectedEvent>(kKey, changed, u"Ann", u"Bob", 1));
        return events;
    }
};

// Feeds the same nine notifications to an unannounced and an announced object. Those that arrive
// before an announcement are gone for good: the later registration posts none of them.
TEST_F(SessionObjectBaseTest, BeforeAnnouncementNotificationsAreDroppedAfterItTheyWaitInOrder) {
    for (const bool announced : {false, true}) {
        SCOPED_TRACE(announced);
        host.Clear();
        Session fresh(host, kKey, qtest::SessionRecord(1));
        if (announced) fresh.Announce(0);
        for (auto& event : EveryGeneralNotification()) {
            fresh.OnEvent(event.get());
            EXPECT_EQ(event->handled, 1u) << std::hex << event->code;
            // 0xA002 is the established notification. Its taken mark shows whether the object
            // could keep it, while the handled mark above is 1 in both passes.
            if (event->code == 0xA002) {
                EXPECT_EQ(event->GetReturnValue(), announced ? 1 : 0);
            }
        }
        EXPECT_EQ(fresh.queued(), announced ? 8u : 0u);  // all but the created notification
        EXPECT_TRUE(host.sent().empty());  // the event thread never waits for the service
        // Registering sends the claim to the service, so the check for an empty sent list has to
        // come before it.
        EXPECT_EQ(Register(fresh), 1u);
        const std::vector<uint32_t> expected =
            announced ? std::vector<uint32_t>{0xA002, 0xA003, 0xA004, 0xA005, 0xA006, 0xA007, 0xA008, 0xA00A}
                      : std::vector<uint32_t>{};
        EXPECT_EQ(host.windowPostCodes(), expected);
        for (const auto& post : host.windowPosts()) {
            EXPECT_EQ(post.window, kWindow);
            EXPECT_EQ(post.message, kMessage);
        }
    }
}

// Both events arrive with data the window must not see: the established one with value 1, the
// closed one with key 0 and an empty record. The window gets value 0, key 0x51 and process id 77
// instead.
TEST_F(SessionObjectBaseTest, TheObjectBuildsItsOwnEstablishedAndClosedNotifications) {
    Register(*session);
    CZTGSSessionEstablishedEvent established(kKey, qtest::SessionRecord(1, 77), {ann, bob}, 1);
    session->OnEvent(&established);
    CZTGSSessionClosedEvent closed(0, CZTSessionInfo{});  // as the client makes it when the service is lost
    session->OnEvent(&closed);
    EXPECT_TRUE(session->closed());
    const auto posts = host.windowPosts();
    ASSERT_EQ(posts.size(), 2u);
    const auto sent = posts[0].As<CZTGSSessionEstablishedEvent>();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->uSerialKey, kKey);
    EXPECT_EQ(sent->session.processId, 77u);
    EXPECT_EQ(sent->members.size(), 2u);
    EXPECT_EQ(sent->value, 0);  // a new notification, not the service's taken mark
    const auto end = posts[1].As<CZTGSSessionClosedEvent>();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->uSerialKey, kKey);
    EXPECT_EQ(end->session.processId, 77u);  // the object's record, not the notification's
}

TEST_F(SessionObjectBaseTest, CodesOfNoGeneralNotificationAreLeftAlone) {
    // Announced first, so that an event taken by mistake would be queued and counted instead of
    // being dropped without a trace.
    session->Announce(0);
    CZTGSSessionInfoEvent info(kKey, qtest::SessionRecord(1), {ann}, 0);
    CZTWSAssocSerialKeyEvent assoc(kKey, 9);
    CZTCSChatMessageReceivedEvent chat(kKey, CZTChatMessage{}, 0);
    for (CZTEvent* event : std::initializer_list<CZTEvent*>{&info, &assoc, &chat}) {
        session->OnEvent(event);
        EXPECT_EQ(event->handled, 0u) << std::hex << event->code;
    }
    EXPECT_EQ(session->queued(), 0u);
    EXPECT_TRUE(session->members().empty());
}

// The list goes from Ann, Bob, Ann to Annie, Bob, Ann with the rename, and to Annie, Ann when Bob
// leaves. Zed's leaving does not alter it, which makes two entries but six posts, one for each
// notification.
TEST_F(SessionObjectBaseTest, TheMemberListFollowsTheNotifications) {
    Register(*session);
    CZTGSNewMemberJoinedEvent joinAnn(kKey, ann), joinBob(kKey, bob), joinAnnAgain(kKey, ann);
    session->OnEvent(&joinAnn);
    session->OnEvent(&joinBob);
    session->OnEvent(&joinAnnAgain);
    CZTSessionMemberInfo renamed = ann;
    renamed.szNickName = u"Annie";
    CZTGSMemberInfoChangedEvent change(kKey, ann, renamed);
    session->OnEvent(&change);  // the first entry of the key only
    CZTGSMemberLeavedEvent leave(kKey, bob);
    session->OnEvent(&leave);
    CZTGSMemberLeavedEvent leaveStranger(kKey, qtest::SessionMember(0x900000001, u"Zed"));
    session->OnEvent(&leaveStranger);  // nothing to remove, still told to the window
    const auto members = session->members();
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].szNickName, u"Annie");
    EXPECT_EQ(members[1].szNickName, u"Ann");
    EXPECT_EQ(host.windowPostCodes(), (std::vector<uint32_t>{0xA006, 0xA006, 0xA006, 0xA008, 0xA007, 0xA007}));
    // A relayed notification carries the member it came with, so the window hears of Zed although
    // the list never held him.
    const auto strangerLeft = host.windowPosts().back().As<CZTGSMemberLeavedEvent>();
    ASSERT_TRUE(strangerLeft);
    EXPECT_EQ(strangerLeft->member.szNickName, u"Zed");

    // A failure takes over the notification's record but empties the member list.
    CZTGSSessionFailedEvent failed(kKey, qtest::SessionRecord(1, 5));
    session->OnEvent(&failed);
    EXPECT_TRUE(session->members().empty());
    EXPECT_EQ(session->record().processId, 5u);
}

// The same event returns 0 when dropped and 1 when force has it queued. Forcing does not count as
// an announcement, so the waiting flag stays false.
TEST_F(SessionObjectBaseTest, ForceQueuesEvenWithoutAnAnnouncement) {
    EXPECT_EQ(session->Notify(std::make_unique<CZTGSSessionFailedEvent>(kKey, CZTSessionInfo{}), false), 0);
    EXPECT_EQ(session->Notify(std::make_unique<CZTGSSessionFailedEvent>(kKey, CZTSessionInfo{}), true), 1);
    EXPECT_EQ(session->queued(), 1u);
    EXPECT_FALSE(session->waiting());
}

TEST_F(SessionObjectBaseTest, AnAnnouncementGoesToTheFirstWindowOnceUntilAWindowIsRegistered) {
    plat::ManualClock clock;
    plat::SetClock(&clock);
    clock.ticks = 1000;
    CZTGSNewMemberJoinedEvent join(kKey, ann);
    // The later check for one member in the announcement shows that the list is kept up even while
    // notifications are dropped.
    session->OnEvent(&join);  // dropped, but the member is kept
    session->Announce(1);
    clock.ticks = 5000;
    session->Announce(0);  // pending already: neither posted nor a new wait start
    clock.ticks = 11000;
    EXPECT_FALSE(session->IsAnnounceExpired());
    // The wait began at 1000, so 10001 ms have passed. Had the second Announce restarted it at
    // 5000, only 6001 ms would have passed and this would not be expired.
    clock.ticks = 11001;
    EXPECT_TRUE(session->IsAnnounceExpired());
    const auto announcements = host.clientPosts();
    ASSERT_EQ(announcements.size(), 1u);
    const auto& post = announcements[0];
    EXPECT_FALSE(post.broadcast);
    const auto created = post.As<CZTGSSessionCreatedEvent>();
    ASSERT_TRUE(created);
    EXPECT_EQ(created->uSerialKey, kKey);
    EXPECT_EQ(created->members.size(), 1u);
    // The first value is fixed at 0; the second is the argument of Announce. Its 1 comes from the
    // first call, as the repeat with 0 posted nothing.
    EXPECT_EQ(created->value, 0);
    EXPECT_EQ(created->openedByMessage, 1);

    Register(*session);
    EXPECT_FALSE(session->IsAnnounceExpired());
    session->Announce(0);  // with a window: posted again, and nothing waits
    EXPECT_EQ(host.clientPosts().size(), 2u);
    EXPECT_FALSE(session->waiting());
    plat::SetClock(nullptr);
}

TEST_F(SessionObjectBaseTest, ACreatedNotificationAnnouncesOnlyASessionThisProcessServesAndNobodyTook) {
    // takenIn is the return value the notification arrives with, takenOut the one it leaves with.
    // In the second row the session is this process's but already taken, so the 1 stays and
    // nothing is announced. In the last two rows the process id is another's or 0, and the return
    // value stays 0.
    struct Case {
        uint32_t servingProcess;
        int takenIn;
        std::size_t announcements;
        int takenOut;
    } const cases[] = {
        {plat::CurrentProcessId(), 0, 1, 1},
        {plat::CurrentProcessId(), 1, 0, 1},
        {OtherProcess(), 0, 0, 0},
        {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        host.Clear();
        Session fresh(host, kKey, qtest::SessionRecord(1));
        CZTGSSessionCreatedEvent created(kKey, qtest::SessionRecord(1, c.servingProcess), {ann}, 0, 0);
        created.SetReturnValue(c.takenIn);
        fresh.OnEvent(&created);
        EXPECT_EQ(host.clientPosts().size(), c.announcements) << c.servingProcess;
        EXPECT_EQ(created.GetReturnValue(), c.takenOut) << c.servingProcess;
        // The record is taken over in every row, whether or not the session was announced.
        EXPECT_EQ(fresh.record().processId, c.servingProcess);
    }
}

TEST_F(SessionObjectBaseTest, RegisteringClaimsTheSessionForThisProcessWhenTheServiceAgrees) {
    for (const uint32_t serviceAnswer : {1u, 0u}) {
        host.Clear();
        // The record starts with another process's id, so that a successful claim shows as a
        // change and a refused one as the old id.
        Session fresh(host, kKey, qtest::SessionRecord(1, OtherProcess()));
        // Sets the waiting flag, so that the check after Register can see the registration end the
        // wait.
        fresh.Announce(0);
        uint32_t claimed = 0;
        // The function refers to locals of this pass, so each pass has to set it anew before it
        // registers.
        host.answer = [&](CZTFunc& call) {
            // The cast relies on the claim being the one call a registration sends; the count and
            // the code 0xC004 are checked below.
            claimed = static_cast<CZTGSSetServingProcessIDFunc&>(call).processId;
            return serviceAnswer;
        };
        EXPECT_EQ(Register(fresh), 1u);  // with nothing held
        EXPECT_FALSE(fresh.waiting());
        EXPECT_TRUE(fresh.registered());
        ASSERT_EQ(host.sent().size(), 1u);
        EXPECT_EQ(host.sent()[0].code, 0xC004u);
        EXPECT_EQ(host.sent()[0].requestKey, kKey);
        EXPECT_EQ(host.sent()[0].sliceMs, kObjectCallSliceMs);
        EXPECT_EQ(claimed, plat::CurrentProcessId());
        EXPECT_EQ(fresh.record().processId, serviceAnswer ? plat::CurrentProcessId() : OtherProcess());
    }
}

TEST_F(SessionObjectBaseTest, ARegistrationWithoutAWindowIsRefusedAndWhatIsHeldWaitsForARealOne) {
    session->Announce(0);
    CZTGSSessionClosedEvent closed(kKey, qtest::SessionRecord(1));
    session->OnEvent(&closed);
    ASSERT_EQ(session->queued(), 1u);
    // Wipes the recorded announcement, so the checks that follow see only what the registrations
    // cause.
    host.Clear();
    CZTGSRegisterCallbackFunc none(kKey, 0, kMessage);
    // The call counts as answered although it is refused: OnFunc returns 1 and the refusal is in
    // replyResult.
    EXPECT_EQ(session->OnFunc(&none), 1);
    EXPECT_EQ(none.replyResult, 0u);
    EXPECT_TRUE(session->waiting());
    EXPECT_EQ(session->queued(), 1u);
    EXPECT_TRUE(host.sent().empty());  // no claim of the session
    EXPECT_EQ(Register(*session), 1u);
    EXPECT_EQ(session->queued(), 0u);
    // The one event held through the refused attempt, the closed notification, reaches the real
    // window.
    EXPECT_EQ(host.windowPostCodes(), std::vector<uint32_t>{0xA004});
}

// The close mode follows from the type: 0 for a chat, 1 for an upload, a download or a whiteboard.
// A served session must first send 0xC004 with process id 0, so a served download gives 0xC004
// with 0 and then 0xC002 with 1.
TEST_F(SessionObjectBaseTest, WantCloseReleasesAServedSessionFirstAndSendsTheTypesCloseMode) {
    struct Case {
        uint32_t type;
        bool served;
        uint8_t closeMode;
    } const cases[] = {
        {1, false, 0}, {1, true, 0}, {2, false, 1}, {3, true, 1}, {4, true, 1}, {4, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        host.Clear();
        host.answer = nullptr;  // the claim at registration fails: the record keeps its process
        // Made through the factory, so the close passes through the OnFunc of the real class for
        // each type.
        std::shared_ptr<CZTSessionObject> object = CreateSessionObject(
            host, kKey, qtest::SessionRecord(c.type, c.served ? plat::CurrentProcessId() : OtherProcess()));
        ASSERT_TRUE(object);
        Register(*object);
        host.Clear();
        std::vector<std::pair<uint32_t, uint32_t>> calls;  // code, process id or close mode
        host.answer = [&](CZTFunc& call) -> uint32_t {
            if (call.code == 0xC004) {
                calls.push_back({call.code, static_cast<CZTGSSetServingProcessIDFunc&>(call).processId});
                return 1;
            }
            calls.push_back({call.code, static_cast<CZTGSWantCloseFunc&>(call).closeMode});
            // The release is answered with 1 and the close with 7, so a reply of 7 proves that the
            // close's answer is the one returned.
            return 7;
        };
        CZTGSWantCloseFunc close(kKey, uint8_t(1 - c.closeMode));  // the host's own mode is not used
        EXPECT_EQ(object->OnFunc(&close), 1);
        EXPECT_EQ(close.replyResult, 7u);
        std::vector<std::pair<uint32_t, uint32_t>> expected;
        if (c.served) expected.push_back({0xC004, 0});
        expected.push_back({0xC002, c.closeMode});
        EXPECT_EQ(calls, expected);
        EXPECT_FALSE(object->registered());
        // With the window forgotten and no announcement pending, an unforced notification is
        // dropped.
        EXPECT_EQ(object->Notify(std::make_unique<CZTGSSessionFailedEvent>(kKey, CZTSessionInfo{}), false), 0);
    }
}

TEST_F(SessionObjectBaseTest, TheRecordAndTheMembersAreAnsweredWithoutTheService) {
    // The object is not announced, so this notification is dropped, yet its record and members are
    // kept and answer the calls below.
    CZTGSSessionEstablishedEvent established(kKey, qtest::SessionRecord(1, 42), {ann, bob}, 0);
    session->OnEvent(&established);

    CZTGSGetSessionInfoFunc info(kKey);
    EXPECT_EQ(session->OnFunc(&info), 1);
    EXPECT_EQ(info.replyResult, 1u);
    EXPECT_EQ(info.handled, 1u);
    EXPECT_EQ(info.session.processId, 42u);
    // Empty although the object holds Ann and Bob: this call answers with the record alone.
    EXPECT_TRUE(info.members.empty());

    CZTGSGetMemberListFunc list(kKey);
    EXPECT_EQ(session->OnFunc(&list), 1);
    EXPECT_EQ(list.replyResult, 1u);
    ASSERT_EQ(list.items.size(), 2u);
    EXPECT_EQ(list.items[1].szNickName, u"Bob");

    // The base has no branch for this call, so it returns 0 and leaves the handled mark unset for
    // the caller to pass it on.
    CZTGSInviteUserFunc invite(kKey, 0x300000001, 0, 0);
    EXPECT_EQ(session->OnFunc(&invite), 0);  // the service's to answer
    EXPECT_EQ(invite.handled, 0u);
    EXPECT_TRUE(host.sent().empty());
}

TEST_F(SessionObjectBaseTest, TheObjectIsMadeAfterTheRecordsSessionType) {
    // Runs one past each end of the valid types 1 to 4, so 0 and 5 check the null result.
    for (uint32_t type = 0; type <= 5; ++type) {
        const auto object = CreateSessionObject(host, kKey, qtest::SessionRecord(type));
        CZTSessionObject* raw = object.get();
        EXPECT_EQ(dynamic_cast<CZTChatSessionObject*>(raw) != nullptr, type == 1) << type;
        EXPECT_EQ(dynamic_cast<CZTFileUploadSessionObject*>(raw) != nullptr, type == 2) << type;
        EXPECT_EQ(dynamic_cast<CZTFileDownloadSessionObject*>(raw) != nullptr, type == 3) << type;
        EXPECT_EQ(dynamic_cast<CZTWBSessionObject*>(raw) != nullptr, type == 4) << type;
        EXPECT_EQ(raw == nullptr, type == 0 || type == 5) << type;
        if (raw) {
            EXPECT_EQ(raw->serialKey(), kKey);
        }
    }
}

}  // namespace

namespace {

// The event thread's notifications and the host thread's registration and questions meet under
// the object's lock: nothing is lost or posted twice, and the order of arrival holds.
TEST_F(SessionObjectBaseTest, NotificationsRacingTheRegistrationReachTheWindowOnceInOrder) {
    constexpr uint32_t kCount = 2000;
    // Without this the joins that arrive before the registration would be dropped, and the count
    // of posts would fall short.
    session->Announce(0);
    std::thread eventThread([&] {
        for (uint32_t i = 1; i <= kCount; ++i) {
            // The counter in the upper half gives each member its own rising key, 0x100000000 for
            // the first, so a post's key tells its place in the order.
            CZTGSNewMemberJoinedEvent joined(kKey, qtest::SessionMember(uint64_t(i) << 32, u"M"));
            session->OnEvent(&joined);
        }
    });
    std::size_t seenMembers = 0;
    for (int ask = 0; ask < 50; ++ask) {
        CZTGSGetMemberListFunc list(kKey);
        session->OnFunc(&list);
        // Only joins are sent, so the list can grow between two questions but never shrink.
        EXPECT_GE(list.items.size(), seenMembers);
        seenMembers = list.items.size();
        // Registers at the 26th of 50 questions, so the list is read both before and after the
        // window exists while joins may still be arriving.
        if (ask == 25) Register(*session);
    }
    // After this nothing more is added, so the exact counts below are settled.
    eventThread.join();
    const auto posts = host.windowPosts();
    ASSERT_EQ(posts.size(), kCount);
    for (uint32_t i = 0; i < kCount; ++i) {
        const auto joined = posts[i].As<CZTGSNewMemberJoinedEvent>();
        ASSERT_TRUE(joined);
        // Post 0 must carry the key of join 1, and so on; a lost, doubled or swapped event breaks
        // the match at its place.
        ASSERT_EQ(joined->member.userKey, uint64_t(i + 1) << 32);
    }
    EXPECT_EQ(session->members().size(), kCount);
}

}  // namespace
