// The session server against raw clients: sessions and chat rooms on one port, joins and leaves told
// to the others, messages relayed (rooms echo to the sender), refusals answered and closed.
#include "testpeers/messenger/session_server.h"

#include <gtest/gtest.h>

#include "testpeers/messenger/messenger_testing.h"

namespace qmsg {
namespace {

// The key needs more than 32 bits, so the comparison in InSession would fail if the server cut a
// session key to the width of a room serial.
constexpr uint64_t kKey = 0xABCD000000000001;

// Sets the key and login id only. Tests rely on the other fields keeping their defaults, such as
// the empty Word of a member that has changed nothing.
CZTSessionMemberInfo SessionMember(uint64_t userKey, std::u16string_view id) {
    CZTSessionMemberInfo m;
    m.userKey = userKey;
    m.szLoginID.Assign(id);
    return m;
}

// The session is kKey unless the caller overwrites sessionKey before sending, as the test with a
// second session does.
CRequestSessionPacket* SessionRequest(uint64_t userKey, std::u16string_view id) {
    auto* p = new CRequestSessionPacket;
    p->sessionKey = kKey;
    p->member = SessionMember(userKey, id);
    return p;
}

CChatMessagePacket* Chat(std::u16string_view text) {
    auto* p = new CChatMessagePacket;
    p->message.text.Assign(text);
    return p;
}

// The server is a member of the fixture, and GoogleTest builds a new fixture for each test, so the
// first request for kKey in a test finds no session. The constructor uses EXPECT_TRUE because the
// ASSERT macros need a function returning void.
struct SessionServerTest : RawClientFixture {
    SessionServer server;
    SessionServerTest() { EXPECT_TRUE(server.Start()); }

    // Joins kKey and takes the reply off the connection. `result` is what the caller expects: 0
    // for the member that creates the session, 1 for a later one. The kind 0 notice to members
    // already there is not read here, so a caller that goes on reading from them has to take it
    // first.
    std::unique_ptr<RawClient> InSession(uint64_t userKey, std::u16string_view id, uint8_t result) {
        auto c = ConnectTo(server.Port());
        c->Send(SessionRequest(userKey, id));
        auto reply = c->Expect<CReplySessionRequestPacket>();
        EXPECT_TRUE(reply && reply->result == result && reply->sessionKey == kKey) << plat::Narrow(id);
        return c;
    }
};

// Walks one session through its life: create, join, chat, whiteboard, a leave by packet and a
// leave by disconnecting. Relays that must not happen are shown by order: the next packet a client
// reads is the one expected, so a stray one before it would fail the test.
TEST_F(SessionServerTest, ASessionIsCreatedJoinedAndLeftAndRelaysToTheOthersOnly) {
    auto a = InSession(1, u"a", 0);
    // Joined by hand, since InSession drops the reply and its member list is checked here.
    auto b = ConnectTo(server.Port());
    b->Send(SessionRequest(2, u"b"));
    auto joined = b->Expect<CReplySessionRequestPacket>();
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->result, 1);
    // The reply counts the joiner too and keeps join order, so a's key 1 comes before b's key 2.
    ASSERT_EQ(joined->members.size(), 2u);
    EXPECT_EQ(joined->members[0].userKey, 1u);
    EXPECT_EQ(joined->members[1].userKey, 2u);
    auto added = a->Expect<CSessionControlPacket>();
    ASSERT_TRUE(added);
    EXPECT_EQ(added->kind, 0);
    EXPECT_EQ(added->member.szLoginID.view(), u"b");

    // No echo: the next thing a hears after its own message is b's.
    a->Send(Chat(u"from a"));
    auto atB = b->Expect<CChatMessagePacket>();
    ASSERT_TRUE(atB);
    EXPECT_EQ(atB->message.text.view(), u"from a");
    b->Send(Chat(u"from b"));
    auto atA = a->Expect<CChatMessagePacket>();
    ASSERT_TRUE(atA);
    EXPECT_EQ(atA->message.text.view(), u"from b");

