// CBqNoteSystem: the client of the maker's note web service. It reads the note-box counters, pages
// through the received, sent and kept boxes, reads one note, sends, removes and keeps notes,
// reports a note, and reads and edits the block list. Each operation is one GET (a box, one per
// page) of a URL of the note URL table of the current locale and region, with the signed-in user's
// passport as the "BQS" cookie and nowhere else; the reply's ErrorInfo/n4ErrorCode decides.
//
// Every text a user gives travels as one escaped query value, so no name, memo or message can add
// or change a field of the request.
//
// The operations run on the host's calling thread, one at a time under the exports' lock. The auth
// keep-alive thread may reset the object when the primary session is lost, so the counters and the
// last error are kept under a lock of their own (never held across a request).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "client/own_data_cache.h"
#include "infra/xml_connector.h"
#include "serial/records/category.h"
#include "serial/records/note.h"
#include "serial/records/report.h"

// The note boxes of the web service.
inline constexpr uint32_t kNoteBoxReceived = 10;
inline constexpr uint32_t kNoteBoxSent = 11;
inline constexpr uint32_t kNoteBoxKeep = 12;

class CBqNoteSystem {
public:
    // The URL of a note-table index, empty when the region has no note service.
    using UrlSource = std::function<std::u16string(int32_t index)>;
    using AuthSource = std::function<PrimaryAuthState()>;

    static constexpr int32_t kPageSize = 50;
    // The pages a box list reads at most, whatever total the service states.
    static constexpr int32_t kMaxPages = 40;
    // The service's "pause" code: its own error message explains.
    static constexpr int32_t kPausedCode = 31509;
    // A request URL stays below this many units; a longer note loses the end of its message.
    static constexpr std::size_t kUrlLimit = 2048;
    static constexpr std::size_t kEscapedNameUnits = 512;
    static constexpr std::size_t kEscapedTextUnits = 4096;

    // `auth` is the primary auth connection, which GetUnreadNoteCount signs in with.
    explicit CBqNoteSystem(AuthSource auth);
    CBqNoteSystem(const CBqNoteSystem&) = delete;
    CBqNoteSystem& operator=(const CBqNoteSystem&) = delete;

    // Each returns 1 on success and 0 on failure; lastErrorCode and lastErrorText tell why.
    int GetNoteUserInfo(const std::u16string& passport);
    // The unread count: fetched once per sign-in, while signed in; else the count held.
    int32_t GetUnreadNoteCount();
    // Box 10, 11 or 12, every page. The list is emptied first; a failing page keeps the earlier ones.
    int GetNoteList(const std::u16string& passport, uint32_t box, std::vector<CZTNoteInfo2>& notes);
    // The note whose number `note` holds; `markRead` marks it read on the service.
    int GetNoteInfo(const std::u16string& passport, CZTNoteInfo2& note, bool markRead);
    int RemoveNote(const std::u16string& passport, uint32_t noteNumber);
    int MoveNoteToKeepNote(const std::u16string& passport, uint32_t noteNumber);
    // 0 also when some recipients did not get it: the error text lists them.
    int SendNote(const std::u16string& passport, const CZTNoteInfo2& note);
    int CreateReport(const std::u16string& passport, const CZTReportInfo& report);
    int GetRejectedUserList(const std::u16string& passport, std::vector<CZTRejectedUser>& users);
    int CreateRejectedUser(const std::u16string& passport, const CZTRejectedUser& user);
    int RemoveRejectedUser(const std::u16string& passport, const CZTRejectedUser& user);

    // Clears the counters and the last error code, then applies the NoteUrl override of
    // "quorlink.ini" beside the host program ([Settings] NoteUrl, at most 63 units).
    void Reset();

    int32_t lastErrorCode() const;
    std::u16string lastErrorText() const;
    struct Counters {
        int32_t sent = 0, received = 0, kept = 0, unread = 0, rejected = 0;
        bool loaded = false;
    };
    Counters counters() const;

    // Where URLs come from: the locale manager's table unless a test says otherwise.
    void SetUrlSource(UrlSource source) { urls_ = std::move(source); }
    std::u16string NoteUrl(int32_t index) const { return urls_ ? urls_(index) : std::u16string(); }

private:
    // What to do with a reply that carries an error code: true when the operation succeeded.
    using ReplyReader = std::function<bool(const CSimpleXmlNode& root, int32_t code)>;
    // The request step: the GET, the error code read and kept, then `reader` (by default, success
    // on code 0). A failed request or a missing element fails with its text.
    int Exchange(const std::u16string& url, const std::u16string& passport, const ReplyReader& reader);
    int Simple(const std::u16string& url, const std::u16string& passport);
    // SendNote's and CreateReport's reply: the list of entries that failed, or the pause message.
    bool ReadFailList(const CSimpleXmlNode& root, int32_t code, std::u16string_view listName);
    void SetError(std::u16string text);
    void SetError(int32_t code, std::u16string text);

    AuthSource auth_;
    UrlSource urls_;
    CBqamlConnector connector_;

    mutable std::mutex stateMutex_;
    int32_t lastErrorCode_ = 0;
    std::u16string lastErrorText_;
    Counters counters_;
};
