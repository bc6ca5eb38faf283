// Wire bodies of the notification classes: the documented vectors, short bodies, cut texts, the
// avatar and whiteboard rules, the travelling values and the lists that a decode replaces.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/testing/golden.h"
#include "serial/events/event_list.h"
#include "serial/stream_testing.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Works on a fresh stream, so the result is one whole section with its header. The check does not
// stop the caller: after a refused encode the payload still comes back and the byte comparison
// runs on it.
Bytes Encoded(const CZTSerializable& object) {
    CZTSimpleStream stream;
    EXPECT_EQ(object.Encode(stream), 1);
    return qtest::PayloadOf(stream);
}

// The body of an event's section (its header and length dropped).
Bytes Body(const CZTEvent& event) {
    // The eight dropped bytes are the ones Section puts in front: four bytes of version, layout
    // and tag, then the four-byte length. A payload shorter than that gives an empty body, since
    // begin() + 8 would lie past its end.
    const Bytes payload = Encoded(event);
    return payload.size() < 8 ? Bytes() : Bytes(payload.begin() + 8, payload.end());
}

// An "eo" section of version 1, layout 1 around `body`.
Bytes Section(const Bytes& body) {
    Bytes section = qtest::Hex("01 01 6f 65");
    // The length counts the body alone, not the eight header bytes: a body of 4 bytes gives a
    // section of 12.
    qtest::PutU32(section, uint32_t(body.size()));
    section.insert(section.end(), body.begin(), body.end());
    return section;
}

// Decodes `body` as the event's section; the decoder's accepted flag.
int DecodeBody(CZTEvent& event, const Bytes& body) {
    // The event is not reset first. Callers preset its fields on purpose, to tell a field the
    // decoder wrote from one it left alone.
    CZTSimpleStream stream;
    qtest::Attach(stream, Section(body));
    return event.Decode(stream);
}

// Lays the parts end to end in the order given, so an expected body reads field by field in wire
// order.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes U32(uint32_t v) {
    Bytes b;
    qtest::PutU32(b, v);
    return b;
}

// Unit i is the letter at i % 26, so unit 26 is 'a' again. A shorter result is a prefix of a
// longer one, which lets a cut text be compared with Units(limit).
std::u16string Units(size_t n) {
    std::u16string text(n, u'x');
    for (size_t i = 0; i < n; ++i) text[i] = char16_t(u'a' + i % 26);
    return text;
}

// A text field: compact length then the units.
Bytes Text(const std::u16string& text) {
    // The low two bits of the length tell its own size: 0 for one byte, 1 for two. It counts
    // units, not bytes: 31 units give 7c, 255 give 255 * 4 + 1 = 0x3FD, written fd 03, and an
    // empty text is the single byte 00. The two-byte form holds at most 16383 units, so longer
    // texts do not fit this helper.
    Bytes b;
    const size_t n = text.size();
    if (n < 0x40) qtest::PutU8(b, uint8_t(n << 2));
    else qtest::PutU16(b, uint16_t(n << 2 | 1));
    for (char16_t unit : text) qtest::PutU16(b, unit);
    return b;
}

// The body is a function, not ready bytes, so that the encoding runs inside the loop and a refused
// encode is reported under the name of its row.
struct BodyCase {
    const char* what;
    std::function<Bytes()> body;
    Bytes expected;
};

