// Friend records. A real friend is another messenger user; a virtual friend links one of the user's
// game identities (the owner) to a game identity of another user.
//
//   virtual-friend key (inline, 24 bytes)  friend oid u64 | owner gc, vid u32 | virtual gc, vid u32
//   "ui" v2  CZTRealFriendInfo     the default-user part | an empty text (00) | "ai" v1 section
//                                  | while the version byte is 2: year u32, month u8, day u8, date flag u8
//   "fv" v1  CZTVirtualFriendInfo  key | nick wstr(32) | position wstr(64) | state u32 | status flags u32
//                                  | level u32 | meta data wstr(1000) | fourth text wstr(32)
//   "ui" v3  CZTFriendInfo         the real-friend part (without its date) | key | nick wstr(32)
//                                  | position wstr(64) | virtual flag u8 | level u32 | year u32, month u8,
//                                  day u8, date flag u8 | meta data wstr(1000) | fourth text wstr(32)
//   "Fl" v1  CZTFriendList         list of CZTFriendInfo
//
// The empty text of the real friend has no member behind it: it is always written empty and any
// text found there is read past.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/clock.h"
#include "serial/fixed_string.h"
#include "serial/records/user.h"
#include "serial/wire_class.h"

// Change flags reported with a changed real friend (listener slot OnRealFriendInfoChanged).
enum RealFriendChange : uint32_t {
    kRealFriendFlagsChanged = 0x1,
    kRealFriendWordChanged = 0x2,
    kRealFriendStatusChanged = 0x4,
    kRealFriendAddressChanged = 0x8,  // local and virtual address and session port; offline clears them
    kRealFriendDateChanged = 0x80,    // date or date flag
};

// Change flags reported with a changed virtual friend (listener slot OnVirtualFriendInfoChanged).
enum VirtualFriendChange : uint32_t {
    kVirtualFriendFlagsChanged = 0x1,  // the whole flags word, set as it came
    kVirtualFriendStateChanged = 0x2,  // a state other than 2 also clears the position (0x8)
    kVirtualFriendNickNameChanged = 0x4,
    kVirtualFriendPositionChanged = 0x8,
    kVirtualFriendLevelChanged = 0x10,
    kVirtualFriendStatusFlagsChanged = 0x20,
    kVirtualFriendMetaDataChanged = 0x40,
    kVirtualFriendFourthTextChanged = 0x80,
};

// One game identity.
struct CZTVirtualUserKey {
    uint32_t uGameCode = 0;
    uint32_t uVirtualIDcode = 0;

    friend bool operator==(const CZTVirtualUserKey&, const CZTVirtualUserKey&) = default;
    using S = CZTVirtualUserKey;
    static constexpr auto fields = wire::fields(&S::uGameCode, &S::uVirtualIDcode);
};

// Identifies one virtual-friend link.
struct CZTVirtualFriendKey {
    uint64_t oidFriend = 0;  // the user key of the real friend behind the virtual friend
    CZTVirtualUserKey keyOwner;
    CZTVirtualUserKey keyVirtual;

    friend bool operator==(const CZTVirtualFriendKey&, const CZTVirtualFriendKey&) = default;
    using S = CZTVirtualFriendKey;
    static constexpr auto fields = wire::fields(&S::oidFriend, &S::keyOwner, &S::keyVirtual);
};

struct CZTRealFriendInfo : Record<CZTRealFriendInfo, SectionTag('u', 'i'), 2, CZTDefaultUserInfo> {
    CZTAvatarItemInfo avatar;
    plat::SystemTime date{};  // year, month and day travel
    uint8_t dateFlag = 0;

    using S = CZTRealFriendInfo;
    static constexpr auto fields = wire::fields(wire::empty_text, &S::avatar,
                                                wire::when_version(2, wire::within(&S::date, wire_shapes::kDate),
                                                                   &S::dateFlag));
};

struct CZTVirtualFriendInfo : Record<CZTVirtualFriendInfo, SectionTag('f', 'v')> {
    CZTVirtualFriendKey key;
    CZTFixedString<32> szNickName;
    CZTFixedString<64> position;
    CZTFixedString<1000> metaData;
    CZTFixedString<32> fourthText;
    uint32_t state = 0;        // 0 offline; 2 sets the friend record's virtual flag
    uint32_t statusFlags = 0;  // merged into the friend record's flags
    uint32_t level = 0;

    using S = CZTVirtualFriendInfo;
    static constexpr auto fields = wire::fields(&S::key, &S::szNickName, &S::position, &S::state,
                                                &S::statusFlags, &S::level, &S::metaData, &S::fourthText);
};

// The friend-list element: a real friend's record with the virtual friend's key and texts. Its
// version byte 3 keeps the real-friend part from writing the date; this record writes it in its own place.
struct CZTFriendInfo : Record<CZTFriendInfo, SectionTag('u', 'i'), 3, CZTRealFriendInfo> {
    CZTVirtualFriendKey key;
    CZTFixedString<32> szNickName;
    CZTFixedString<64> position;
    CZTFixedString<1000> metaData;
    CZTFixedString<32> fourthText;
    uint8_t virtualFlag = 0;  // 1 when the virtual friend's state is 2
    uint32_t level = 0;

    using S = CZTFriendInfo;
    static constexpr auto fields =
        wire::fields(&S::key, &S::szNickName, &S::position, &S::virtualFlag, &S::level,
                     wire::within(&S::date, wire_shapes::kDate), &S::dateFlag, &S::metaData, &S::fourthText);
};

struct CZTFriendList : Record<CZTFriendList, SectionTag('F', 'l')> {
    std::vector<CZTFriendInfo> friends;

    using S = CZTFriendList;
    static constexpr auto fields = wire::fields(&S::friends);
};

// Their wire operations are instantiated once, with the record list.
QUOR_RECORD_INSTANCE(CZTRealFriendInfo);
QUOR_RECORD_INSTANCE(CZTVirtualFriendInfo);
QUOR_RECORD_INSTANCE(CZTFriendInfo);
QUOR_RECORD_INSTANCE(CZTFriendList);