    // A whiteboard message goes to b and is acknowledged to a.
    auto* board = new CWhiteBoardMsgPacket;
    board->messageValue = 42;
    board->data = {9, 8, 7};
    a->Send(board);
    auto drawn = b->Expect<CWhiteBoardMsgPacket>();
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->data, (std::vector<uint8_t>{9, 8, 7}));
    // The server relays the drawing first and then answers the sender with the same messageValue,
    // 42 here.
    auto ack = a->Expect<CWhiteBoardAckPacket>();
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->messageValue, 42u);

    // A leaver is closed; the others hear of it, and of one that just disconnects.
    auto leave = new CLeaveSessionPacket;
    b->Send(leave);
    EXPECT_TRUE(b->WaitClosed());
    auto left = a->Expect<CSessionControlPacket>();
    ASSERT_TRUE(left);
    EXPECT_EQ(left->kind, 1);
    EXPECT_EQ(left->member.userKey, 2u);
    // Result 1, not 0: the session outlived b's leave because a is still in it.
    auto c = InSession(3, u"c", 1);
    ASSERT_TRUE(a->Expect<CSessionControlPacket>());  // c added
    // Destroying the client sends no leave packet, yet OnClosed handles both endings, so a gets
    // the same kind 1 notice with the record c joined with.
    c.reset();
    auto gone = a->Expect<CSessionControlPacket>();
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->kind, 1);
    EXPECT_EQ(gone->member.userKey, 3u);
    EXPECT_FALSE(a->Closed());
}

// Two sessions run side by side, kKey with users 1 and 2 and kKey + 1 with users 3 and 4. Ending
// those of user 2 must cut user 1 as well, since the whole session goes, and leave the other pair
// connected and talking.
TEST_F(SessionServerTest, TheServerEndsTheSessionsOfAUserAndOnlyThose) {
    auto a = InSession(1, u"a", 0);
    auto b = InSession(2, u"b", 1);
    ASSERT_TRUE(a->Expect<CSessionControlPacket>());  // b added
    // Another session, of others.
    auto c = ConnectTo(server.Port());
    auto d = ConnectTo(server.Port());
    for (auto [client, key] : {std::pair{c.get(), uint64_t(3)}, std::pair{d.get(), uint64_t(4)}}) {
        auto* request = SessionRequest(key, u"other");
        request->sessionKey = kKey + 1;
        client->Send(request);
        // Waiting for each reply fixes the order: c is in the session before d asks to join, so it
        // is c that gets the notice of a newcomer.
        ASSERT_TRUE(client->Expect<CReplySessionRequestPacket>());
    }
    ASSERT_TRUE(c->Expect<CSessionControlPacket>());  // d added

    server.CloseSessionsOf(2);
    // Closed with nothing told ahead: no leave of the other member comes first.
    for (RawClient* member : {a.get(), b.get()}) {
        // No packet may precede the close. If a client still had its place when it was dropped,
        // OnClosed would send a kind 1 notice to the member remaining, and it would turn up here.
        EXPECT_FALSE(member->Next());
        EXPECT_TRUE(member->Closed());
    }
    // A relay from c to d shows that the second session kept both its members, not merely that the
    // connections are open.
    c->Send(Chat(u"still here"));
    auto relayed = d->Expect<CChatMessagePacket>();
    ASSERT_TRUE(relayed);
    EXPECT_EQ(relayed->message.text.view(), u"still here");
    // The key's session is made anew.
    auto again = InSession(1, u"a", 0);
    EXPECT_FALSE(c->Closed());
}

// The host and port are filled in for any kind, though only the switch order test reads them back.
// `userKey` is what the sender claims, which need not be the key it joined under.
CSessionControlPacket* Control(uint8_t kind, uint64_t userKey = 0, std::u16string_view word = {}) {
    auto* p = new CSessionControlPacket;
    p->kind = kind;
    p->member = SessionMember(userKey, u"someone");
    p->member.Word.Assign(word);
    p->host.Assign(u"backup.example");
    p->port = 4321;
    return p;
}

