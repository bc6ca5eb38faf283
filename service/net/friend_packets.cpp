/*
 * Applies a change of one friend to the friend core and turns an arriving friend request into a
 * posted event. An optional duties object is told which checks, chats or sessions the change
 * affects. Order matters for a real friend: the old status is compared before the change is
 * applied, and failed chats restart after it.
 */
#include "service/net/friend_packets.h"

#include <memory>

#include "serial/events/friend_events.h"
#include "service/core/zt_client.h"

namespace {

constexpr uint32_t kStatusUnknown = 0;
constexpr uint32_t kStatusOffline = 14;

// Moving from 10 to 11 is therefore not coming online, while moving from 14 to 10 is.
bool IsOnline(uint32_t status) { return status >= 10 && status <= 12; }

}  // namespace

void OnRealFriendInfoPacket(CZTClient& service, const CRealFriendInfoPacket& packet, FriendPacketDuties* duties) {
    const uint32_t mask = packet.changeMask;
    if (mask == 0) return;
    CZTCateFriendCoreObject& friends = service.friendCore();
    // A copy, because the status may be rewritten before it is applied.
    CZTRealFriendInfo info = packet.friendInfo;
    bool cameOnline = false;
    if (const CZTRealFriendInfo* known = friends.FindRealFriend(info.userKey)) {
        if (mask & kRealFriendAddressChanged) {
            // The flag is cleared between the end of the old checks and the start of the new ones;
            // clearing it last could wipe what the new checks had found.
            if (duties) duties->ResetChecks(info.userKey);
            friends.SetConnAcceptFlag(info.userKey, 0);
            if (duties) duties->RestartChecks(info.userKey, info.virtualAddress, info.localAddress, info.sessionPort);
        }
        if (mask & kRealFriendStatusChanged) {
            if (info.status == kStatusUnknown || info.status == kStatusOffline) {
                info.status = kStatusOffline;
                if (duties) duties->ResetChecks(info.userKey);
            }
            cameOnline = !IsOnline(known->status) && IsOnline(info.status);
        }
    }
    // A friend the list does not know gets here too, but without any duties.
    friends.ApplyRealFriendChange(mask, info);
    // After the change: the reconnect reads the friend as online.
    if (cameOnline && duties) duties->RestartFailedChats(info.userKey);
}

void OnVirtualFriendInfoPacket(CZTClient& service, const CVirtualFriendInfoPacket& packet, FriendPacketDuties* duties) {
    if (packet.changeKind == 0) return;
    service.friendCore().ApplyVirtualFriendChange(packet.changeKind, packet.friendInfo);
    // The block bit counts only when the packet says the flags changed: a new nickname from a
    // friend who already blocks ends no session.
    if ((packet.changeKind & kVirtualFriendFlagsChanged) &&
        (packet.friendInfo.statusFlags & CZTCateFriendCoreObject::kBlockedFlag) && duties) {
        duties->EndSessionsWith(packet.friendInfo.key);
    }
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
