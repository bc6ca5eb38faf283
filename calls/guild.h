// Calls of the guild area: the user's guilds, and watching one guild's online members.
#pragma once

#include <cstdint>

#include "serial/func.h"
#include "serial/records/guild.h"

// The older form with a 32-bit guild key; the client library sends it on as a
// CZTMonitorGuildOnlineInfoExFunc with the high key bits zero.
struct CZTMonitorGuildOnlineInfoFunc : Call<CZTMonitorGuildOnlineInfoFunc, CallCode(0x7002)> {
    uint32_t guildKey = 0;
    uint32_t monitorFlag = 0;  // travels as a byte; 1 starts watching, 0 stops
    uint32_t watcherTag = 0;   // the service watches a guild while any distinct tag still does

    CZTMonitorGuildOnlineInfoFunc() = default;
    CZTMonitorGuildOnlineInfoFunc(uint32_t guild, uint32_t flag, uint32_t tag = 0)
        : guildKey(guild), monitorFlag(flag), watcherTag(tag) {}

    using S = CZTMonitorGuildOnlineInfoFunc;
    static constexpr auto request = wire::fields(&S::guildKey, wire::u8(&S::monitorFlag), &S::watcherTag);
    static constexpr auto reply = wire::fields();
};

// Answered by the client library from its copy of the user's guild list.
struct CZTGetMyGuildListExFunc : Call<CZTGetMyGuildListExFunc, CallCode(0x7003)> {
    CZTGuildListExInfo guildList;

    using S = CZTGetMyGuildListExFunc;
    static constexpr auto request = wire::fields();
    static constexpr auto reply = wire::fields(&S::guildList);
};

struct CZTMonitorGuildOnlineInfoExFunc : Call<CZTMonitorGuildOnlineInfoExFunc, CallCode(0x7004)> {
    uint64_t guildKey = 0;
    uint32_t monitorFlag = 0;  // travels as a byte
    uint32_t watcherTag = 0;
    uint32_t uGameCode = 0;  // the identity under which a guild of channel servers is watched
    uint32_t uVirtualIDcode = 0;

    CZTMonitorGuildOnlineInfoExFunc() = default;
    CZTMonitorGuildOnlineInfoExFunc(uint64_t guild, uint32_t flag, uint32_t tag = 0, uint32_t gameCode = 0,
                                    uint32_t virtualIdCode = 0)
        : guildKey(guild), monitorFlag(flag), watcherTag(tag), uGameCode(gameCode), uVirtualIDcode(virtualIdCode) {}

    using S = CZTMonitorGuildOnlineInfoExFunc;
    static constexpr auto request =
        wire::fields(&S::guildKey, wire::u8(&S::monitorFlag), &S::watcherTag, &S::uGameCode, &S::uVirtualIDcode);
    static constexpr auto reply = wire::fields();
};

// Their wire operations are instantiated once, with the call factory.
QUOR_CALL_INSTANCE(CZTMonitorGuildOnlineInfoFunc);
QUOR_CALL_INSTANCE(CZTGetMyGuildListExFunc);
QUOR_CALL_INSTANCE(CZTMonitorGuildOnlineInfoExFunc);
