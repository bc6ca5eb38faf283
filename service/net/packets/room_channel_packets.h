// Packets of the chat-room, channel and guild ("stat" server) connections: joining, the member lists
// in chunks, the control kinds and the messages. Each class lists its body fields in wire order;
// serial/packet_codec.h gives the body's values.
#pragma once

#include <cstdint>
#include <vector>

#include "serial/fixed_string.h"
#include "serial/packet.h"
#include "serial/packet_kinds.h"
#include "serial/records/channel.h"
#include "serial/records/chat_message.h"
#include "serial/records/chat_room.h"
#include "serial/records/guild.h"
#include "serial/wire_conditions.h"
#include "serial/wire_factory.h"

// ---- chat rooms ----

// Kind 1 creates a room (the record carries its settings), 2 joins one (its serial and password).
class CRequestChatRoomPacket : public Packet<CRequestChatRoomPacket, ServerPacketCode(63)> {
public:
    uint32_t kind = 0;
    CZTChatRoomInfoEx room;
    CZTChatRoomMemberInfo member;  // own

    using S = CRequestChatRoomPacket;
    static constexpr auto fields = wire::fields(&S::kind, wire::records(&S::room, &S::member));
};

class CReplyChatRoomPacket : public Packet<CReplyChatRoomPacket, ServerPacketCode(64)> {
public:
    uint32_t result = 0;  // 0 created, 1 joined, any other a failure
    CZTChatRoomInfoEx room;

    using S = CReplyChatRoomPacket;
    static constexpr auto fields = wire::fields(&S::result, &S::room);
};

// One chunk of a room's member list; a chunk starting at 0 begins the list again.
class CChatRoomMemberPacket : public Packet<CChatRoomMemberPacket, ServerPacketCode(65)> {
public:
    static constexpr uint32_t kMaxMembers = 32;
    uint32_t totalMembers = 0;
    uint32_t chunkStart = 0;
    std::vector<CZTChatRoomMemberInfo> members;

    using S = CChatRoomMemberPacket;
    static constexpr auto fields =
        wire::fields(&S::totalMembers, &S::chunkStart, wire::list<uint32_t, kMaxMembers>(&S::members));
};

// Kinds 1 (the service changes the settings) and 100 (the server says they changed) carry the room's
// settings; every other kind (10, 11 from the service, 110 to 113 from the server) carries a member.
class CChatRoomControlPacket : public Packet<CChatRoomControlPacket, ServerPacketCode(66)> {
public:
    uint32_t kind = 0;
    CZTFixedString<1024> title;
    uint32_t roomValue1 = 0;
    uint32_t roomValue2 = 0;
    uint32_t roomValue3 = 0;
    uint64_t roomKey = 0;
    CZTFixedString<65> roomText;  // a text(256) on the wire, of which the room uses 64 units
    CZTChatRoomMemberInfo member;

    using S = CChatRoomControlPacket;
    static constexpr auto fields =
        wire::fields(&S::kind, wire::either(&S::kind, wire::is(1, 100),
                                            wire::fields(&S::title, &S::roomValue1, &S::roomValue2, &S::roomValue3,
                                                         &S::roomKey, &S::roomText),
                                            wire::fields(&S::member)));
};

// Up to ten recipients, ended by a zero key when there are fewer.
class CChatRoomMessagePacket : public Packet<CChatRoomMessagePacket, ServerPacketCode(67)> {
public:
    static constexpr size_t kMaxRecipients = 10;
    uint64_t senderKey = 0;
    uint64_t recipientKeys[kMaxRecipients] = {};
    CZTChatMessage message;
    uint32_t messageValue = 0;

    using S = CChatRoomMessagePacket;
    static constexpr auto fields =
        wire::fields(&S::senderKey, wire::zero_ended(&S::recipientKeys), &S::message, &S::messageValue);
};

// ---- channels ----

class CChannelJoinPacket : public Packet<CChannelJoinPacket, ServerPacketCode(140)> {
public:
    uint32_t channelId = 0;
    uint32_t joinFlags = 0;            // the service sends 0
    CZTFixedString<1024> passportText;  // of the current login; empty without a passport
    CZTChannelInfo channel;
    CZTChannelMemberInfo member;  // own

    using S = CChannelJoinPacket;
    static constexpr auto fields =
        wire::fields(&S::channelId, &S::joinFlags, &S::passportText, wire::records(&S::channel, &S::member));
};

