/*
 * Drives a channel object through its two entrances, OnEvent and OnFunc, against a recording host,
 * and checks what comes out: posts to the channel's window, posts to the client, calls sent to the
 * service, and the stored lists. The fixture gives each test a channel "Hall" with the own user as
 * member 7 and no window; a test that expects window posts registers one first. Table tests build
 * a new host and channel for each case where leftovers would disturb the next. Expected keys are
 * written out as numbers, so the conversion from channel number to room key is checked and not
 * repeated.
 */
#include "client/objects/channel_object.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "calls/channel.h"
#include "calls/chat_room.h"
#include "client/objects/made_up_line.h"
#include "client/objects/object_host_testing.h"
#include "config/config_testing.h"
#include "config/locale_manager.h"
#include "serial/events/channel_events.h"
#include "serial/events/chat_room_events.h"

namespace {

constexpr uint32_t kChannelKey = 0x61;
constexpr uint32_t kOwnId = 7;
// Has the form of a room user key: the user number in the high half and 0x10000 in the low half,
// together 0x0000000700010000.
constexpr uint64_t kOwnKey = uint64_t(kOwnId) << 32 | 0x10000;
constexpr uint32_t kGameCode = 0x00010005;
constexpr uint32_t kWindow = 0x30, kMessage = 0x402;

// The virtual ID is ten times the number, so member 5 has 50: a mix-up of the two numbers shows up
// in the expectations.
CZTChannelMemberInfo Member(uint32_t id, const char16_t* name, bool present = true) {
    CZTChannelMemberInfo member;
    member.userNumber = id;
    member.uVirtualIDcode = id * 10;
    member.szNickName = name;
    member.memberText = u"text";
    member.memberFlags = present ? kChannelMemberPresent : 0;
    return member;
}

CZTClientChannelInfo Channel() {
    CZTClientChannelInfo channel;
    channel.roomSerial = 77;
    channel.uGameCode = kGameCode;
    channel.channelName = u"Hall";
    channel.capacity = 50;
    channel.ownerUserNumber = 3;
    // Must leave no trace in the room view: the owner key there is made from the owner's number 3
    // alone.
    channel.ownerProcess = 99;
    return channel;
}

// Window posts and client posts in one sequence, for their relative order.
struct OrderedHost : qtest::RecordingObjectHost {
    // The base class records window posts and client posts in separate lists, which loses their
    // order across the two. Each override notes the code first and then lets the base record and
    // answer as usual.
    bool PostToWindow(uint32_t window, uint32_t message, uint32_t code, const uint8_t* frame,
                      uint32_t size) override {
        order.push_back("window " + std::to_string(code));
        return RecordingObjectHost::PostToWindow(window, message, code, frame, size);
    }
    void PostEvent(const CZTEvent& event, bool broadcast) override {
        order.push_back("client " + std::to_string(event.code));
        RecordingObjectHost::PostEvent(event, broadcast);
    }
    std::vector<std::string> order;
};

// Texts of the lines posted under the system sender, in order. Comparing the whole vector also
// catches a line too many.
std::vector<std::u16string> Lines(const std::vector<qtest::RecordingObjectHost::Posted>& posts) {
    return qtest::MadeUpLineTexts<CZTCRChatRoomMessageReceivedEvent>(posts, kSystemSender);
}

// The kinds of the room member notifications among the posts, in order.
std::vector<uint32_t> MemberKinds(const std::vector<qtest::RecordingObjectHost::Posted>& posts) {
    std::vector<uint32_t> kinds;
    for (const auto& post : posts)
        if (const auto event = post.As<CZTCRChatRoomMemberEvent>()) kinds.push_back(event->kind);
    return kinds;
}

struct ChannelObjectTest : ::testing::Test {
    // The channel is built before this runs. That is early enough, since the object asks for the
    // own key when a member joins and not in its constructor.
    void SetUp() override { host.ownUserKey = kOwnKey; }
    // Takes a temporary so that events can be written in place, and returns the handled mark as
    // the object left it.
    uint32_t Feed(CZTEvent&& event) {
        channel.OnEvent(&event);
        return event.handled;
    }
    // Registration is itself a room call, so this also checks that the channel answers it without
    // the service.
    void Register() {
        CZTCRRegisterCallbackFunc registration(kChannelKey, kWindow, kMessage);
        ASSERT_EQ(channel.OnFunc(&registration), 1);
    }
    // With a window registered the list is posted too, so tests that count later posts clear the
    // host after calling this.
    void List(std::vector<CZTChannelMemberInfo> members) {
        Feed(CZTChannelMemberInfoListEvent(kChannelKey, members));
    }

