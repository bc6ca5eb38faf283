/*
 * Joins the chunks of an arriving friend list and accepts them only as exactly one sealed stream.
 * The stream is sealed again into the user's cache file and loaded back from there, so arriving
 * and cached lists take the same path into the friend core. Two flags keep the outcome, and a load
 * that succeeds posts a refresh event.
 */
#include "service/net/friend_list_receiver.h"

#include <algorithm>

#include "infra/smart_stream.h"
#include "platform/text.h"
#include "serial/events/connection_events.h"
#include "service/core/zt_client.h"
#include "calls/friend_list_blob.h"

namespace {

constexpr uint32_t kRefreshFriendLists = 2;

}  // namespace

std::string FriendListReceiver::CachePath() const {
    const std::u16string& user = service_.GetUserDataFolder();
    return user.empty() ? std::string() : plat::Narrow(user + u".dat");
}

void FriendListReceiver::On(const CFriendListPacket& packet) {
    if (packet.chunkIndex == 1) assembly_.Start(kMaxSealedLength);
    if (!assembly_.Append(packet.chunk)) return;  // none started, or past the largest stream
    if (packet.chunkIndex == packet.chunkCount) {
        Complete(packet);
        assembly_.End();
    }
}

void FriendListReceiver::Complete(const CFriendListPacket& last) {
    const std::vector<uint8_t>& joined = assembly_.bytes();
    // The stated length is the server's word: the stream is read no further than what was joined.
    const std::size_t available = std::min<std::size_t>(last.sealedLength, joined.size());
    CISmartStream in;
    uint32_t consumed = 0;
    // With 101 bytes joined around a 100-byte stream, consumed differs from the joined size and
    // the list is dropped, before the cache file or the flags are touched.
    if (!in.Open(joined.data(), &consumed, 0, available) || consumed != joined.size()) return;
    COSmartStream resealed(in);
    const std::string path = CachePath();
    const bool stored =
        !path.empty() && resealed.Seal(true, true, true, 0) && WriteSealedFile(path, resealed);
    // Without a per-user path or a successful write the result is 0, so the list counts as failed
    // even if its stream was sound.
    const uint32_t result = stored ? LoadFriendListFromCache(false) : 0;
    loaded_ = result != 0;
    loadFailed_ = result == 0;
    if (loaded_) service_.PostEvent(std::make_unique<CZTRefreshEvent>(kRefreshFriendLists));
}

uint32_t FriendListReceiver::LoadFriendListFromCache(bool keep) {
    const std::string path = CachePath();
    CISmartStream in;
    if (path.empty() || !ReadSealedFile(path, in)) return 0;
    return LoadFriendList(in, keep);
}

uint32_t FriendListReceiver::LoadFriendList(CISmartStream& in, bool keep) {
    FriendListContent content;
    const FriendListRead read = ReadFriendListBlob(in, content);
    if (read == FriendListRead::NotThere) return 0;
    CZTCateFriendCoreObject& friends = service_.friendCore();
    std::vector<CZTVirtualUserInfo>& ownUsers = service_.myVirtualUsers();
    if (read == FriendListRead::Damaged) {
        friends.Clear();
        ownUsers.clear();
        return 0;
    }
    friends.Load(content.friends);
    // Friends with a known status keep it: a loaded 10 stays 10, while 0 becomes 14.
    friends.SetAllFriendsOffline();
    ownUsers = std::move(content.virtualUsers);
    if (keep) {
        COSmartStream resealed(in);
        // A failed seal leaves the earlier keptList_ in place, and the load still counts.
        if (resealed.Seal(true, true, true, 0))
            keptList_.assign(resealed.GetSealedBuffer(), resealed.GetSealedBuffer() + resealed.GetSealedLength());
    }
    return content.listFlag;
}
