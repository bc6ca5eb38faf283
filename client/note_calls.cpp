/*
 * Answers the host's note calls by running each against the client's note system or, for a
 * character note, handing it to the service. Results go back into the call object, and 0 means the
 * call was not carried out. Box, rejected-user and note-handling calls report a failure through
 * Shown as a server message, while reports and ordinary notes post a custom message for success
 * and failure alike. Most calls first pass IsNoteServiceReady; the unread count and character
 * notes go without it.
 */
#include "client/note_calls.h"

#include <optional>
#include <string>
#include <vector>

#include "client/client_object.h"
#include "client/note_system.h"
#include "client/portal.h"
#include "config/client_string.h"
#include "config/locale_manager.h"
#include "serial/events/message_events.h"

namespace {

constexpr uint32_t kReportSentString = 92;
constexpr uint32_t kNoteSentString = 80;
constexpr uint32_t kNoIdentityString = 103;
// Compared with a note's type, whereas kUnreadNoteCount, also 2, is compared with a count call's
// kind; the two values are independent.
constexpr uint32_t kCharacterNote = 2;
// Counted in UTF-16 units, so a character stored as a surrogate pair uses two of the 600.
constexpr std::size_t kMostNoteUnits = 600;
constexpr uint32_t kUnreadNoteCount = 2;

void PostServerMessage(CZTClientObject& client, const std::u16string& text) {
    client.ForwardEvent(CZTServerMessageEvent(CZTMessageData(text.c_str())), false);
}

void PostCustomMessage(CZTClientObject& client, const std::u16string& text) {
    client.ForwardEvent(CZTCustomMessageEvent(CZTMessageData(text.c_str())), false);
}

std::u16string ClientText(uint32_t id) {
    const char16_t* text = ClientString::CStringManagerImpl::GetInstance()->GetString(id);
    // A missing string becomes empty text, because building a std::u16string from a null pointer
    // is undefined.
    return text ? text : u"";
}

std::u16string Passport(CZTClientObject& client) { return client.ownData().primaryAuth().passport; }

// 1 on success; a failure's text goes to the first window as a server message.
uint32_t Shown(CZTClientObject& client, int result) {
    // Only zero is a failure; a result of -1 would still be answered with 1.
    if (result != 0) return 1;
    PostServerMessage(client, client.noteSystem().lastErrorText());
    return 0;
}

// The boxes of a host's box number, in the order their notes are listed.
std::vector<uint32_t> ServiceBoxes(uint32_t box) {
    // Received notes come before sent ones. A box that matches neither case yields an empty list,
    // which AnswerNoteBox turns into a 0.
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
    // A call that names a note ignores its box. Its old notes are cleared only once the fetch
    // succeeds, so a failure leaves them as they were.
    if (call.noteNumber != kWholeNoteBox) {
        CZTNoteInfo2 note;
        note.noteNumber = call.noteNumber;
        if (!Shown(client, notes.GetNoteInfo(passport, note, false))) return 0;
        call.notes.clear();
        call.notes.emplace_back(note);
        return 1;
    }
    // Here the list is cleared first and filled box by box. If the second box fails, the notes of
    // the first remain in the call although the answer is 0, so the return value decides whether
    // the list is complete.
    call.notes.clear();
    const std::vector<uint32_t> boxes = ServiceBoxes(call.box);
    // An unknown box is refused without a message to the user.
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
        // The fetched note stays local and the caller learns only whether the fetch worked. The
        // last argument is true here, but false when AnswerNoteBox fetches a note for display.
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
    PostCustomMessage(client, ClientText(kReportSentString));
    return 1;
}

namespace {

// The user's game identity of that game and number, when he has one.
std::optional<CZTVirtualUserInfo> OwnIdentity(CZTClientObject& client, uint32_t gameCode, uint32_t number) {
    // The first match wins, and it is returned as a copy, so the result does not depend on the
    // list staying unchanged.
    for (const CZTVirtualUserInfo& user : client.ownData().virtualUsers()) {
        if (user.uGameCode == gameCode && user.uVirtualIDcode == number) return user;
    }
    return std::nullopt;
}

// The note goes out under the user's own id and the identity's nickname.
void SignAs(CZTClientObject& client, const CZTVirtualUserInfo& identity, CZTCharacter& sender) {
    sender.characterId = client.ownData().ownRecord().szLoginID.view();
    sender.extraText = identity.szNickName.view();
}

// A note under a game character travels through the service to the messenger server, which
// addresses each recipient by the id of the account behind the nickname the sender wrote.
uint32_t SendCharacterNote(CZTClientObject& client, CZTNoteInfo& note) {
    if (note.subType == 0) note.subType = note.senderGameCode;
    const CZTLocaleManager& locales = *CZTLocaleManager::GetInstance();
    // The locale code fills the upper 16 bits and the game code the lower: locale 1 with game 5
    // gives 65536 + 5 = 65541. A game code above 65535 would run into the locale bits.
    const uint32_t game = uint32_t(locales.GetLocaleCode(locales.GetCurrentLocale())) << 16 | note.senderGameCode;
    // Number 0 stands for the first identity, so 0 and 1 look up the same one.
    const uint32_t number = note.senderCharacterNumber != 0 ? note.senderCharacterNumber : 1;
    const std::optional<CZTVirtualUserInfo> identity = OwnIdentity(client, game, number);
    if (!identity) {
        PostCustomMessage(client, ClientText(kNoIdentityString));
        return 0;
    }
    CZTSendNoteInfoFunc send(note, 0);
    send.note.sender.gameCode = game;
    send.note.sender.characterNumber = number;
    SignAs(client, *identity, send.note.sender);
    client.friendCache().With([&](CZTCateFriendDllObject& friends) {
        for (CZTCharacter& recipient : send.note.recipients) {
            recipient.gameCode = game;
            const CZTRealFriendInfo* real = friends.FindRealFriendOfNickName(game, recipient.characterId.view());
            // A recipient with no matching friend is still sent, with the written nickname left as
            // its id.
            if (!real) continue;
            // The nickname stays beside the account's id; the record has no room for the account's key.
            recipient.extraText = recipient.characterId.view();
            // Has to come after the nickname is copied to extraText, since this overwrites it.
            recipient.characterId = real->szLoginID.view();
        }
    });
    return client.SendFuncToService(send, client.sliceMs());
}

}  // namespace

uint32_t AnswerCall(CZTClientObject& client, CZTSendNoteMsgFunc& call) {
    CZTNoteInfo& note = call.note;
    if (note.message.view().size() > kMostNoteUnits) {
        // The cut is held in a string of its own, so the assignment does not read from the message
        // it is replacing. A note of 650 units keeps its first 600.
        const std::u16string cut(note.message.view().substr(0, kMostNoteUnits));
        note.message = std::u16string_view(cut);
    }
    // Branches after the cut, so the length limit holds for both routes.
    if (note.type == kCharacterNote) return SendCharacterNote(client, note);

    if (!IsNoteServiceReady(client)) return 0;
    CZTNoteInfo2 sent(note);
    // The game code is matched as given, without the locale bits SendCharacterNote adds. Having no
    // identity does not stop the note here; it just goes out without SignAs.
    if (const auto identity = OwnIdentity(client, note.senderGameCode, note.senderCharacterNumber))
        SignAs(client, *identity, sent.sender);
    CBqNoteSystem& notes = client.noteSystem();
    if (notes.SendNote(Passport(client), sent) == 0) {
        PostCustomMessage(client, notes.lastErrorText());
        return 0;
    }
    PostCustomMessage(client, ClientText(kNoteSentString));
    return 1;
}

uint32_t AnswerCall(CZTClientObject& client, CZTGetCountFunc& call) {
    // Any other kind is refused and leaves the call's count untouched.
    if (call.kind != kUnreadNoteCount) return 0;
    call.count = static_cast<uint32_t>(client.noteSystem().GetUnreadNoteCount());
    return 1;
}