class CChannelJoinReplyPacket : public Packet<CChannelJoinReplyPacket, ServerPacketCode(141)> {
public:
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    uint32_t result = 0;  // 0 joined, 1 to 4 refusals
    CZTChannelInfo channel;

    using S = CChannelJoinReplyPacket;
    static constexpr auto fields = wire::fields(&S::value1, &S::value2, &S::result, &S::channel);
};

// The frame holds the channel for kinds 1 and 101, a member for 2, 3 and 102 to 105, and nothing for
// any other kind.
class CChannelControlPacket : public Packet<CChannelControlPacket, ServerPacketCode(142)> {
public:
    uint32_t kind = 0;
    CZTChannelInfo channel;
    CZTChannelMemberInfo member;

    using S = CChannelControlPacket;
    static constexpr auto fields = wire::fields(
        &S::kind, wire::either(&S::kind, wire::is(1, 101), wire::fields(&S::channel),
                               wire::either(&S::kind, wire::is(2, 3, 102, 103, 104, 105), wire::fields(&S::member),
                                            wire::fields(wire::empty_frame))));
};

class CChannelMessagePacket : public Packet<CChannelMessagePacket, ServerPacketCode(143)> {
public:
    CZTChannelMessage message;

    using S = CChannelMessagePacket;
    static constexpr auto fields = wire::fields(&S::message);
};

// One chunk of a channel's member list: index 0 begins the list again, more 0 ends it.
class CChannelMemberPacket : public Packet<CChannelMemberPacket, ServerPacketCode(144)> {
public:
    uint16_t chunkIndex = 0;
    uint16_t more = 0;
    CZTChannelMemberInfoList members;

    using S = CChannelMemberPacket;
    static constexpr auto fields = wire::fields(&S::chunkIndex, &S::more, &S::members);
};

// ---- guilds ----

// Sent with only the guild key set; the server answers with the whole record.
class CGuildOnlineInfoPacket : public Packet<CGuildOnlineInfoPacket, ServerPacketCode(80)> {
public:
    CZTGuildOnlineInfoEx presence;

    using S = CGuildOnlineInfoPacket;
    static constexpr auto fields = wire::fields(&S::presence);
};

// Always ten recipient keys, 0 where there is no recipient.
class CGuildChatMessagePacket : public Packet<CGuildChatMessagePacket, ServerPacketCode(81)> {
public:
    static constexpr size_t kRecipients = 10;
    uint32_t kind = 0;  // the service sends 0
    uint64_t guildKey = 0;
    uint8_t flag = 0;
    uint64_t senderKey = 0;
    uint64_t recipientKeys[kRecipients] = {};
    CZTChatMessage message;

    using S = CGuildChatMessagePacket;
    static constexpr auto fields =
        wire::fields(&S::kind, &S::guildKey, &S::flag, &S::senderKey, &S::recipientKeys, &S::message);
};

using RoomChannelPackets =
    WireList<CRequestChatRoomPacket, CReplyChatRoomPacket, CChatRoomMemberPacket, CChatRoomControlPacket,
             CChatRoomMessagePacket, CChannelJoinPacket, CChannelJoinReplyPacket, CChannelControlPacket,
             CChannelMessagePacket, CChannelMemberPacket, CGuildOnlineInfoPacket, CGuildChatMessagePacket>;

// Their wire operations are instantiated once, with the packet factory.
QUOR_PACKET_INSTANCE(CRequestChatRoomPacket);
QUOR_PACKET_INSTANCE(CReplyChatRoomPacket);
QUOR_PACKET_INSTANCE(CChatRoomMemberPacket);
QUOR_PACKET_INSTANCE(CChatRoomControlPacket);
QUOR_PACKET_INSTANCE(CChatRoomMessagePacket);
QUOR_PACKET_INSTANCE(CChannelJoinPacket);
QUOR_PACKET_INSTANCE(CChannelJoinReplyPacket);
QUOR_PACKET_INSTANCE(CChannelControlPacket);
QUOR_PACKET_INSTANCE(CChannelMessagePacket);
QUOR_PACKET_INSTANCE(CChannelMemberPacket);
QUOR_PACKET_INSTANCE(CGuildOnlineInfoPacket);
QUOR_PACKET_INSTANCE(CGuildChatMessagePacket);