// Covers the four control kinds as sent by a member: a record change (2) and a switch order (3)
// come back to everyone, while 0 and 1 have no effect. A later joiner then shows what was kept,
// the changed record but not the order.
TEST_F(SessionServerTest, MemberChangesAndSwitchOrdersReachEveryMemberAndChangesAreKept) {
    auto a = InSession(1, u"a", 0);
    auto b = InSession(2, u"b", 1);
    ASSERT_TRUE(a->Expect<CSessionControlPacket>());  // b added

    // b claims a's key: the change is b's own, told to both and kept.
    b->Send(Control(2, 1, u"away"));
    for (RawClient* who : {a.get(), b.get()}) {
        auto changed = who->Expect<CSessionControlPacket>();
        ASSERT_TRUE(changed);
        EXPECT_EQ(changed->kind, 2);
        // b sent key 1; the server put back 2, the key b joined under, before relaying.
        EXPECT_EQ(changed->member.userKey, 2u);
        EXPECT_EQ(changed->member.Word.view(), u"away");
    }
    // Adding or removing members is not a member's to say: nothing goes out, and a stays.
    a->Send(Control(0, 9));
    a->Send(Control(1, 2));
    auto c = ConnectTo(server.Port());
    c->Send(SessionRequest(3, u"c"));
    auto joined = c->Expect<CReplySessionRequestPacket>();
    ASSERT_TRUE(joined);
    // Three members means that neither ignored packet touched the list: kind 0 did not add user 9
    // and kind 1 did not remove user 2.
    ASSERT_EQ(joined->members.size(), 3u);
    // b's change named a's key, so the empty Word shows that a's record was left alone.
    EXPECT_EQ(joined->members[0].Word.view(), u"");
    EXPECT_EQ(joined->members[1].userKey, 2u);
    EXPECT_EQ(joined->members[1].Word.view(), u"away");
    for (RawClient* who : {a.get(), b.get()}) {
        auto added = who->Expect<CSessionControlPacket>();
        ASSERT_TRUE(added);
        // The newcomer's notice is the next packet for both, so nothing was sent out for the
        // ignored kinds.
        EXPECT_EQ(added->kind, 0);
        EXPECT_EQ(added->member.userKey, 3u);
    }

    a->Send(Control(3));
    for (RawClient* who : {a.get(), b.get(), c.get()}) {
        auto order = who->Expect<CSessionControlPacket>();
        ASSERT_TRUE(order);
        EXPECT_EQ(order->kind, 3);
        EXPECT_EQ(order->host.view(), u"backup.example");
        EXPECT_EQ(order->port, 4321);
    }
    // The order is not kept: a later joiner gets its reply and nothing after it.
    auto d = InSession(4, u"d", 1);
    // Takes d's arrival off a's connection. d is already a member at this point, as InSession
    // waited for its reply, so the chat below is certain to include it.
    auto added = a->Expect<CSessionControlPacket>();
    ASSERT_TRUE(added);
    EXPECT_EQ(added->kind, 0);
    a->Send(Chat(u"a here"));
    auto chat = d->Expect<CChatMessagePacket>();
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->message.text.view(), u"a here");
}

// The same file packet is sent with one, two and three members in the session. Only with two is
// there exactly one peer to receive it; otherwise it is discarded without an answer and the sender
// stays connected.
TEST_F(SessionServerTest, FilesGoBetweenTheTwoMembersOfASessionOnly) {
    auto a = InSession(1, u"a", 0);
    // The offset serves as a tag that tells the test which of the files arrived.
    auto file = [](uint32_t value) {
        auto* p = new CFileDataPacket;
        p->offset = value;
        p->data = {1, 2};
        return p;
    };
    // Alone in the session: the file goes nowhere and a stays.
    a->Send(file(1));
    auto b = InSession(2, u"b", 1);
    ASSERT_TRUE(a->Expect<CSessionControlPacket>());  // b added
    a->Send(file(2));
    auto got = b->Expect<CFileDataPacket>();
    ASSERT_TRUE(got);
    // Offset 2 and not 1: the file sent while a was alone was discarded, not held for the next
    // member.
    EXPECT_EQ(got->offset, 2u);
    auto* ack = new CFileAckPacket;
    ack->offset = 2;
    // The other direction follows the same rule: from b the one peer is a.
    b->Send(ack);
    auto acked = a->Expect<CFileAckPacket>();
    ASSERT_TRUE(acked);
    EXPECT_EQ(acked->offset, 2u);

    auto c = InSession(3, u"c", 1);  // three: files stop, chat still goes
    ASSERT_TRUE(a->Expect<CSessionControlPacket>());
    ASSERT_TRUE(b->Expect<CSessionControlPacket>());
    // With three members a has two peers, so the file is dropped. The chat follows on the same
    // connection, and a relayed file would have reached b and c ahead of it.
    a->Send(file(3));
    a->Send(Chat(u"after"));
    for (RawClient* other : {b.get(), c.get()}) {
        auto next = other->Expect<CChatMessagePacket>();
        ASSERT_TRUE(next);
        EXPECT_EQ(next->message.text.view(), u"after");
    }
}

