// The client library's answers to the friend-list calls, from its friend cache; each friend record
// handed to the host is prepared for it first (client/friend_cache.h). The reply result is the return value.
#pragma once

#include <cstdint>

#include "calls/friends.h"

class CZTClientObject;

uint32_t AnswerCall(CZTClientObject& client, CZTGetFriendListFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTGetFriendInfoFunc& call);
