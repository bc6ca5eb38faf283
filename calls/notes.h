// Calls of the note area: reading a note box or one note, sending a note, acting on one note,
// passing a note to the messenger server and reporting one.
#pragma once

#include <cstdint>
#include <vector>

#include "serial/func.h"
#include "serial/records/note.h"
#include "serial/records/report.h"

// Box 2 with note number 0xFFFFFFFF reads the received and the sent notes, box 3 the kept ones; any
// other note number reads that one note, whatever the box.
inline constexpr uint32_t kNoteBoxInOut = 2;
inline constexpr uint32_t kNoteBoxKept = 3;
inline constexpr uint32_t kWholeNoteBox = 0xFFFFFFFF;

// A box or one note, as one reply (no paging) of notes in the form Note.
template <class D, CallCode kCallCode, class Note>
struct NoteBoxCall : Call<D, kCallCode> {
    uint32_t box = kNoteBoxInOut;  // travels as a byte
    uint32_t noteNumber = kWholeNoteBox;
    uint32_t thirdValue = 0;
    std::vector<Note> notes;
    uint32_t trailingFlag = 0;  // travels as a byte

    NoteBoxCall() = default;
    NoteBoxCall(uint32_t boxNumber, uint32_t number, uint32_t third = 0)
        : box(boxNumber), noteNumber(number), thirdValue(third) {}

    using S = NoteBoxCall;
    static constexpr auto request = wire::fields(wire::u8(&S::box), &S::noteNumber, &S::thirdValue);
    static constexpr auto reply = wire::fields(&S::notes, wire::u8(&S::trailingFlag));
};

struct CZTGetNoteBoxFunc : NoteBoxCall<CZTGetNoteBoxFunc, CallCode(0x6001), CZTNoteInfo> {
    using NoteBoxCall::NoteBoxCall;
};

// The same in the newer note form.
struct CZTGetNoteBox2Func : NoteBoxCall<CZTGetNoteBox2Func, CallCode(0x6005), CZTNoteInfo2> {
    CZTGetNoteBox2Func() = default;
    CZTGetNoteBox2Func(uint32_t boxNumber, uint32_t number, uint32_t third) : NoteBoxCall(boxNumber, number, third) {}
};

// Sends a note; notes of type 2 go on to the service as a CZTSendNoteInfoFunc.
struct CZTSendNoteMsgFunc : Call<CZTSendNoteMsgFunc, CallCode(0x6002)> {
    uint32_t flag = 0;  // travels as a byte
    CZTNoteInfo note;

    CZTSendNoteMsgFunc() = default;
    CZTSendNoteMsgFunc(uint32_t type, uint32_t subType, const char16_t* recipients, const char16_t* message,
                       const char16_t* argument, const char16_t* thirdText, uint32_t sendFlag)
        : CZTSendNoteMsgFunc(type, subType, 0, 0, recipients, message, argument, thirdText, sendFlag) {}
    CZTSendNoteMsgFunc(uint32_t type, uint32_t subType, uint32_t senderGameCode, uint32_t senderCharacterNumber,
                       const char16_t* recipients, const char16_t* message, const char16_t* argument,
                       const char16_t* thirdText, uint32_t sendFlag)
        : flag(sendFlag) {
        note.type = type;
        note.subType = subType;
        note.senderGameCode = senderGameCode;
        note.senderCharacterNumber = senderCharacterNumber;
        note.recipients = recipients;
        note.message = message;
        note.argument = argument;
        note.thirdText = thirdText;
    }

    using S = CZTSendNoteMsgFunc;
    static constexpr auto request = wire::fields(wire::u8(&S::flag), &S::note);
    static constexpr auto reply = wire::fields();
};

// What CZTProcessNoteFunc does to its note; any other action fails.
inline constexpr uint32_t kNoteActionRead = 0;
inline constexpr uint32_t kNoteActionKeep = 1;
inline constexpr uint32_t kNoteActionRemove = 2;

struct CZTProcessNoteFunc : Call<CZTProcessNoteFunc, CallCode(0x6003)> {
    uint32_t action = 0;  // travels as a byte
    uint32_t noteNumber = 0;

    CZTProcessNoteFunc() = default;
    CZTProcessNoteFunc(uint32_t noteAction, uint32_t number) : action(noteAction), noteNumber(number) {}

    using S = CZTProcessNoteFunc;
    static constexpr auto request = wire::fields(wire::u8(&S::action), &S::noteNumber);
    static constexpr auto reply = wire::fields();
};

// Passes a note to the messenger server; the service acts on notes of type 2 only.
struct CZTSendNoteInfoFunc : Call<CZTSendNoteInfoFunc, CallCode(0x6004)> {
    uint32_t mode = 0;  // travels as a byte
    CZTNoteInfo2 note = SentNote(CZTNoteInfo2());

    CZTSendNoteInfoFunc() = default;
    // The converted note (which clears both flags), marked as sent.
    CZTSendNoteInfoFunc(const CZTNoteInfo& source, uint32_t sendMode) : mode(sendMode), note(SentNote(CZTNoteInfo2(source))) {}

    using S = CZTSendNoteInfoFunc;
    static constexpr auto request = wire::fields(wire::u8(&S::mode), &S::note);
    static constexpr auto reply = wire::fields();

private:
    static CZTNoteInfo2 SentNote(CZTNoteInfo2 n) {
        n.sentFlag = 1;
        return n;
    }
};

// Reports a note as abusive.
struct CZTSendAccuseNoteMsgFunc : Call<CZTSendAccuseNoteMsgFunc, CallCode(0x6006)> {
    CZTReportInfo report;

    CZTSendAccuseNoteMsgFunc() = default;
    CZTSendAccuseNoteMsgFunc(int32_t reasonCode, const char16_t* explanation, uint32_t noteNumber) {
        report.reasonCode = reasonCode;
        report.explanation = explanation;
        report.noteNumber = noteNumber;
    }

    using S = CZTSendAccuseNoteMsgFunc;
    static constexpr auto request = wire::fields(&S::report);
    static constexpr auto reply = wire::fields();
};

// Their wire operations are instantiated once, with the call factory.
QUOR_CALL_INSTANCE(CZTGetNoteBoxFunc);
QUOR_CALL_INSTANCE(CZTGetNoteBox2Func);
QUOR_CALL_INSTANCE(CZTSendNoteMsgFunc);
QUOR_CALL_INSTANCE(CZTProcessNoteFunc);
QUOR_CALL_INSTANCE(CZTSendNoteInfoFunc);
QUOR_CALL_INSTANCE(CZTSendAccuseNoteMsgFunc);
