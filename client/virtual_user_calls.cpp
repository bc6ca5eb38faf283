/*
 * Answers from the identities the client holds: the list call is settled here without the service,
 * while the position and level changes are completed with the current identity and sent on.
 */
#include "client/virtual_user_calls.h"

#include "client/client_object.h"

uint32_t AnswerCall(CZTClientObject& client, CZTGetMyVirtualUserListFunc& call) {
    // Cleared before the attached check, so a refused call hands back no earlier list.
    call.virtualUsers.clear();
    if (!client.attached()) return 0;
    for (const CZTVirtualUserInfo& user : client.ownData().virtualUsers()) {
        if (call.gameCodeFilter == 0 || user.uGameCode == call.gameCodeFilter) call.virtualUsers.push_back(user);
    }
    return 1;
}

uint32_t AnswerCall(CZTClientObject& client, CZTChangeMyPositionFunc& call) {
    if (!client.attached()) return 0;
    const CZTVirtualUserInfo current = client.ownData().ownVirtualUser();
    if (!IsIdentitySet(current)) return 0;
    call.uGameCode = current.uGameCode;
    call.uVirtualIDcode = current.uVirtualIDcode;
    return client.SendFuncToService(call, client.sliceMs());
}

uint32_t AnswerCall(CZTClientObject& client, CZTChangeMyLevelFunc& call) {
    if (!client.attached()) return 0;
    const CZTVirtualUserInfo current = client.ownData().ownVirtualUser();
    // Only a blank key is filled in; one the caller set is kept. The position change instead
    // always takes the current identity and answers 0 without one.
    if (call.virtualUser == CZTVirtualUserKey() && IsIdentitySet(current)) {
        call.virtualUser.uGameCode = current.uGameCode;
        call.virtualUser.uVirtualIDcode = current.uVirtualIDcode;
    }
    return client.SendFuncToService(call, client.sliceMs());
}
