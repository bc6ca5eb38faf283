// The client library's answers to the game-identity calls that the character link hears about: the
// login and logout of a game identity (a character), its removal and its nickname change. Each
// tells the character-link web service first, then the service while attached. The reply result is
// the return value.
#pragma once

#include <cstdint>

#include "calls/profile.h"
#include "calls/virtual_user.h"

class CZTClientObject;

uint32_t AnswerCall(CZTClientObject& client, CZTLoginVirtualFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTLogoutVirtualFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTRemoveMyVirtualUserFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTChangeNicknameFunc& call);
