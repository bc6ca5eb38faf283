/*
 * Converts notes between the form with a list of recipient characters and the form with one text
 * of joined ids. The way to text keeps only the ids, so the way back gives each recipient the
 * sender's game code, an empty extra text and number 0.
 */
#include "serial/records/note.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

}  // namespace

CZTNoteInfo::CZTNoteInfo(const CZTNoteInfo2& note)
    : noteNumber(note.noteNumber),
      type(note.type),
      subType(note.subType),
      senderGameCode(note.sender.gameCode),
      senderCharacterNumber(note.sender.characterNumber),
      readFlag(note.readFlag),
      createTime(note.createTime),
      senderExtraText(note.sender.extraText),
      senderCharacterId(note.sender.characterId),
      message(note.message),
      argument(note.argument),
      thirdText(note.thirdText) {
    // Each piece goes in whole or not at all; the first that does not fit ends the text.
    constexpr size_t kMaxUnits = decltype(recipients)::GetCapacity() - 1;
    std::u16string joined;
    for (size_t i = 0; i < note.recipients.size(); ++i) {
        if (i > 0) {
            if (joined.size() + 1 > kMaxUnits) break;
            joined += u';';
        }
        const std::u16string_view id = note.recipients[i].characterId.view();
        // The separator is already in place here. With 1020 units joined and an id of 5, the text
        // ends at 1021 with a ";", which the parser below ignores as an empty piece.
        if (joined.size() + id.size() > kMaxUnits) break;
        joined += id;
    }
    recipients.Assign(std::u16string_view(joined));
}

CZTNoteInfo2::CZTNoteInfo2(const CZTNoteInfo& note) { *this = note; }

CZTNoteInfo2& CZTNoteInfo2::operator=(const CZTNoteInfo& note) {
    noteNumber = note.noteNumber;
    type = note.type;
    subType = note.subType;
    createTime = note.createTime;
    readFlag = 0;
    sentFlag = 0;
    message = note.message;  // the same capacities
    argument = note.argument;
    thirdText = note.thirdText;
    sender = CZTCharacter(note.senderGameCode, note.senderCharacterId.c_str(), note.senderExtraText.c_str(),
                          note.senderCharacterNumber);

    recipients.clear();
    const std::u16string_view all = note.recipients.view();
    size_t start = 0;
    // The search result is clamped to the length, so the last piece needs no separator, and the
    // start then passes the length and ends the loop. "a;;b c" gives "a" and "bc": empty pieces
    // are skipped and blanks vanish even inside an id.
    while (start <= all.size()) {
        const size_t end = std::min(all.find(u';', start), all.size());
        std::u16string id;
        for (char16_t c : all.substr(start, end - start)) {
            if (!IsBlank(c)) id += c;
        }
        if (!id.empty()) recipients.emplace_back(note.senderGameCode, id.c_str(), u"", 0);
        start = end + 1;
    }
    return *this;
}
