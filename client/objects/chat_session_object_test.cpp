/*
 * Feeds session and chat events to a CZTChatSessionObject and checks the chat window posts, client
 * announcements and queue that result. One group of tests covers which process takes an incoming
 * message and when a chat window is asked for; the other covers the notice lines made up for
 * joins, departures, member changes, rejected invitations and re-establishment. Each case builds
 * its own session on a recording host, brings it into the idle, waiting or registered state,
 * clears the record where the setup may have posted, and then delivers the event under test.
 */
#include "client/objects/chat_session_object.h"

#include <gtest/gtest.h>

#include <string>

#include "client/objects/made_up_line.h"
#include "client/objects/session_object_testing.h"

namespace {

using Chat = qtest::ExposedSession<CZTChatSessionObject>;

class ChatSessionObjectTest : public qtest::SessionObjectTest {
protected:
    // The two statuses have different texts, Online and Busy, so a line about the partner shows
    // which member was picked.
    const CZTSessionMemberInfo ann = qtest::SessionMember(0x100000001, u"Ann", 10);
    const CZTSessionMemberInfo bob = qtest::SessionMember(0x200000001, u"Bob", 11);

    // The sender name matters more than the text: the two reserved names mark made-up lines, which
    // must not open a chat window.
    static CZTChatMessage From(const char16_t* sender, const char16_t* text = u"hello") {
        CZTChatMessage message;
        message.szSenderName = sender;
        message.text = text;
        return message;
    }

    // The texts of the "_NOTICE_" lines posted to the chat window, in order.
    std::vector<std::u16string> NoticeTexts() const {
        // Counts only window posts whose sender is the notice name, so the notifications posted
        // beside the lines are ignored.
        return qtest::MadeUpLineTexts<CZTCSChatMessageReceivedEvent>(host.windowPosts(), kNoticeSender);
    }
};

// The cases follow the order of the checks: the chat flag, then a registered window, then whether
// another process took the message, then the foreground or last-receiver rule, and finally the
// sender. An earlier check wins, so a registered window takes a message even when it is marked as
// taken. The event counts as handled in every case, also when nothing is done with it.
TEST_F(ChatSessionObjectTest, WhoTakesAnIncomingMessage) {
    enum Sender { kPerson, kNotice, kOpen };
    struct Case {
        const char* name;
        uint32_t flags;
        bool registered, waiting;
        int takenIn;
        bool ownForeground;
        uint32_t servingProcess;
        // Becomes the event's caller value. At 1 this process is the last to read the message and
        // takes it even in the background, because it would be lost otherwise.
        uint32_t receiversLeft;
        Sender sender;
        // What happens:
        std::size_t posted, announced, queued;
        // The return value tells the next process that the message is taken. It is also 1 for a
        // made-up line that an idle session drops, since no one else needs to look at it.
        int takenOut;
    } const cases[] = {
        {"chat not allowed", 0x6, true, false, 0, true, 0, 1, kPerson, 0, 0, 0, 0},
        {"the window takes it", 0x1, true, false, 0, false, 0, 3, kPerson, 1, 0, 0, 1},
        {"the window takes it though taken", 0x1, true, false, 1, false, 0, 3, kPerson, 1, 0, 0, 1},
        {"taken elsewhere", 0x1, false, false, 1, true, 0, 1, kPerson, 0, 0, 0, 1},
        {"in front, unserved", 0x1, false, false, 0, true, 0, 3, kPerson, 0, 1, 1, 1},
        {"not in front", 0x1, false, false, 0, false, 0, 3, kPerson, 0, 0, 0, 0},
        {"not in front, last receiver", 0x1, false, false, 0, false, 0, 1, kPerson, 0, 1, 1, 1},
        {"in front but served elsewhere", 0x1, false, false, 0, true, 1, 2, kPerson, 0, 0, 0, 0},
        {"served elsewhere, last receiver", 0x1, false, false, 0, true, 1, 1, kPerson, 0, 1, 1, 1},
        {"a notice with nothing waiting", 0x1, false, false, 0, true, 0, 3, kNotice, 0, 0, 0, 1},
        {"an open line with nothing waiting", 0x1, false, false, 0, false, 0, 1, kOpen, 0, 0, 0, 1},
        {"an open line while waiting", 0x1, false, true, 0, true, 0, 3, kOpen, 0, 0, 1, 1},
        {"a person while waiting", 0x1, false, true, 0, true, 0, 3, kPerson, 0, 0, 1, 1},
    };
    const char16_t* senders[] = {u"Bob", kNoticeSender, kOpenSender};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qtest::RecordingObjectHost fresh;
        fresh.notificationFlags = c.flags;
        // Only zero or nonzero counts in the table; a nonzero entry puts another process into the
        // record, so that the session no longer counts as unserved.
        Chat chat(fresh, kKey, qtest::SessionRecord(1, c.servingProcess ? OtherProcess() : 0));
        if (c.registered) Register(chat);
        // Announcing makes the session wait. A message from a person then joins the queue without
        // a second announcement, and a made-up line is held instead of dropped.
        if (c.waiting) chat.Announce(0);
        // Removes the setup's own announcement, which would otherwise be counted as the message's.
        fresh.Clear();
        OwnForeground(c.ownForeground);
        CZTCSChatMessageReceivedEvent received(kKey, From(senders[c.sender]), 0);
        received.SetReturnValue(c.takenIn);
        received.SetCallerValue(c.receiversLeft);
        chat.OnEvent(&received);
        EXPECT_EQ(received.handled, 1u);
        EXPECT_EQ(fresh.windowPosts().size(), c.posted);
        EXPECT_EQ(fresh.clientPosts().size(), c.announced);
        EXPECT_EQ(chat.queued(), c.queued);
        EXPECT_EQ(received.GetReturnValue(), c.takenOut);
        if (c.announced) {
            const auto created = fresh.clientPosts()[0].As<CZTGSSessionCreatedEvent>();
            ASSERT_TRUE(created);
            EXPECT_EQ(created->openedByMessage, 1);  // opened by a message
            EXPECT_FALSE(fresh.clientPosts()[0].broadcast);
        }
    }
}