TEST(EventBodies, DocumentedVectors) {
    const CZTChatMessage chat;
    const CZTSessionMemberInfo none;
    CZTSessionMemberInfo first, second;
    // The two members differ in this code alone, which is enough for the swapped "member changed"
    // row to give other bytes.
    first.uGameCode = 1;
    second.uGameCode = 2;
    // Each row builds an event and spells out its body. Several show a value narrowed on the way
    // out: log id 0x10001 travels as the two bytes 01 00, guild chat flag 0x101 as the one byte
    // 01, and a text of 300 units keeps 255. The lambdas that capture by reference use the locals
    // above, which outlive the loop.
    const BodyCase cases[] = {
        {"refresh-message default", [] { return Body(CZTRefreshMessageEvent()); }, qtest::Hex("01 00 00 00")},
        {"auth closed default", [] { return Body(CZTAuthConnectionClosedEvent()); }, qtest::Hex("01 00 00 00")},
        {"secondary auth closed default", [] { return Body(CZTAuthSecondaryConnectionClosedEvent()); },
         qtest::Hex("01 00 00 00")},
        {"messenger reply default", [] { return Body(CZTMessengerReplyEvent()); }, qtest::Hex("00 00 00 00")},
        {"connection closed default", [] { return Body(CZTMsgConnectionClosedEvent()); }, qtest::Hex("00 00 00 00")},
        {"refresh default", [] { return Body(CZTRefreshEvent()); }, qtest::Hex("00 00 00 00")},
        {"messenger reply -99", [] { return Body(CZTMessengerReplyEvent(-99)); }, qtest::Hex("9d ff ff ff")},
        {"attendance", [] { return Body(CZTAttendanceEventEvent(0x10000, 1)); },
         qtest::Hex("00 00 01 00 01 00 00 00")},
        {"log report 1", [] { return Body(CZTLogReportSyncEvent(1)); }, qtest::Hex("01 00")},
        {"log report 0x10001", [] { return Body(CZTLogReportSyncEvent(0x10001)); }, qtest::Hex("01 00")},
        {"channel error", [] { return Body(CZTChannelErrorEvent(0x11223344, 5)); },
         qtest::Hex("44 33 22 11 05 00 00 00")},
        {"room error", [] { return Body(CZTCRChatRoomErrorEvent(9, 1)); }, qtest::Hex("09 00 00 00 01 00 00 00")},
        {"multi-chat created", [] { return Body(CZTCSMultiChatCreatedEvent(3, 0x1234)); },
         qtest::Hex("03 00 00 00 34 12 00 00")},
        {"whiteboard ack", [] { return Body(CZTWSWhiteBoardAckReceivedEvent(3, 4)); },
         qtest::Hex("03 00 00 00 04 00 00 00")},
        {"whiteboard association", [] { return Body(CZTWSAssocSerialKeyEvent(5, 6)); },
         qtest::Hex("05 00 00 00 06 00 00 00")},
        {"notify default", [] { return Body(CZTNotifyEvent()); }, Bytes(30, 0)},
        {"notify kind 1",
         [] {
             // The body stays 30 bytes long, as in the default row: three values of 4 bytes, 16
             // zero bytes, then one 00 length byte for each of the two empty texts.
             CZTNotifyEvent e;
             e.kind = 1;
             e.uGameCode = 0x20005;
             e.uVirtualIDcode = 7;
             return Body(e);
         },
         Join({qtest::Hex("01 00 00 00 05 00 02 00 07 00 00 00"), Bytes(18, 0)})},
        {"rejected-user list", [] { return Body(CZTRejectedUserListChangedEvent()); }, Bytes()},
        {"upload, no files", [] { return Body(CZTFUSFileUploadEventReceivedEvent(7, {})); },
         qtest::Hex("07 00 00 00 00 00 00 00")},
        {"channel members, none", [] { return Body(CZTChannelMemberInfoListEvent(7, {})); },
         qtest::Hex("07 00 00 00 00 00 00 00")},
        {"whiteboard, no data", [] { return Body(CZTWSWhiteBoardMsgReceivedEvent(2, nullptr, 0)); },
         qtest::Hex("02 00 00 00 00")},
        {"guild chat default", [] { return Body(CZTGuildChatMessageEvent()); },
         Join({Bytes(17, 0), Encoded(CZTChatMessage())})},
        {"guild chat flag 0x101", [&] { return Body(CZTGuildChatMessageEvent(1, 2, 0x101, chat)); },
         Join({qtest::Hex("01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 01"), Encoded(chat)})},
        {"member changed: previous first",
         [&] { return Body(CZTGSMemberInfoChangedEvent(4, first, second)); },
         Join({U32(4), Encoded(first), Encoded(second)})},
        {"member changed: swapped", [&] { return Body(CZTGSMemberInfoChangedEvent(4, second, first)); },
         Join({U32(4), Encoded(second), Encoded(first)})},
        {"session created, opened by message",
         [&] { return Body(CZTGSSessionCreatedEvent(8, CZTSessionInfo(), {none}, 5, 1)); },
         Join({U32(8), Encoded(CZTSessionInfo()), U32(1), Encoded(none), qtest::Hex("00 01")})},
        {"room member kind 6", [] { return Body(CZTCRChatRoomMemberEvent(3)); },
         Join({U32(3), U32(6), U32(0), Encoded(CZTChatRoomMemberInfo()), Encoded(CZTChatRoomMemberInfo())})},
        {"room created from a key",
         [] { return Body(CZTCRChatRoomCreatedExEvent(3)); },
         Join({U32(3), Encoded(CZTChatRoomInfoEx()), Encoded(CZTChatRoomMemberInfo())})},
        {"special, 300 units",
         [] { return Body(CZTSpecialEvent(2, Units(300).c_str())); }, Join({U32(2), Text(Units(255))})},
        {"invite rejected, 40 units",
         [] { return Body(CZTGSInviteRejectedEvent(1, CZTSessionInfo(), Units(40).c_str(), nullptr, 4)); },
         Join({U32(1), Encoded(CZTSessionInfo()), Text(Units(31)), Text(u""), U32(4)})},
    };
    for (const BodyCase& c : cases) {
        // Must stand before the call of body(), or failures raised inside Encoded would not name
        // their row.
        SCOPED_TRACE(c.what);
        EXPECT_BYTES(c.body(), c.expected);
    }
    // The serial key of this event is its result code read as unsigned: 2^32 - 99 = 0xFFFFFF9D.
    EXPECT_EQ(CZTMessengerReplyEvent(-99).GetSerialKey(), 0xFFFFFF9Du);
    EXPECT_EQ(Body(CZTChannelCreatedEvent()).size(), 85u);
}

