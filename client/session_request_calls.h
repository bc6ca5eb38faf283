// The client library's completion of the session requests before they go to the service: this
// process is named as the one that asks, a request without a game identity takes the current one,
// the host's notification flags decide whether it may open that kind of session at all (0 and no
// traffic otherwise), and a session of the kind that stands already with the target is used again.
// The reply result is the return value.
#pragma once

#include <cstdint>

#include "calls/session_requests.h"

class CZTClientObject;

// 1 once the service took the request: the chat session is announced to the host's first window
// and told to open its window.
uint32_t AnswerCall(CZTClientObject& client, CZTRequestChatSessionFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTRequestChatSessionExFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTRequestMultiChatSessionFunc& call);
// An upload session that stands with the target takes the files (1, no request); else the request.
uint32_t AnswerCall(CZTClientObject& client, CZTRequestFileUploadSessionFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTRequestFileUploadSessionExFunc& call);
// A whiteboard that stands with the target answers 1 without a request.
uint32_t AnswerCall(CZTClientObject& client, CZTRequestWBSessionFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTReplySessionRequestFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTRequestSessionToOtherFunc& call);
