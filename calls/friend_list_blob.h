// The friend-list blob: what the login server sends as packet 20, what the service caches per user
// and what it hands its clients as the user data list (list flag 0): a sealed typed stream holding
// one blob, which is a frame (serial/simple_stream.h) whose payload is
//   version u32 (204 or later) | the own user id text (wstr; skipped on reading)
//   | list flag u32 (non-zero: a friend list is present) | the friend list, a "cf" section
//   | virtual-user count u32 | that many "uv" CZTVirtualUserInfo sections (the own game identities)
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "calls/cate_friend_object.h"
#include "serial/records/user.h"

class COSmartStream;
class CISmartStream;

inline constexpr uint32_t kFriendListVersion = 204;

struct FriendListContent {
    uint32_t version = kFriendListVersion;
    uint32_t listFlag = 0;
    CZTCateFriendWireForm friends;
    std::vector<CZTVirtualUserInfo> virtualUsers;
};

enum class FriendListRead {
    Taken,
    NotThere,  // no blob, no frame in it, or a version before 204: nothing to load
    Damaged,   // a body that does not read whole, or the stream's field signature does not check
};

// Reads the stream's blob into `content`, which only a Taken read fills.
FriendListRead ReadFriendListBlob(CISmartStream& in, FriendListContent& content);

// Writes the blob into `out` (not sealed); false when the frame could not be made.
bool WriteFriendListBlob(COSmartStream& out, std::u16string_view identity, uint32_t listFlag,
                         const CZTCateFriendObject& friends, const std::vector<CZTVirtualUserInfo>& virtualUsers,
                         uint32_t version = kFriendListVersion);