// The first two cases have no place on the server, where only a session or room request is taken.
// The other two are in a session, whose handler serves neither kind of request. All four must end
// in a closed connection.
TEST_F(SessionServerTest, PacketsBeforeTheRequestOrASecondRequestCloseTheClient) {
    const struct {
        const char* name;
        bool joinFirst;
        CSPacket* packet;
    } cases[] = {
        {"chat before the request", false, Chat(u"x")},
        {"room message before the request", false, new CChatRoomMessagePacket},
        {"second request", true, SessionRequest(5, u"e")},
        {"room request in a session", true, new CRequestChatRoomPacket},
    };
    // Each joining case gets a user key of its own, 11 and then 12. Both expect result 0, since
    // the closed client was alone and its session went with it.
    uint64_t user = 10;
    for (const auto& c : cases) {
        auto client = c.joinFirst ? InSession(++user, u"u", 0) : ConnectTo(server.Port());
        client->Send(c.packet);
        EXPECT_TRUE(client->WaitClosed()) << c.name;
    }
}

// ---- chat rooms ----

CZTChatRoomMemberInfo RoomMember(uint64_t userKey, std::u16string_view id) {
    CZTChatRoomMemberInfo m;
    m.userKey = userKey;
    m.szLoginID.Assign(id);
    return m;
}

// Kind 1 creates a room and kind 2 joins the one of `serial`; creators here pass 0, as the server
// assigns the serial.
CRequestChatRoomPacket* RoomRequest(uint32_t kind, uint32_t serial, std::u16string_view password, uint64_t userKey,
                                    std::u16string_view id) {
    auto* p = new CRequestChatRoomPacket;
    p->kind = kind;
    p->room.roomSerial = serial;
    p->room.password.Assign(password);
    // Two members fill such a room, which the refusal test depends on. Tests that need more either
    // set the capacity to 0 before sending or raise it later through the room's settings.
    p->room.capacity = 2;
    p->room.roomName.Assign(u"lounge");
    p->member = RoomMember(userKey, id);
    return p;
}

// `claimedSender` may differ from the key the client joined under, to show that the server
// replaces it. With no recipients the message is for everyone in the room. A caller must name no
// more recipients than the packet has slots for.
CChatRoomMessagePacket* RoomMessage(uint64_t claimedSender, std::u16string_view text,
                                    std::vector<uint64_t> recipients = {}) {
    auto* p = new CChatRoomMessagePacket;
    p->senderKey = claimedSender;
    for (std::size_t i = 0; i < recipients.size(); ++i) p->recipientKeys[i] = recipients[i];
    p->message.text.Assign(text);
    return p;
}

