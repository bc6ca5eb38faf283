/*
 * Answers calls in one of two ways: it fills the call from state the client holds, or it passes
 * the call to the service and returns the service's result. A call meant for the service first
 * needs attached(), and gives 0 without being sent otherwise. The locale call is the one that
 * changes the client's setup, so it checks that no choice or sign-in came before it.
 */
#include "client/profile_calls.h"

#include <string>

#include "client/client_object.h"
#include "client/refusal_line.h"
#include "config/server_info_manager.h"
#include "infra/machine_info.h"

uint32_t AnswerCall(CZTClientObject& client, CZTGetMyInfoFunc& call) {
    call.userInfo = client.ownData().ownRecord();
    return 1;
}

uint32_t AnswerCall(CZTClientObject& client, CZTChangeMyInfoFunc& call) {
    if (!client.attached()) return 0;
    // Whatever game code the caller put in is replaced by the client's own.
    call.uGameCode = client.gameCode();
    return client.SendFuncToService(call, client.sliceMs());
}

uint32_t AnswerCall(CZTClientObject& client, CZTChangeMetaDataFunc& call) {
    if (!client.attached()) return 0;
    return client.SendFuncToService(call, client.sliceMs());
}

// Gives 1 even when there is no domain to report.
uint32_t AnswerCall(CZTClientObject& client, CZTGetDomainFunc& call) {
    call.domain.Assign(client.domain());
    return 1;
}

uint32_t AnswerCall(CZTClientObject& client, CZTSetStatInfoFunc& call) {
    if (!client.attached()) return 0;
    // The server switches statistics off until it answers an attendance check with them on; a record
    // meanwhile is accepted and goes nowhere.
    if (!client.attendanceOn()) return 1;
    call.value1 = client.gameCode();
    return client.SendFuncToService(call, client.sliceMs());
}

uint32_t AnswerCall(CZTClientObject& client, CZTSetLocaleFunc& call) {
    const auto refused = [&](const std::string& why) {
        quorlink::TellRefusedCall(call.code, why);
        return 0u;
    };
    // The auth exchanges and the server addresses of a signed-in session belong to its locale.
    if (client.localeSet()) return refused("the locale is taken once per process, and it was taken already");
    if (client.auth().primary().GetState() == CUAuthConnection::kSignedIn)
        return refused("the locale is taken only before an auth sign-in (0x110F)");
    // The locale comes first because the region belongs to it. The choice is marked as taken after
    // both succeed, so a refused call can be followed by another.
    if (client.SetLocaleId(call.localeId) == 0) return refused("no locale " + quorlink::Hex(call.localeId) + " in the locale table");
    if (client.SetRegion(call.region) == 0)
        return refused("locale " + quorlink::Hex(call.localeId) + " has no region " + std::to_string(call.region));
    client.MarkLocaleSet();
    return 1;
}

uint32_t AnswerCall(CZTClientObject& client, CZTGetBrastelPassportFunc& call) {
    // Any selector other than 0 means the secondary connection.
    CUAuthConnection& connection = call.session == 0 ? client.auth().primary() : client.auth().secondary();
    call.passport.Assign(connection.GetPassport());
    return 1;
}

uint32_t AnswerCall(CZTClientObject& client, CZTGetSecurityQuestionFunc& call) {
    call.question.Assign(client.auth().primary().GetSecurityQuestion());
    return 1;
}

uint32_t AnswerCall(CZTClientObject&, CZTGetBqHWIDFunc& call) {
    const CZTFixedString<32> host = CZTServerInfoManager::GetInstance()->GetAuthServer().GetAddress().GetHost();
    // One unit more than the text leaves room for the terminator; the size passed on counts units,
    // not bytes.
    char16_t text[kHwidTextLength + 1] = {};
    if (CBqMachineInfo::GetInstance().GetHWID(host.c_str(), text, sizeof text / sizeof text[0]) == 0) {
        call.machineId.Assign(u"");
        return 0;
    }
    call.machineId.Assign(text);
    return 1;
}
