// User records: the two avatar placeholders ("ai"), the "ui" family under CZTDefaultUserInfo, the
// signed-in user's own record with its friend-list listener, and one game identity ("uv").
//
//   "ai" v1  CZTAvatarItemInfo   u8 0, u32 0                                          (5 bytes)
//   "ai" v2  CZTAvatarFullInfo   the v1 part, u8 0, u16 0, u16 0, 38 x (u32 0, u32 0)  (314 bytes)
//   "ui" v1  CZTDefaultUserInfo  login wstr(32) | key u64 | flags u32 | Word wstr(64) | status u32
//                                | local IPv4 u32 | virtual IPv4 u32 | port u16
//   "ui" v2  CZTRealUserInfo     the v1 part | 2 x wstr(32) | u32, u8, u32, u32 | wstr(2) | u32
//                                | wstr(2) | year u32, month u8, day u8 | "ai" v2 section | 4 x u8
//                                | while the version byte is 2: u8, wstr(32)
//   "uv" v1  CZTVirtualUserInfo  gc u32 | vid u32 | nick wstr(32) | position wstr(64) | 3 x u8
//                                | level u32 | meta data wstr(1000)
//
// The avatar records carry no data any more; they keep their place in every record that embeds
// them, so their bytes are written as zeros and read past.
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "serial/fixed_string.h"
#include "serial/wire_class.h"

struct CZTAvatarItemInfo : Record<CZTAvatarItemInfo, SectionTag('a', 'i')> {
    static constexpr auto fields = wire::fields(wire::zeros<uint8_t>, wire::zeros<uint32_t>);
};

struct CZTAvatarFullInfo : Record<CZTAvatarFullInfo, SectionTag('a', 'i'), 2, CZTAvatarItemInfo> {
    static constexpr auto fields =
        wire::fields(wire::zeros<uint8_t>, wire::zeros<uint16_t, 2>, wire::zeros<uint32_t, 76>);
};

namespace wire_shapes {
// The parts of a date that the user and friend records carry; the other members are left as they are.
inline constexpr auto kDate = wire::fields(wire::u32(&plat::SystemTime::wYear), wire::u8(&plat::SystemTime::wMonth),
                                           wire::u8(&plat::SystemTime::wDay));
// The parts of a date and time that the note records carry.
inline constexpr auto kDateTime = wire::fields(
    &plat::SystemTime::wYear, wire::u8(&plat::SystemTime::wMonth), wire::u8(&plat::SystemTime::wDay),
    wire::u8(&plat::SystemTime::wHour), wire::u8(&plat::SystemTime::wMinute), wire::u8(&plat::SystemTime::wSecond));
}  // namespace wire_shapes

struct CZTDefaultUserInfo : Record<CZTDefaultUserInfo, SectionTag('u', 'i')> {
    CZTFixedString<32> szLoginID;
    // The user's 64-bit identity; a record made from a channel member holds (user number << 32) | 0x10000.
    uint64_t userKey = 0;
    uint32_t flags = 0;  // bit 0 or 1: unreachable for sessions even while online
    CZTFixedString<64> Word;
    uint32_t status = 0;          // 0 not yet known, 10 to 12 online, 14 offline
    uint32_t localAddress = 0;    // IPv4
    uint32_t virtualAddress = 0;  // IPv4
    uint16_t sessionPort = 0;     // of either address

    using S = CZTDefaultUserInfo;
    static constexpr auto fields = wire::fields(&S::szLoginID, &S::userKey, &S::flags, &S::Word, &S::status,
                                                &S::localAddress, &S::virtualAddress, &S::sessionPort);
};

struct CZTRealUserInfo : Record<CZTRealUserInfo, SectionTag('u', 'i'), 2, CZTDefaultUserInfo> {
    CZTFixedString<32> profileText;
    CZTFixedString<32> szNickName;
    uint32_t profileValue1 = 0;
    int32_t profileValue2 = 0;  // travels as a byte
    uint32_t profileValue3 = 0;
    uint32_t profileValue4 = 0;
    CZTFixedString<2> textA;
    uint32_t profileValue5 = 0;
    CZTFixedString<2> textB;
    plat::SystemTime date{};
    CZTAvatarFullInfo avatar;
    int32_t profileFlag1 = 0;  // the four flags travel as bytes
    int32_t profileFlag2 = 0;
    int32_t profileFlag3 = 0;
    int32_t profileFlag4 = 0;
    uint8_t version2Value = 0;        // only while the version byte is 2
    CZTFixedString<32> version2Text;  // only while the version byte is 2

