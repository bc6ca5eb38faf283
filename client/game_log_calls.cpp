/*
 * Hands the host's game-log calls to the client's sender and returns its answers as reply results.
 * Initialization has two conditions of its own here; the write calls leave it to the sender to
 * answer 0 while it is not started.
 */
#include "client/game_log_calls.h"

#include "client/client_object.h"
#include "config/locale_manager.h"

namespace {
constexpr uint32_t kGameLogLocale = 1;
}  // namespace

uint32_t AnswerCall(CZTClientObject& client, CZTGameLogInitializeFunc& call) {
    if (call.logAddress.view().empty()) return 0;
    if (CZTLocaleManager::GetInstance()->GetCurrentLocale() != kGameLogLocale) return 0;
    return static_cast<uint32_t>(
        client.gameLog().Start(call.applicationName.view(), call.logAddress.view(), call.sessionId.view()));
}

uint32_t AnswerCall(CZTClientObject& client, CZTGameLogWriteStageLogFunc& call) {
    return static_cast<uint32_t>(client.gameLog().WriteStageLog(static_cast<int32_t>(call.entryCode), call.comment.view()));
}

uint32_t AnswerCall(CZTClientObject& client, CZTGameLogWriteErrorLogFunc& call) {
    // The unsigned code is taken as signed, so 0xFFFFFFFE is reported as error -2.
    return static_cast<uint32_t>(client.gameLog().WriteErrorLog(static_cast<int32_t>(call.entryCode), call.comment.view()));
}

uint32_t AnswerCall(CZTClientObject& client, CZTGameLogGetSessionIDFunc& call) {
    call.sessionId = client.gameLog().sessionId().c_str();  // the field keeps 31 units and the terminator
    return 1;
}
