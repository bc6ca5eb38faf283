// Small data records of notifications and requests.
//   "md" v1  CZTMessageData           type u32 | text wstr(4096)
//   "rf" v1  CZTRequestNewFriendData  u32 | login wstr(32) | 5 x u32 | 2 x wstr(32) | u32
//                                     | message wstr(256) | flag u8
//   "rs" v1  CZTRequestSessionData    2 x u32 | 2 x wstr(32)
//   "cn" v1  CZTCustomNotifyData      u32 | u64 | 2 x u32 | u64 | gc, vid u32 | 2 x wstr(32)
//                                     | wstr(256) | short value as u32 | 2 x u8 | u32
#pragma once

#include <cstdint>

#include "serial/fixed_string.h"
#include "serial/wire_class.h"

// The body of the server-message and custom-message notifications.
struct CZTMessageData : Record<CZTMessageData, SectionTag('m', 'd')> {
    static constexpr uint32_t kServiceText = 3;  // a text the service composed itself

    uint32_t messageType = 0;
    CZTFixedString<4096> text;

    CZTMessageData() = default;
    explicit CZTMessageData(const char16_t* serviceText) : messageType(kServiceText), text(serviceText) {}

    using S = CZTMessageData;
    static constexpr auto fields = wire::fields(&S::messageType, &S::text);
};

// A friend request, sent by a host or arriving from another user. The two identity words travel
// ahead of the second and third texts.
struct CZTRequestNewFriendData : Record<CZTRequestNewFriendData, SectionTag('r', 'f')> {
    uint32_t firstValue = 0;                // arriving: set by the server
    CZTFixedString<32> requesteeLoginID;    // outgoing
    uint32_t requesteeGameCode = 0;         // outgoing: 0 means the requester's game code
    uint32_t requesterGameCode = 0;         // 0 means the caller's registered game code
    uint32_t requesterVirtualIDcode = 0;    // 0 means 1
    CZTFixedString<32> secondText;          // arriving: set by the server
    uint32_t identityGameCode = 0;          // 0 means the requester's game code
    uint32_t identityVirtualIDcode = 0;     // 0 means the caller's current identity
    CZTFixedString<32> thirdText;           // arriving: set by the server
    uint32_t lastValue = 0;                 // outgoing
    CZTFixedString<256> message;
    uint8_t flag = 0;

    using S = CZTRequestNewFriendData;
    static constexpr auto fields =
        wire::fields(&S::firstValue, &S::requesteeLoginID, &S::requesteeGameCode, &S::requesterGameCode,
                     &S::requesterVirtualIDcode, &S::identityGameCode, &S::identityVirtualIDcode, &S::secondText,
                     &S::thirdText, &S::lastValue, &S::message, &S::flag);
};

struct CZTRequestSessionData : Record<CZTRequestSessionData, SectionTag('r', 's')> {
    uint32_t firstValue = 0;
    uint32_t secondValue = 0;
    CZTFixedString<32> firstText;
    CZTFixedString<32> secondText;

    using S = CZTRequestSessionData;
    static constexpr auto fields = wire::fields(&S::firstValue, &S::secondValue, &S::firstText, &S::secondText);
};

// A free-form notification from one host to another user; server and service pass it on unchanged.
struct CZTCustomNotifyData : Record<CZTCustomNotifyData, SectionTag('c', 'n')> {
    uint32_t notifyType = 0;
    uint64_t firstValue64 = 0;
    uint32_t secondValue = 0;
    uint32_t thirdValue = 0;
    uint64_t secondValue64 = 0;
    // Both 0: the client library fills in the caller's current identity and its nickname.
    uint32_t senderGameCode = 0;
    uint32_t senderVirtualIDcode = 0;
    CZTFixedString<32> firstText;
    CZTFixedString<32> senderNickName;
    CZTFixedString<256> text;
    uint16_t shortValue = 0;  // travels as a u32
    uint8_t firstFlag = 0;
    uint8_t secondFlag = 0;
    uint32_t finalValue = 0;

    using S = CZTCustomNotifyData;
    static constexpr auto fields =
        wire::fields(&S::notifyType, &S::firstValue64, &S::secondValue, &S::thirdValue, &S::secondValue64,
                     &S::senderGameCode, &S::senderVirtualIDcode, &S::firstText, &S::senderNickName, &S::text,
                     wire::u32(&S::shortValue), &S::firstFlag, &S::secondFlag, &S::finalValue);
};

// Their wire operations are instantiated once, with the record list.
QUOR_RECORD_INSTANCE(CZTMessageData);
QUOR_RECORD_INSTANCE(CZTRequestNewFriendData);
QUOR_RECORD_INSTANCE(CZTRequestSessionData);
QUOR_RECORD_INSTANCE(CZTCustomNotifyData);
