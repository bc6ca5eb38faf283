// The client library's answers to the calls about the user's own profile and identity: the own
// record, the domain, the auth connections' passports and security question and the machine
// identifier come from what the client holds; profile changes and statistics go on to the service
// once checked here; the locale is set once per client, before any sign-in. The reply result is the
// return value.
#pragma once

#include <cstdint>

#include "calls/identity.h"
#include "calls/profile.h"

class CZTClientObject;

uint32_t AnswerCall(CZTClientObject& client, CZTGetMyInfoFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTChangeMyInfoFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTChangeMetaDataFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTGetDomainFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTSetStatInfoFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTSetLocaleFunc& call);
// The passport goes to the host that asks for it, and nowhere else.
uint32_t AnswerCall(CZTClientObject& client, CZTGetBrastelPassportFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTGetSecurityQuestionFunc& call);
// 0, with an empty text, when no identifier could be made toward the auth server.
uint32_t AnswerCall(CZTClientObject& client, CZTGetBqHWIDFunc& call);
