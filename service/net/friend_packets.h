// The friend packets of the main connection that change one friend (21 a real friend, 22 a virtual
// friend; the friend list reports what changed as 0x100E and 0x100F) or post a friend request from
// another user (23).
#pragma once

#include <cstdint>

#include "serial/records/friend.h"
#include "serial/records/message_data.h"
#include "service/net/packets/friends.h"

class CZTClient;

// What a friend's change asks of the reachability checks and the sessions.
class FriendPacketDuties {
public:
    virtual ~FriendPacketDuties() = default;
    // The friend's addresses changed: its checks start anew at those addresses.
    virtual void RestartChecks(uint64_t friendKey, uint32_t virtualAddress, uint32_t localAddress, uint16_t port) = 0;
    virtual void ResetChecks(uint64_t friendKey) = 0;
    // The friend came online: the failed chat sessions with it invite it again.
    virtual void RestartFailedChats(uint64_t friendKey) = 0;
    // The friend's game identity blocks this user: the sessions with it end.
    virtual void EndSessionsWith(const CZTVirtualFriendKey& key) = 0;
};

// Packet 21: a non-zero change mask is applied to the friend list. For a friend the list knows, a
// change of addresses (0x8) resets the friend's entry of the connection-accept map and restarts its
// checks; a new status of 0 or 14 ends its checks and is stored as offline (14); a change from not
// online to online restarts the failed chat sessions with it. `duties` null: none of those.
void OnRealFriendInfoPacket(CZTClient& service, const CRealFriendInfoPacket& packet,
                            FriendPacketDuties* duties = nullptr);
// Packet 22: a non-zero change mask is applied to the friend list; a flags change (0x1) with the
// block bit ends the sessions with that game identity.
void OnVirtualFriendInfoPacket(CZTClient& service, const CVirtualFriendInfoPacket& packet,
                               FriendPacketDuties* duties = nullptr);

// The request as the hosts see it: the packet's first u32, its third to sixth u32, its second and
// third names, the message and the flag; the login id, the second and the seventh u32 stay empty.
CZTRequestNewFriendData ArrivingFriendRequest(const CRequestNewFriendPacket& packet);
// Packet 23: posts 0x1005 with it.
void OnRequestNewFriendPacket(CZTClient& service, const CRequestNewFriendPacket& packet);
