// The client library's answers to initialization and the host's auth calls: each runs on the client
// object's auth connections (client/auth/) and fills the call's reply fields; the reply result is the
// return value. Passwords and security answers are wiped from the call once used, and no passport
// goes into an error report.
#pragma once

#include <cstdint>

#include "calls/login.h"

class CZTClientObject;

uint32_t AnswerCall(CZTClientObject& client, CZTInitializeFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTLoginAuthFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTLogoutAuthFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTLoginAuthSecurityCNFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTGetGameTokenFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTPCBangLoginFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTSetAuthClosedCallbackFunc& call);
