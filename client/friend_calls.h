// The client library's answers to the friend-list calls, from its friend cache; each friend record
// handed to the host is prepared for it first (client/friend_cache.h). A friend request is completed
// here and sent to the service. The reply result is the return value.
#pragma once

#include <cstdint>

#include "calls/friends.h"

class CZTClientObject;

uint32_t AnswerCall(CZTClientObject& client, CZTGetFriendListFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTGetFriendInfoFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTRequestNewFriendFunc& call);
