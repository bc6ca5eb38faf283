/*
 * Carries out the note and block-list operations as web requests and keeps the note counters and
 * the last error. An operation fills the URL format for its index and hands it to Exchange with a
 * reader for the reply; Exchange does the request, checks the result code and turns every failure
 * into an error text and a 0. Error and counters share stateMutex_, which is held just for the
 * copy or assignment and not during a request. The error text is meant to be read after a 0, since
 * a successful reply sets one too.
 */
#include "client/note_system.h"

#include "client/note_records.h"
#include "client/note_text.h"
#include "client/web_service_text.h"
#include "config/client_string.h"
#include "config/locale_manager.h"
#include "config/path_utils.h"
#include "platform/file_io.h"
#include "platform/ini_file.h"
#include "platform/text.h"
#include "platform/wide_format.h"

namespace {

// The indexes of the note URL table.
enum NoteUrlIndex : int32_t {
    kUserInfoUrl = 0,
    kSendNoteUrl = 1,
    // One format serves all three boxes; GetNoteList fills in the operation name, the page size
    // and the page number.
    kNoteListUrl = 2,
    kNoteInfoUrl = 3,
    kRemoveNoteUrl = 4,
    kKeepNoteUrl = 5,
    kRejectedListUrl = 6,
    kAddRejectedUrl = 7,
    kRemoveRejectedUrl = 8,
    kReportUrl = 9,
};

constexpr uint32_t kFailedRecipientsString = 81;
// A format text: ReadFailList puts the service's own reason into it.
constexpr uint32_t kPausedString = 114;
constexpr std::size_t kNoteUrlOverrideUnits = 64;  // 63 and the terminator

// `operation` goes into the request, while `list` and `param` are the groups to look for in its
// reply.
struct BoxNames {
    uint32_t box;
    const char16_t* operation;
    const char16_t* list;
    const char16_t* param;
};
constexpr BoxNames kBoxes[] = {
    {kNoteBoxReceived, u"GetReceivedNoteList", u"GetReceivedNoteList_GetList", u"GetReceivedNoteList_GetParam"},
    {kNoteBoxSent, u"GetSendNoteList", u"GetSendNoteList_GetList", u"GetSendNoteList_GetParam"},
    {kNoteBoxKeep, u"GetKeepNoteList", u"GetKeepNoteList_GetList", u"GetKeepNoteList_GetParam"},
};

const char16_t* ClientText(uint32_t id) {
    const char16_t* text = ClientString::CStringManagerImpl::GetInstance()->GetString(id);
    return text ? text : u"";
}

// Brings back the sign that ReadNumberChild drops, so that a total of -1 can be told from a huge
// one.
int32_t ReadCount(const CSimpleXmlNode& parent, std::u16string_view name) {
    return static_cast<int32_t>(ReadNumberChild(parent, name));
}

// Looks up the current locale and region on each call, so a change of region takes effect with the
// next request.
std::u16string LocaleNoteUrl(int32_t index) {
    const CZTLocaleManager& locales = *CZTLocaleManager::GetInstance();
    return locales.GetNoteUrl(locales.GetCurrentLocale(), static_cast<int32_t>(locales.GetCurrentRegion()), index);
}

}  // namespace

CBqNoteSystem::CBqNoteSystem(AuthSource auth) : auth_(std::move(auth)), urls_(LocaleNoteUrl) { Reset(); }

// Changes the text alone. lastErrorCode() keeps the code of the last reply that had one, so it can
// be 0 while the text tells of a failure.
void CBqNoteSystem::SetError(std::u16string text) {
    const std::lock_guard hold(stateMutex_);
    lastErrorText_ = std::move(text);
}

void CBqNoteSystem::SetError(int32_t code, std::u16string text) {
    const std::lock_guard hold(stateMutex_);
    lastErrorCode_ = code;
    lastErrorText_ = std::move(text);
}

int32_t CBqNoteSystem::lastErrorCode() const {
    const std::lock_guard hold(stateMutex_);
    return lastErrorCode_;
}

std::u16string CBqNoteSystem::lastErrorText() const {
    const std::lock_guard hold(stateMutex_);
    return lastErrorText_;
}

CBqNoteSystem::Counters CBqNoteSystem::counters() const {
    const std::lock_guard hold(stateMutex_);
    return counters_;
}

