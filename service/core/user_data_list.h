// The user data list the service hands its clients (0x2002): the friend-list blob, list flag 0, of
// the user's friend list and own game identities, sealed (compressed, neither scrambled nor
// checksummed). A client's read from offset 0 rebuilds it, so each read sees the list as it stands;
// the later reads of that client take the rest of the same bytes, a chunk at a time.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "calls/cate_friend_object.h"
#include "calls/profile.h"
#include "serial/records/user.h"

class CUserDataList {
public:
    explicit CUserDataList(uint32_t maxChunk = CZTGetUserDataListFunc::kMaxChunk) : maxChunk_(maxChunk) {}

    // False, with the list left empty, when the blob cannot be made.
    bool Rebuild(std::u16string_view identity, const CZTCateFriendObject& friends,
                 const std::vector<CZTVirtualUserInfo>& virtualUsers);
    // Fills the reply from the call's offset: 1, or 0 for an offset at or past the end.
    uint32_t Answer(CZTGetUserDataListFunc& call) const;

    std::size_t size() const { return sealed_.size(); }

private:
    const uint32_t maxChunk_;
    std::vector<uint8_t> sealed_;
};
