/*
 * Turns the child elements of a note service reply into note and blocked-user records, and error
 * codes into texts a user can read. The record readers fetch each field by name through ChildText
 * and ReadNumberChild, so a missing child ends the read with an exception, while a malformed
 * number or date falls back to zero. Nothing here keeps state; the caller owns the record being
 * filled.
 */
#include "client/note_records.h"

#include "client/note_text.h"
#include "config/client_string.h"
#include "config/text_parse.h"
#include "platform/wide_format.h"

namespace {

struct ErrorRange {
    int32_t first, last;
    uint32_t stringId;
};

// Both ends of a range belong to it: 31503 gives string 103. A code in a gap, such as 32009,
// matches no row and gets string 101.
constexpr ErrorRange kErrorStrings[] = {
    {31501, 31501, 102}, {31502, 31504, 103}, {31505, 31508, 104}, {31509, 31509, 114},
    {32001, 32003, 105}, {32004, 32004, 106}, {32005, 32005, 107}, {32006, 32006, 108},
    {32007, 32007, 109}, {32008, 32008, 110}, {32010, 32010, 111}, {32011, 32011, 112},
    {32012, 32012, 113}, {32100, 32100, 119}, {34001, 34001, 115}, {34002, 34002, 116},
    {34003, 34003, 117}, {34004, 34004, 118},
};
constexpr uint32_t kUnknownErrorString = 101;
constexpr uint32_t kClanInfoNoteType = 7;
constexpr std::size_t kNoteDateUnits = 19;

std::u16string ChildText(const CSimpleXmlNode& parent, std::u16string_view name) {
    return parent.Child(name)->GetText();
}

// The caller must have checked that the text reaches from + count. `out` is written only when all
// units are digits, and with at most four of them the value fits 16 bits.
bool ReadDigits(std::u16string_view text, std::size_t from, std::size_t count, uint16_t& out) {
    uint32_t value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < u'0' || text[i] > u'9') return false;
        value = value * 10 + uint32_t(text[i] - u'0');
    }
    out = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

uint32_t NoteErrorStringId(int32_t code) {
    for (const ErrorRange& range : kErrorStrings) {
        if (code >= range.first && code <= range.last) return range.stringId;
    }
    return kUnknownErrorString;
}

std::u16string NoteErrorText(int32_t code) {
    const char16_t* text = ClientString::CStringManagerImpl::GetInstance()->GetString(NoteErrorStringId(code));
    // If the string table has no such text, the code still shows in its brackets.
    return plat::FormatWide(u"%s [%d]", text ? text : u"", code);
}

plat::SystemTime ParseNoteDate(std::u16string_view text) {
    plat::SystemTime time;
    if (text.size() < kNoteDateUnits) return time;
    // Read into a scratch value, so that a bad digit late in the text cannot leave a half-filled
    // date in the result.
    plat::SystemTime read;
    // The offsets step over positions 4, 7, 10, 13 and 16, where the separators stand unchecked.
    if (ReadDigits(text, 0, 4, read.wYear) && ReadDigits(text, 5, 2, read.wMonth) &&
        ReadDigits(text, 8, 2, read.wDay) && ReadDigits(text, 11, 2, read.wHour) &&
        ReadDigits(text, 14, 2, read.wMinute) && ReadDigits(text, 17, 2, read.wSecond)) {
        time = read;
    }
    return time;
}

uint32_t ReadNumberChild(const CSimpleXmlNode& parent, std::u16string_view name) {
    return config_text::ScanInteger(ChildText(parent, name), false).low32;
}

// Fills the record in place, so a missing child leaves it half changed. Pass a scratch record when
// the old content matters, as GetNoteInfo does.
void ReadNoteElement(const CSimpleXmlNode& element, bool clanInfo, CZTNoteInfo2& note) {
    note.noteNumber = ReadNumberChild(element, u"oidNoteSN");
    note.type = ReadNumberChild(element, u"Type");
    note.subType = ReadNumberChild(element, u"SubType");
    note.createTime = ParseNoteDate(ChildText(element, u"dateCreate"));
    // Only the exact spelling True counts; anything else reads as 0.
    note.readFlag = ChildText(element, u"IsRead") == u"True" ? 1 : 0;
    note.sentFlag = ChildText(element, u"IsSend") == u"True" ? 1 : 0;
    std::u16string message = UnescapeNoteText(ChildText(element, u"Message"));
    // Needs the type read above and the message already unescaped.
    if (clanInfo && note.type == kClanInfoNoteType) message = FormatClanInfoText(message);
    note.message.Assign(std::u16string_view(message));
    note.argument.Assign(std::u16string_view(ChildText(element, u"Argument")));

    note.sender.characterId.Assign(std::u16string_view(ChildText(element, u"CharacterIDFrom")));
    note.sender.gameCode = ReadNumberChild(element, u"maskGameCodeFrom");
    note.sender.characterNumber = ReadNumberChild(element, u"oidCharacterSNFrom");

    const std::u16string names = ChildText(element, u"CharacterIDTo");
    const uint32_t gameCode = ReadNumberChild(element, u"maskGameCodeTo");
    const uint32_t number = ReadNumberChild(element, u"oidCharacterSNTo");
    note.recipients.clear();
    // For "bob;carol" the passes take 0 to 3 and 4 to 9, then `from` is 10 and the loop ends.
    // Empty parts are skipped, so an empty text gives no recipients. The reply has one game code
    // and one number, which all recipients share.
    for (std::size_t from = 0; from <= names.size();) {
        std::size_t end = names.find(u';', from);
        if (end == std::u16string::npos) end = names.size();
        if (end > from) {
            CZTCharacter recipient;
            recipient.characterId.Assign(std::u16string_view(names).substr(from, end - from));
            recipient.gameCode = gameCode;
            recipient.characterNumber = number;
            note.recipients.push_back(std::move(recipient));
        }
        from = end + 1;
    }
}

CZTRejectedUser ReadRejectedUserElement(const CSimpleXmlNode& element) {
    CZTRejectedUser user;
    user.character.gameCode = ReadNumberChild(element, u"maskGameCode");
    user.character.characterNumber = ReadNumberChild(element, u"oidCharacterSN");
    user.character.characterId.Assign(std::u16string_view(ChildText(element, u"CharacterID")));
    user.memo.Assign(std::u16string_view(ChildText(element, u"Memo")));
    return user;
}