// The first message announces the session and is queued. The second takes the same path, but the
// session is already waiting, so it is queued without another announcement. Registration then
// delivers both in order.
TEST_F(ChatSessionObjectTest, AMessageThatOpenedTheSessionReachesTheChatWindowWhenItRegisters) {
    Chat chat(host, kKey, qtest::SessionRecord(1));
    OwnForeground(true);
    CZTCSChatMessageReceivedEvent first(kKey, From(u"Bob", u"are you there?"), 0);
    CZTCSChatMessageReceivedEvent second(kKey, From(u"Bob", u"hello?"), 0);
    chat.OnEvent(&first);
    chat.OnEvent(&second);
    EXPECT_EQ(host.clientPosts().size(), 1u);  // one announcement
    EXPECT_EQ(Register(chat), 1u);
    const auto posts = host.windowPosts();
    ASSERT_EQ(posts.size(), 2u);
    const auto chatLine = posts[0].As<CZTCSChatMessageReceivedEvent>();
    ASSERT_TRUE(chatLine);
    EXPECT_EQ(chatLine->uSerialKey, kKey);
    EXPECT_EQ(chatLine->message.text, u"are you there?");
    // The object posts its own copy of the message, built with the value 0.
    EXPECT_EQ(chatLine->value, 0);
    EXPECT_EQ(host.sentCodes(), std::vector<uint32_t>{0xC004});
}

// Only a record whose third value is 1 gets lines for joins and departures; in a one-to-one chat
// the window receives the bare notifications.
TEST_F(ChatSessionObjectTest, JoinsAndLeavesAreToldOnlyInAMultiUserChat) {
    for (const uint32_t multi : {1u, 0u}) {
        SCOPED_TRACE(multi);
        host.Clear();
        Chat chat(host, kKey, qtest::SessionRecord(1, 0, multi));
        Register(chat);
        CZTGSNewMemberJoinedEvent joined(kKey, bob);
        CZTGSMemberLeavedEvent left(kKey, bob);
        chat.OnEvent(&joined);
        chat.OnEvent(&left);
        EXPECT_EQ(joined.handled, 1u);
        EXPECT_EQ(left.handled, 1u);
        const std::vector<std::u16string> expected =
            multi ? std::vector<std::u16string>{u"Bob has entered the room.", u"Bob has left the room."}
                  : std::vector<std::u16string>{};
        EXPECT_EQ(NoticeTexts(), expected);
        // The notifications themselves reach the window before their lines.
        ASSERT_GE(host.windowPosts().size(), 2u);
        // The base posts the notification before the line is made up, so the join's 0xA006 comes
        // first.
        EXPECT_EQ(host.windowPosts()[0].code, 0xA006u);
    }
}