    using S = CZTRealUserInfo;
    static constexpr auto fields = wire::fields(
        &S::profileText, &S::szNickName, &S::profileValue1, wire::u8(&S::profileValue2), &S::profileValue3,
        &S::profileValue4, &S::textA, &S::profileValue5, &S::textB, wire::within(&S::date, wire_shapes::kDate),
        &S::avatar, wire::u8(&S::profileFlag1), wire::u8(&S::profileFlag2), wire::u8(&S::profileFlag3),
        wire::u8(&S::profileFlag4), wire::when_version(2, &S::version2Value, &S::version2Text));
};

struct CZTRealFriendInfo;
struct CZTVirtualFriendInfo;
struct CZTVirtualFriendKey;

// The signed-in user's own record, and the listener through which the categorized friend list
// reports changes to its owner. The client library's and the service's client objects implement it.
class CZTSelfUserInfo : public CZTRealUserInfo {
public:
    virtual void OnReservedValue1(uint32_t value) = 0;  // never called by the friend list
    // A friend or category request was refused; `message` (localized) says why.
    virtual void OnFriendListError(const char16_t* message) = 0;
    virtual void OnReservedValue2(uint32_t value) = 0;  // never called by the friend list
    virtual void OnReservedValue3(uint32_t value) = 0;  // never called by the friend list
    virtual void OnRealFriendListChanged() = 0;         // a real friend was added or removed
    virtual void OnRealFriendRemoved(uint64_t oid) = 0;  // before OnRealFriendListChanged
    // Fields of a real friend's record changed; `changeMask` names them (the real-friend bits);
    // `notifyHint` 0 when the change need not be shown (a friend of unknown status went offline).
    virtual void OnRealFriendInfoChanged(uint32_t changeMask, const CZTRealFriendInfo& record, int notifyHint) = 0;
    virtual void OnVirtualFriendListChanged() = 0;  // a virtual friend was added or removed
    virtual void OnVirtualFriendRemoved(const CZTVirtualFriendKey& key) = 0;  // before the list change
    // Fields of a virtual friend's record changed; `changeMask` names them (the virtual-friend bits).
    virtual void OnVirtualFriendInfoChanged(uint32_t changeMask, const CZTVirtualFriendInfo& record) = 0;
    virtual void OnCategoryListChanged() = 0;     // a category was added or deleted, or a move accepted
    virtual void OnCategoryChanged() = 0;         // a category's fields changed
    virtual void OnCategoryMembersChanged() = 0;  // a virtual friend joined or left a category
    virtual void OnReservedNotice() = 0;          // never called by the friend list
};

// An own record whose friend-list slots do nothing; an owner overrides the ones it acts on.
class CZTQuietSelfUserInfo : public CZTSelfUserInfo {
public:
    void OnReservedValue1(uint32_t) override {}
    void OnFriendListError(const char16_t*) override {}
    void OnReservedValue2(uint32_t) override {}
    void OnReservedValue3(uint32_t) override {}
    void OnRealFriendListChanged() override {}
    void OnRealFriendRemoved(uint64_t) override {}
    void OnRealFriendInfoChanged(uint32_t, const CZTRealFriendInfo&, int) override {}
    void OnVirtualFriendListChanged() override {}
    void OnVirtualFriendRemoved(const CZTVirtualFriendKey&) override {}
    void OnVirtualFriendInfoChanged(uint32_t, const CZTVirtualFriendInfo&) override {}
    void OnCategoryListChanged() override {}
    void OnCategoryChanged() override {}
    void OnCategoryMembersChanged() override {}
    void OnReservedNotice() override {}
};

struct CZTVirtualUserInfo : Record<CZTVirtualUserInfo, SectionTag('u', 'v')> {
    uint32_t uGameCode = 0;       // (region << 16) | game
    uint32_t uVirtualIDcode = 0;  // the identity's number within the game
    CZTFixedString<32> szNickName;
    CZTFixedString<64> position;
    CZTFixedString<1000> metaData;
    uint32_t flag1 = 0;
    uint32_t flag2 = 0;
    uint32_t flag3 = 0;
    uint32_t level = 0;

    // Wire order differs from the member order: the meta data text travels last.
    using S = CZTVirtualUserInfo;
    static constexpr auto fields =
        wire::fields(&S::uGameCode, &S::uVirtualIDcode, &S::szNickName, &S::position, wire::u8(&S::flag1),
                     wire::u8(&S::flag2), wire::u8(&S::flag3), &S::level, &S::metaData);
};

// Their wire operations are instantiated once, with the record list.
QUOR_RECORD_INSTANCE(CZTAvatarItemInfo);
QUOR_RECORD_INSTANCE(CZTAvatarFullInfo);
QUOR_RECORD_INSTANCE(CZTDefaultUserInfo);
QUOR_RECORD_INSTANCE(CZTRealUserInfo);
QUOR_RECORD_INSTANCE(CZTVirtualUserInfo);