TEST(EventBodies, DecodedVectors) {
    CZTMessengerReplyEvent reply;
    ASSERT_EQ(DecodeBody(reply, qtest::Hex("9d ff ff ff")), 1);
    EXPECT_EQ(reply.nResultCode, -99);

    CZTNotifyEvent notify;
    // The 28 zero bytes fill the fields in front of the texts. The first text is cut to 1023 units
    // in memory, yet all 1500 must be consumed from the wire, or the second text would be read
    // from the middle of the first.
    ASSERT_EQ(DecodeBody(notify, Join({Bytes(28, 0), Text(Units(1500)), Text(u"second")})), 1);
    EXPECT_EQ(notify.firstText.view(), Units(1023));
    EXPECT_EQ(notify.secondText.view(), u"second");

    CZTSpecialEvent special;
    ASSERT_EQ(DecodeBody(special, Join({U32(2), Text(Units(300))})), 1);
    EXPECT_EQ(special.text.view(), Units(255));

    CZTInviteVirtualUserEvent invite;
    // 32 bytes cover the fields before the texts: 8 for the key, 4 for the session type and 5 * 4
    // for the values.
    ASSERT_EQ(DecodeBody(invite, Join({Bytes(32, 0), Text(u""), Text(u""), Text(Units(300))})), 1);
    EXPECT_EQ(invite.thirdText.view(), Units(255));
    // The constructor cuts as well: a CZTFixedString<32> keeps 31 units.
    EXPECT_EQ(CZTInviteVirtualUserEvent(1, 1, 2, 3, 4, 5, 6, Units(40).c_str(), nullptr).firstText.view(), Units(31));
}

