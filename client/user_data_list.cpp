/*
 * Both outputs are emptied first and filled only after the frame and version checks pass, so stale
 * entries do not outlive a failed read.
 */
#include "client/user_data_list.h"

#include "calls/friend_list_blob.h"

uint32_t ReadUserDataList(CISmartStream& in, CZTCateFriendObject& friends, std::vector<CZTVirtualUserInfo>& identities) {
    friends.Clear();
    identities.clear();
    FriendListContent content;
    if (ReadFriendListBlob(in, content) != FriendListRead::Taken || content.version != kFriendListVersion) return 0;
    friends.Load(content.friends);
    identities = std::move(content.virtualUsers);
    return content.listFlag;
}
