// The friend packets of the main connection that change one friend (21 a real friend, 22 a virtual
// friend; the friend list reports what changed as 0x100E and 0x100F) or post a friend request from
// another user (23).
#pragma once

#include "serial/records/message_data.h"
#include "service/net/packets/friends.h"

class CZTClient;

// Packet 21: a non-zero change mask is applied to the friend list. For a friend the list knows, a
// change of addresses (0x8) resets the friend's entry of the connection-accept map, and a new status
// of 0 is stored as offline (14). The reachability checks and the restart of failed chat sessions
// come with the sessions.
void OnRealFriendInfoPacket(CZTClient& service, const CRealFriendInfoPacket& packet);
// Packet 22: a non-zero change mask is applied to the friend list. Ending the sessions with a friend
// who blocks comes with the sessions.
void OnVirtualFriendInfoPacket(CZTClient& service, const CVirtualFriendInfoPacket& packet);

// The request as the hosts see it: the packet's first u32, its third to sixth u32, its second and
// third names, the message and the flag; the login id, the second and the seventh u32 stay empty.
CZTRequestNewFriendData ArrivingFriendRequest(const CRequestNewFriendPacket& packet);
// Packet 23: posts 0x1005 with it.
void OnRequestNewFriendPacket(CZTClient& service, const CRequestNewFriendPacket& packet);