void CBqNoteSystem::Reset() {
    {
        // The lock ends with this block, before the ini file is read.
        const std::lock_guard hold(stateMutex_);
        lastErrorCode_ = 0;
        counters_ = Counters();
    }
    std::u16string ini;
    // Without a path, a file or a NoteUrl entry, the address in use stays as it is.
    if (!GetModuleFilePath(ini, nullptr, u"quorlink.ini")) return;
    const std::string path = plat::Narrow(ini);
    if (!plat::FileExists(path)) return;
    const std::u16string base = plat::GetPrivateProfileString(u"Settings", u"NoteUrl", u"", kNoteUrlOverrideUnits, path);
    // The locale manager is a shared instance, so the override reaches everyone who takes note
    // URLs from it, not just this object.
    if (!base.empty()) CZTLocaleManager::GetInstance()->SetNoteBaseUrl(base);
}

// Answers 1 only when the reply has a readable code and `reader` accepts it. The reader runs for
// nonzero codes too and has to check the code itself.
int CBqNoteSystem::Exchange(const std::u16string& url, const std::u16string& passport, const ReplyReader& reader) {
    if (url.empty()) {
        SetError(u"No note service address");
        return 0;
    }
    if (!connector_.Request(url, passport.c_str(), true)) {
        SetError(connector_.GetErrorString());
        return 0;
    }
    try {
        const CSimpleXmlNode* root = connector_.GetRoot();
        const CSimpleXmlNode* codeNode = root->Child(u"ErrorInfo")->Child(u"n4ErrorCode");
        int32_t code = 0;
        if (!ReadReplyDecimal(codeNode->GetText(), code)) {
            SetError(codeNode->GetPath() + u" is not a number!");
            return 0;
        }
        // Must come before the reader, which may replace this text with a more precise one, as
        // ReadFailList does. Code 0 has no row of its own, so even a success leaves a text here.
        SetError(code, NoteErrorText(code));
        return reader(*root, code) ? 1 : 0;
    } catch (const CSimpleXmlException& e) {
        // Also catches what the reader throws, so a reader can ask for the children it needs
        // without checking for them.
        SetError(e.GetMessage());
        return 0;
    }
}

int CBqNoteSystem::Simple(const std::u16string& url, const std::u16string& passport) {
    return Exchange(url, passport, [](const CSimpleXmlNode&, int32_t code) { return code == 0; });
}

int CBqNoteSystem::GetNoteUserInfo(const std::u16string& passport) {
    return Exchange(NoteUrl(kUserInfoUrl), passport, [this](const CSimpleXmlNode& root, int32_t code) {
        if (code != 0) return false;
        const CSimpleXmlNode& info = *root.Child(u"GetNoteUserInfo_GetInfo");
        // All counters are read before the shared ones are touched: a missing child throws and
        // leaves the old values whole.
        Counters read;
        read.sent = ReadCount(info, u"SendNoteBoxTotalCount");
        read.received = ReadCount(info, u"ReceivedNoteBoxTotalCount");
        read.kept = ReadCount(info, u"KeepNoteBoxTotalCount");
        read.unread = ReadCount(info, u"ReceivedNoteBoxUnReadCount");
        read.loaded = true;
        read.rejected = ReadCount(info, u"RejectedUserTotalCount");
        const std::lock_guard hold(stateMutex_);
        counters_ = read;
        return true;
    });
}

// Asks the service only until the counters have been loaded once; after that the stored value is
// the answer. Signed out or after a failed request it returns what is stored, 0 at first, and the
// next call tries again.
int32_t CBqNoteSystem::GetUnreadNoteCount() {
    if (!counters().loaded) {
        const PrimaryAuthState auth = auth_ ? auth_() : PrimaryAuthState{};
        if (auth.signedIn) GetNoteUserInfo(auth.passport);
    }
    return counters().unread;
}

