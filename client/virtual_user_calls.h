// The client library's answers to the virtual-user calls that need no character-link report: the
// list of the user's game identities, and the position and level changes, which the service passes
// on for the current identity. The reply result is the return value.
#pragma once

#include <cstdint>

#include "calls/virtual_user.h"

class CZTClientObject;

// Whether the record names a game identity (the current one is blank until a login sets it).
inline bool IsIdentitySet(const CZTVirtualUserInfo& user) { return user.uGameCode != 0 || user.uVirtualIDcode != 0; }

uint32_t AnswerCall(CZTClientObject& client, CZTGetMyVirtualUserListFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTChangeMyPositionFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTChangeMyLevelFunc& call);
