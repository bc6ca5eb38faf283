// The client's friend road: the user data list the service hands out fills the friend cache and
// the game identities, friend changes from the service reach the host's windows as prepared
// records, and the friend calls answer from the cache.
#include <gtest/gtest.h>

#include <vector>

#include "calls/cate_friend_testing.h"
#include "calls/friend_list_blob.h"
#include "calls/friends.h"
#include "client/client_call_testing.h"
#include "client/served_client_testing.h"
#include "client/client_object.h"
#include "client/friend_cache.h"
#include "client/user_data_list.h"
#include "infra/smart_stream.h"
#include "platform/testing/recording_window.h"
#include "serial/events/friend_events.h"

namespace {

using qtest::FriendKey;
using qtest::kFriendOid;
using qtest::RealFriend;
using qtest::VirtualFriend;

constexpr uint32_t kMessenger = 0x10000;
constexpr uint32_t kCharacterGame = 0x001200B;

// Makes the identity side of a friend, tied to a real friend by an equal oid. The nickname passed
// here is the name the event test expects to find in the posted record's szLoginID.
CZTVirtualFriendInfo Identity(uint64_t oid, uint32_t game, const char16_t* nickname) {
    CZTVirtualFriendInfo info = VirtualFriend({.oidFriend = oid, .keyOwner = {kMessenger, 1}, .keyVirtual = {game, 1}});
    info.szNickName.Assign(nickname);
    info.state = 2;
    return info;
}

// Writes a list of one friend and one identity and returns its sealed bytes, with the version and
// the list flag left to the caller. The checks are EXPECT because ASSERT needs a function that
// returns void.
std::vector<uint8_t> SealedList(uint32_t version, uint32_t listFlag) {
    CZTCateFriendObject friends;
    friends.AddRealFriend(RealFriend(kFriendOid, 10));
    friends.AddVirtualFriend(Identity(kFriendOid, kMessenger, u"bob"));
    CZTVirtualUserInfo own;
    own.uGameCode = kCharacterGame;
    own.uVirtualIDcode = 3;
    COSmartStream out;
    EXPECT_TRUE(WriteFriendListBlob(out, u"alice", listFlag, friends, {own}, version));
    EXPECT_TRUE(out.Seal(false, true, false, 0));
    // Copies the bytes into the returned vector, so the result does not depend on the stream,
    // which ends with this function.
    return {out.GetSealedBuffer(), out.GetSealedBuffer() + out.GetSealedLength()};
}

// Each case starts from containers that already hold something, so the test tells replaced content
// from added content and shows that a refused list clears both.
TEST(UserDataListTest, OnlyAWholeListOfItsVersionIsLoadedAndAnythingElseLeavesNothing) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t result;
        std::size_t friends, identities;
    };
    // Cut from a list with flag 1, which would give result 1 when whole, so the expected 0 shows
    // that the cut list was refused. The later-version case uses flag 1 for the same reason.
    std::vector<uint8_t> truncated = SealedList(204, 1);
    truncated.resize(truncated.size() / 2);
    for (const Case& c : {
             // A loaded list with flag 0 also gives 0, the same result as a refusal; the two
             // counts of 1 are what show that it was loaded.
             Case{"the service's list", SealedList(204, 0), 0, 1, 1},
             Case{"a list flag is the result", SealedList(204, 1), 1, 1, 1},
             Case{"a later version", SealedList(205, 1), 0, 0, 0},
             Case{"cut in half", truncated, 0, 0, 0},
             Case{"no sealed stream", std::vector<uint8_t>(64, 0x41), 0, 0, 0},
         }) {
        SCOPED_TRACE(c.what);
        CZTCateFriendObject friends;
        // With this friend and the two identities below already present, a reader that merely
        // appended would end with 2 friends and 3 identities instead of 1 and 1.
        friends.AddRealFriend(RealFriend(kFriendOid + 1));  // what an earlier list left
        std::vector<CZTVirtualUserInfo> identities(2);
        CISmartStream in;
        // The result of Open is not asserted, because the table includes bytes that are no sealed
        // stream; ReadUserDataList has to give 0 and empty containers for those as well.
        in.Open(c.bytes.data(), nullptr, 0, c.bytes.size());
        EXPECT_EQ(ReadUserDataList(in, friends, identities), c.result);
        EXPECT_EQ(friends.WireForm().realFriends.size(), c.friends);
        EXPECT_FALSE(friends.HasRealFriend(kFriendOid + 1));
        EXPECT_EQ(identities.size(), c.identities);
    }
}

