#include "client/session_request_calls.h"

#include "calls/session_kinds.h"
#include "client/client_object.h"
#include "client/objects/made_up_line.h"
#include "client/objects/session_object.h"
#include "client/virtual_user_calls.h"
#include "platform/process.h"

namespace {

// The host may open sessions of the kind its notification flag names.
bool MayOpen(CZTClientObject& client, uint32_t flag) { return client.attached() && (client.flags() & flag) != 0; }

uint32_t Send(CZTClientObject& client, CZTFunc& call) { return client.SendFuncToService(call, client.sliceMs()); }

// A request that names no game identity goes out under the current one, or the game's first.
template <class Call>
void TakeCurrentIdentity(CZTClientObject& client, Call& call) {
    if (call.uGameCode != 0 || call.uVirtualIDcode != 0) return;
    const CZTVirtualUserInfo current = client.ownData().ownVirtualUser();
    if (IsIdentitySet(current)) {
        call.uGameCode = current.uGameCode;
        call.uVirtualIDcode = current.uVirtualIDcode;
    } else {
        call.uGameCode = client.knownGameCode();
        call.uVirtualIDcode = 1;
    }
}

// What makes a chat session show its window; the session answers it itself or not at all.
void SendOpenMessage(CZTSessionObject& session) {
    CZTChatMessage open;
    open.szSenderName = kOpenSender;
    open.text = kOpenSender;
    CZTCSSendChatMessageFunc call(session.serialKey(), open);
    session.OnFunc(&call);
}

template <class Call>
uint32_t RequestChat(CZTClientObject& client, Call& call) {
    if (!MayOpen(client, kSessionFlagChat)) return 0;
    call.processId = plat::CurrentProcessId();
    if (Send(client, call) == 0) return 0;
    const uint32_t key = call.keys.Key();
    if (key == 0) return 1;
    auto session = client.FindSessionByTarget(kSessionTypeChat, call.key);
    if (!session) session = client.FindOrCreateSession(key);
    if (!session) return 1;
    session->Announce(0);
    SendOpenMessage(*session);
    return 1;
}

template <class Call>
uint32_t RequestFileUpload(CZTClientObject& client, Call& call) {
    if (!MayOpen(client, kSessionFlagFile)) return 0;
    if (const auto session = client.FindSessionByTarget(kSessionTypeFileUpload, call.key)) {
        session->Announce(0);
        for (const CZTFilePath& file : call.files) {
            CZTFUSSendFileFunc send(session->serialKey(), file.path.c_str());
            // The service's session sends the file when the object does not take it itself: a
            // file handed over is never dropped.
            if (session->OnFunc(&send) == 0 && send.handled == 0) Send(client, send);
        }
        return 1;
    }
    call.processId = plat::CurrentProcessId();
    Send(client, call);
    return call.replyResult;
}

}  // namespace

uint32_t AnswerCall(CZTClientObject& client, CZTRequestChatSessionFunc& call) { return RequestChat(client, call); }

uint32_t AnswerCall(CZTClientObject& client, CZTRequestChatSessionExFunc& call) { return RequestChat(client, call); }

uint32_t AnswerCall(CZTClientObject& client, CZTRequestMultiChatSessionFunc& call) {
    if (!MayOpen(client, kSessionFlagChat)) return 0;
    TakeCurrentIdentity(client, call);
    call.processId = plat::CurrentProcessId();
    return Send(client, call);
}

uint32_t AnswerCall(CZTClientObject& client, CZTRequestFileUploadSessionFunc& call) {
    return RequestFileUpload(client, call);
}

uint32_t AnswerCall(CZTClientObject& client, CZTRequestFileUploadSessionExFunc& call) {
    return RequestFileUpload(client, call);
}

uint32_t AnswerCall(CZTClientObject& client, CZTRequestWBSessionFunc& call) {
    if (!MayOpen(client, kSessionFlagWhiteboard)) return 0;
    if (client.FindSessionByTarget(kSessionTypeWhiteboard, call.key)) return 1;
    call.processId = plat::CurrentProcessId();
    return Send(client, call);
}

// No attached test here: the call channel sends nothing while no service is there.
uint32_t AnswerCall(CZTClientObject& client, CZTReplySessionRequestFunc& call) {
    call.processId = plat::CurrentProcessId();
    return Send(client, call);
}

uint32_t AnswerCall(CZTClientObject& client, CZTRequestSessionToOtherFunc& call) {
    TakeCurrentIdentity(client, call);
    if (call.requesteeGameCode == 0) call.requesteeGameCode = call.uGameCode;
    call.processId = plat::CurrentProcessId();
    const uint32_t result = Send(client, call);
    if (const uint32_t key = call.keys.Key()) {
        if (const auto session = client.objects().FindSession(key)) {
            session->Announce(0);
            if (session->sessionType() == kSessionTypeChat) SendOpenMessage(*session);
        }
    }
    return result;
}
