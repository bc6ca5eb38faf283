/*
 * Writes one user's friend list as a sealed stream and slices the sealed bytes into the packets
 * that carry them. The caller passes the first function's result to the second; a failed write or
 * seal is an empty vector, which gives no packets.
 */
#include "testpeers/messenger/friend_list_blob.h"

#include <algorithm>

#include "infra/smart_stream.h"
#include "calls/friend_list_blob.h"
#include "service/net/packets/friends.h"

namespace qmsg {

std::vector<uint8_t> FriendListStream(std::u16string_view identity, const CZTCateFriendObject& friends,
                                      const std::vector<CZTVirtualUserInfo>& ownVirtualUsers) {
    COSmartStream out;
    if (!WriteFriendListBlob(out, identity, 1, friends, ownVirtualUsers) || !out.Seal(true, true, false, 0)) return {};
    return {out.GetSealedBuffer(), out.GetSealedBuffer() + out.GetSealedLength()};
}

std::vector<HeldPacket> FriendListChunks(const std::vector<uint8_t>& sealed) {
    std::vector<HeldPacket> out;
    const std::size_t size = CFriendListPacket::kChunkSize;
    // Rounds up so a short last chunk is counted: with a chunk size of 10, 21 bytes give (21 + 9)
    // / 10 = 3.
    const uint32_t count = uint32_t((sealed.size() + size - 1) / size);
    for (uint32_t i = 0; i < count; ++i) {
        auto* p = new CFriendListPacket;
        p->chunkCount = count;
        p->chunkIndex = i + 1;
        const std::size_t at = std::size_t(i) * size;
        p->chunk.assign(sealed.begin() + at, sealed.begin() + std::min(sealed.size(), at + size));
        p->sealedLength = uint32_t(sealed.size());
        out.emplace_back(p);
    }
    return out;
}

}  // namespace qmsg
