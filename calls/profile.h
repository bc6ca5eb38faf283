// Calls of the own-profile area: the own user record, the signed-in user's stored data, a masked change of the own
// profile, and the nickname and meta data of one virtual user.
#pragma once

#include <cstdint>
#include <vector>

#include "serial/fixed_string.h"
#include "serial/func.h"
#include "serial/records/user.h"

// The signed-in user's own record. The values after it travel, but no answering side sets them.
struct CZTGetMyInfoFunc : Call<CZTGetMyInfoFunc, CallCode(0x2001)> {
    CZTRealUserInfo userInfo;
    uint64_t value1 = 0;
    uint64_t value2 = 0;
    uint32_t value3 = 0;
    uint32_t value4 = 0;
    CZTFixedString<4096> text;

    using S = CZTGetMyInfoFunc;
    static constexpr auto request = wire::fields();
    static constexpr auto reply = wire::fields(&S::userInfo, &S::value1, &S::value2, &S::value3, &S::value4, &S::text);
};

// The user's stored data in chunks: the reply holds the total size and the bytes from the offset. A
// host asks again from offset + chunk size until that reaches the total; an offset at or past the
// total gets result 0.
struct CZTGetUserDataListFunc : Call<CZTGetUserDataListFunc, CallCode(0x2002)> {
    static constexpr uint32_t kMaxChunk = 524288;

    uint32_t offset = 0;
    uint32_t totalSize = 0;
    std::vector<uint8_t> chunk;  // its size is the chunk length; on the heap, for callers on a stack

    using S = CZTGetUserDataListFunc;
    static constexpr auto request = wire::fields(&S::offset);
    static constexpr auto reply = wire::fields(&S::totalSize, wire::blob<kMaxChunk>(&S::chunk));
};

// Bits of CZTChangeMyInfoFunc::mask; 0x08 and the bits above 0x10 select nothing.
enum : uint32_t {
    kMyInfoStatus = 0x01,
    kMyInfoWord = 0x02,
    kMyInfoNickname = 0x04,
    kMyInfoMaskInfo = 0x10,
};

// Changes the fields of the own profile that the mask selects; the game code always travels.
struct CZTChangeMyInfoFunc : Call<CZTChangeMyInfoFunc, CallCode(0x2003)> {
    static constexpr uint32_t kMaskInfoNotSet = 0xFFFFFFFF;

    uint32_t mask = 0;
    uint32_t status = 0;
    CZTFixedString<64> word;
    CZTFixedString<32> nickname;
    uint32_t maskInfo = kMaskInfoNotSet;
    uint32_t uGameCode = 0;

    CZTChangeMyInfoFunc() = default;
    // Selects each field that is given: a non-zero status, a word, a nickname, a mask info other
    // than kMaskInfoNotSet.
    CZTChangeMyInfoFunc(uint32_t newStatus, const char16_t* newWord, const char16_t* newNickname, uint32_t newMaskInfo,
                        uint32_t gameCode)
        : uGameCode(gameCode) {
        if (newStatus) {
            mask |= kMyInfoStatus;
            status = newStatus;
        }
        if (newWord) {
            mask |= kMyInfoWord;
            word = newWord;
        }
        if (newNickname) {
            mask |= kMyInfoNickname;
            nickname = newNickname;
        }
        if (newMaskInfo != kMaskInfoNotSet) {
            mask |= kMyInfoMaskInfo;
            maskInfo = newMaskInfo;
        }
    }

    using S = CZTChangeMyInfoFunc;
    static constexpr auto request =
        wire::fields(wire::masked(&S::mask, wire::bit(kMyInfoStatus, &S::status), wire::bit(kMyInfoWord, &S::word),
                                  wire::bit(kMyInfoNickname, &S::nickname), wire::bit(kMyInfoMaskInfo, &S::maskInfo)),
                     &S::uGameCode);
    static constexpr auto reply = wire::fields();
};

// A new nickname for one virtual user.
struct CZTChangeNicknameFunc : Call<CZTChangeNicknameFunc, CallCode(0x200A)> {
    uint32_t uGameCode = 0;
    uint32_t uVirtualIDcode = 0;
    CZTFixedString<32> nickname;

    CZTChangeNicknameFunc() = default;
    CZTChangeNicknameFunc(uint32_t gameCode, uint32_t virtualIdCode, const char16_t* newNickname)
        : uGameCode(gameCode), uVirtualIDcode(virtualIdCode), nickname(newNickname) {}

    using S = CZTChangeNicknameFunc;
    static constexpr auto request = wire::fields(&S::uGameCode, &S::uVirtualIDcode, &S::nickname);
    static constexpr auto reply = wire::fields();
};

// New meta data for one virtual user.
struct CZTChangeMetaDataFunc : Call<CZTChangeMetaDataFunc, CallCode(0x200B)> {
    uint32_t uGameCode = 0;
    uint32_t uVirtualIDcode = 0;
    CZTFixedString<1000> metaData;

    CZTChangeMetaDataFunc() = default;
    CZTChangeMetaDataFunc(uint32_t gameCode, uint32_t virtualIdCode, const char16_t* newMetaData)
        : uGameCode(gameCode), uVirtualIDcode(virtualIdCode), metaData(newMetaData) {}

    using S = CZTChangeMetaDataFunc;
    static constexpr auto request = wire::fields(&S::uGameCode, &S::uVirtualIDcode, &S::metaData);
    static constexpr auto reply = wire::fields();
};

// Their wire operations are instantiated once, with the call factory.
QUOR_CALL_INSTANCE(CZTGetMyInfoFunc);
QUOR_CALL_INSTANCE(CZTGetUserDataListFunc);
QUOR_CALL_INSTANCE(CZTChangeMyInfoFunc);
QUOR_CALL_INSTANCE(CZTChangeNicknameFunc);
QUOR_CALL_INSTANCE(CZTChangeMetaDataFunc);
