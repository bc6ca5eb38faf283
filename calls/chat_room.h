// Calls addressed to one chat room; the request key is the room's key. The client library's room
// object answers the reading calls from what it holds and passes the others on to the service's room.
#pragma once

#include <cstdint>
#include <cstring>

#include "calls/keyed_calls.h"
#include "serial/fixed_string.h"
#include "serial/func.h"
#include "serial/records/chat_message.h"
#include "serial/records/chat_room.h"

// For the room's notifications.
struct CZTCRRegisterCallbackFunc : KeyedCallbackCall<CZTCRRegisterCallbackFunc, CallCode(0xB001)> {
    using KeyedCallbackCall::KeyedCallbackCall;
};

// Leaves the room.
struct CZTCRCloseFunc : KeyedCall<CZTCRCloseFunc, CallCode(0xB002)> {
    using KeyedCall::KeyedCall;

    static constexpr auto request = wire::fields();
    static constexpr auto reply = wire::fields();
};

// The room description, in the form Room.
template <class D, CallCode kCallCode, class Room>
struct RoomInfoCall : KeyedCall<D, kCallCode> {
    Room room;

    using KeyedCall<D, kCallCode>::KeyedCall;

    using S = RoomInfoCall;
    static constexpr auto request = wire::fields();
    static constexpr auto reply = wire::fields(&S::room);
};

struct CZTCRGetRoomInfoFunc : RoomInfoCall<CZTCRGetRoomInfoFunc, CallCode(0xB003), CZTChatRoomInfo> {
    using RoomInfoCall::RoomInfoCall;
};
struct CZTCRGetRoomInfoExFunc : RoomInfoCall<CZTCRGetRoomInfoExFunc, CallCode(0xB00B), CZTChatRoomInfoEx> {
    using RoomInfoCall::RoomInfoCall;
};

// Bits of CZTCRChangeRoomInfoFunc::mask. Other bits travel with the mask and select nothing.
enum : uint32_t {
    kRoomChangeName = 0x01,
    kRoomChangeLevelLimit = 0x02,
    kRoomChangeCapacity = 0x04,
    kRoomChangeFlags = 0x08,
    kRoomChangeOwner = 0x10,  // hands the room to another member
    kRoomChangePassword = 0x20,
};

// Changes the room description. The service's room applies it only for the owner, and only when a
// selected field differs from the current description.
struct CZTCRChangeRoomInfoFunc : KeyedCall<CZTCRChangeRoomInfoFunc, CallCode(0xB004)> {
    uint32_t mask = 0;
    CZTFixedString<1024> roomName;
    // The three room settings, as CZTChatRoomInfo holds them.
    uint32_t levelLimit = 0;
    uint32_t capacity = 0;
    uint32_t roomFlags = 0;
    uint64_t owner = 0;
    CZTFixedString<64> password;

    CZTCRChangeRoomInfoFunc() = default;
    // Selects each field that is given (not null).
    CZTCRChangeRoomInfoFunc(uint32_t roomKey, const char16_t* newRoomName, const uint32_t* newLevelLimit,
                            const uint32_t* newCapacity, const uint32_t* newRoomFlags, const char16_t* newPassword,
                            const uint64_t* newOwner)
        : KeyedCall(roomKey) {
        if (newRoomName) {
            mask |= kRoomChangeName;
            roomName = newRoomName;
        }
        if (newLevelLimit) {
            mask |= kRoomChangeLevelLimit;
            levelLimit = *newLevelLimit;
        }
        if (newCapacity) {
            mask |= kRoomChangeCapacity;
            capacity = *newCapacity;
        }
        if (newRoomFlags) {
            mask |= kRoomChangeFlags;
            roomFlags = *newRoomFlags;
        }
        if (newPassword) {
            mask |= kRoomChangePassword;
            password = newPassword;
        }
        if (newOwner) {
            mask |= kRoomChangeOwner;
            owner = *newOwner;
        }
    }

    using S = CZTCRChangeRoomInfoFunc;
    static constexpr auto request = wire::fields(wire::masked(
        &S::mask, wire::bit(kRoomChangeName, &S::roomName), wire::bit(kRoomChangeLevelLimit, &S::levelLimit),
        wire::bit(kRoomChangeCapacity, &S::capacity), wire::bit(kRoomChangeFlags, &S::roomFlags),
        wire::bit(kRoomChangeOwner, &S::owner), wire::bit(kRoomChangePassword, &S::password)));
    static constexpr auto reply = wire::fields();
};