// Follows one room from its creation through a join, messages to all and to one, three refusals
// and a leave. Unlike a session's chat, a room message with no recipients comes back to its sender
// too.
TEST_F(SessionServerTest, ARoomIsCreatedAndJoinedWithEchoesRefusalsAndLeaves) {
    auto owner = ConnectTo(server.Port());
    owner->Send(RoomRequest(1, 0, u"pw", 1, u"o"));
    auto created = owner->Expect<CReplyChatRoomPacket>();
    ASSERT_TRUE(created);
    EXPECT_EQ(created->result, 0u);
    const uint32_t serial = created->room.roomSerial;
    EXPECT_NE(serial, 0u);
    EXPECT_EQ(created->room.roomName.view(), u"lounge");
    EXPECT_EQ(created->room.owner, 1u);
    // The creator gets a member list after its reply even when alone, and it has to be read before
    // anything else is expected on this connection.
    auto alone = owner->Expect<CChatRoomMemberPacket>();
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->totalMembers, 1u);

    auto guest = ConnectTo(server.Port());
    guest->Send(RoomRequest(2, serial, u"pw", 2, u"g"));
    auto joined = guest->Expect<CReplyChatRoomPacket>();
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->result, 1u);
    EXPECT_EQ(joined->room.roomSerial, serial);
    auto list = guest->Expect<CChatRoomMemberPacket>();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->totalMembers, 2u);
    EXPECT_EQ(list->chunkStart, 0u);
    ASSERT_EQ(list->members.size(), 2u);
    EXPECT_EQ(list->members[1].userKey, 2u);
    // RoomMember sets no flags, so the test does not ask for this one itself. The mask leaves the
    // other bits unchecked.
    EXPECT_EQ(list->members[1].memberFlags & kRoomMemberPresent, kRoomMemberPresent);
    auto came = owner->Expect<CChatRoomControlPacket>();
    ASSERT_TRUE(came);
    EXPECT_EQ(came->kind, 110u);
    EXPECT_EQ(came->member.userKey, 2u);

    // To everyone, the sender included, under the sender's own key.
    owner->Send(RoomMessage(1, u"hello all"));
    for (RawClient* who : {owner.get(), guest.get()}) {
        auto m = who->Expect<CChatRoomMessagePacket>();
        ASSERT_TRUE(m);
        EXPECT_EQ(m->message.text.view(), u"hello all");
        EXPECT_EQ(m->senderKey, 1u);
    }
    // To named recipients only, and a claimed sender key replaced by the real one.
    guest->Send(RoomMessage(1, u"psst", {1}));
    auto whispered = owner->Expect<CChatRoomMessagePacket>();
    ASSERT_TRUE(whispered);
    EXPECT_EQ(whispered->message.text.view(), u"psst");
    EXPECT_EQ(whispered->senderKey, 2u);
    owner->Send(RoomMessage(1, u"after"));
    for (RawClient* who : {owner.get(), guest.get()}) {  // the guest got no echo of its whisper
        auto m = who->Expect<CChatRoomMessagePacket>();
        ASSERT_TRUE(m);
        EXPECT_EQ(m->message.text.view(), u"after");
    }

    // The room now holds two of two members, so it is full in the last two cases alike. The wrong
    // password still has to give its own result, which means the password is tested before the
    // capacity. Only one room exists, so serial + 1 names none.
    const struct {
        const char* name;
        uint32_t serial;
        const char16_t* password;
        uint32_t result;
    } refusals[] = {
        {"no such room", serial + 1, u"pw", SessionServer::kResultNoRoom},
        {"wrong password", serial, u"px", SessionServer::kResultWrongPassword},
        {"room full", serial, u"pw", SessionServer::kResultRoomFull},
    };
    for (const auto& r : refusals) {
        auto c = ConnectTo(server.Port());
        c->Send(RoomRequest(2, r.serial, r.password, 9, u"late"));
        auto reply = c->Expect<CReplyChatRoomPacket>();
        ASSERT_TRUE(reply) << r.name;
        EXPECT_EQ(reply->result, r.result) << r.name;
        // The reply has to arrive before the close, so the client learns the reason for its
        // refusal.
        EXPECT_TRUE(c->WaitClosed()) << r.name;
    }

    guest->Send(new CLeaveSessionPacket);
    EXPECT_TRUE(guest->WaitClosed());
    // The guest's leave is the next thing the owner hears, so the three refused clients were
    // neither announced as joining nor as leaving.
    auto left = owner->Expect<CChatRoomControlPacket>();
    ASSERT_TRUE(left);
    EXPECT_EQ(left->kind, 111u);
    EXPECT_EQ(left->member.userKey, 2u);
}

