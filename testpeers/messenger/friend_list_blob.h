// The friend list as the login server hands it over (20): a sealed stream of the friend-list blob
// the service reads (calls/friend_list_blob.h), with list flag 1, cut into chunks of at most
// CFriendListPacket::kChunkSize, numbered from 1, each stating the whole sealed length.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "calls/cate_friend_object.h"
#include "calls/friend_list_blob.h"
#include "serial/records/user.h"
#include "testpeers/messenger/packet_relay.h"

namespace qmsg {

// The sealed stream; empty when it cannot be made.
std::vector<uint8_t> FriendListStream(std::u16string_view identity, const CZTCateFriendObject& friends,
                                      const std::vector<CZTVirtualUserInfo>& ownVirtualUsers);
// The packets that carry `sealed`, in order.
std::vector<HeldPacket> FriendListChunks(const std::vector<uint8_t>& sealed);

}  // namespace qmsg
