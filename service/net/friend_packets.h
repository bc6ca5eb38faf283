// The friend packets of the main connection that post a notification: a friend request from
// another user (23).
#pragma once

#include "serial/records/message_data.h"
#include "service/net/packets/friends.h"

class CZTClient;

// The request as the hosts see it: the packet's first u32, its third to sixth u32, its second and
// third names, the message and the flag; the login id, the second and the seventh u32 stay empty.
CZTRequestNewFriendData ArrivingFriendRequest(const CRequestNewFriendPacket& packet);
// Packet 23: posts 0x1005 with it.
void OnRequestNewFriendPacket(CZTClient& service, const CRequestNewFriendPacket& packet);