int CBqNoteSystem::GetNoteList(const std::u16string& passport, uint32_t box, std::vector<CZTNoteInfo2>& notes) {
    notes.clear();
    const BoxNames* names = nullptr;
    for (const BoxNames& b : kBoxes) {
        if (b.box == box) names = &b;
    }
    // An unknown box fails without a request and leaves the last error untouched.
    if (names == nullptr) return 0;
    // With 120 notes and pages of 50, the list holds 50, then 100, then 120 notes. The third page
    // brings only 20 and so ends the box. kMaxPages bounds the loop whatever totals the service
    // reports.
    for (int32_t page = 1; page <= kMaxPages; ++page) {
        bool more = false;
        const std::u16string url = plat::FormatWide(NoteUrl(kNoteListUrl), names->operation, kPageSize, page);
        const int ok = Exchange(url, passport, [&](const CSimpleXmlNode& root, int32_t code) {
            if (code != 0) return false;
            const CSimpleXmlNode& list = *root.Child(names->list);
            const int32_t total = ReadCount(*root.Child(names->param), u"TotalRowCount");
            const int count = list.GetChildCount();
            for (int i = 0; i < count; ++i) {
                CZTNoteInfo2 note;
                // Listed notes have clan messages turned into readable text, while GetNoteInfo
                // passes false and keeps the message as sent.
                ReadNoteElement(*list.ChildAt(i), true, note);
                notes.push_back(std::move(note));
            }
            // A total the pages overshoot, or none, ends the box too: a service that miscounts
            // must not keep the client paging for ever.
            more = count >= kPageSize && total >= 0 && notes.size() < static_cast<std::size_t>(total);
            return true;
        });
        // Notes from earlier pages stay in `notes` after a failure, so the list is complete only
        // when the answer is 1.
        if (!ok) return 0;
        if (!more) return 1;
    }
    return 1;  // as many pages as a box may take
}

// The caller sets note.noteNumber to choose the note; the rest of the record is filled from the
// reply.
int CBqNoteSystem::GetNoteInfo(const std::u16string& passport, CZTNoteInfo2& note, bool markRead) {
    const std::u16string url =
        plat::FormatWide(NoteUrl(kNoteInfoUrl), u"GetNoteInfo", note.noteNumber, markRead ? 1 : 0);
    return Exchange(url, passport, [&](const CSimpleXmlNode& root, int32_t code) {
        if (code != 0) return false;
        const CSimpleXmlNode& info = *root.Child(u"GetNoteInfo_GetInfo");
        CZTNoteInfo2 read = note;  // what the reply does not carry stays; a broken reply changes nothing
        ReadNoteElement(info, false, read);
        // Read before `note` is replaced, because this child can be missing too and would then
        // throw.
        const int32_t unread = static_cast<int32_t>(ReadNumberChild(info, u"n4UnreadNoteCount"));
        note = std::move(read);
        // -1 means the reply carries no count. Any other value replaces the unread counter and
        // marks the counters as loaded, so GetUnreadNoteCount will not ask again.
        if (unread != -1) {
            const std::lock_guard hold(stateMutex_);
            counters_.unread = unread;
            counters_.loaded = true;
        }
        return true;
    });
}

int CBqNoteSystem::RemoveNote(const std::u16string& passport, uint32_t noteNumber) {
    return Simple(plat::FormatWide(NoteUrl(kRemoveNoteUrl), u"RemoveNote", noteNumber), passport);
}

int CBqNoteSystem::MoveNoteToKeepNote(const std::u16string& passport, uint32_t noteNumber) {
    return Simple(plat::FormatWide(NoteUrl(kKeepNoteUrl), u"MoveNoteToKeepNote", noteNumber), passport);
}

// The shared end of SendNote and CreateReport: true only when the code is 0 and no recipient is
// listed as failed.
bool CBqNoteSystem::ReadFailList(const CSimpleXmlNode& root, int32_t code, std::u16string_view listName) {
    if (code == kPausedCode) {
        const std::u16string reason = root.Child(u"ErrorInfo")->Child(u"strErrorMessage")->GetText();
        SetError(code, plat::FormatWide(ClientText(kPausedString), reason));
        return false;
    }
    if (code != 0) return false;
    // FindChild gives null for an absent list where Child would throw. No list means that nobody
    // failed.
    const CSimpleXmlNode* list = root.FindChild(listName);
    if (list == nullptr || list->GetChildCount() == 0) return true;
    std::u16string text = ClientText(kFailedRecipientsString);
    text += u'\n';
    for (int i = 0; i < list->GetChildCount(); ++i) {
        const CSimpleXmlNode& entry = *list->ChildAt(i);
        const int32_t entryCode = static_cast<int32_t>(ReadNumberChild(entry, u"ErrorCode"));
        // One line per recipient, such as bob, a tab, then the text for 32011 and the number in
        // brackets. With the break already added, a blank line separates the heading from the
        // names.
        text += plat::FormatWide(u"\n%s\t:%s(%d)", entry.Child(u"CharacterID")->GetText(),
                                 ClientText(NoteErrorStringId(entryCode)), entryCode);
    }
    // The request itself had code 0, so only the text is set; lastErrorCode() stays 0 although the
    // call answers 0.
    SetError(std::move(text));
    return false;
}

