#include "service/net/friend_packets.h"

#include <memory>

#include "serial/events/friend_events.h"
#include "service/core/zt_client.h"

namespace {

constexpr uint32_t kStatusUnknown = 0;
constexpr uint32_t kStatusOffline = 14;

}  // namespace

void OnRealFriendInfoPacket(CZTClient& service, const CRealFriendInfoPacket& packet) {
    const uint32_t mask = packet.changeMask;
    if (mask == 0) return;
    CZTCateFriendCoreObject& friends = service.friendCore();
    CZTRealFriendInfo info = packet.friendInfo;
    if (friends.FindRealFriend(info.userKey)) {
        if (mask & kRealFriendAddressChanged) friends.SetConnAcceptFlag(info.userKey, 0);
        if ((mask & kRealFriendStatusChanged) && info.status == kStatusUnknown) info.status = kStatusOffline;
    }
    friends.ApplyRealFriendChange(mask, info);
}

void OnVirtualFriendInfoPacket(CZTClient& service, const CVirtualFriendInfoPacket& packet) {
    if (packet.changeKind != 0) service.friendCore().ApplyVirtualFriendChange(packet.changeKind, packet.friendInfo);
}

CZTRequestNewFriendData ArrivingFriendRequest(const CRequestNewFriendPacket& packet) {
    CZTRequestNewFriendData request;
    request.firstValue = packet.requestValue;
    request.requesterGameCode = packet.requesterValues[0];
    request.requesterVirtualIDcode = packet.requesterValues[1];
    request.identityGameCode = packet.targetValues[0];
    request.identityVirtualIDcode = packet.targetValues[1];
    request.secondText = packet.requesterName;
    request.thirdText = packet.targetName;
    request.message = packet.message;
    request.flag = packet.flag;
    return request;
}

void OnRequestNewFriendPacket(CZTClient& service, const CRequestNewFriendPacket& packet) {
    service.PostEvent(std::make_unique<CZTRequestNewFriendEvent>(ArrivingFriendRequest(packet)));
}