// Changes the caller's own member record in the room.
struct CZTCRChangeMyInfoFunc : KeyedRecordCall<CZTCRChangeMyInfoFunc, CallCode(0xB005), CZTChatRoomMemberInfo> {
    using KeyedRecordCall::KeyedRecordCall;
};

struct CZTCRGetMemberListFunc
    : KeyedListCall<CZTCRGetMemberListFunc, CallCode(0xB006), CZTChatRoomMemberInfo> {
    using KeyedListCall::KeyedListCall;
};

// Invites users into the room; the service's room sends the invitation as a note to them.
struct CZTCRInviteUserFunc : KeyedCall<CZTCRInviteUserFunc, CallCode(0xB007)> {
    CZTFixedString<1024> invitees;        // the note's recipients
    CZTFixedString<1024> invitationText;  // added to the invitation message

    CZTCRInviteUserFunc() = default;
    CZTCRInviteUserFunc(uint32_t roomKey, const char16_t* recipients, const char16_t* text)
        : KeyedCall(roomKey), invitees(recipients), invitationText(text) {}

    using S = CZTCRInviteUserFunc;
    static constexpr auto request = wire::fields(&S::invitees, &S::invitationText);
    static constexpr auto reply = wire::fields();
};

// Bans a current member; the service's room acts only for the owner.
struct CZTCRBanUserFunc : KeyedCall<CZTCRBanUserFunc, CallCode(0xB008)> {
    uint64_t memberKey = 0;

    CZTCRBanUserFunc() = default;
    CZTCRBanUserFunc(uint32_t roomKey, uint64_t member) : KeyedCall(roomKey), memberKey(member) {}

    using S = CZTCRBanUserFunc;
    static constexpr auto request = wire::fields(&S::memberKey);
    static constexpr auto reply = wire::fields();
};

// Sends a message to the room. The recipient keys always travel as ten; the service passes them on
// in order and ends the list at the first 0.
struct CZTCRSendChatMessageFunc : KeyedCall<CZTCRSendChatMessageFunc, CallCode(0xB009)> {
    static constexpr size_t kRecipientCount = 10;

    uint64_t recipients[kRecipientCount] = {};
    CZTChatMessage message;

    CZTCRSendChatMessageFunc() = default;
    // Null recipients leave all ten keys 0.
    CZTCRSendChatMessageFunc(uint32_t roomKey, const uint64_t (*recipientKeys)[kRecipientCount],
                             const CZTChatMessage& chatMessage)
        : KeyedCall(roomKey), message(chatMessage) {
        if (recipientKeys) std::memcpy(recipients, *recipientKeys, sizeof recipients);
    }

    using S = CZTCRSendChatMessageFunc;
    static constexpr auto request = wire::fields(&S::recipients, &S::message);
    static constexpr auto reply = wire::fields();
};

// Selector of CZTCRGetMemberInfoFunc that the client library's room answers: the caller's own record.
inline constexpr uint32_t kRoomMemberSelf = 2;

// One member record; the client library's room answers any other selector than kRoomMemberSelf with
// result 0.
struct CZTCRGetMemberInfoFunc : KeyedCall<CZTCRGetMemberInfoFunc, CallCode(0xB00A)> {
    uint32_t selector = 0;
    CZTChatRoomMemberInfo member;

    CZTCRGetMemberInfoFunc() = default;
    CZTCRGetMemberInfoFunc(uint32_t roomKey, uint32_t memberSelector)
        : KeyedCall(roomKey), selector(memberSelector) {}

    using S = CZTCRGetMemberInfoFunc;
    static constexpr auto request = wire::fields(&S::selector);
    static constexpr auto reply = wire::fields(&S::member);
};

// Their wire operations are instantiated once, with the call factory.
QUOR_CALL_INSTANCE(CZTCRRegisterCallbackFunc);
QUOR_CALL_INSTANCE(CZTCRCloseFunc);
QUOR_CALL_INSTANCE(CZTCRGetRoomInfoFunc);
QUOR_CALL_INSTANCE(CZTCRGetRoomInfoExFunc);
QUOR_CALL_INSTANCE(CZTCRChangeRoomInfoFunc);
QUOR_CALL_INSTANCE(CZTCRChangeMyInfoFunc);
QUOR_CALL_INSTANCE(CZTCRGetMemberListFunc);
QUOR_CALL_INSTANCE(CZTCRInviteUserFunc);
QUOR_CALL_INSTANCE(CZTCRBanUserFunc);
QUOR_CALL_INSTANCE(CZTCRSendChatMessageFunc);
QUOR_CALL_INSTANCE(CZTCRGetMemberInfoFunc);
