/*
 * Builds and seals the whole friend list once, then hands out slices of those stored bytes. The
 * chunks of one assembly therefore fit together only while no Rebuild comes between them.
 */
#include "service/core/user_data_list.h"

#include <algorithm>

#include "calls/friend_list_blob.h"
#include "infra/smart_stream.h"

bool CUserDataList::Rebuild(std::u16string_view identity, const CZTCateFriendObject& friends,
                            const std::vector<CZTVirtualUserInfo>& virtualUsers) {
    sealed_.clear();
    COSmartStream out;
    if (!WriteFriendListBlob(out, identity, 0, friends, virtualUsers) || !out.Seal(false, true, false, 0)) return false;
    sealed_.assign(out.GetSealedBuffer(), out.GetSealedBuffer() + out.GetSealedLength());
    return true;
}

uint32_t CUserDataList::Answer(CZTGetUserDataListFunc& call) const {
    call.chunk.clear();
    if (call.offset >= sealed_.size()) return 0;
    // The offset is below the size here, so the subtraction cannot wrap: 2500 bytes read from 2000
    // leave 500.
    const std::size_t piece = std::min<std::size_t>(maxChunk_, sealed_.size() - call.offset);
    call.totalSize = uint32_t(sealed_.size());
    call.chunk.assign(sealed_.begin() + call.offset, sealed_.begin() + call.offset + piece);
    return 1;
}
