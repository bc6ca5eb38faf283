// The client library's answers to the game-information calls, from the game table
// (config/game_info.h): the games of a region, and a game's servers and names. Only a code the table
// holds itself is answered; the table's fallback to a region's portal entry is no answer here.
// The reply result is the return value.
#pragma once

#include <cstdint>

#include "calls/game.h"

class CZTClientObject;

uint32_t AnswerCall(CZTClientObject& client, CZTGetSupportGameListFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTGetGameServerListFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTGetGameFullNameFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTGetGameShortNameFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTGetGameFriendTitleFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTGetGameServerNameFunc& call);
