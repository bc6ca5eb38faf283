// The client library's answers to the guild calls: the user's guilds from its own copy of the guild
// list, and the watch of one guild's online members, completed here (this process, the identity the
// guild is watched under) and passed on to the service. The reply result is the return value.
#pragma once

#include <cstdint>

#include "calls/guild.h"

class CZTClientObject;

// The game a guild record of the list belongs to.
inline uint32_t GuildGameCode(const CZTGuildInfoEx& guild) { return guild.value1; }

uint32_t AnswerCall(CZTClientObject& client, CZTGetMyGuildListExFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTMonitorGuildOnlineInfoExFunc& call);
// Passed on as the 64-bit form, with this process as the watcher whatever the request said.
uint32_t AnswerCall(CZTClientObject& client, CZTMonitorGuildOnlineInfoFunc& call);
