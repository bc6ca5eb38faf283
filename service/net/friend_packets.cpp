#include "service/net/friend_packets.h"

#include <memory>

#include "serial/events/friend_events.h"
#include "service/core/zt_client.h"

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
