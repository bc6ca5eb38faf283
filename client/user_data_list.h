// The user data list the service hands out (0x2002; the friend-list blob of calls/friend_list_blob.h)
// read into the client's friend list and own game identities.
#pragma once

#include <cstdint>
#include <vector>

#include "calls/cate_friend_object.h"
#include "serial/records/user.h"

class CISmartStream;

// The list is cleared and loaded from the blob, the identities replaced by its records; the result
// is the blob's list flag. Only the blob's version 204 is read: another version, a stream without a
// blob frame or a body that does not read whole leaves the list cleared, the identities empty and
// the result 0.
uint32_t ReadUserDataList(CISmartStream& in, CZTCateFriendObject& friends, std::vector<CZTVirtualUserInfo>& identities);
