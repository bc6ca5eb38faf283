/*
 * Answers guild calls from the client's own data where it can and sends the watch request to the
 * service once its blanks are filled in. Both paths give 0 while the client is not attached. The
 * older watch call is rebuilt as the extended one, so one set of rules covers both.
 */
#include "client/guild_calls.h"

#include "client/client_object.h"
#include "config/game_info.h"
#include "platform/process.h"

uint32_t AnswerCall(CZTClientObject& client, CZTGetMyGuildListExFunc& call) {
    // Cleared first, so a caller that gets 0 holds an empty list.
    call.guildList = CZTGuildListExInfo();
    if (!client.attached()) return 0;
    call.guildList = client.ownData().guildList();
    return 1;
}

uint32_t AnswerCall(CZTClientObject& client, CZTMonitorGuildOnlineInfoExFunc& call) {
    if (!client.attached() || call.guildKey == 0) return 0;
    // The service keeps a guild watched while any process still watches it.
    call.watcherTag = plat::CurrentProcessId();
    if (call.uVirtualIDcode == 0) call.uVirtualIDcode = 1;
    if (call.uGameCode == 0) {
        const auto& games = *GameInfo::CGameInfoManagerImpl::GetInstance();
        const uint32_t ownGame = client.gameCode();
        if (games.HasChannelRooms(ownGame)) {
            // Such a game's guilds are its channels, watched under the client's own game identity.
            call.uGameCode = ownGame;
            if (games.HasCharacters(ownGame)) call.uVirtualIDcode = client.ownData().ownVirtualUser().uVirtualIDcode;
        } else {
            for (const CZTGuildInfoEx& guild : client.ownData().guildList().guilds) {
                if (guild.guildKey == call.guildKey) {
                    call.uGameCode = GuildGameCode(guild);
                    break;
                }
            }
        }
        // The guild was not in the user's list or its record has no game, so nothing is sent.
        if (call.uGameCode == 0) return 0;
    }
    return client.SendFuncToService(call, client.sliceMs());
}

uint32_t AnswerCall(CZTClientObject& client, CZTMonitorGuildOnlineInfoFunc& call) {
    CZTMonitorGuildOnlineInfoExFunc extended(call.guildKey, call.monitorFlag);
    // The completed fields stay in the temporary; the caller's request is not changed.
    return AnswerCall(client, extended);
}