// A body too short for a field reads it as 0, not as the class's default.
TEST(EventBodies, ShortBodiesReadZero) {
    // The bodies have 0, 1 and 3 bytes where the field needs 4. The bytes of a partial field are
    // not used: 05 06 07 does not become 0x070605. Both classes default to 1, so a 0 can only come
    // from the decode.
    for (const Bytes& body : {Bytes(), qtest::Hex("05"), qtest::Hex("05 06 07")}) {
        CZTRefreshMessageEvent refresh;
        CZTAuthConnectionClosedEvent closed;
        ASSERT_EQ(DecodeBody(refresh, body), 1);
        ASSERT_EQ(DecodeBody(closed, body), 1);
        EXPECT_EQ(refresh.kind, 0u);
        EXPECT_EQ(closed.reason, 0u);
    }
    // The id takes two bytes on the wire and the body has one, so the 9 set here must give way to
    // 0.
    CZTLogReportSyncEvent log(9);
    ASSERT_EQ(DecodeBody(log, qtest::Hex("01")), 1);
    EXPECT_EQ(log.logId, 0);

    // The body ends behind the value. The missing text is read as empty and must replace "old".
    CZTSpecialEvent special(1, u"old");
    ASSERT_EQ(DecodeBody(special, U32(3)), 1);
    EXPECT_EQ(special.value, 3u);
    EXPECT_EQ(special.text.view(), u"");

    CZTGSSessionEstablishedEvent established;
    established.value = 9;
    // The body stops short of the return value, so the preset 9 must be gone although no byte for
    // it arrived.
    ASSERT_EQ(DecodeBody(established, Join({U32(1), Encoded(CZTSessionInfo()), U32(0)})), 1);
    EXPECT_EQ(established.value, 0);

    CZTCRChatRoomMessageReceivedEvent roomMessage;
    // Both fields are set so that the two missing trailing bytes show as zeros, one check for
    // each.
    roomMessage.addressed = roomMessage.value = 1;
    ASSERT_EQ(DecodeBody(roomMessage, Join({U32(1), Encoded(CZTChatMessage())})), 1);
    EXPECT_EQ(roomMessage.addressed, 0);
    EXPECT_EQ(roomMessage.value, 0);

    CZTCSChatMessageReceivedEvent chat;
    chat.value = 1;
    ASSERT_EQ(DecodeBody(chat, Join({U32(1), Encoded(CZTChatMessage())})), 1);
    EXPECT_EQ(chat.value, 0);
}

TEST(EventBodies, AvatarTravelsOnlyBehindASetFlag) {
    const CZTRealFriendInfo real;
    // This constructor takes no avatar and leaves the flag at 0, so the body ends with the flag
    // byte 00.
    EXPECT_BYTES(Body(CZTRealFriendInfoChangedEvent(0x21, real)), Join({U32(0x21), Encoded(real), qtest::Hex("00")}));
    const CZTFriendInfo info;
    EXPECT_BYTES(Body(CZTFriendInfoChangedEvent(info, 0, nullptr)), Join({Encoded(info), qtest::Hex("00")}));

    const CZTAvatarFullInfo avatar;
    const Bytes withAvatar = Body(CZTFriendInfoChangedEvent(info, 1, &avatar));
    // The avatar travels as a section of its own, nested in the event's body: 8 header bytes and
    // 314 bytes of data, all zero for a default avatar.
    const Bytes avatarSection = Join({qtest::Hex("01 02 69 61"), U32(314), Bytes(314, 0)});
    EXPECT_BYTES(withAvatar, Join({Encoded(info), qtest::Hex("01"), avatarSection}));

    // The avatar carries no data; a read of its section shows in its cryptor version (0 here).
    // Flag 00 reads nothing more: a following avatar section is not taken for the event's avatar.
    CZTFriendInfoChangedEvent cleared;
    // 7 is a marker. A decoded avatarSection would turn it into 0, so a 7 that survives proves the
    // section was not read.
    cleared.avatar.cryptorVersion = 7;
    ASSERT_EQ(DecodeBody(cleared, Join({Encoded(info), qtest::Hex("00"), avatarSection})), 1);
    EXPECT_EQ(cleared.avatarFlag, 0);
    EXPECT_EQ(cleared.avatar.cryptorVersion, 7);
    CZTFriendInfoChangedEvent set;
    set.avatar.cryptorVersion = 7;
    ASSERT_EQ(DecodeBody(set, withAvatar), 1);
    EXPECT_EQ(set.avatarFlag, 1);
    EXPECT_EQ(set.avatar.cryptorVersion, 0);

    // Flag 01 with nothing behind it: the avatar keeps what it held and the event is accepted.
    CZTRealFriendInfoChangedEvent bare;
    bare.avatar.cryptorVersion = 7;
    // The nested section differs here from a plain field: a missing number reads as 0, while a
    // missing avatar section leaves the old contents in place.
    ASSERT_EQ(DecodeBody(bare, Join({U32(1), Encoded(real), qtest::Hex("01")})), 1);
    EXPECT_EQ(bare.avatarFlag, 1);
    EXPECT_EQ(bare.avatar.cryptorVersion, 7);
}