int CBqNoteSystem::SendNote(const std::u16string& passport, const CZTNoteInfo2& note) {
    // Joined with semicolons, the form in which ReadNoteElement splits the names again.
    std::u16string recipients;
    for (std::size_t i = 0; i < note.recipients.size(); ++i) {
        if (i > 0) recipients += u';';
        recipients += note.recipients[i].characterId.view();
    }
    const std::u16string sender = EscapeQueryValueWithin(note.sender.characterId.view(), kEscapedTextUnits);
    const std::u16string to = EscapeQueryValueWithin(recipients, kEscapedTextUnits);
    // Kept uncut, because every shortening below starts again from this text and not from the
    // already escaped one.
    const std::u16string encodedMessage = EscapeNoteText(note.message.view());
    std::u16string message = EscapeQueryValueWithin(encodedMessage, kEscapedTextUnits);
    const std::u16string argument = EscapeQueryValueWithin(note.argument.view(), kEscapedTextUnits);
    const std::u16string third = EscapeQueryValueWithin(note.thirdText.view(), kEscapedTextUnits);
    const std::u16string format = NoteUrl(kSendNoteUrl);
    std::u16string url;
    // A URL 9 units over kUrlLimit has an excess of 10, as the length must stay below the limit.
    // The message then loses at least 10 units and the next pass fits. The excess is at least 1
    // here, so each pass shortens the message and the loop ends.
    for (;;) {
        url = plat::FormatWide(format, note.sender.gameCode, sender, to, note.type, note.subType, message, argument, third);
        if (url.size() < kUrlLimit) break;
        // The message gives way, whole characters at a time; when it alone cannot make room the
        // note is not sent rather than sent cut somewhere else.
        const std::size_t excess = url.size() - (kUrlLimit - 1);
        // Also keeps the subtraction below from wrapping under zero. An equal size is allowed and
        // sends an empty message.
        if (excess > message.size()) {
            SetError(u"The note is too long to send");
            return 0;
        }
        message = EscapeQueryValueWithin(encodedMessage, message.size() - excess);
    }
    return Exchange(url, passport, [this](const CSimpleXmlNode& root, int32_t code) {
        return ReadFailList(root, code, u"SendNote_FailList2");
    });
}

int CBqNoteSystem::CreateReport(const std::u16string& passport, const CZTReportInfo& report) {
    const std::u16string explanation = EscapeQueryValueWithin(EscapeNoteText(report.explanation.view()), kEscapedTextUnits);
    const std::u16string url = plat::FormatWide(NoteUrl(kReportUrl), report.noteNumber, report.reasonCode, explanation);
    return Exchange(url, passport, [this](const CSimpleXmlNode& root, int32_t code) {
        // A report's reply names its list without the 2 that a sent note's has.
        return ReadFailList(root, code, u"SendNote_FailList");
    });
}

int CBqNoteSystem::GetRejectedUserList(const std::u16string& passport, std::vector<CZTRejectedUser>& users) {
    // Cleared first, so that a refused request does not leave the previous list in place.
    users.clear();
    return Exchange(NoteUrl(kRejectedListUrl), passport, [&](const CSimpleXmlNode& root, int32_t code) {
        if (code != 0) return false;
        const CSimpleXmlNode& list = *root.Child(u"GetRejectedUserList_GetList");
        for (int i = 0; i < list.GetChildCount(); ++i) users.push_back(ReadRejectedUserElement(*list.ChildAt(i)));
        return true;
    });
}

// A block is sent by game code and name, with the memo; the character number is not part of the
// request.
int CBqNoteSystem::CreateRejectedUser(const std::u16string& passport, const CZTRejectedUser& user) {
    const std::u16string url =
        plat::FormatWide(NoteUrl(kAddRejectedUrl), user.character.gameCode,
                         EscapeQueryValueWithin(user.character.characterId.view(), kEscapedNameUnits),
                         EscapeQueryValueWithin(user.memo.view(), kEscapedNameUnits));
    return Simple(url, passport);
}

// Here the number is sent along with the name, and the memo is ignored.
int CBqNoteSystem::RemoveRejectedUser(const std::u16string& passport, const CZTRejectedUser& user) {
    const std::u16string url =
        plat::FormatWide(NoteUrl(kRemoveRejectedUrl), user.character.gameCode, user.character.characterNumber,
                         EscapeQueryValueWithin(user.character.characterId.view(), kEscapedNameUnits));
    return Simple(url, passport);
}