    qtest::ScopedLocale english;  // the English lines
    // Declared before the channel, which keeps a reference to it, so it is built first and
    // destroyed last.
    OrderedHost host;
    CZTChannelObject channel{host, kChannelKey, Channel(), Member(kOwnId, u"Me")};
};

// No event has been fed at the first checks, so the room view and the own room member have to come
// from the constructor.
TEST_F(ChannelObjectTest, TheRoomViewAndTheRoomFormsComeFromTheChannelRecord) {
    const CZTChatRoomInfoEx view = channel.roomView();
    EXPECT_EQ(view.roomName.view(), u"Hall");
    EXPECT_EQ(view.roomSerial, 77u);
    // Owner number 3 moved to the high half, with 0x10000 below it.
    EXPECT_EQ(view.owner, 0x0000000300010000ull);
    EXPECT_EQ(channel.ownRoomMember().userKey, kOwnKey);
    EXPECT_EQ(channel.ownRoomMember().uGameCode, kGameCode);

    // Gone is in the middle on purpose: after filtering, index 1 has to be Cid in the room list,
    // with the key made from 8.
    List({Member(5, u"Ann"), Member(6, u"Gone", false), Member(8, u"Cid")});
    ASSERT_EQ(channel.roomMembers().size(), 2u);
    EXPECT_EQ(channel.channelMembers().size(), 2u);
    EXPECT_EQ(channel.roomMembers()[1].userKey, 0x0000000800010000ull);
    EXPECT_EQ(channel.roomMembers()[1].szNickName.view(), u"Cid");
    EXPECT_EQ(channel.roomMembers()[1].uGameCode, kGameCode);
}

// Each channel error is fed to a channel that has a member, so the emptying is checked for all of
// them, including the one that posts nothing.
TEST_F(ChannelObjectTest, AChannelErrorEmptiesTheListsAndReachesTheHostAsAMappedRoomError) {
    Register();
    // The optional separates "no post" from "a post with error 0": error 1 has no value, while 0
    // and the unlisted 9 are posted as 0.
    const std::pair<uint32_t, std::optional<uint32_t>> cases[] = {
        {1, std::nullopt}, {2, 6}, {3, 4}, {4, 3}, {5, 1}, {6, 7}, {0, 0}, {9, 0},
    };
    for (const auto& [channelError, roomError] : cases) {
        SCOPED_TRACE(channelError);
        // The error of the pass before emptied the lists, so they are filled again; the clear then
        // removes the post the list itself caused.
        List({Member(5, u"Ann")});
        host.Clear();
        EXPECT_EQ(Feed(CZTChannelErrorEvent(kChannelKey, channelError)), 1u);
        EXPECT_TRUE(channel.roomMembers().empty());
        EXPECT_TRUE(channel.channelMembers().empty());
        const auto posts = host.windowPosts();
        if (!roomError) {
            EXPECT_TRUE(posts.empty());
            continue;
        }
        ASSERT_EQ(posts.size(), 1u);
        const auto error = posts[0].As<CZTCRChatRoomErrorEvent>();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->uSerialKey, kChannelKey);
        EXPECT_EQ(error->error, *roomError);
    }
}