// A changed status wins over a changed nickname: going from 10 to 14 while Ann becomes Anna yields
// only the Offline line, under the old name. A status without a text leaves a gap before the full
// stop, and nicknames that differ only in case count as equal.
TEST_F(ChatSessionObjectTest, AMemberChangeTellsTheNewStateOrTheNewNickname) {
    struct Case {
        const char* name;
        uint32_t newStatus;
        const char16_t* newNickname;
        bool registered;
        std::vector<std::u16string> lines;
    } const cases[] = {
        {"state", 12, u"Ann", true, {u"Ann's state has been changed to Away."}},
        {"state and name", 14, u"Anna", true, {u"Ann's state has been changed to Offline."}},
        {"unknown state", 99, u"Ann", true, {u"Ann's state has been changed to ."}},
        {"name", 10, u"Anna", true, {u"Ann's nickname has been changed to Anna."}},
        {"the name's case", 10, u"ANN", true, {}},
        {"nothing", 10, u"Ann", true, {}},
        {"no window", 12, u"Anna", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.Clear();
        Chat chat(host, kKey, qtest::SessionRecord(1));
        if (c.registered) Register(chat);
        else chat.Announce(0);
        // Keeps Ann's key, so the event describes one member before and after the change.
        CZTGSMemberInfoChangedEvent changed(kKey, ann, qtest::SessionMember(ann.userKey, c.newNickname, c.newStatus));
        chat.OnEvent(&changed);
        EXPECT_EQ(NoticeTexts(), c.lines);
        if (!c.registered) {
            EXPECT_EQ(chat.queued(), 1u);  // the notification alone
        }
    }
}

// The rejection itself is never posted; the window gets a line in its place. Reason 4 names no
// one, and an unmapped reason such as 9 still produces a line, with an empty text.
TEST_F(ChatSessionObjectTest, ARejectedInvitationBecomesALineInPlaceOfTheNotification) {
    struct Case {
        uint32_t reason;
        std::u16string line;
    } const cases[] = {
        {1, u"Carl is currently unable to chat."}, {2, u"Carl is currently offline."},
        {3, u"No response from Carl."},            {4, u"Unable to send the message."},
        {5, u"Carl does not have chat enabled."},  {9, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        host.Clear();
        Chat chat(host, kKey, qtest::SessionRecord(1, 0, 0));
        Register(chat);
        // The event's record says multi-user while the session's does not, so the last check shows
        // that the rejection leaves the stored record alone.
        CZTGSInviteRejectedEvent rejected(kKey, qtest::SessionRecord(1, 0, 1), u"Ann", u"Carl", c.reason);
        chat.OnEvent(&rejected);
        EXPECT_EQ(rejected.handled, 1u);
        EXPECT_EQ(host.windowPostCodes(), std::vector<uint32_t>{0xA101});
        EXPECT_EQ(NoticeTexts(), std::vector<std::u16string>{c.line});
        EXPECT_EQ(chat.record().value2, 0u);  // the record stays
    }
}

// A failure remembers whether a window was registered, and only then does the next establishment
// tell the partner's state. The partner is the second of exactly two members, here Bob with status
// 11, hence Busy.
TEST_F(ChatSessionObjectTest, AChatThatFailedWithItsWindowOpenTellsThePartnersStateAtItsNextEstablishment) {
    for (const bool windowAtFailure : {true, false}) {
        SCOPED_TRACE(windowAtFailure);
        host.Clear();
        Chat chat(host, kKey, qtest::SessionRecord(1));
        if (windowAtFailure) Register(chat);
        CZTGSSessionFailedEvent failed(kKey, qtest::SessionRecord(1));
        chat.OnEvent(&failed);
        EXPECT_EQ(chat.statusNotice(), windowAtFailure);
        // Gives the second round a window too, so that the rounds differ only in what the failure
        // remembered.
        if (!windowAtFailure) Register(chat);
        host.Clear();
        CZTGSSessionEstablishedEvent established(kKey, qtest::SessionRecord(1), {ann, bob}, 0);
        chat.OnEvent(&established);
        EXPECT_EQ(established.GetReturnValue(), 1);
        const std::vector<std::u16string> expected =
            windowAtFailure ? std::vector<std::u16string>{u"Bob's state has been changed to Busy."}
                            : std::vector<std::u16string>{};
        EXPECT_EQ(NoticeTexts(), expected);
        // The establishment is posted first and the line about the partner follows it.
        EXPECT_EQ(host.windowPosts()[0].code, 0xA002u);

        // Three members: no partner to tell of.
        host.Clear();
        // Establishing does not reset the remembered failure, so in the first round it is the
        // count of three that suppresses the line.
        CZTGSSessionEstablishedEvent three(kKey, qtest::SessionRecord(1), {ann, bob, ann}, 0);
        chat.OnEvent(&three);
        EXPECT_TRUE(NoticeTexts().empty());
    }
}

// The event carries a process id, and only the process it names announces the chat and begins to
// wait. Others mark it handled and do nothing more. The announcement says 0 for opened by message,
// because no message was involved.
TEST_F(ChatSessionObjectTest, AMultiChatCreatedByThisProcessIsAnnounced) {
    for (const bool ours : {true, false}) {
        host.Clear();
        Chat chat(host, kKey, qtest::SessionRecord(1, 0, 1));
        CZTCSMultiChatCreatedEvent created(kKey, ours ? plat::CurrentProcessId() : OtherProcess());
        chat.OnEvent(&created);
        EXPECT_EQ(created.handled, 1u);
        EXPECT_EQ(chat.waiting(), ours);
        const auto announcements = host.clientPosts();
        ASSERT_EQ(announcements.size(), ours ? 1u : 0u);
        if (ours) {
            const auto announced = announcements[0].As<CZTGSSessionCreatedEvent>();
            ASSERT_TRUE(announced);
            EXPECT_EQ(announced->openedByMessage, 0);
        }
    }
}

// A missing string does not suppress the line: it is still posted, with an empty text.
TEST_F(ChatSessionObjectTest, NoticeLinesAreEmptyWhereTheStringsHaveNoText) {
    CZTLocaleManager::GetInstance()->SetCurrentLocale(0x7777);  // a key without a table
    Chat chat(host, kKey, qtest::SessionRecord(1, 0, 1));
    Register(chat);
    CZTGSNewMemberJoinedEvent joined(kKey, bob);
    chat.OnEvent(&joined);
    EXPECT_EQ(NoticeTexts(), std::vector<std::u16string>{u""});
}

}  // namespace
