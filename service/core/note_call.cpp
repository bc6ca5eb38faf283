// Call 0x6004: only notes of mode 2 are the service's, and they go out through the note-call handler.
#include "service/core/call_answer.h"
#include "service/core/zt_client.h"

void CZTClient::On(CZTSendNoteInfoFunc& call) {
    if (call.mode != kNoteModeToServer) return;  // not the service's: comes back unhandled
    if (!noteCalls_) return AnswerCall(call, 0);
    noteCalls_->OnSendNoteInfo(call);
}