// Both cases store the record and mark the event handled; the presence of the own member decides
// just about the wait and the announcement.
TEST_F(ChannelObjectTest, ACreatedChannelWaitsForTheHostOnlyWhenTheOwnMemberIsPresent) {
    for (const bool present : {false, true}) {
        SCOPED_TRACE(present);
        OrderedHost fresh;
        // Built from empty records, so "Hall" and "Me" can have come from the created event alone.
        CZTChannelObject c(fresh, kChannelKey, CZTClientChannelInfo(), CZTChannelMemberInfo());
        CZTChannelCreatedEvent created(kChannelKey, Channel(), Member(kOwnId, u"Me", present));
        c.OnEvent(&created);
        EXPECT_EQ(created.handled, 1u);
        EXPECT_EQ(c.channel().channelName.view(), u"Hall");
        EXPECT_EQ(c.roomView().roomName.view(), u"Hall");
        EXPECT_EQ(c.ownRoomMember().szNickName.view(), u"Me");
        EXPECT_EQ(c.waiting(), present);
        if (!present) {
            EXPECT_TRUE(fresh.clientPosts().empty());
            continue;
        }
        // Exactly two client posts in this order; the second is the created event carrying the
        // channel key.
        ASSERT_EQ(fresh.clientPostCodes(), (std::vector<uint32_t>{0x9007, 0x9001}));
        EXPECT_EQ(fresh.clientPosts()[1].As<CZTCRChatRoomCreatedEvent>()->uSerialKey, kChannelKey);
    }
}

// The first half runs without a window, the second with one, which shows that the two events take
// different ways to the host.
TEST_F(ChannelObjectTest, EstablishedGoesToTheMainWindowAndAChangedRecordToTheChannelsWindow) {
    CZTClientChannelInfo renamed = Channel();
    renamed.channelName = u"Great hall";
    Feed(CZTChannelEstablishedEvent(kChannelKey, renamed, Member(kOwnId, u"Me")));
    ASSERT_EQ(host.clientPosts().size(), 1u);
    const auto established = host.clientPosts()[0].As<CZTCRChatRoomEstablishedExEvent>();
    ASSERT_TRUE(established);
    EXPECT_FALSE(host.clientPosts()[0].broadcast);
    EXPECT_EQ(established->uSerialKey, kChannelKey);
    EXPECT_EQ(established->room.roomName.view(), u"Great hall");
    EXPECT_EQ(established->member.userKey, kOwnKey);
    // The established event did not try the channel's window.
    EXPECT_TRUE(host.windowPosts().empty());

    Register();
    // A capacity of 0 has to replace the earlier 50 like any other value, and the new nickname
    // checks that the own member travels with the record.
    renamed.capacity = 0;
    Feed(CZTChannelInfoEvent(kChannelKey, renamed, Member(kOwnId, u"Me too")));
    ASSERT_EQ(host.windowPosts().size(), 1u);
    const auto info = host.windowPosts()[0].As<CZTCRChatRoomInfoExEvent>();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->room.capacity, 0u);
    EXPECT_EQ(info->member.szNickName.view(), u"Me too");
    EXPECT_EQ(channel.ownMember().szNickName.view(), u"Me too");
}

