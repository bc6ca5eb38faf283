// Categories of friends and the block list.
//
//   "ci" v1  CZTCategoryInfo    code u32 | owner gc, vid u32 | name wstr(32)
//                               | while the version byte is 1: flags u8, second flag byte u8
//   "ci" v2  CZTCateFriendInfo  the category part (without its flag bytes) | list of CZTFriendInfo
//                               | flags u8 | second flag byte u8
//   "ru" v1  CZTRejectedUser    "cr" section | memo wstr(32)
#pragma once

#include <cstdint>
#include <vector>

#include "serial/fixed_string.h"
#include "serial/records/friend.h"
#include "serial/records/note.h"
#include "serial/wire_class.h"

// Category flags.
enum CategoryFlag : uint8_t {
    kCategoryForNewFriends = 0x1,  // the first such category of an owner takes its new virtual friends
    kCategoryKeepsFriends = 0x10,  // a virtual friend is removed from it only by a forcing request
};

struct CZTCategoryInfo : Record<CZTCategoryInfo, SectionTag('c', 'i')> {
    uint32_t categoryCode = 0;
    uint32_t ownerGameCode = 0;  // the identity that owns the category
    uint32_t ownerVirtualIDcode = 0;
    CZTFixedString<32> name;
    uint8_t categoryFlags = 0;
    uint8_t secondFlags = 0;

    using S = CZTCategoryInfo;
    static constexpr auto fields =
        wire::fields(&S::categoryCode, &S::ownerGameCode, &S::ownerVirtualIDcode, &S::name,
                     wire::when_version(1, &S::categoryFlags, &S::secondFlags));
};

// A category with the friends filed in it.
struct CZTCateFriendInfo : Record<CZTCateFriendInfo, SectionTag('c', 'i'), 2, CZTCategoryInfo> {
    std::vector<CZTFriendInfo> friends;

    using S = CZTCateFriendInfo;
    static constexpr auto fields = wire::fields(&S::friends, &S::categoryFlags, &S::secondFlags);
};

// One entry of the block list: a rejected game character and a memo ("Memo").
struct CZTRejectedUser : Record<CZTRejectedUser, SectionTag('r', 'u')> {
    CZTCharacter character;
    CZTFixedString<32> memo;

    CZTRejectedUser() = default;
    CZTRejectedUser(const CZTCharacter& rejected, const char16_t* memoText) : character(rejected), memo(memoText) {}

    using S = CZTRejectedUser;
    static constexpr auto fields = wire::fields(&S::character, &S::memo);
};

// Their wire operations are instantiated once, with the record list.
QUOR_RECORD_INSTANCE(CZTCategoryInfo);
QUOR_RECORD_INSTANCE(CZTCateFriendInfo);
QUOR_RECORD_INSTANCE(CZTRejectedUser);
