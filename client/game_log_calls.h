// The client library's answers to the game-log calls: each maps the request onto the client's
// game-log sender (client/game_log_session.h). 0xF011, the stop, the dispatcher answers itself.
#pragma once

#include <cstdint>

#include "calls/game_log.h"

class CZTClientObject;

// Starts the sender only when a log address is given and the current locale is id 1; 0 otherwise.
uint32_t AnswerCall(CZTClientObject& client, CZTGameLogInitializeFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTGameLogWriteStageLogFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTGameLogWriteErrorLogFunc& call);
// The session id into the reply, cut to its 31 units; 1.
uint32_t AnswerCall(CZTClientObject& client, CZTGameLogGetSessionIDFunc& call);
