// The client library's answers to the virtual-user calls that need no character-link report: the
// list of the user's game identities, and the position and level changes, which the service passes
// on for the current identity. The reply result is the return value.
#pragma once

#include <cstdint>

#include "calls/virtual_user.h"

class CZTClientObject;

uint32_t AnswerCall(CZTClientObject& client, CZTGetMyVirtualUserListFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTChangeMyPositionFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTChangeMyLevelFunc& call);