// Feeds kind 1, which does not say what happened, and expects the object to work it out from the
// stored member and the incoming one.
TEST_F(ChannelObjectTest, AChangeOfPresenceOrDetailsBecomesAJoinALeaveOrAChange) {
    // An empty stored member means the channel does not know the person. Lines and kinds are
    // complete expectations, so empty ones demand that nothing of the sort is posted.
    struct Case {
        const char* what;
        std::optional<CZTChannelMemberInfo> stored;
        CZTChannelMemberInfo incoming;
        std::vector<std::u16string> lines;
        std::vector<uint32_t> kinds;
        std::size_t listedAfter;
    } const cases[] = {
        {"becomes present", std::nullopt, Member(5, u"Ann"), {u"Ann has entered the room."}, {2}, 1},
        {"unknown and absent", std::nullopt, Member(5, u"Ann", false), {}, {}, 0},
        {"stops being present", Member(5, u"Ann"), Member(5, u"Ann", false), {u"Ann has left the room."}, {3}, 0},
        {"same name", Member(5, u"Ann"), Member(5, u"Ann"), {}, {5}, 1},
        {"new name", Member(5, u"Ann"), Member(5, u"Anna"), {u"Ann's nickname has been changed to Anna."}, {5}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new host and channel for each case, so that a member listed by one case is not known
        // to the next.
        OrderedHost fresh;
        CZTChannelObject ch(fresh, kChannelKey, Channel(), Member(kOwnId, u"Me"));
        CZTCRRegisterCallbackFunc registration(kChannelKey, kWindow, kMessage);
        ch.OnFunc(&registration);
        if (c.stored) {
            CZTChannelMemberInfoListEvent list(kChannelKey, {*c.stored});
            ch.OnEvent(&list);
        }
        // Drops the post of the member list, whose kind 1 would otherwise stand among the kinds.
        fresh.Clear();
        CZTChannelMemberInfoEvent change(kChannelKey, 1, c.incoming);
        ch.OnEvent(&change);
        EXPECT_EQ(change.handled, 1u);
        EXPECT_EQ(Lines(fresh.windowPosts()), c.lines);
        EXPECT_EQ(MemberKinds(fresh.windowPosts()), c.kinds);
        ASSERT_EQ(ch.roomMembers().size(), c.listedAfter);
        ASSERT_EQ(ch.channelMembers().size(), c.listedAfter);
        if (c.listedAfter) {
            EXPECT_EQ(ch.roomMembers()[0].szNickName.view(), c.incoming.szNickName.view());
            // The stored record is the whole incoming one, not just its name.
            EXPECT_EQ(ch.channelMembers()[0].memberText.view(), u"text");
        }
        if (!c.kinds.empty()) {
            // The last post is the member event, since the text line, where there is one, comes
            // before it. It carries the incoming record, so a renamed member appears under the new
            // name.
            const auto event = fresh.windowPosts().back().As<CZTCRChatRoomMemberEvent>();
            EXPECT_EQ(event->uSerialKey, kChannelKey);
            EXPECT_EQ(event->firstMember.userKey, 0x0000000500010000ull);
            EXPECT_EQ(event->firstMember.szNickName.view(), c.incoming.szNickName.view());
        }
    }
}

// The first five events must leave both the window and the list alone; the two after them are the
// counterpart that does post.
TEST_F(ChannelObjectTest, JoinsLeavesAndBansOfUnknownOrListedMembersPostNothing) {
    Register();
    List({Member(5, u"Ann"), Member(6, u"Bob")});
    host.Clear();
    Feed(CZTChannelMemberInfoEvent(kChannelKey, 2, Member(5, u"Ann")));          // listed already
    Feed(CZTChannelMemberInfoEvent(kChannelKey, 2, Member(9, u"Dee", false)));   // not present
    Feed(CZTChannelMemberInfoEvent(kChannelKey, 3, Member(9, u"Dee")));          // unknown
    Feed(CZTChannelMemberInfoEvent(kChannelKey, 4, Member(9, u"Dee")));
    Feed(CZTChannelMemberInfoEvent(kChannelKey, 7, Member(5, u"Ann")));          // unknown kind
    EXPECT_TRUE(host.windowPosts().empty());
    EXPECT_EQ(channel.roomMembers().size(), 2u);

    // Ban and leave side by side: each has its own line, and the kinds 4 and 3 arrive unchanged.
    // The list is empty afterwards, so a ban removes the member like a leave.
    Feed(CZTChannelMemberInfoEvent(kChannelKey, 4, Member(5, u"Ann")));
    Feed(CZTChannelMemberInfoEvent(kChannelKey, 3, Member(6, u"Bob")));
    EXPECT_EQ(Lines(host.windowPosts()),
              (std::vector<std::u16string>{u"Ann has been banned from the room.", u"Bob has left the room."}));
    EXPECT_EQ(MemberKinds(host.windowPosts()), (std::vector<uint32_t>{4, 3}));
    EXPECT_TRUE(channel.roomMembers().empty());
}

// Uses the host's common sequence, because the established event goes to the client and the other
// two posts to the window.
TEST_F(ChannelObjectTest, TheOwnJoinTellsTheMainWindowBeforeTheJoinLine) {
    Register();
    host.order.clear();
    CZTChannelMemberInfo me = Member(kOwnId, u"Me, joined");
    // The helper gave the own member 70, so 71 proves that the join replaced the stored record.
    me.uVirtualIDcode = 71;
    Feed(CZTChannelMemberInfoEvent(kChannelKey, 2, me));
    // Established event, then text line, then member event. The established event below already
    // carries the new name, so the own record was stored before it was posted.
    EXPECT_EQ(host.order, (std::vector<std::string>{"client " + std::to_string(0x9008),
                                                     "window " + std::to_string(0x9006),
                                                     "window " + std::to_string(0x9004)}));
    const auto established = host.clientPosts()[0].As<CZTCRChatRoomEstablishedExEvent>();
    EXPECT_EQ(established->member.szNickName.view(), u"Me, joined");
    EXPECT_EQ(channel.ownMember().uVirtualIDcode, 71u);
    EXPECT_EQ(channel.ownRoomMember().uVirtualIDcode, 71u);
}

// Both events arrive before a window exists. The join makes a line and a member event and the list
// makes another member event, yet registration delivers the line alone.
TEST_F(ChannelObjectTest, TheJoinLineIsKeptForALaterWindowAndTheRestIsNot) {
    Feed(CZTChannelMemberInfoEvent(kChannelKey, 2, Member(5, u"Ann")));
    List({Member(5, u"Ann")});
    Register();
    EXPECT_EQ(host.windowPostCodes(), (std::vector<uint32_t>{0x9006}));
    EXPECT_EQ(Lines(host.windowPosts()), (std::vector<std::u16string>{u"Ann has entered the room."}));
}

// Covers the two translations that are not about single members: the list as one event, and a
// message with its sender rewritten.
TEST_F(ChannelObjectTest, TheMemberListAndMessagesReachTheHostInRoomForm) {
    Register();
    // Ann is not present, so the posted list must hold Bob alone, as the stored one does.
    List({Member(5, u"Ann", false), Member(6, u"Bob")});
    ASSERT_EQ(host.windowPosts().size(), 1u);
    const auto list = host.windowPosts()[0].As<CZTCRChatRoomMemberEvent>();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->kind, 1u);
    ASSERT_EQ(list->members.size(), 1u);
    EXPECT_EQ(list->members[0].szNickName.view(), u"Bob");

    // A notice carries the sender name "Op", but the room message shows the fixed name "_NOTICE_"
    // and keeps the sender's virtual ID 33.
    CZTChannelMessage notice;
    notice.messageKind = kChannelMessageNotice;
    notice.senderName = u"Op";
    notice.senderVirtualIDcode = 33;
    notice.text = u"Maintenance at noon";
    Feed(CZTChannelMessageEvent(kChannelKey, notice));
    const auto message = host.windowPosts().back().As<CZTCRChatRoomMessageReceivedEvent>();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->uSerialKey, kChannelKey);
    EXPECT_EQ(message->message.szSenderName.view(), u"_NOTICE_");
    EXPECT_EQ(message->message.text.view(), u"Maintenance at noon");
    // The channel message has no such value set here; it comes from the stored channel record.
    EXPECT_EQ(message->message.uGameCode, kGameCode);
    EXPECT_EQ(message->message.uVirtualIDcode, 33u);
}

