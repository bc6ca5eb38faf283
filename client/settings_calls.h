// The client library's answers to the settings calls: the connection settings and the server
// address entries (the custom layer of config/server_info_manager.h, which an attached service is
// given too), the filtered-word test and the log dump that the service answers, and a page-view
// hit on the statistics service. The reply result is the return value.
#pragma once

#include <cstdint>

#include "calls/settings.h"

class CZTClientObject;

uint32_t AnswerCall(CZTClientObject& client, CZTGetConnConfigFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTSetConnConfigFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTSetServerInfoFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTRestrictedWordsFunc& call);
uint32_t AnswerCall(CZTClientObject& client, CZTLogReportSyncFunc& call);
// The hit: the user's number as a cookie of the address, then the address opened and closed again
// unread; 1 when a reply came, whatever its status.
uint32_t AnswerCall(CZTClientObject& client, CZTWriteToWiselogFunc& call);
