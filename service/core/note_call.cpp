// Call 0x6004: notes under a game character and notes of mode 2 are the service's, and they go out
// through the note-call handler. The client library sends a character note (0x6002 of type 2) as
// one of mode 0: were the mode alone to decide, no such note would ever leave.
#include "service/core/call_answer.h"
#include "service/core/zt_client.h"

void CZTClient::On(CZTSendNoteInfoFunc& call) {
    if (call.mode != kNoteModeToServer && call.note.type != kNoteTypeCharacter) return;  // comes back unhandled
    if (!noteCalls_) return AnswerCall(call, 0);
    noteCalls_->OnSendNoteInfo(call);
}
