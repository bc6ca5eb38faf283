/*
 * Fills gaps in a request from the client's own state, then forwards the same call object to the
 * service and returns what that send yields.
 */
#include "client/user_info_calls.h"

#include "client/client_object.h"
#include "client/virtual_user_calls.h"

uint32_t AnswerCall(CZTClientObject& client, CZTGetUserInfoFunc& call) {
    if (!client.attached()) return 0;
    if (call.uGameCode == 0) call.uGameCode = client.knownGameCode();
    return client.SendFuncToService(call, client.sliceMs());
}

uint32_t AnswerCall(CZTClientObject& client, CZTCustomNotifyFunc& call) {
    if (!client.attached()) return 0;
    CZTCustomNotifyData& notice = call.notification;
    const CZTVirtualUserInfo current = client.ownData().ownVirtualUser();
    const bool noSender = notice.senderGameCode == 0 && notice.senderVirtualIDcode == 0;
    // A notice with only one of the two sender codes set goes out as given; without a current
    // identity, an unnamed one stays unnamed.
    if (noSender && IsIdentitySet(current)) {
        notice.senderGameCode = current.uGameCode;
        notice.senderVirtualIDcode = current.uVirtualIDcode;
        notice.senderNickName = current.szNickName;
    }
    return client.SendFuncToService(call, client.sliceMs());
}