// Takes the same bytes through DecodeUserDataList and looks for the two halves where the client
// keeps them: the friend in the friend cache, the identity with the id 3 from SealedList in the
// own data.
TEST(UserDataListTest, TheClientObjectsCacheAndIdentitiesComeFromTheList) {
    CZTClientObject client;
    const std::vector<uint8_t> bytes = SealedList(204, 0);
    CISmartStream in;
    ASSERT_TRUE(in.Open(bytes.data(), nullptr, 0, bytes.size()));
    client.DecodeUserDataList(in);
    EXPECT_TRUE(client.friendCache().With([](CZTCateFriendDllObject& list) { return list.HasRealFriend(kFriendOid); }));
    // ASSERT rather than EXPECT, since the next line indexes the first element and must not run on
    // an empty vector.
    ASSERT_EQ(client.ownData().virtualUsers().size(), 1u);
    EXPECT_EQ(client.ownData().virtualUsers()[0].uVirtualIDcode, 3u);
}

// The login id gives way to the nickname under both game codes, while Word and fourthText are
// emptied just for the character game. Running both codes on the same record keeps the two rules
// apart.
TEST(FriendRecordForHostTest, NamedByItsIdentityAndHidingTheMessengerSideInCharacterGames) {
    for (const uint32_t game : {kMessenger, kCharacterGame}) {
        SCOPED_TRACE(game);
        CZTFriendInfo record;
        record.szLoginID.Assign(u"bob");
        record.Word.Assign(u"Bob the builder");
        record.szNickName.Assign(u"Digger");
        record.fourthText.Assign(u"from school");
        record.key.keyVirtual.uGameCode = game;
        PrepareFriendForHost(record);
        EXPECT_EQ(record.szLoginID.view(), u"Digger");
        const bool hidden = game == kCharacterGame;
        EXPECT_EQ(record.Word.view(), hidden ? u"" : u"Bob the builder");
        EXPECT_EQ(record.fourthText.view(), hidden ? u"" : u"from school");
        EXPECT_EQ(record.szNickName.view(), u"Digger");
    }
}

TEST(FriendEventsTest, AChangeFromTheServicePostsThePreparedRecordsOnlyWhenItChangesSomething) {
    CZTClientObject client;
    // Gives a posted block back to the client that handed it out. The lambda holds the client by
    // reference, so the client is declared before the window and outlives it.
    const auto release = [&](intptr_t block) { client.handedOut().Free(reinterpret_cast<void*>(block)); };
    qtest::RecordingWindow window(release);
    client.Initialize(0x10300, 0);
    client.RegisterCallback(window.handle(), 0x401);
    client.friendCache().With([](CZTCateFriendDllObject& list) {
        // The cached friend starts with 14 and the event brings 10, so the status 10 checked at
        // the end must have come from the event.
        list.AddRealFriend(RealFriend(kFriendOid, 14));
        list.AddVirtualFriend(Identity(kFriendOid, kMessenger, u"bob"));
    });

    CZTRealFriendInfo online = RealFriend(kFriendOid, 10);
    // Both events carry the same record and differ in their change flags alone, so the flags
    // decide whether a message is posted.
    CZTRealFriendInfoChangedEvent unchanged(0, online);
    client.OnEvent(unchanged, 1);
    CZTRealFriendInfoChangedEvent changed(kRealFriendStatusChanged, online);
    client.OnEvent(changed, 1);
    ASSERT_TRUE(window.WaitFor(1, 20000));
    ASSERT_EQ(window.messages().size(), 1u) << "the change of nothing posts nothing";
    EXPECT_EQ(window.messages()[0].wParam, 0x1010u);

    DecodedEvent decoded = qtest::DecodePosted(window.messages()[0]);
    ASSERT_TRUE(decoded.accepted);
    const auto& posted = static_cast<CZTFriendInfoChangedEvent&>(*decoded.event);
    EXPECT_EQ(posted.friendInfo.status, 10u);
    // The event carried a real friend without a nickname of its own; "bob" comes from the identity
    // in the cache, which shows that the posted record joins the two.
    EXPECT_EQ(posted.friendInfo.szLoginID.view(), u"bob");
}

