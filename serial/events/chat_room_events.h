// Chat-room notifications (0x9001 to 0x9009), routed by the room's serial key, their first field.
#pragma once

#include <cstdint>
#include <vector>

#include "serial/event.h"
#include "serial/records/chat_message.h"
#include "serial/records/chat_room.h"

// The room record (plain or extended) and the user's own member record: body u32 key, rec room,
// rec member.
template <class D, uint32_t kCode, class Room>
struct RoomStateEvent : Event<D, EventCode(kCode)> {
    uint32_t uSerialKey = 0;
    Room room;
    CZTChatRoomMemberInfo member;

    RoomStateEvent() = default;
    explicit RoomStateEvent(uint32_t key) : uSerialKey(key) {}
    RoomStateEvent(uint32_t key, const Room& info, const CZTChatRoomMemberInfo& own)
        : uSerialKey(key), room(info), member(own) {}

    using S = RoomStateEvent;
    static constexpr auto fields = wire::fields(&S::uSerialKey, &S::room, &S::member);
    static constexpr auto serialKey = &S::uSerialKey;
};

struct CZTCRChatRoomCreatedEvent : RoomStateEvent<CZTCRChatRoomCreatedEvent, 0x9001, CZTChatRoomInfo> {
    using RoomStateEvent::RoomStateEvent;
};

struct CZTCRChatRoomEstablishedEvent : RoomStateEvent<CZTCRChatRoomEstablishedEvent, 0x9002, CZTChatRoomInfo> {
    using RoomStateEvent::RoomStateEvent;
};

struct CZTCRChatRoomInfoEvent : RoomStateEvent<CZTCRChatRoomInfoEvent, 0x9005, CZTChatRoomInfo> {
    using RoomStateEvent::RoomStateEvent;
    // The plain description made from the extended one; the member is copied unchanged.
    CZTCRChatRoomInfoEvent(uint32_t key, const CZTChatRoomInfoEx& extended, const CZTChatRoomMemberInfo& own)
        : RoomStateEvent(key) {
        room = extended;
        member = own;
    }
};

struct CZTCRChatRoomCreatedExEvent : RoomStateEvent<CZTCRChatRoomCreatedExEvent, 0x9007, CZTChatRoomInfoEx> {
    using RoomStateEvent::RoomStateEvent;
};

struct CZTCRChatRoomEstablishedExEvent
    : RoomStateEvent<CZTCRChatRoomEstablishedExEvent, 0x9008, CZTChatRoomInfoEx> {
    using RoomStateEvent::RoomStateEvent;
};

struct CZTCRChatRoomInfoExEvent : RoomStateEvent<CZTCRChatRoomInfoExEvent, 0x9009, CZTChatRoomInfoEx> {
    using RoomStateEvent::RoomStateEvent;
};

// 0 a channel shown as a room ended, 1 server unreachable, 2 the room ended, 3 to 7 the server's
// refusals, 8 a guild room already open.
struct CZTCRChatRoomErrorEvent : Event<CZTCRChatRoomErrorEvent, EventCode(0x9003)> {
    uint32_t uSerialKey = 0;
    uint32_t error = 0;

    CZTCRChatRoomErrorEvent() = default;
    CZTCRChatRoomErrorEvent(uint32_t key, uint32_t code) : uSerialKey(key), error(code) {}

    using S = CZTCRChatRoomErrorEvent;
    static constexpr auto fields = wire::fields(&S::uSerialKey, &S::error);
    static constexpr auto serialKey = &S::uSerialKey;
};

// Kinds: 1 the whole list, 2 entered, 3 left, 4 banned (the member first), 5 changed (new record
// first, previous second), 6 the list changed and is to be fetched.
struct CZTCRChatRoomMemberEvent : Event<CZTCRChatRoomMemberEvent, EventCode(0x9004)> {
    uint32_t uSerialKey = 0;
    uint32_t kind = 0;
    std::vector<CZTChatRoomMemberInfo> members;
    CZTChatRoomMemberInfo firstMember;
    CZTChatRoomMemberInfo secondMember;

    CZTCRChatRoomMemberEvent() = default;
    explicit CZTCRChatRoomMemberEvent(uint32_t key) : uSerialKey(key), kind(6) {}
    CZTCRChatRoomMemberEvent(uint32_t key, const std::vector<CZTChatRoomMemberInfo>& list)
        : uSerialKey(key), kind(1), members(list) {}
    CZTCRChatRoomMemberEvent(uint32_t key, uint32_t memberKind, const CZTChatRoomMemberInfo& member)
        : uSerialKey(key), kind(memberKind), firstMember(member) {}
    CZTCRChatRoomMemberEvent(uint32_t key, const CZTChatRoomMemberInfo& member, const CZTChatRoomMemberInfo& previous)
        : uSerialKey(key), kind(5), firstMember(member), secondMember(previous) {}

    using S = CZTCRChatRoomMemberEvent;
    static constexpr auto fields =
        wire::fields(&S::uSerialKey, &S::kind, &S::members, &S::firstMember, &S::secondMember);
    static constexpr auto serialKey = &S::uSerialKey;
};

// The value travels from one client instance to the next; only its low byte is on the wire.
struct CZTCRChatRoomMessageReceivedEvent : Event<CZTCRChatRoomMessageReceivedEvent, EventCode(0x9006)> {
    uint32_t uSerialKey = 0;
    CZTChatMessage message;
    int32_t addressed = 0;  // 1 when the sender chose recipients
    int32_t value = 0;

    CZTCRChatRoomMessageReceivedEvent() = default;
    CZTCRChatRoomMessageReceivedEvent(uint32_t key, const CZTChatMessage& chat, int32_t addressedFlag, int32_t /*unused*/)
        : uSerialKey(key), message(chat), addressed(addressedFlag) {}

    using S = CZTCRChatRoomMessageReceivedEvent;
    static constexpr auto fields = wire::fields(&S::uSerialKey, &S::message, wire::u8(&S::addressed), wire::u8(&S::value));
    static constexpr auto serialKey = &S::uSerialKey;
    static constexpr auto returnValue = &S::value;
};

// Their wire operations are instantiated once, with the event factory.
QUOR_EVENT_INSTANCE(CZTCRChatRoomCreatedEvent);
QUOR_EVENT_INSTANCE(CZTCRChatRoomEstablishedEvent);
QUOR_EVENT_INSTANCE(CZTCRChatRoomInfoEvent);
QUOR_EVENT_INSTANCE(CZTCRChatRoomCreatedExEvent);
QUOR_EVENT_INSTANCE(CZTCRChatRoomEstablishedExEvent);
QUOR_EVENT_INSTANCE(CZTCRChatRoomInfoExEvent);
QUOR_EVENT_INSTANCE(CZTCRChatRoomErrorEvent);
QUOR_EVENT_INSTANCE(CZTCRChatRoomMemberEvent);
QUOR_EVENT_INSTANCE(CZTCRChatRoomMessageReceivedEvent);
