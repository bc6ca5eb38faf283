#include "service/net/friend_packets.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <utility>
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
        friends().SetConnAcceptFlag(kFriend, 0xF);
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
        std::vector<uint32_t> masks;
        for (const auto& e : service().TakePostedEvents()) {
            if (const auto* changed = dynamic_cast<const Event*>(e.get())) masks.push_back(changed->uChangeFlag);
        }
        return masks;
    }
    void Real(uint32_t mask, uint64_t oid, uint32_t status) {
        CRealFriendInfoPacket packet;
        packet.changeMask = mask;
        packet.friendInfo = RealFriend(oid, status);
        OnRealFriendInfoPacket(service(), packet);
    }

    std::unique_ptr<CZTClient> serviceObject;
};

TEST_F(FriendPacketsTest, RealFriendChangesReachTheClients) {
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
    Posted<CZTRealFriendInfoChangedEvent>();
    Real(kRealFriendStatusChanged, kFriend, 0);
    EXPECT_EQ(friends().FindRealFriend(kFriend)->status, 14u);
    const std::vector<uint32_t> masks = Posted<CZTRealFriendInfoChangedEvent>();
    ASSERT_EQ(masks.size(), 1u);
    EXPECT_TRUE(masks[0] & kRealFriendStatusChanged);
}

TEST_F(FriendPacketsTest, VirtualFriendChangesReachTheClients) {
    CVirtualFriendInfoPacket packet;
    packet.changeKind = kVirtualFriendNickNameChanged;
    packet.friendInfo = VirtualFriend(FriendKey(3));
    packet.friendInfo.szNickName = u"Renamed";
    OnVirtualFriendInfoPacket(service(), packet);
    EXPECT_EQ(Posted<CZTVirtualFriendInfoChangedEvent>(), std::vector<uint32_t>{kVirtualFriendNickNameChanged});
    EXPECT_EQ(friends().FindVirtualFriend(FriendKey(3))->szNickName.view(), u"Renamed");

    packet.changeKind = 0;
    packet.friendInfo.szNickName = u"Again";
    OnVirtualFriendInfoPacket(service(), packet);
    EXPECT_TRUE(Posted<CZTVirtualFriendInfoChangedEvent>().empty());
    EXPECT_EQ(friends().FindVirtualFriend(FriendKey(3))->szNickName.view(), u"Renamed");
}

// What the packets hand on, in order.
class RecordingDuties final : public FriendPacketDuties {
public:
    void RestartChecks(uint64_t key, uint32_t virtualAddress, uint32_t localAddress, uint16_t port) override {
        said.push_back("restart " + std::to_string(key) + " " + std::to_string(virtualAddress) + " " +
                       std::to_string(localAddress) + " " + std::to_string(port));
    }
    void ResetChecks(uint64_t key) override { said.push_back("reset " + std::to_string(key)); }
    void RestartFailedChats(uint64_t key) override { said.push_back("chats " + std::to_string(key)); }
    void EndSessionsWith(const CZTVirtualFriendKey& key) override {
        said.push_back("end " + std::to_string(key.oidFriend) + " " + std::to_string(key.keyVirtual.uVirtualIDcode));
    }
    std::vector<std::string> Take() { return std::exchange(said, {}); }
    std::vector<std::string> said;
};

TEST_F(FriendPacketsTest, AddressesRestartTheChecksOfflineEndsThemAndComingOnlineRestartsFailedChats) {
    RecordingDuties duties;
    const std::string f = std::to_string(kFriend);
    CRealFriendInfoPacket packet;
    packet.changeMask = kRealFriendAddressChanged;
    packet.friendInfo = RealFriend(kFriend, 10);
    packet.friendInfo.virtualAddress = 0x0A01A8C0;
    packet.friendInfo.localAddress = 0x0100007F;
    packet.friendInfo.sessionPort = 4567;
    OnRealFriendInfoPacket(service(), packet, &duties);
    EXPECT_EQ(duties.Take(), (std::vector<std::string>{"reset " + f, "restart " + f + " 167880896 16777343 4567"}));
    EXPECT_EQ(friends().GetConnAcceptFlag(kFriend), 0u);

    struct Case {
        uint32_t from, to;
        std::vector<std::string> said;
    } cases[] = {
        {10, 14, {"reset " + f}},
        {14, 10, {"chats " + f}},  // back online
        {10, 11, {}},
        {11, 0, {"reset " + f}},   // unknown: offline
        {14, 12, {"chats " + f}},
        {12, 13, {}},              // away is no offline for the checks
        {13, 10, {"chats " + f}},
    };
    for (const Case& c : cases) {
        friends().FindRealFriend(kFriend)->status = c.from;
        packet.changeMask = kRealFriendStatusChanged;
        packet.friendInfo = RealFriend(kFriend, c.to);
        OnRealFriendInfoPacket(service(), packet, &duties);
        EXPECT_EQ(duties.Take(), c.said) << c.from << " -> " << c.to;
    }
    // A friend the list does not know: only the list hears of it.
    packet.changeMask = kRealFriendStatusChanged | kRealFriendAddressChanged;
    packet.friendInfo = RealFriend(kStranger, 10);
    OnRealFriendInfoPacket(service(), packet, &duties);
    EXPECT_TRUE(duties.Take().empty());
}

TEST_F(FriendPacketsTest, OnlyAFlagsChangeWithTheBlockBitEndsTheSessionsWithTheIdentity) {
    RecordingDuties duties;
    CVirtualFriendInfoPacket packet;
    packet.friendInfo = VirtualFriend(FriendKey(3));
    struct Case {
        uint32_t kind, flags;
        bool ends;
    } cases[] = {
        {kVirtualFriendFlagsChanged, CZTCateFriendCoreObject::kBlockedFlag, true},
        {kVirtualFriendFlagsChanged, 0, false},
        {kVirtualFriendNickNameChanged, CZTCateFriendCoreObject::kBlockedFlag, false},
        {kVirtualFriendFlagsChanged | kVirtualFriendNickNameChanged, 0x3, true},
    };
    for (const Case& c : cases) {
        packet.changeKind = c.kind;
        packet.friendInfo.statusFlags = c.flags;
        OnVirtualFriendInfoPacket(service(), packet, &duties);
        const std::vector<std::string> expected =
            c.ends ? std::vector<std::string>{"end " + std::to_string(kFriend) + " 3"} : std::vector<std::string>{};
        EXPECT_EQ(duties.Take(), expected) << c.kind << " " << c.flags;
    }
}

}  // namespace

namespace {

// The request record's words and texts go into packet 23 in their own order; the server fills the
// first word and both names.
TEST(RequestNewFriendPacketTest, TheRequestsFieldsTravelInTheirOrderAndTheServersStayEmpty) {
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
