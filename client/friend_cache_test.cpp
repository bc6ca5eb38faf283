/*
 * Tests the friend cache alone, inside a client object, and with the process's real configuration.
 * The first test uses a recording callback in place of windows and checks which records a change
 * posts. The second sends the same kind of change through a client to two windows. The last checks
 * the message and game-code links that the list is given.
 */
#include "client/friend_cache.h"

#include <gtest/gtest.h>

#include <vector>

#include "calls/cate_friend_testing.h"
#include "client/client_object.h"
#include "config/config_testing.h"
#include "platform/testing/recording_window.h"
#include "serial/events/friend_events.h"

namespace {

using qtest::FriendKey;
using qtest::kFriendOid;
using qtest::RealFriend;
using qtest::VirtualFriend;

// Stands in for the host's windows: it keeps each posted record and enters the cache again from
// within the post, as a window procedure might.
struct Posted {
    std::vector<CZTFriendInfo> records;
    ClientFriendCache* cache = nullptr;
    bool cacheFreeWhilePosting = true;

    void Post(const CZTEvent& event) {
        ASSERT_EQ(event.code, 0x1010u);
        // If the lock were still held while posting, this nested With would never return. The flag
        // also turns false if the friend is not found.
        records.push_back(static_cast<const CZTFriendInfoChangedEvent&>(event).friendInfo);
        // A window procedure may use the cache again while it is told.
        cacheFreeWhilePosting &= cache->With([](CZTCateFriendDllObject& list) { return list.HasRealFriend(kFriendOid); });
    }
};

// Two identities, 5 and 6, share one account, and identity 7 belongs to another. An account change
// must therefore post two records, an identity change one, and the second account none.
TEST(ClientFriendCacheTest, AChangedFriendPostsEachCachedRecordItTouches) {
    Posted posted;
    ClientFriendCache cache([&](const CZTEvent& e) { posted.Post(e); }, CZTCateFriendLinks{});
    posted.cache = &cache;
    cache.With([](CZTCateFriendDllObject& list) {
        list.AddRealFriend(RealFriend(kFriendOid, 14));
        list.AddVirtualFriend(VirtualFriend(FriendKey(5)));
        list.AddVirtualFriend(VirtualFriend(FriendKey(6)));
        list.AddRealFriend(RealFriend(kFriendOid + 1));
        list.AddVirtualFriend(VirtualFriend(FriendKey(7, kFriendOid + 1)));
    });
    EXPECT_TRUE(posted.records.empty());  // additions are announced by the refresh, not here

    // The account: one record for each of its identities, with the new status.
    ASSERT_TRUE(cache.With([](CZTCateFriendDllObject& list) { return list.UpdateRealFriend(kFriendOid, {.status = 10}); }));
    ASSERT_EQ(posted.records.size(), 2u);
    EXPECT_EQ(posted.records[0].key, FriendKey(5));
    EXPECT_EQ(posted.records[1].key, FriendKey(6));
    EXPECT_EQ(posted.records[0].status, 14u);  // its identity is offline (state 0)
    EXPECT_TRUE(posted.cacheFreeWhilePosting);

    // An identity: its own record only.
    posted.records.clear();
    // State 2 brings identity 6 online, so its record now shows the account's status 10, set by
    // the earlier update, where the offline identity 5 showed 14.
    ASSERT_TRUE(cache.With([](CZTCateFriendDllObject& list) { return list.UpdateVirtualFriend(FriendKey(6), {.state = 2}); }));
    ASSERT_EQ(posted.records.size(), 1u);
    EXPECT_EQ(posted.records[0].key, FriendKey(6));
    EXPECT_EQ(posted.records[0].status, 10u);
    EXPECT_EQ(posted.records[0].virtualFlag, 1);

    // Removals and refusals post nothing.
    posted.records.clear();
    cache.With([](CZTCateFriendDllObject& list) {
        list.RemoveVirtualFriend(FriendKey(7, kFriendOid + 1));
        list.AddCategory(qtest::Category(41, u"a_#"));
    });
    EXPECT_TRUE(posted.records.empty());
}

// One account change touches two cached records, and each of the two windows must receive both.
TEST(ClientFriendCacheTest, TheClientObjectsCachePostsToEveryWindow) {
    CZTClientObject client;
    // Blocks go back to the client that handed them out. The client is declared before the
    // windows, so it is still there for as long as they exist.
    const auto release = [&](intptr_t block) { client.handedOut().Free(reinterpret_cast<void*>(block)); };
    qtest::RecordingWindow a(release), b(release);
    client.Initialize(0x10300, 0);
    client.RegisterCallback(a.handle(), 0x401);
    client.RegisterCallback(b.handle(), 0x402);
    // All five steps run as one use of the list, so the posts go out together after it ends. The
    // additions raise nothing; only the status update does, once for identity 5 and once for 6.
    client.friendCache().With([](CZTCateFriendDllObject& list) {
        list.AddRealFriend(RealFriend(kFriendOid, 14));
        list.AddVirtualFriend(VirtualFriend(FriendKey(5)));
        list.AddVirtualFriend(VirtualFriend(FriendKey(6)));
        list.UpdateRealFriend(kFriendOid, {.status = 10});
    });
    for (qtest::RecordingWindow* window : {&a, &b}) {
        // The wait ends once two messages are in or time runs out; the count below then fails the
        // test if any is missing or extra.
        window->WaitFor(2, 20000);
        ASSERT_EQ(window->messages().size(), 2u);
        for (const plat::HostMessage& m : window->messages()) EXPECT_EQ(m.wParam, 0x1010u);
    }
}

class ClientFriendLinksTest : public qtest::ConfigTest {};

TEST_F(ClientFriendLinksTest, TheListReadsTheServerMessagesAndTheGameRegistryOfTheProcess) {
    SetPair(0x200, 0);  // English
    const CZTCateFriendLinks links = ClientFriendListLinks();
    EXPECT_EQ(links.serverMessage(18), u"This group does not exist.");
    EXPECT_EQ(links.serverMessage(32), u"The default group already exists.");

    // A game without a record of its own files its friends under its portal's code.
    ClientFriendCache cache(nullptr);
    // The friend is filed under the portal code 0x1010000, while the list is asked for game
    // 0x1010005, which has no record of its own. The game-code link must lead from the second to
    // the first.
    const CZTVirtualUserKey portalOwner{0x1010000, 1};
    const std::vector<CZTFriendInfo> friends = cache.With([&](CZTCateFriendDllObject& list) {
        list.AddRealFriend(RealFriend(kFriendOid));
        list.AddVirtualFriend(VirtualFriend(FriendKey(5, kFriendOid, portalOwner)));
        // A friend under the default owner, which the query must leave out.
        list.AddVirtualFriend(VirtualFriend(FriendKey(6)));
        std::vector<CZTFriendInfo> found;
        list.GetFriendInfoList(found, 0x1010005, 0);
        return found;
    });
    // Exactly one match shows both that the game code was mapped to the portal and that the other
    // owner's friend was filtered out.
    ASSERT_EQ(friends.size(), 1u);
    EXPECT_EQ(friends[0].key, FriendKey(5, kFriendOid, portalOwner));
}

}  // namespace
