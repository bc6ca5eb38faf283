// Calls that create or enter a chat room on a session server and enter a channel on a channel
// server. Their records are read with wire::skip_refused: a record section of another tag is stepped
// over, so the host, port and values after it still read from their own bytes.
#pragma once

#include <cstdint>

#include "calls/session_keys.h"
#include "serial/fixed_string.h"
#include "serial/func.h"
#include "serial/records/channel.h"
#include "serial/records/chat_room.h"

// A room record of the form Room, the caller's member record and the session server's address.
template <class D, CallCode kCallCode, class Room>
struct ChatRoomCall : Call<D, kCallCode> {
    Room room;
    CZTChatRoomMemberInfo member;
    CZTFixedString<32> host;
    uint16_t port = 0;

    using S = ChatRoomCall;
    static constexpr auto request =
        wire::fields(wire::skip_refused(&S::room), wire::skip_refused(&S::member), &S::host, &S::port);

protected:
    // The room to create, with the server that holds it.
    void Describe(uint32_t roomType, decltype(Room::guildKey) guildKey, const char16_t* guildName,
                  const char16_t* roomName, uint32_t levelLimit, uint32_t capacity, uint32_t roomFlags,
                  const char16_t* password, const char16_t* hostName, uint16_t hostPort) {
        room.roomType = roomType;
        room.guildKey = guildKey;
        room.guildName = guildName;
        room.roomName = roomName;
        room.levelLimit = levelLimit;
        room.capacity = capacity;
        room.roomFlags = roomFlags;
        Address(password, hostName, hostPort);
    }
    // The room to enter, with the server that holds it.
    void Address(const char16_t* password, const char16_t* hostName, uint16_t hostPort) {
        room.password = password;
        host = hostName;
        port = hostPort;
    }
};

// The extended form ends in the own virtual id code.
template <class D, CallCode kCallCode>
struct ChatRoomExCall : ChatRoomCall<D, kCallCode, CZTChatRoomInfoEx> {
    uint32_t uVirtualIDcode = 1;

    using S = ChatRoomExCall;
    static constexpr auto request =
        wire::fields(ChatRoomCall<D, kCallCode, CZTChatRoomInfoEx>::request, &S::uVirtualIDcode);
};

// The service has no handler for the older forms; the client library sends the extended ones.
struct CZTCreateChatRoomFunc : ChatRoomCall<CZTCreateChatRoomFunc, CallCode(0xA006), CZTChatRoomInfo> {
    CZTCreateChatRoomFunc() = default;
    CZTCreateChatRoomFunc(uint32_t roomType, uint32_t guildKey, const char16_t* guildName, const char16_t* roomName,
                          uint32_t levelLimit, uint32_t capacity, uint32_t roomFlags, const char16_t* password,
                          const char16_t* hostName, uint16_t hostPort) {
        Describe(roomType, guildKey, guildName, roomName, levelLimit, capacity, roomFlags, password, hostName, hostPort);
    }

    static constexpr auto reply = wire::fields();
};

struct CZTJoinToChatRoomFunc : ChatRoomCall<CZTJoinToChatRoomFunc, CallCode(0xA007), CZTChatRoomInfo> {
    CZTReplyKeyPair keys;

    CZTJoinToChatRoomFunc() = default;
    CZTJoinToChatRoomFunc(uint32_t guildKey, uint32_t roomSerial, const char16_t* password, const char16_t* hostName,
                          uint16_t hostPort) {
        room.guildKey = guildKey;
        room.roomSerial = roomSerial;
        Address(password, hostName, hostPort);
    }

    using S = CZTJoinToChatRoomFunc;
    static constexpr auto reply = wire::fields(&S::keys);
};

// The room's key reaches the host through the room notifications.
struct CZTCreateChatRoomExFunc : ChatRoomExCall<CZTCreateChatRoomExFunc, CallCode(0xA009)> {
    CZTCreateChatRoomExFunc() = default;
    CZTCreateChatRoomExFunc(uint32_t roomType, uint64_t guildKey, const char16_t* guildName, const char16_t* roomName,
                            uint32_t levelLimit, uint32_t capacity, uint32_t roomFlags, const char16_t* password,
                            const char16_t* hostName, uint16_t hostPort, uint32_t virtualIdCode) {
        Describe(roomType, guildKey, guildName, roomName, levelLimit, capacity, roomFlags, password, hostName, hostPort);
        uVirtualIDcode = virtualIdCode;
    }

    static constexpr auto reply = wire::fields();
};

struct CZTJoinToChatRoomExFunc : ChatRoomExCall<CZTJoinToChatRoomExFunc, CallCode(0xA00A)> {
    CZTReplyKeyPair keys;

    CZTJoinToChatRoomExFunc() = default;
    CZTJoinToChatRoomExFunc(uint64_t guildKey, uint32_t roomSerial, const char16_t* password, const char16_t* hostName,
                            uint16_t hostPort, uint32_t roomFlags, uint32_t virtualIdCode) {
        room.guildKey = guildKey;
        room.roomSerial = roomSerial;
        room.roomFlags = roomFlags;
        Address(password, hostName, hostPort);
        uVirtualIDcode = virtualIdCode;
    }

    using S = CZTJoinToChatRoomExFunc;
    static constexpr auto reply = wire::fields(&S::keys);
};

// The service answers it with result 0.
struct CZTCreateChannelFunc : Call<CZTCreateChannelFunc, CallCode(0xA010)> {
    static constexpr auto request = wire::fields();
    static constexpr auto reply = wire::fields();
};

// Enters the channel the channel record names. The service puts in a channel server's address of its
// own, so host and port may stay empty.
struct CZTJoinChannelFunc : Call<CZTJoinChannelFunc, CallCode(0xA011)> {
    uint32_t spare1 = 0;  // carried unchanged
    uint32_t spare2 = 0;  // carried unchanged
    CZTFixedString<1024> spareText;
    CZTFixedString<256> host;
    uint16_t port = 0;
    CZTClientChannelInfo channel;
    CZTChannelMemberInfo member;
    uint32_t guildFlag = 1;  // travels as a byte; set: the members are reported as the guild's online info
    CZTReplyKeyPair keys;

    using S = CZTJoinChannelFunc;
    static constexpr auto request =
        wire::fields(&S::spare1, &S::spare2, &S::spareText, &S::host, &S::port, wire::skip_refused(&S::channel),
                     wire::skip_refused(&S::member), wire::u8(&S::guildFlag));
    static constexpr auto reply = wire::fields(&S::keys);
};

// Their wire operations are instantiated once, with the call factory.
QUOR_CALL_INSTANCE(CZTCreateChatRoomFunc);
QUOR_CALL_INSTANCE(CZTJoinToChatRoomFunc);
QUOR_CALL_INSTANCE(CZTCreateChatRoomExFunc);
QUOR_CALL_INSTANCE(CZTJoinToChatRoomExFunc);
QUOR_CALL_INSTANCE(CZTCreateChannelFunc);
QUOR_CALL_INSTANCE(CZTJoinChannelFunc);
