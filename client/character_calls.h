// The client library's answers to the character calls: each is one report of the character-link
// client (client/character_link.h) under the signed-in user's serial number (the high half of the
// own key) and the client's game code. The reply result is the link's last reply code, not a
// success flag: 0 when the service took the report, 0xFFFFFFFF (-1) when no reply was read, else
// the service's error code.
#pragma once

#include <cstdint>

#include "calls/character_link.h"

class CZTClientObject;

uint32_t AnswerCall(CZTClientObject& client, CZTCharacterLoginFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTCharacterLogoutFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTCharacterRemoveFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTCharacterChangeNameFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTCharacterLogin64Func& call);
uint32_t AnswerCall(CZTClientObject& client, CZTCharacterLogout64Func& call);
uint32_t AnswerCall(CZTClientObject& client, CZTCharacterRemove64Func& call);
uint32_t AnswerCall(CZTClientObject& client, CZTCharacterChangeName64Func& call);
uint32_t AnswerCall(CZTClientObject& client, CZTCharacterSyncFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTCharacterSync64Func& call);