TEST(EventBodies, WhiteboardDataIsCutAt32768Bytes) {
    Bytes data(40000);
    // Byte i is (i * 31 + 7) modulo 256, so the data starts 7, 38, 69. Neighbouring bytes differ,
    // and a copy that is off by a few bytes does not compare equal.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31 + 7);
    const Bytes kept(data.begin(), data.begin() + 32768);

    const CZTWSWhiteBoardMsgReceivedEvent built(5, data.data(), uint32_t(data.size()));
    EXPECT_EQ(built.length, 32768u);
    // The length prefix uses the four-byte form, marked by 2 in the low bits: 32768 * 4 + 2 =
    // 0x20002, written 02 00 02 00.
    EXPECT_BYTES(Body(built), Join({U32(5), qtest::Hex("02 00 02 00"), kept}));

    // A longer blob on the wire: its first 32768 bytes, and the reader goes on behind all of it.
    Bytes blob = qtest::Hex("02 71 02 00");  // 40000 << 2 | 2
    blob.insert(blob.end(), data.begin(), data.end());
    const Bytes after = Section(U32(0x77));
    CZTSimpleStream stream;
    // Two sections follow each other in one stream. The 0x99 behind the blob belongs to no field
    // of the event, so the decoder has to move on by the section's length for the next event to
    // start at its own header.
    qtest::Attach(stream, Join({Section(Join({U32(5), blob, U32(0x99)})), after}));
    auto read = std::make_unique<CZTWSWhiteBoardMsgReceivedEvent>();
    ASSERT_EQ(read->Decode(stream), 1);
    EXPECT_EQ(read->uSerialKey, 5u);
    // Stops the test on a wrong length, because the memcmp below reads 32768 bytes.
    ASSERT_EQ(read->length, 32768u);
    EXPECT_EQ(std::memcmp(read->data, data.data(), 32768), 0);
    CZTRefreshEvent next;
    ASSERT_EQ(next.Decode(stream), 1);
    EXPECT_EQ(next.kind, 0x77u);

    // Starts with three bytes of data, so a length of 0 afterwards comes from the decoded empty
    // blob.
    CZTWSWhiteBoardMsgReceivedEvent empty(5, data.data(), 3);
    ASSERT_EQ(DecodeBody(empty, Join({U32(5), qtest::Hex("00")})), 1);
    EXPECT_EQ(empty.length, 0u);
}

