/*
 * Packs a friend list and its virtual users into one framed blob, and unpacks it again. Plain
 * fields and nested sections pass through the same frame in turn, so the order of calls is the
 * layout, and reader and writer must change together. Both hand over their result only as the last
 * step.
 */
#include "calls/friend_list_blob.h"

#include "infra/smart_stream.h"
#include "serial/simple_stream.h"

namespace {

// A section is its header and length at least.
constexpr uint32_t kLeastSectionBytes = 8;

}  // namespace

FriendListRead ReadFriendListBlob(CISmartStream& in, FriendListContent& content) {
    uint32_t length = UINT32_MAX;
    const uint8_t* blob = in.ReadBlob(nullptr, length);
    CZTSimpleStream frame;
    if (!blob || frame.SetFrame(blob, length, true) != 1) return FriendListRead::NotThere;
    CZTSimpleStreamDecoder fields(frame);
    if (fields.Remaining() < 4) return FriendListRead::NotThere;
    FriendListContent read;
    read.version = fields.DecodeU32();
    // Version 203 ends here as nothing to load, before the signature is looked at.
    if (read.version < kFriendListVersion) return FriendListRead::NotThere;
    const uint8_t* identity = nullptr;
    uint32_t identityUnits = 0;
    if (!fields.DecodeStringUnits(identity, identityUnits) || fields.Remaining() < 4) return FriendListRead::Damaged;
    read.listFlag = fields.DecodeU32();
    CZTCateFriendObject friends;
    if (friends.Decode(frame) != 1 || fields.Remaining() < 4) return FriendListRead::Damaged;
    read.friends = friends.WireForm();
    const uint32_t count = fields.DecodeU32();
    // Bounds the count before the resize allocates for it: with 80 bytes left, 10 passes and 11 is
    // damaged.
    if (count > fields.Remaining() / kLeastSectionBytes) return FriendListRead::Damaged;
    read.virtualUsers.resize(count);
    for (CZTVirtualUserInfo& user : read.virtualUsers) {
        if (user.Decode(frame) != 1) return FriendListRead::Damaged;
    }
    // Checked before the move, so a body that decodes but fails its signature leaves content as it
    // was.
    if (!in.IsSignatureValid()) return FriendListRead::Damaged;
    content = std::move(read);
    return FriendListRead::Taken;
}

bool WriteFriendListBlob(COSmartStream& out, std::u16string_view identity, uint32_t listFlag,
                         const CZTCateFriendObject& friends, const std::vector<CZTVirtualUserInfo>& virtualUsers,
                         uint32_t version) {
    CZTSimpleStream frame;
    CZTStreamWriter fields(frame);
    fields.EncodeU32(version);
    fields.EncodeStringW(identity);
    fields.EncodeU32(listFlag);
    bool encoded = friends.Encode(frame) == 1;
    fields.EncodeU32(uint32_t(virtualUsers.size()));
    // After one failed section the rest are skipped, and the partial frame is dropped without
    // touching out.
    for (const CZTVirtualUserInfo& user : virtualUsers) encoded = encoded && user.Encode(frame) == 1;
    const uint8_t* bytes = encoded && !frame.HasFailed() ? frame.GetFrame() : nullptr;
    if (!bytes) return false;
    out.WriteBlob(bytes, frame.GetFrameSize());
    return true;
}
