#include "client/session_request_calls.h"

#include <string>

#include "calls/session_kinds.h"
#include "client/client_object.h"
#include "client/objects/made_up_line.h"
#include "client/objects/session_object.h"
#include "client/refusal_line.h"
#include "client/virtual_user_calls.h"
#include "platform/process.h"

namespace {

constexpr uint32_t kFriendAway = 13;
constexpr uint32_t kFriendOffline = 14;

// The host may open sessions of the kind its notification flag names; a refusal says why.
bool MayOpen(CZTClientObject& client, const CZTFunc& call, uint32_t flag) {
    if (!client.attached()) {
        quorlink::TellRefusedCall(call.code, "no service is attached: log in to the messenger first");
        return false;
    }
    if ((client.flags() & flag) == 0) {
        quorlink::TellRefusedCall(call.code, "the initialization's flags (0x1111) take no session of this kind (flag " +
                                                 quorlink::Hex(flag) + ")");
        return false;
    }
    return true;
}

// A request to the friend `oid` that the service had no session for: why, as far as this client's
// copy of the friend list tells.
void TellNoSession(CZTClientObject& client, const CZTFunc& call, uint64_t oid, bool offersFiles = false) {
    const std::string why = client.friendCache().With([&](CZTCateFriendDllObject& list) -> std::string {
        const CZTRealFriendInfo* real = list.FindRealFriend(oid);
        if (!real) return "the user is not in the friend list";
        if (real->status == kFriendOffline) return "the friend is offline";
        if (real->status == kFriendAway) return "the friend is away";
        return std::string("the service refused it: the friend's game identity is not online, the friend cannot "
                           "be reached") +
               (offersFiles ? ", or a file offered cannot be opened" : "");
    });
    quorlink::TellRefusedCall(call.code, why);
}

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
    if (!MayOpen(client, call, kSessionFlagChat)) return 0;
    call.processId = plat::CurrentProcessId();
    if (Send(client, call) == 0) {
        TellNoSession(client, call, call.key.oidFriend);
        return 0;
    }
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
    if (!MayOpen(client, call, kSessionFlagFile)) return 0;
    if (const auto session = client.FindSessionByTarget(kSessionTypeFileUpload, call.key)) {
        session->Announce(0);
        // As a new session's request does, this one fails when it lists files and none was taken.
        bool anyTaken = call.files.empty();
        for (const CZTFilePath& file : call.files) {
            CZTFUSSendFileFunc send(session->serialKey(), file.path.c_str());
            // The service's session sends the file when the object does not take it itself: a
            // file handed over is never dropped.
            if (session->OnFunc(&send) == 0 && send.handled == 0) send.replyResult = Send(client, send);
            anyTaken = anyTaken || send.replyResult != 0;
        }
        return anyTaken ? 1 : 0;
    }
    call.processId = plat::CurrentProcessId();
    if (Send(client, call) == 0) TellNoSession(client, call, call.key.oidFriend, true);
    return call.replyResult;
}

}  // namespace

uint32_t AnswerCall(CZTClientObject& client, CZTRequestChatSessionFunc& call) { return RequestChat(client, call); }

uint32_t AnswerCall(CZTClientObject& client, CZTRequestChatSessionExFunc& call) { return RequestChat(client, call); }

uint32_t AnswerCall(CZTClientObject& client, CZTRequestMultiChatSessionFunc& call) {
    if (!MayOpen(client, call, kSessionFlagChat)) return 0;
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
    if (!MayOpen(client, call, kSessionFlagWhiteboard)) return 0;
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