// Goes through the three fates of a room call: answered from stored data, left alone for the
// dispatcher, or sent as a channel call. The checks on the sent list in between prove that the
// first two cause no traffic.
TEST_F(ChannelObjectTest, RoomCallsAreAnsweredFromTheRoomViewOrSentAsChannelCalls) {
    // No window is registered in this test; answering calls does not depend on one.
    List({Member(5, u"Ann")});
    std::vector<std::pair<uint32_t, uint32_t>> banned;
    std::vector<std::u16string> invited;
    // Notes the translated arguments while the call is still alive, and answers 1, which has to
    // come back as the reply result of the room calls.
    host.answer = [&](CZTFunc& call) {
        if (auto* ban = dynamic_cast<CZTCHBanUserFunc*>(&call)) banned.push_back({ban->requestKey, ban->memberId});
        if (auto* invite = dynamic_cast<CZTCHInviteUserFunc*>(&call)) {
            invited.emplace_back(invite->invitees.view());
            invited.emplace_back(invite->invitationText.view());
        }
        return 1u;
    };

    CZTCRGetRoomInfoExFunc infoEx(kChannelKey);
    EXPECT_EQ(channel.OnFunc(&infoEx), 1);
    EXPECT_EQ(infoEx.room.roomName.view(), u"Hall");
    CZTCRGetMemberListFunc members(kChannelKey);
    EXPECT_EQ(channel.OnFunc(&members), 1);
    ASSERT_EQ(members.items.size(), 1u);
    EXPECT_EQ(members.items[0].userKey, 0x0000000500010000ull);
    // The second asks for a member without naming one: it is still answered here, with result 0,
    // and does not go on to the service.
    CZTCRGetMemberInfoFunc self(kChannelKey, 2), other(kChannelKey, 0);
    EXPECT_EQ(channel.OnFunc(&self), 1);
    EXPECT_EQ(self.member.userKey, kOwnKey);
    EXPECT_EQ(channel.OnFunc(&other), 1);
    EXPECT_EQ(other.replyResult, 0u);
    CZTCRChangeRoomInfoFunc change(kChannelKey, u"Den", nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(channel.OnFunc(&change), 1);
    // A refusal counts as an answer: OnFunc returns 1 and the reply result is 0.
    EXPECT_EQ(change.replyResult, 0u);
    EXPECT_TRUE(host.sent().empty());

    // Left to the dispatcher, which sends them unchanged.
    CZTCRGetRoomInfoFunc info(kChannelKey);
    CZTCRChangeMyInfoFunc mine(kChannelKey, CZTChatRoomMemberInfo());
    EXPECT_EQ(channel.OnFunc(&info), 0);
    EXPECT_EQ(channel.OnFunc(&mine), 0);
    // A call left alone must keep its handled mark at 0 as well, not just return 0.
    EXPECT_EQ(info.handled + mine.handled, 0u);
    EXPECT_TRUE(host.sent().empty());

    CZTCRInviteUserFunc invite(kChannelKey, u"ann;bob", u"join us");
    CZTCRBanUserFunc ban(kChannelKey, 0x0000000500010000ull);
    CZTCRCloseFunc close(kChannelKey);
    for (CZTFunc* call : std::initializer_list<CZTFunc*>{&invite, &ban, &close}) {
        EXPECT_EQ(channel.OnFunc(call), 1);
        EXPECT_EQ(call->replyResult, 1u);
    }
    // The same order as the calls were made, one channel call for each room call.
    EXPECT_EQ(host.sentCodes(), (std::vector<uint32_t>{0xD006, 0xD007, 0xD001}));
    for (const auto& s : host.sent()) {
        EXPECT_EQ(s.requestKey, kChannelKey);
        EXPECT_EQ(s.sliceMs, 5000);
    }
    // The ban was asked for with a 64-bit room key and left with the plain number 5.
    EXPECT_EQ(banned, (std::vector<std::pair<uint32_t, uint32_t>>{{kChannelKey, 5}}));
    EXPECT_EQ(invited, (std::vector<std::u16string>{u"ann;bob", u"join us"}));
}

// A failed close must still drop the window, or later events would go to a window the host has
// given up.
TEST_F(ChannelObjectTest, CloseForgetsTheWindowAndAnswersWhatTheServiceSays) {
    Register();
    EXPECT_EQ(channel.Close(), 0u);  // no service
    EXPECT_FALSE(channel.registered());
    // The event is still taken, but without a window the message goes nowhere.
    Feed(CZTChannelMessageEvent(kChannelKey, CZTChannelMessage()));
    EXPECT_TRUE(host.windowPosts().empty());  // idle: dropped
}

TEST_F(ChannelObjectTest, AMessageGoesOnceWithoutTargetsAndOncePerFoundTargetUntilASendFails) {
    // Copies of the fields, since the message belongs to a call that is gone once the send
    // returns.
    struct Send {
        uint32_t targetId, targetSecond;
        std::u16string sender, text;
        uint32_t senderNumber, senderVirtualId, kind;
    };
    struct Case {
        const char* what;
        std::vector<uint64_t> targets;
        int failAtSend;  // 1-based; 0 never
        uint32_t result;
        std::vector<uint32_t> sentTo;
    } const cases[] = {
        {"no targets", {}, 0, 9, {0}},
        {"no target present", {0x0000002A00010000ull}, 0, 0, {}},
        // A key's low half is not looked at; the walk ends at the first 0.
        {"found targets", {0x0000000500000000ull, 0x0000002A00010000ull, 0x0000000600010000ull, 0,
                           0x0000000800010000ull}, 0, 1, {5, 6}},
        {"failing send", {0x0000000500010000ull, 0x0000000600010000ull, 0x0000000800010000ull}, 2, 0, {5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OrderedHost fresh;
        CZTChannelObject ch(fresh, kChannelKey, Channel(), Member(kOwnId, u"Me"));
        // Cid is listed in every case and expected in none: one case names 8 after the ending 0,
        // another after the send that fails.
        CZTChannelMemberInfoListEvent list(kChannelKey, {Member(5, u"Ann"), Member(6, u"Bob"), Member(8, u"Cid")});
        ch.OnEvent(&list);
        std::vector<Send> sends;
        fresh.answer = [&](CZTFunc& call) -> uint32_t {
            auto* send = dynamic_cast<CZTCHSendChannelMessageFunc*>(&call);
            if (!send) return 0;
            const CZTChannelMessage& m = send->message;
            sends.push_back({m.spare1, m.spare2, std::u16string(m.senderName.view()), std::u16string(m.text.view()),
                             m.senderUserNumber, m.senderVirtualIDcode, m.messageKind});
            // Checked after the send is noted, so the failing one counts as tried: with 2, both 5
            // and 6 are listed and 8 is not reached.
            if (c.failAtSend == int(sends.size())) return 0;
            // The 9 shows that the result of an undirected send is passed on unchanged, while a
            // run of directed sends that all succeed ends in 1.
            return c.targets.empty() ? 9 : 1;
        };

        // Filled with zeros, so the copied targets are followed by the 0 that ends them, and an
        // empty case starts with it.
        uint64_t keys[CZTCRSendChatMessageFunc::kRecipientCount] = {};
        std::copy(c.targets.begin(), c.targets.end(), keys);
        CZTChatMessage message;
        message.szSenderName = u"_SYSTEM_";  // replaced by the own member's name
        message.uVirtualIDcode = 1;
        message.text = u"hi";
        CZTCRSendChatMessageFunc say(kChannelKey, &keys, message);
        // Answered here in each case, also when nothing was sent or a send failed; the outcome is
        // in the reply result.
        EXPECT_EQ(ch.OnFunc(&say), 1);
        EXPECT_EQ(say.replyResult, c.result);

        ASSERT_EQ(sends.size(), c.sentTo.size());
        for (std::size_t i = 0; i < sends.size(); ++i) {
            EXPECT_EQ(sends[i].targetId, c.sentTo[i]);
            // For the undirected send both target fields have to be 0, which the same formula
            // covers: 0 * 10 is 0.
            EXPECT_EQ(sends[i].targetSecond, c.sentTo[i] * 10);
            EXPECT_EQ(sends[i].sender, u"Me");
            EXPECT_EQ(sends[i].text, u"hi");
            EXPECT_EQ(sends[i].senderNumber, kOwnId);
            // The message came with virtual ID 1; 70 is the own member's, so the sender number and
            // the name are not the only parts filled in.
            EXPECT_EQ(sends[i].senderVirtualId, kOwnId * 10);
            EXPECT_EQ(sends[i].kind, uint32_t(kChannelMessageOrdinary));
        }
        for (const auto& s : fresh.sent()) {
            EXPECT_EQ(s.requestKey, kChannelKey);
            EXPECT_EQ(s.sliceMs, 5000);
        }
    }
}

}  // namespace