// Tries a ban from a guest first and then from the owner. The two differ in what the room is told:
// the guest is closed and counts as a leaver (111), while a banned member is named in 113 and gets
// no 111 afterwards.
TEST_F(SessionServerTest, TheOwnerBansAMemberAndOnlyTheOwnerMay) {
    auto owner = ConnectTo(server.Port());
    owner->Send(RoomRequest(1, 0, u"", 1, u"o"));
    auto created = owner->Expect<CReplyChatRoomPacket>();
    ASSERT_TRUE(created);
    ASSERT_TRUE(owner->Expect<CChatRoomMemberPacket>());
    auto guest = ConnectTo(server.Port());
    guest->Send(RoomRequest(2, created->room.roomSerial, u"", 2, u"g"));
    ASSERT_TRUE(guest->Expect<CReplyChatRoomPacket>());
    ASSERT_TRUE(guest->Expect<CChatRoomMemberPacket>());
    ASSERT_TRUE(owner->Expect<CChatRoomControlPacket>());

    // The member's key alone says who is to be banned; the login id is left empty.
    auto ban = [](uint64_t whom) {
        auto* p = new CChatRoomControlPacket;
        p->kind = 10;
        p->member = RoomMember(whom, u"");
        return p;
    };
    // A guest who tries to ban the owner is closed itself.
    guest->Send(ban(1));
    EXPECT_TRUE(guest->WaitClosed());
    auto left = owner->Expect<CChatRoomControlPacket>();
    ASSERT_TRUE(left);
    EXPECT_EQ(left->kind, 111u);

    // The capacity is 2, so this join works only because the first guest is out of the room. The
    // 111 read above shows that it is.
    auto second = ConnectTo(server.Port());
    second->Send(RoomRequest(2, created->room.roomSerial, u"", 3, u"s"));
    ASSERT_TRUE(second->Expect<CReplyChatRoomPacket>());
    ASSERT_TRUE(second->Expect<CChatRoomMemberPacket>());
    ASSERT_TRUE(owner->Expect<CChatRoomControlPacket>());
    owner->Send(ban(3));
    // The banned member is told as well, so its 113 has to go out before its connection is closed.
    for (RawClient* who : {owner.get(), second.get()}) {
        auto told = who->Expect<CChatRoomControlPacket>();
        ASSERT_TRUE(told);
        EXPECT_EQ(told->kind, 113u);
        EXPECT_EQ(told->member.userKey, 3u);
    }
    EXPECT_TRUE(second->WaitClosed());
    // Told once: the next the owner hears is its own message, no leave of the banned member.
    owner->Send(RoomMessage(1, u"after the ban"));
    auto next = owner->Expect<CChatRoomMessagePacket>();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->message.text.view(), u"after the ban");
    EXPECT_FALSE(owner->Closed());
}

// Adds the steps shared by the longer room tests. It derives from SessionServerTest, so each of
// its tests also starts with a fresh server.
struct RoomTest : SessionServerTest {
    // A member of the room of `serial` (0: a new one), its reply and member list taken, the members
    // there already told.
    std::unique_ptr<RawClient> InRoom(CRequestChatRoomPacket* request, std::vector<RawClient*> already,
                                      uint32_t* serial = nullptr) {
        auto c = ConnectTo(server.Port());
        // Read before Send, so that the request is not touched once it has been handed over.
        const uint64_t key = request->member.userKey;
        c->Send(request);
        auto reply = c->Expect<CReplyChatRoomPacket>();
        // Accepts 0 and 1, as the helper serves both creating and joining; a refusal has a higher
        // result and fails here.
        EXPECT_TRUE(reply && reply->result <= 1);
        if (reply && serial) *serial = reply->room.roomSerial;
        auto list = c->Expect<CChatRoomMemberPacket>();
        // `already` must list everyone in the room: the total has to be one more than its size,
        // and each of them has one 110 notice read off. Only one list packet is taken, so the
        // helper suits rooms of up to 32 members, one chunk.
        EXPECT_TRUE(list && list->totalMembers == already.size() + 1);
        for (RawClient* other : already) {
            auto came = other->Expect<CChatRoomControlPacket>();
            EXPECT_TRUE(came && came->kind == 110 && came->member.userKey == key);
        }
        return c;
    }
    // The three values differ from one another, so a mix-up of level limit 3, capacity 5 and flags
    // 0x6 would show. The capacity also matters to the test that uses this: it lets a third member
    // into a room created for two.
    static CChatRoomControlPacket* Settings() {
        auto* p = new CChatRoomControlPacket;
        p->kind = 1;
        p->title.Assign(u"the new title");
        p->roomValue1 = 3, p->roomValue2 = 5, p->roomValue3 = 0x6;
        p->roomKey = 1;
        p->roomText.Assign(u"the new text");
        return p;
    }
};

