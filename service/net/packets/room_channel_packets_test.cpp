// Chat-room, channel and guild packets: their bodies value by value, the kinds that pick what
// follows, the recipient keys, the bounded member chunks, and a random round trip of every class.
#include "service/net/packets/room_channel_packets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/records/record_testing.h"
#include "serial/packet_testing.h"

namespace {

using qtest::BodySteps;
using qtest::ExpectBody;

// Each call returns an equal record, so a test can put one in the packet and frame another in the
// expected body. Values set here reach both sides, and fields not set keep the record's defaults.
CZTChatRoomInfoEx Room() {
    CZTChatRoomInfoEx room;
    room.roomSerial = 77;
    room.roomName = u"lobby";
    room.password = u"pw";
    return room;
}

CZTChatRoomMemberInfo RoomMember(const char16_t* text) {
    CZTChatRoomMemberInfo member;
    member.memberText1 = text;
    member.uGameCode = 5;
    return member;
}

CZTChannelInfo Channel() {
    CZTChannelInfo channel;
    channel.roomSerial = 9;
    channel.channelName = u"news";
    return channel;
}

// The number tells members apart, so two of them in one list show whether their order is kept.
CZTChannelMemberInfo ChannelMember(uint32_t number) {
    CZTChannelMemberInfo member;
    member.userNumber = number;
    member.szNickName = u"nick";
    return member;
}

CZTChatMessage Message(const char16_t* text) {
    CZTChatMessage message;
    message.uGameCode = 3;
    message.text = text;
    return message;
}

// The lambda sets the packet's fields, and the steps spell out the body expected from them, one
// step per wire value. A field the lambda leaves alone still takes its place in the body.
TEST(RoomChannelPackets, BodiesAreTheirValuesInOrder) {
    ExpectBody<CRequestChatRoomPacket>(
        "room request",
        [](auto& p) {
            p.kind = 2;
            p.room = Room();
            // Room and member share a single frame because the packet joins them with
            // wire::records; two Frame calls would describe a different body.
            p.member = RoomMember(u"me");
        },
        BodySteps().U32(2).Frame(Room(), RoomMember(u"me")));
    ExpectBody<CReplyChatRoomPacket>("room reply", [](auto& p) { p.result = 1, p.room = Room(); },
                                     BodySteps().U32(1).Frame(Room()));
    ExpectBody<CChannelJoinPacket>(
        "channel join",
        [](auto& p) {
            p.channelId = 9;
            p.passportText = u"passport";
            p.channel = Channel();
            p.member = ChannelMember(4);
        },
        BodySteps().U32(9).U32(0).Text(u"passport").Frame(Channel(), ChannelMember(4)));
    ExpectBody<CChannelJoinReplyPacket>(
        "channel join reply", [](auto& p) { p.value1 = 1, p.value2 = 2, p.result = 3, p.channel = Channel(); },
        BodySteps().U32(1).U32(2).U32(3).Frame(Channel()));
    ExpectBody<CChannelMessagePacket>(
        "channel message", [](auto& p) { p.message.text = u"hi"; },
        [] {
            CZTChannelMessage message;
            message.text = u"hi";
            return BodySteps().Frame(message);
        }());
    ExpectBody<CChannelMemberPacket>(
        "channel member chunk",
        [](auto& p) {
            p.chunkIndex = 2;
            p.more = 1;
            p.members.members = {ChannelMember(1), ChannelMember(2)};
        },
        [] {
            CZTChannelMemberInfoList list;
            // The members travel inside the list record's one frame, so no separate count step
            // follows the two 16-bit words, unlike the chat room's member chunk.
            list.members = {ChannelMember(1), ChannelMember(2)};
            return BodySteps().U16(2).U16(1).Frame(list);
        }());
    ExpectBody<CGuildOnlineInfoPacket>(
        "guild presence", [](auto& p) { p.presence.guildKey = 0x55; },
        [] {
            CZTGuildOnlineInfoEx presence;
            presence.guildKey = 0x55;
            return BodySteps().Frame(presence);
        }());
}

TEST(RoomChannelPackets, RoomControlCarriesSettingsOrAMemberByKind) {
    // Fills the fields of both branches, so the body shows that the kind alone decides which are
    // written; the others stay out even though they are set.
    const auto settings = [](auto& p) {
        p.title = u"title";
        p.roomValue1 = 1, p.roomValue2 = 2, p.roomValue3 = 3;
        p.roomKey = 0x1122334455667788;
        p.roomText = u"text";
        p.member = RoomMember(u"m");
    };
    // The settings are written as bare values with no frame around them, while a member is framed.
    for (uint32_t kind : {1u, 100u}) {
        ExpectBody<CChatRoomControlPacket>(
            "settings",
            [&](auto& p) {
                settings(p);
                p.kind = kind;
            },
            BodySteps().U32(kind).Text(u"title").U32(1).U32(2).U32(3).U64(0x1122334455667788).Text(u"text"));
    }
    // 11 and 111 stand for the fallback branch: a kind other than 1 or 100 carries a member.
    for (uint32_t kind : {11u, 111u}) {
        ExpectBody<CChatRoomControlPacket>(
            "member",
            [&](auto& p) {
                settings(p);
                p.kind = kind;
            },
            BodySteps().U32(kind).Frame(RoomMember(u"m")));
    }

    const std::u16string longText = qtest::Letters(200);  // the wire allows 255; the room keeps 64
    CChatRoomControlPacket read;
    // Text too long for the room is cut, not refused: 200 letters are read successfully and the
    // first 64 stay.
    ASSERT_TRUE(qtest::ReadSealed(read, BodySteps().U32(100).Text(u"").U32(0).U32(0).U32(0).U64(0).Text(longText).Sealed()));
    EXPECT_EQ(read.roomText.view(), longText.substr(0, 64));
}

TEST(RoomChannelPackets, RoomMessagesEndTheirRecipientsAtAZeroKeyOrTheTenth) {
    const auto withKeys = [](size_t count) {
        return [count](auto& p) {
            p.senderKey = 100;
            // Keys start at 1 because a zero key would end the list early; a count of 3 gives 1,
            // 2, 3 and leaves the rest zero.
            for (size_t i = 0; i < count; ++i) p.recipientKeys[i] = 1 + i;
            p.message = Message(u"m");
            p.messageValue = 7;
        };
    };
    // With no recipients the ending zero is still written, so the message frame follows one zero
    // key.
    ExpectBody<CChatRoomMessagePacket>("no recipient", withKeys(0),
                                       BodySteps().U64(100).U64(0).Frame(Message(u"m")).U32(7));
    ExpectBody<CChatRoomMessagePacket>("three", withKeys(3),
                                       BodySteps().U64(100).U64(1).U64(2).U64(3).U64(0).Frame(Message(u"m")).U32(7));
    // A full list has no ending zero: the message frame comes straight after the tenth key, so a
    // reader must stop at ten by count.
    BodySteps ten;
    ten.U64(100);
    for (uint64_t key = 1; key <= 10; ++key) ten.U64(key);
    ten.Frame(Message(u"m")).U32(7);
    ExpectBody<CChatRoomMessagePacket>("ten", withKeys(10), ten);
}

TEST(RoomChannelPackets, GuildMessagesAlwaysCarryTenRecipients) {
    BodySteps body;
    body.U32(0).U64(0x77).U8(1).U64(5).U64(8).U64(9);
    // Two keys are set, so eight zeros fill the array to ten; unlike the room message, a zero here
    // ends nothing.
    for (int i = 0; i < 8; ++i) body.U64(0);
    body.Frame(Message(u"g"));
    ExpectBody<CGuildChatMessagePacket>(
        "two recipients",
        [](auto& p) {
            p.guildKey = 0x77;
            p.flag = 1;
            p.senderKey = 5;
            p.recipientKeys[0] = 8;
            p.recipientKeys[1] = 9;
            p.message = Message(u"g");
        },
        body);
}

TEST(RoomChannelPackets, ChannelControlFramesWhatItsKindNames) {
    // Channel and member are both set for each kind, so a wrongly chosen branch would change the
    // body.
    const auto set = [](uint32_t kind) {
        return [kind](auto& p) {
            p.kind = kind;
            p.channel = Channel();
            p.member = ChannelMember(3);
        };
    };
    for (uint32_t kind : {1u, 101u}) ExpectBody<CChannelControlPacket>("channel", set(kind), BodySteps().U32(kind).Frame(Channel()));
    for (uint32_t kind : {2u, 3u, 102u, 105u}) {
        ExpectBody<CChannelControlPacket>("member", set(kind), BodySteps().U32(kind).Frame(ChannelMember(3)));
    }
    // Kinds outside both lists still write a frame, one without records, so the kind is never the
    // body's last value.
    for (uint32_t kind : {0u, 7u, 106u}) ExpectBody<CChannelControlPacket>("empty frame", set(kind), BodySteps().U32(kind).Frame());
    EXPECT_EQ(BodySteps().Frame().Sealed().size(), kSealedHeaderSize + 4 + 12);  // the blob of an empty frame
}

TEST(RoomChannelPackets, MemberChunksHoldAtMostTheirCapacity) {
    ExpectBody<CChatRoomMemberPacket>(
        "first chunk", [](auto& p) { p.totalMembers = 40, p.members = {RoomMember(u"a"), RoomMember(u"b")}; },
        BodySteps().U32(40).U32(0).U32(2).Frame(RoomMember(u"a")).Frame(RoomMember(u"b")));

    BodySteps tooMany;
    // The count of 33 is one above kMaxMembers, and all 33 frames really follow, so the refusal
    // comes from the bound and not from a body that ends early.
    tooMany.U32(40).U32(0).U32(33);
    for (int i = 0; i < 33; ++i) tooMany.Frame(RoomMember(u"x"));
    CChatRoomMemberPacket back;
    EXPECT_FALSE(qtest::ReadSealed(back, tooMany.Sealed()));
    // A refused chunk leaves no members behind in the packet.
    EXPECT_TRUE(back.members.empty());
}

TEST(RoomChannelPackets, AFrameOfAnotherRecordIsRefused) {
    // A reply whose room is not there must not read as "created".
    CReplyChatRoomPacket back;
    back.result = 9;
    // The leading 0 would mean created, but the frame holds a member where a room is expected, so
    // the whole read fails. Callers must check the read's return value before they use the result.
    EXPECT_FALSE(qtest::ReadSealed(back, BodySteps().U32(0).Frame(RoomMember(u"not a room")).Sealed()));
    CChannelJoinReplyPacket join;
    // Here the blob is three loose bytes and no record frame at all, after a result of 0 that
    // would mean joined.
    EXPECT_FALSE(qtest::ReadSealed(join, BodySteps().U32(1).U32(2).U32(0).Blob({1, 2, 3}).Sealed()));
}

TEST(RoomChannelPackets, EveryClassSurvivesARandomRoundTrip) {
    // The classes come from the RoomChannelPackets list, so a packet class added there is covered
    // here without a change to this test.
    qtest::ExpectRandomRoundTrips(RoomChannelPackets());
}

}  // namespace