TEST(EventValues, TravelWiderInMemoryThanOnTheWire) {
    CZTCRChatRoomMessageReceivedEvent room(1, CZTChatMessage(), 1, 9);
    // The return value starts at 0 whatever the constructor is given; the 9 does not end up in it.
    EXPECT_EQ(room.value, 0);
    // Memory holds the full 0x101, while the body gives the value one byte, 01, behind the byte of
    // the addressed flag.
    room.SetReturnValue(0x101);
    EXPECT_EQ(room.GetReturnValue(), 0x101);
    EXPECT_BYTES(Body(room), Join({U32(1), Encoded(CZTChatMessage()), qtest::Hex("01 01")}));

    CZTGSSessionCreatedEvent created(8, CZTSessionInfo(), {}, 5, 1);
    EXPECT_EQ(created.GetReturnValue(), 0);
    // The default argument depends on the class: 1 for the created and established events, 0 for
    // the info event.
    EXPECT_EQ(CZTGSSessionCreatedEvent().argument, 1u);
    EXPECT_EQ(CZTGSSessionEstablishedEvent().argument, 1u);
    EXPECT_EQ(CZTGSSessionInfoEvent().argument, 0u);
    EXPECT_EQ(created.argument, 1u);

    // The invitation's return value never travels: a copy through the wire form drops it.
    CZTInviteVirtualUserEvent invite(1, 1, 2, 3, 4, 5, 6, u"a", u"b");
    const Bytes before = Body(invite);
    invite.SetReturnValue(1);
    EXPECT_BYTES(Body(invite), before);
    CZTInviteVirtualUserEvent copy;
    // The cast picks the assignment of CZTEvent, which copies through the wire form. Assigning the
    // derived objects directly would use the implicit member-wise copy and carry returnValue_
    // along.
    static_cast<CZTEvent&>(copy) = invite;
    EXPECT_EQ(copy.GetReturnValue(), 0);
    EXPECT_EQ(copy.key, 1u);
}

TEST(EventLists, DecodeReplacesTheList) {
    std::vector<CZTChatRoomMemberInfo> three(3);
    // The codes 10, 11 and 12 make each member recognisable after the decode.
    for (uint32_t i = 0; i < 3; ++i) three[i].uGameCode = 10 + i;
    const CZTCRChatRoomMemberEvent full(4, three);
    // Building from a list sets kind 1, whereas building from the key alone gives kind 6. In both,
    // two single member records follow the list on the wire, even when they are defaults.
    EXPECT_EQ(full.kind, 1u);
    EXPECT_BYTES(Body(full), Join({U32(4), U32(1), U32(3), Encoded(three[0]), Encoded(three[1]), Encoded(three[2]),
                                   Encoded(CZTChatRoomMemberInfo()), Encoded(CZTChatRoomMemberInfo())}));

    // Starts with five members, more than the body brings. A decoder that appended would end with
    // eight, and one that only overwrote would keep five.
    CZTCRChatRoomMemberEvent room(4, std::vector<CZTChatRoomMemberInfo>(5));
    ASSERT_EQ(DecodeBody(room, Body(full)), 1);
    ASSERT_EQ(room.members.size(), 3u);
    EXPECT_EQ(room.members[2].uGameCode, 12u);

    CZTChannelMemberInfoListEvent channel(1, std::vector<CZTChannelMemberInfo>(4));
    ASSERT_EQ(DecodeBody(channel, Body(CZTChannelMemberInfoListEvent(1, std::vector<CZTChannelMemberInfo>(1)))), 1);
    EXPECT_EQ(channel.members.size(), 1u);

    CZTGSSessionInfoEvent session(1, CZTSessionInfo(), std::vector<CZTSessionMemberInfo>(4), 0);
    // A count of 0 must clear the four members, not leave them standing.
    ASSERT_EQ(DecodeBody(session, Body(CZTGSSessionInfoEvent(1, CZTSessionInfo(), {}, 0))), 1);
    EXPECT_TRUE(session.members.empty());
}

TEST(EventConversions, GuildPresenceFromTheExtendedRecord) {
    CZTGuildOnlineInfoEx extended;
    // Key 5 in the upper half and 7 in the lower: the plain record keeps only the low 32 bits, so
    // guildNumber is 7.
    extended.guildKey = uint64_t(5) << 32 | 7;
    extended.members.resize(3);
    for (uint32_t i = 0; i < 3; ++i) extended.members[i].userKey = 20 + i;
    const CZTGuildOnlineInfoEvent event(extended);
    // The source is changed after the event was built. The event must still show three members
    // with keys 20 to 22, which proves it holds its own copy of the list.
    extended.members[0].userKey = 99;
    extended.members.pop_back();
    EXPECT_EQ(event.guild.guildNumber, 7u);
    ASSERT_EQ(event.guild.members.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(event.guild.members[i].userKey, 20u + i);
}

}  // namespace
