#include "testpeers/messenger/friend_list_blob.h"

#include <algorithm>

#include "infra/smart_stream.h"
#include "serial/section.h"
#include "serial/simple_stream.h"
#include "service/net/packets/friends.h"

namespace qmsg {

std::vector<uint8_t> FriendListStream(std::u16string_view identity, const CZTCateFriendObject& friends,
                                      const std::vector<CZTVirtualUserInfo>& ownVirtualUsers) {
    CZTSimpleStream frame;
    CZTStreamWriter writer(frame);
    writer.EncodeU32(kFriendListVersion);
    writer.EncodeStringW(identity);
    writer.EncodeU32(1);
    bool encoded = !frame.HasFailed() && friends.Encode(frame) == 1;
    writer.EncodeU32(uint32_t(ownVirtualUsers.size()));
    for (const CZTVirtualUserInfo& user : ownVirtualUsers) encoded = encoded && user.Encode(frame) == 1;
    const uint8_t* bytes = encoded && !frame.HasFailed() ? frame.GetFrame() : nullptr;
    if (!bytes) return {};
    COSmartStream out;
    out.WriteBlob(bytes, frame.GetFrameSize());
    if (!out.Seal(true, true, false, 0)) return {};
    return {out.GetSealedBuffer(), out.GetSealedBuffer() + out.GetSealedLength()};
}

std::vector<HeldPacket> FriendListChunks(const std::vector<uint8_t>& sealed) {
    std::vector<HeldPacket> out;
    const std::size_t size = CFriendListPacket::kChunkSize;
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