// The cache is filled first, so an empty answer cannot be put down to an empty list. Both calls
// still count as handled, which is the 1 from RunAsHost; the refusal shows in replyResult.
TEST(FriendCallsTest, ADetachedClientHasNoFriendsToList) {
    CZTClientObject client(qtest::FastClientTiming());
    client.Initialize(0x10300, 0);
    client.friendCache().With([](CZTCateFriendDllObject& list) {
        list.AddRealFriend(RealFriend(kFriendOid, 10));
        list.AddVirtualFriend(Identity(kFriendOid, kMessenger, u"bob"));
    });
    CZTGetFriendListFunc list(0, 0);
    EXPECT_EQ(qtest::RunAsHost(client, list), 1);
    EXPECT_EQ(list.replyResult, 0u);
    EXPECT_TRUE(list.uncategorized.empty());
    CZTGetFriendInfoFunc one(FriendKey(1));
    EXPECT_EQ(qtest::RunAsHost(client, one), 1);
    EXPECT_EQ(one.replyResult, 0u);
}

class FriendRequestCallTest : public qtest::ServedClientTest {};

TEST_F(FriendRequestCallTest, AFriendRequestTakesTheCallersIdentityWhereItNamesNoneAndNeedsARequestee) {
    // The service is set up to reply 5 to call 0x4003, so a result of 5 means the request got
    // there, and 0 that it was refused in the client.
    auto& service = Attach(kCharacterGame, 0, {"reply=0x4003=5", "serve"});
    CZTVirtualUserInfo current;
    current.uGameCode = kCharacterGame;
    // Differs from the default requester id 1, so the checks below can tell which source filled
    // which field.
    current.uVirtualIDcode = 9;
    client->ownData().SetOwnVirtualUser(current);

    CZTRequestNewFriendData nobody;
    CZTRequestNewFriendFunc unnamed(nobody);
    EXPECT_EQ(Answer(unnamed), 0u);

    CZTRequestNewFriendData bare;
    bare.requesteeLoginID.Assign(u"bob");
    CZTRequestNewFriendFunc request(bare);
    EXPECT_EQ(Answer(request), 5u);
    const CZTRequestNewFriendData& sent = request.requestData;
    EXPECT_EQ(sent.requesterGameCode, client->knownGameCode());
    EXPECT_EQ(sent.requesterVirtualIDcode, 1u);
    EXPECT_EQ(sent.requesteeGameCode, client->knownGameCode());
    EXPECT_EQ(sent.identityGameCode, client->knownGameCode());
    EXPECT_EQ(sent.identityVirtualIDcode, 9u);

    // With no word left 0, no default may apply. The whole structure is compared, so the nickname
    // must also come through its check unchanged.
    CZTRequestNewFriendData given = bare;
    given.requesterGameCode = 0x10000;
    given.requesterVirtualIDcode = 2;
    given.requesteeGameCode = 0x10302;
    given.identityGameCode = 0x10303;
    given.identityVirtualIDcode = 4;
    CZTRequestNewFriendFunc named(given);
    Answer(named);
    EXPECT_EQ(named.requestData, given);  // what the caller named stays
    // Two calls are the bare and the fully named request; the one without a requestee never
    // arrived. The count is polled because the service's output may lag behind the reply.
    EXPECT_TRUE(qtest::Eventually([&] { return qtest::CountOf(service, "call 0x4003 ") == 2; })) << service.Output();
}

}  // namespace
