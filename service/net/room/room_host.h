// What a chat room or a channel needs of the service around it: the service object, where its
// connection registers and files its notices, the login's passport for a channel's join, and the
// guild presence that a guild channel publishes to and a guild room waits through. The room side
// implements it; tests give their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/sync.h"
#include "serial/records/guild.h"

class CZTClient;
class CConnectionManager;

// The most members a room's or a channel's list may hold: far above any room a server fills, and
// a bound on what a server's chunks can make the service keep.
inline constexpr std::size_t kMostListedMembers = 4096;

// The guild presence as a guild room that waits for its session server reaches it.
class CZTChatRoomDelegate {
public:
    virtual ~CZTChatRoomDelegate() = default;
    // Asks the guild's stat server again, with the guild-chat request.
    virtual void RefreshGuildChat(uint32_t guildKeyHigh, uint32_t guildKeyLow) = 0;
    // The guild room's session server once the guild's presence named one; false while none did.
    virtual bool GetServerAddress(uint32_t gameCode, uint32_t guildKeyHigh, uint32_t guildKeyLow, std::u16string& host,
                                  uint16_t& port) = 0;
};

class RoomHost {
public:
    virtual ~RoomHost() = default;

    virtual CZTClient& service() = 0;
    virtual CConnectionManager& connections() = 0;
    // Where room and channel connections file their notices; null: the manager's default event.
    virtual plat::Event* notices() = 0;
    // The current login's passport as text (empty without one), for a channel's join.
    virtual std::u16string LoginPassportText() = 0;
    // A guild channel's members as the guild's online information.
    virtual void UpdateGuildOnlineInfo(const CZTGuildOnlineInfoEx& info) = 0;
    // Where a guild room waits for its address; null when nobody can tell it.
    virtual CZTChatRoomDelegate* guildDelegate() = 0;
};
