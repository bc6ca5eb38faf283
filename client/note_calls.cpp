#include "client/note_calls.h"

#include <string>
#include <vector>

#include "client/client_object.h"
#include "client/note_system.h"
#include "client/portal.h"
#include "config/client_string.h"
#include "serial/events/message_events.h"

namespace {

constexpr uint32_t kReportSentString = 92;
constexpr uint32_t kUnreadNoteCount = 2;

void PostServerMessage(CZTClientObject& client, const std::u16string& text) {
    client.ForwardEvent(CZTServerMessageEvent(CZTMessageData(text.c_str())), false);
}

void PostCustomMessage(CZTClientObject& client, const std::u16string& text) {
    client.ForwardEvent(CZTCustomMessageEvent(CZTMessageData(text.c_str())), false);
}

std::u16string Passport(CZTClientObject& client) { return client.ownData().primaryAuth().passport; }

// 1 on success; a failure's text goes to the first window as a server message.
uint32_t Shown(CZTClientObject& client, int result) {
    if (result != 0) return 1;
    PostServerMessage(client, client.noteSystem().lastErrorText());
    return 0;
}

// The boxes of a host's box number, in the order their notes are listed.
std::vector<uint32_t> ServiceBoxes(uint32_t box) {
    if (box == kNoteBoxInOut) return {kNoteBoxReceived, kNoteBoxSent};
    if (box == kNoteBoxKept) return {kNoteBoxKeep};
    return {};
}

// A box, or the one note the call names, in the host's note form.
template <class Call>
uint32_t AnswerNoteBox(CZTClientObject& client, Call& call) {
    if (!IsNoteServiceReady(client)) return 0;
    CBqNoteSystem& notes = client.noteSystem();
    const std::u16string passport = Passport(client);
    if (call.noteNumber != kWholeNoteBox) {
        CZTNoteInfo2 note;
        note.noteNumber = call.noteNumber;
        if (!Shown(client, notes.GetNoteInfo(passport, note, false))) return 0;
        call.notes.clear();
        call.notes.emplace_back(note);
        return 1;
    }
    call.notes.clear();
    const std::vector<uint32_t> boxes = ServiceBoxes(call.box);
    if (boxes.empty()) return 0;
    for (uint32_t box : boxes) {
        std::vector<CZTNoteInfo2> page;
        if (!Shown(client, notes.GetNoteList(passport, box, page))) return 0;
        for (CZTNoteInfo2& note : page) call.notes.emplace_back(std::move(note));
    }
    return 1;
}

}  // namespace

bool IsNoteServiceReady(CZTClientObject& client) {
    return CheckNoteService(client, client.ownData().primaryAuth().signedIn) == 1;
}

uint32_t AnswerCall(CZTClientObject& client, CZTGetRejectedUserListFunc& call) {
    if (!IsNoteServiceReady(client)) return 0;
    return Shown(client, client.noteSystem().GetRejectedUserList(Passport(client), call.rejectedUsers));
}

uint32_t AnswerCall(CZTClientObject& client, CZTAppendRejectedUserFunc& call) {
    if (!IsNoteServiceReady(client)) return 0;
    return Shown(client, client.noteSystem().CreateRejectedUser(Passport(client), call.rejectedUser));
}

uint32_t AnswerCall(CZTClientObject& client, CZTRemoveRejectedUserFunc& call) {
    if (!IsNoteServiceReady(client)) return 0;
    return Shown(client, client.noteSystem().RemoveRejectedUser(Passport(client), call.rejectedUser));
}

uint32_t AnswerCall(CZTClientObject& client, CZTGetNoteBoxFunc& call) { return AnswerNoteBox(client, call); }

uint32_t AnswerCall(CZTClientObject& client, CZTGetNoteBox2Func& call) { return AnswerNoteBox(client, call); }

uint32_t AnswerCall(CZTClientObject& client, CZTProcessNoteFunc& call) {
    if (!IsNoteServiceReady(client)) return 0;
    CBqNoteSystem& notes = client.noteSystem();
    const std::u16string passport = Passport(client);
    switch (call.action) {
        case kNoteActionRead: {
            CZTNoteInfo2 note;
            note.noteNumber = call.noteNumber;
            return Shown(client, notes.GetNoteInfo(passport, note, true));
        }
        case kNoteActionKeep: return Shown(client, notes.MoveNoteToKeepNote(passport, call.noteNumber));
        case kNoteActionRemove: return Shown(client, notes.RemoveNote(passport, call.noteNumber));
        default: return 0;
    }
}

uint32_t AnswerCall(CZTClientObject& client, CZTSendAccuseNoteMsgFunc& call) {
    if (!IsNoteServiceReady(client)) return 0;
    CBqNoteSystem& notes = client.noteSystem();
    if (notes.CreateReport(Passport(client), call.report) == 0) {
        PostCustomMessage(client, notes.lastErrorText());
        return 0;
    }
    const char16_t* done = ClientString::CStringManagerImpl::GetInstance()->GetString(kReportSentString);
    PostCustomMessage(client, done ? done : u"");
    return 1;
}

uint32_t AnswerCall(CZTClientObject& client, CZTGetCountFunc& call) {
    if (call.kind != kUnreadNoteCount) return 0;
    call.count = static_cast<uint32_t>(client.noteSystem().GetUnreadNoteCount());
    return 1;
}
