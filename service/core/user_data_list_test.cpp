// The user data list a client assembles from the service's chunks reads back as the friend-list blob
// it was made from: the friends, list flag 0 and the own game identities.
#include <gtest/gtest.h>

#include "calls/friend_list_blob.h"
#include "infra/smart_stream.h"
#include "service/core/user_data_list.h"

namespace {

// Builds `count` friends with distinct user keys, each with one virtual friend tied to it by that
// key.
CZTCateFriendWireForm Friends(uint32_t count) {
    CZTCateFriendWireForm form;
    for (uint32_t i = 1; i <= count; ++i) {
        CZTRealFriendInfo real;
        // The loop number goes into the high half, so the keys differ however many friends are
        // made.
        real.userKey = (uint64_t(i) << 32) | 0x10000;
        // The last letter cycles through the alphabet: friend 1 ends in "b", friend 26 in "a", so
        // login names repeat but keys do not.
        real.szLoginID.Assign(u"friend" + std::u16string(1, char16_t(u'a' + i % 26)));
        real.status = i % 2 ? 10 : 14;
        form.realFriends.push_back(real);
        CZTVirtualFriendInfo virtualFriend;
        virtualFriend.key = {real.userKey, {0x10000, 1}, {0x10000, 1}};
        virtualFriend.szNickName.Assign(u"nick");
        form.virtualFriends.push_back(virtualFriend);
    }
    return form;
}

// What a client does: reads from offset 0 until it has the total.
std::vector<uint8_t> Assemble(const CUserDataList& list, uint32_t& reads) {
    // The bytes gathered so far are the next offset, so the chunks join without gap or overlap. A
    // refused read gives an empty vector, which the caller sees as a wrong size.
    std::vector<uint8_t> bytes;
    reads = 0;
    for (;;) {
        CZTGetUserDataListFunc call;
        call.offset = uint32_t(bytes.size());
        if (list.Answer(call) != 1) return {};
        ++reads;
        bytes.insert(bytes.end(), call.chunk.begin(), call.chunk.end());
        if (bytes.size() >= call.totalSize) return bytes;
    }
}

TEST(UserDataList, ChunksAssembleIntoTheBlobOfTheListAndIdentities) {
    CZTCateFriendObject friends;
    friends.Load(Friends(300));
    CZTVirtualUserInfo identity;
    identity.uGameCode = 0x12345;
    identity.uVirtualIDcode = 7;
    // The second, smaller limit makes sure the list really is split over several reads.
    for (const uint32_t maxChunk : {CZTGetUserDataListFunc::kMaxChunk, 1000u}) {
        CUserDataList list(maxChunk);
        ASSERT_TRUE(list.Rebuild(u"alice", friends, {identity}));
        uint32_t reads = 0;
        std::vector<uint8_t> bytes = Assemble(list, reads);
        ASSERT_EQ(bytes.size(), list.size());
        // The division rounds up: 2500 bytes in pieces of 1000 take 3499 / 1000 = 3 reads.
        EXPECT_EQ(reads, (list.size() + maxChunk - 1) / maxChunk);
        if (maxChunk == 1000) {
            EXPECT_GT(reads, 1u);
        }

        CISmartStream in;
        ASSERT_TRUE(in.Open(bytes.data(), nullptr, 0, bytes.size()));
        FriendListContent content;
        ASSERT_EQ(ReadFriendListBlob(in, content), FriendListRead::Taken);
        EXPECT_EQ(content.version, kFriendListVersion);
        EXPECT_EQ(content.listFlag, 0u);
        ASSERT_EQ(content.friends.realFriends.size(), 300u);
        ASSERT_EQ(content.friends.virtualFriends.size(), 300u);
        // Compared with the object's own wire form, not with the input, so the test does not
        // depend on the order Load keeps.
        EXPECT_EQ(content.friends.realFriends[299].status, friends.WireForm().realFriends[299].status);
        EXPECT_EQ(content.friends.virtualFriends[5].key, friends.WireForm().virtualFriends[5].key);
        ASSERT_EQ(content.virtualUsers.size(), 1u);
        EXPECT_EQ(content.virtualUsers[0].uVirtualIDcode, 7u);
    }
}

TEST(UserDataList, AnOffsetAtOrPastTheEndIsRefused) {
    CUserDataList list;
    CZTGetUserDataListFunc empty;
    // With no bytes stored the size is 0, so whatever offset the call holds is already at the end.
    EXPECT_EQ(list.Answer(empty), 0u) << "nothing built yet";
    CZTCateFriendObject friends;
    ASSERT_TRUE(list.Rebuild(u"alice", friends, {}));
    // The size itself is the first offset with no byte behind it.
    for (const std::size_t offset : {list.size(), list.size() + 1}) {
        CZTGetUserDataListFunc call;
        call.offset = uint32_t(offset);
        EXPECT_EQ(list.Answer(call), 0u);
        EXPECT_TRUE(call.chunk.empty());
    }
}

}  // namespace