// Changes are checked twice, first as notices to the members present and then in what a later
// joiner receives. The second check is the one that shows the server stored them.
TEST_F(RoomTest, SettingsAndAMembersOwnChangeAreKeptForLaterJoiners) {
    uint32_t serial = 0;
    auto owner = InRoom(RoomRequest(1, 0, u"", 1, u"o"), {}, &serial);
    auto guest = InRoom(RoomRequest(2, serial, u"", 2, u"g"), {owner.get()});

    owner->Send(Settings());
    for (RawClient* who : {owner.get(), guest.get()}) {
        auto changed = who->Expect<CChatRoomControlPacket>();
        ASSERT_TRUE(changed);
        EXPECT_EQ(changed->kind, 100u);
        EXPECT_EQ(changed->title.view(), u"the new title");
        EXPECT_EQ(changed->roomValue2, 5u);
    }
    // The guest names the owner's key: the change is the guest's own.
    auto* mine = new CChatRoomControlPacket;
    mine->kind = 11;
    mine->member = RoomMember(1, u"g");
    mine->member.szNickName.Assign(u"renamed");
    guest->Send(mine);
    for (RawClient* who : {owner.get(), guest.get()}) {
        auto changed = who->Expect<CChatRoomControlPacket>();
        ASSERT_TRUE(changed);
        EXPECT_EQ(changed->kind, 112u);
        EXPECT_EQ(changed->member.userKey, 2u);
        EXPECT_EQ(changed->member.szNickName.view(), u"renamed");
    }

    // Joined by hand to inspect the reply's room record. Without the new capacity of 5 this third
    // member would be refused.
    auto late = ConnectTo(server.Port());
    late->Send(RoomRequest(2, serial, u"", 3, u"l"));
    auto reply = late->Expect<CReplyChatRoomPacket>();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->result, 1u);
    EXPECT_EQ(reply->room.roomName.view(), u"the new title");
    EXPECT_EQ(reply->room.levelLimit, 3u);
    EXPECT_EQ(reply->room.capacity, 5u);
    EXPECT_EQ(reply->room.roomFlags, 0x6u);
    EXPECT_EQ(reply->room.owner, 1u);
    // The settings' room text is kept in the record's guildName field.
    EXPECT_EQ(reply->room.guildName.view(), u"the new text");
    auto list = late->Expect<CChatRoomMemberPacket>();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->members.size(), 3u);
    // The guest's change named key 1, so the owner's empty nickname shows that it was not applied
    // to the owner.
    EXPECT_EQ(list->members[0].szNickName.view(), u"");
    EXPECT_EQ(list->members[1].userKey, 2u);
    EXPECT_EQ(list->members[1].szNickName.view(), u"renamed");
}

// Every request here is a create, and the pair of game code and guild key decides whether it makes
// a room or joins one. Changing either half of the pair must lead to a different room, and so must
// a guild key of 0, which stands for no guild.
TEST_F(RoomTest, TheMembersOfAGuildMeetInItsOneRoom) {
    auto guildCreate = [](uint64_t userKey, uint32_t gameCode, uint64_t guildKey) {
        auto* p = RoomRequest(1, 0, u"", userKey, u"m");
        // Lifts the limit of two that RoomRequest sets.
        p->room.capacity = 0;
        p->room.uGameCode = gameCode;
        p->room.guildKey = guildKey;
        return p;
    };
    auto first = ConnectTo(server.Port());
    first->Send(guildCreate(1, 0x20001, 77));
    auto created = first->Expect<CReplyChatRoomPacket>();
    ASSERT_TRUE(created);
    EXPECT_EQ(created->result, 0u);
    ASSERT_TRUE(first->Expect<CChatRoomMemberPacket>());

    auto second = ConnectTo(server.Port());
    second->Send(guildCreate(2, 0x20001, 77));
    auto joined = second->Expect<CReplyChatRoomPacket>();
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->result, 1u);  // joined, with the room's whole record
    EXPECT_EQ(joined->room.roomSerial, created->room.roomSerial);
    // The second create does not take over the room: the owner is still user 1.
    EXPECT_EQ(joined->room.owner, 1u);
    auto list = second->Expect<CChatRoomMemberPacket>();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->totalMembers, 2u);

    // Another game's guild of the same key, and a room without a guild, are rooms of their own.
    for (CRequestChatRoomPacket* other : {guildCreate(3, 0x20002, 77), guildCreate(4, 0x20001, 0)}) {
        auto c = ConnectTo(server.Port());
        c->Send(other);
        auto reply = c->Expect<CReplyChatRoomPacket>();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->result, 0u);
        EXPECT_NE(reply->room.roomSerial, created->room.roomSerial);
    }

    // Once every member has left, the next create makes the guild's room again.
    first.reset();
    second.reset();
    // The clients close on their own side first, and the server notices later. Creating before its
    // count is 0 could still find the old room and give result 1 instead of 0.
    ASSERT_TRUE(qtest::WaitUntil([&] { return server.ClientCount() == 0; }, 30000));
    auto again = ConnectTo(server.Port());
    again->Send(guildCreate(5, 0x20001, 77));
    auto remade = again->Expect<CReplyChatRoomPacket>();
    ASSERT_TRUE(remade);
    EXPECT_EQ(remade->result, 0u);
    EXPECT_EQ(remade->room.owner, 5u);
}

