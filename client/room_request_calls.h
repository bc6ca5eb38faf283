// The client library's completion of the chat-room requests before they go to the service: the
// own user, this process and the game identity go into the request; the rooms of a game whose
// rooms are channels cannot be created and are joined as channels. The older forms run as the
// extended ones. The reply result is the return value.
#pragma once

#include <cstdint>

#include "calls/rooms.h"

class CZTClientObject;

uint32_t AnswerCall(CZTClientObject& client, CZTCreateChatRoomFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTCreateChatRoomExFunc& call);
// 1 when the extended join answered non-zero, else 0; its reply keys are copied.
uint32_t AnswerCall(CZTClientObject& client, CZTJoinToChatRoomFunc& call);
// The service's result. When it names a room (or channel) key, the object the service's event
// makes for it is announced to the host's first window; when that object does not come, every
// window hears of a chat-room error 8 with the service's text for it.
uint32_t AnswerCall(CZTClientObject& client, CZTJoinToChatRoomExFunc& call);
