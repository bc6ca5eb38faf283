// The client library's completion of the user-information calls before they go on to the service:
// a user asked about without a game is asked about in the client's own, and a custom notice that
// names no sender goes out under the current game identity. Both answer 0 while not attached.
#pragma once

#include <cstdint>

#include "calls/user_info.h"

class CZTClientObject;

uint32_t AnswerCall(CZTClientObject& client, CZTGetUserInfoFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTCustomNotifyFunc& call);
