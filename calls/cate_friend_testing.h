// Test helpers for the categorized friend list: keys, friends and categories made in one line.
#pragma once

#include <cstdint>

#include "serial/records/category.h"
#include "serial/records/friend.h"

namespace qtest {

inline constexpr uint64_t kFriendOid = 0x0000000700000009ull;
// Shares its first number, 0x20001, with the virtual identity that FriendKey builds, so by default
// both identities of a key differ only in their second number.
inline constexpr CZTVirtualUserKey kFriendOwner{0x20001, 1};

inline CZTVirtualFriendKey FriendKey(uint32_t virtualId, uint64_t oid = kFriendOid, CZTVirtualUserKey owner = kFriendOwner) {
    // Only the second number of the virtual identity varies: FriendKey(5) gives keyVirtual
    // {0x20001, 5}. Passing another owner leaves that 0x20001 as it is, so a key whose virtual
    // identity has a different first number has to come from PartialKey.
    return {.oidFriend = oid, .keyOwner = owner, .keyVirtual = {0x20001, virtualId}};
}

// A key that gives only what is passed: zero identities are wildcards.
inline CZTVirtualFriendKey PartialKey(uint64_t oid, CZTVirtualUserKey owner = {}, CZTVirtualUserKey virtualId = {}) {
    return {.oidFriend = oid, .keyOwner = owner, .keyVirtual = virtualId};
}

inline CZTRealFriendInfo RealFriend(uint64_t oid, uint32_t status = 10, uint32_t flags = 0) {
    CZTRealFriendInfo info;
    info.userKey = oid;
    info.status = status;
    info.flags = flags;
    return info;
}

inline CZTVirtualFriendInfo VirtualFriend(const CZTVirtualFriendKey& key, uint32_t statusFlags = 0,
                                          const char16_t* memo = u"memo") {
    CZTVirtualFriendInfo info;
    info.key = key;
    info.statusFlags = statusFlags;
    info.fourthText = memo;
    return info;
}

inline CZTCategoryInfo Category(uint32_t code, const char16_t* name, uint8_t flags = 0,
                                CZTVirtualUserKey owner = kFriendOwner) {
    // The owner identity is split over two plain fields here, and whatever is not assigned below
    // keeps the record's own default.
    CZTCategoryInfo info;
    info.categoryCode = code;
    info.ownerGameCode = owner.uGameCode;
    info.ownerVirtualIDcode = owner.uVirtualIDcode;
    info.name = name;
    info.categoryFlags = flags;
    return info;
}

}  // namespace qtest
