/*
 * Hands friend packets to their handlers and checks the stored friend and the events posted for
 * the hosts. The fixture starts with one real friend online and one virtual friend, and empties
 * the event queue so that a test sees only its own changes. The last test goes the other way and
 * fills an outgoing request packet from a request record.
 */
#include "service/net/friend_packets.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <vector>

#include "calls/cate_friend_testing.h"
#include "platform/testing/isolated.h"
#include "serial/events/friend_events.h"
#include "service/core/zt_client.h"
#include "service/net/main_connection.h"

namespace {

using qtest::FriendKey;
using qtest::RealFriend;
using qtest::VirtualFriend;

constexpr uint64_t kFriend = qtest::kFriendOid;
// Never added to the list, so it stands for a friend the list does not know.
constexpr uint64_t kStranger = 0x0000000800000001ull;

// The service is made inside the test's own root, with one real friend online and one of its
// virtual friends.
class FriendPacketsTest : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        serviceObject = std::make_unique<CZTClient>();
        ASSERT_TRUE(friends().AddRealFriend(RealFriend(kFriend, 10)));
        ASSERT_TRUE(friends().AddVirtualFriend(VirtualFriend(FriendKey(3))));
        // A non-zero start value, so that the reset to 0 on new addresses can be seen.
        friends().SetConnAcceptFlag(kFriend, 0xF);
        // Drops whatever the setup posted; otherwise the first call of Posted could report it.
        service().TakePostedEvents();
    }
    void TearDown() override {
        serviceObject.reset();
        IsolatedTest::TearDown();
    }
    CZTClient& service() const { return *serviceObject; }
    CZTCateFriendCoreObject& friends() const { return service().friendCore(); }
    // The masks of the real-friend (0x100E) or virtual-friend (0x100F) changes posted since the last look.
    template <class Event>
    std::vector<uint32_t> Posted() {
        // Takes the whole queue, including events of other types, which are then lost. A test can
        // therefore ask for just one type of event after each step.
        std::vector<uint32_t> masks;
        for (const auto& e : service().TakePostedEvents()) {
            if (const auto* changed = dynamic_cast<const Event*>(e.get())) masks.push_back(changed->uChangeFlag);
        }
        return masks;
    }
    // Passes no duties, so these tests cover the friend list and its events but not the restarting
    // of checks or chats.
    void Real(uint32_t mask, uint64_t oid, uint32_t status) {
        CRealFriendInfoPacket packet;
        packet.changeMask = mask;
        packet.friendInfo = RealFriend(oid, status);
        OnRealFriendInfoPacket(service(), packet);
    }

    std::unique_ptr<CZTClient> serviceObject;
};

TEST_F(FriendPacketsTest, RealFriendChangesReachTheClients) {
    // From 10 to 11 the friend stays online, yet the changed status must still be stored and
    // reported.
    Real(kRealFriendStatusChanged, kFriend, 11);
    EXPECT_EQ(Posted<CZTRealFriendInfoChangedEvent>(), std::vector<uint32_t>{kRealFriendStatusChanged});
    EXPECT_EQ(friends().FindRealFriend(kFriend)->status, 11u);

    Real(0, kFriend, 12);  // mask 0: nothing applied
    EXPECT_TRUE(Posted<CZTRealFriendInfoChangedEvent>().empty());
    EXPECT_EQ(friends().FindRealFriend(kFriend)->status, 11u);
    Real(kRealFriendStatusChanged, kStranger, 12);  // a friend the list does not know
    EXPECT_TRUE(Posted<CZTRealFriendInfoChangedEvent>().empty());

    // New addresses reset the friend's reachability; an unknown status is stored as offline.
    EXPECT_EQ(friends().GetConnAcceptFlag(kFriend), 0xFu);
    Real(kRealFriendAddressChanged, kFriend, 11);
    EXPECT_EQ(friends().GetConnAcceptFlag(kFriend), 0u);
    // Discards what the address change posted, so that the masks collected below belong to the
    // status change alone.
    Posted<CZTRealFriendInfoChangedEvent>();
    Real(kRealFriendStatusChanged, kFriend, 0);
    EXPECT_EQ(friends().FindRealFriend(kFriend)->status, 14u);
    const std::vector<uint32_t> masks = Posted<CZTRealFriendInfoChangedEvent>();
    ASSERT_EQ(masks.size(), 1u);
    // Tests the one bit and not the whole mask, so other bits may be set beside it.
    EXPECT_TRUE(masks[0] & kRealFriendStatusChanged);
}

TEST_F(FriendPacketsTest, VirtualFriendChangesReachTheClients) {
    CVirtualFriendInfoPacket packet;
    // The nickname bit alone is set, and the posted event must carry exactly this mask.
    packet.changeKind = kVirtualFriendNickNameChanged;
    packet.friendInfo = VirtualFriend(FriendKey(3));
    packet.friendInfo.szNickName = u"Renamed";
    OnVirtualFriendInfoPacket(service(), packet);
    EXPECT_EQ(Posted<CZTVirtualFriendInfoChangedEvent>(), std::vector<uint32_t>{kVirtualFriendNickNameChanged});
    EXPECT_EQ(friends().FindVirtualFriend(FriendKey(3))->szNickName.view(), u"Renamed");

    // The packet now carries another name, so a change applied in spite of the zero mask would
    // show as "Again" in the list.
    packet.changeKind = 0;
    packet.friendInfo.szNickName = u"Again";
    OnVirtualFriendInfoPacket(service(), packet);
    EXPECT_TRUE(Posted<CZTVirtualFriendInfoChangedEvent>().empty());
    EXPECT_EQ(friends().FindVirtualFriend(FriendKey(3))->szNickName.view(), u"Renamed");
}

}  // namespace

namespace {

// The request record's words and texts go into packet 23 in their own order; the server fills the
// first word and both names.
TEST(RequestNewFriendPacketTest, TheRequestsFieldsTravelInTheirOrderAndTheServersStayEmpty) {
    // The numbers differ, so two swapped fields would show. The first value and the second and
    // third texts are filled on purpose: the checks below expect them to stay out of the packet.
    CZTRequestNewFriendData request;
    request.firstValue = 90;
    request.requesteeLoginID = u"carol";
    request.requesteeGameCode = 1;
    request.requesterGameCode = 2;
    request.requesterVirtualIDcode = 3;
    request.secondText = u"server's";
    request.identityGameCode = 4;
    request.identityVirtualIDcode = 5;
    request.thirdText = u"server's too";
    request.lastValue = 6;
    request.message = u"hello";
    request.flag = 7;
    // Given back with Release at the end. The checks in between are EXPECTs, which carry on after
    // a failure; a failed ASSERT would return before that call.
    auto* packet = new CRequestNewFriendPacket;
    FillRequestNewFriend(*packet, request);
    EXPECT_EQ(packet->requestValue, 0u);
    EXPECT_EQ(packet->loginID.view(), u"carol");
    // The five words after the id, in the record's order, are the packet's five.
    const uint32_t words[] = {packet->value1, packet->requesterValues[0], packet->requesterValues[1],
                              packet->targetValues[0], packet->targetValues[1]};
    EXPECT_EQ(std::vector<uint32_t>(std::begin(words), std::end(words)), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(packet->requesterName.view().empty());
    EXPECT_TRUE(packet->targetName.view().empty());
    EXPECT_EQ(packet->value2, 6u);
    EXPECT_EQ(packet->message.view(), u"hello");
    EXPECT_EQ(packet->flag, 7);
    packet->Release();
}

}  // namespace