// The second message marks the end of the first: if key 2, listed three times, brought three
// copies, the guest would read another "twice" where "to all" is expected.
TEST_F(RoomTest, ARecipientNamedTwiceGetsTheMessageOnce) {
    uint32_t serial = 0;
    auto owner = InRoom(RoomRequest(1, 0, u"", 1, u"o"), {}, &serial);
    auto guest = InRoom(RoomRequest(2, serial, u"", 2, u"g"), {owner.get()});
    owner->Send(RoomMessage(1, u"twice", {2, 2, 2}));
    owner->Send(RoomMessage(1, u"to all"));
    for (const char16_t* text : {u"twice", u"to all"}) {
        auto m = guest->Expect<CChatRoomMessagePacket>();
        ASSERT_TRUE(m);
        EXPECT_EQ(m->message.text.view(), text);
    }
}

// Members are listed 32 to a packet, so 70 go out as 32, 32 and 6, starting at 0, 32 and 64. Each
// packet repeats the total of 70.
TEST_F(RoomTest, SeventyMembersGoOutInThreeChunks) {
    uint32_t serial = 0;
    std::vector<std::unique_ptr<RawClient>> members;
    // `serial` is captured by reference: it is still 0 when key 1 creates the room, and the later
    // requests read the value InRoom stored in it.
    auto request = [&](uint64_t key) {
        auto* p = RoomRequest(key == 1 ? 1 : 2, serial, u"", key, u"m");
        p->room.capacity = 0;
        return p;
    };
    members.push_back(InRoom(request(1), {}, &serial));
    // InRoom is not used for these, as it would have to read a notice from every earlier member at
    // each join. Their lists and notices stay unread, and the vector keeps the clients connected
    // so that the room goes on growing.
    for (uint64_t key = 2; key < 70; ++key) {
        members.push_back(ConnectTo(server.Port()));
        members.back()->Send(request(key));
        auto reply = members.back()->Expect<CReplyChatRoomPacket>();
        ASSERT_TRUE(reply && reply->result == 1) << key;
    }
    auto last = ConnectTo(server.Port());
    last->Send(request(70));
    ASSERT_TRUE(last->Expect<CReplyChatRoomPacket>());
    std::vector<uint64_t> keys;
    for (uint32_t start : {0u, 32u, 64u}) {
        auto chunk = last->Expect<CChatRoomMemberPacket>();
        ASSERT_TRUE(chunk);
        EXPECT_EQ(chunk->totalMembers, 70u);
        EXPECT_EQ(chunk->chunkStart, start);
        EXPECT_EQ(chunk->members.size(), start == 64 ? 6u : 32u);
        for (const auto& m : chunk->members) keys.push_back(m.userKey);
    }
    ASSERT_EQ(keys.size(), 70u);
    // Checks that the chunks join up in join order with no gap or repeat: keys[31] is 32, the last
    // of the first chunk, and keys[32] is 33, the first of the second.
    for (uint64_t i = 0; i < 70; ++i) EXPECT_EQ(keys[i], i + 1);
}

}  // namespace
}  // namespace qmsg
