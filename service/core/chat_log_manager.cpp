/*
 * Turns chat lines into escaped XML entries, buffers them per conversation and appends them to log
 * files by rewriting each file whole. AddMessage formats and queues; Flush and WritePending both
 * end in WriteConversation, which copies the queued entries, lets WriteEntries do the disk work
 * and then drops what was written by serial number. buffers_, byAge_ and bufferedBytes_ describe
 * the same entries and must change together under lock_. The disk work and the two folder sets
 * belong to writeLock_. Appending rests on one rule: the header, each entry and any log that is
 * extended end in the same closing tag.
 */
#include "service/core/chat_log_manager.h"

#include <algorithm>

#include "config/log_report_manager.h"
#include "platform/file_io.h"
#include "platform/find_files.h"
#include "platform/path.h"
#include "platform/text.h"
#include "platform/wide_format.h"
#include "service/core/user_config_manager.h"

namespace {

constexpr char kTail[] = "\r\n</Log>";
// sizeof counts the terminating NUL, so 9 - 1 gives the 8 bytes that stand in the file.
constexpr std::size_t kTailBytes = sizeof kTail - 1;
constexpr char16_t kUnknownGame[] = u"알수없음";
// Must end in exactly the text of kTail, because WriteEntries cuts that many bytes before it adds
// the next entry. The sender sits between single quotes, so both strings have to be escaped before
// they are formatted in.
constexpr char16_t kEntryFormat[] =
    u"\r\n<Message Date='%04d-%02d-%02d' Time='%02d:%02d:%02d'>\r\n<From><User FriendlyName='%s'/></From>\r\n"
    u"<Text Style='font-family:굴림; color:#000000; '>%s</Text></Message>\r\n</Log>";

// The stylesheet, authored here to the structure the logs need: a page titled after the log's
// LogonName, a table of date, time, sender and message, striped rows for NewChat, rows without a
// sender for the other kinds of entry.
constexpr char kStyleSheet[] = R"XSL(<?xml version="1.0" encoding="utf-16"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="utf-8"/>
<xsl:variable name="DateHeader">날짜</xsl:variable>
<xsl:variable name="TimeHeader">시간</xsl:variable>
<xsl:variable name="FromHeader">보낸 사람</xsl:variable>
<xsl:variable name="MessageHeader">메시지</xsl:variable>
<xsl:variable name="TableStyle">border-collapse:collapse; width:100%; font-size:9pt; </xsl:variable>
<xsl:variable name="StripeColor">#e0edff</xsl:variable>
<xsl:variable name="Debug">0</xsl:variable>
<xsl:variable name="NewestFirst">0</xsl:variable>
<xsl:template match="/">
<xsl:apply-templates select="Log"/>
</xsl:template>
<xsl:template match="Log">
<html><head><title><xsl:value-of select="@LogonName"/></title></head>
<body>
<xsl:if test="$Debug = 1"><p><xsl:value-of select="count(*)"/></p></xsl:if>
<table style="{$TableStyle}">
<tr><th><xsl:value-of select="$DateHeader"/></th><th><xsl:value-of select="$TimeHeader"/></th>
<th><xsl:value-of select="$FromHeader"/></th><th><xsl:value-of select="$MessageHeader"/></th></tr>
<xsl:choose>
<xsl:when test="$NewestFirst = 1">
<xsl:apply-templates select="*"><xsl:sort select="position()" data-type="number" order="descending"/></xsl:apply-templates>
</xsl:when>
<xsl:otherwise><xsl:apply-templates select="*"/></xsl:otherwise>
</xsl:choose>
</table>
</body></html>
</xsl:template>
<xsl:template name="Row">
<xsl:param name="from"/>
<tr>
<xsl:if test="@NewChat = 1"><xsl:attribute name="style">background-color:<xsl:value-of select="$StripeColor"/></xsl:attribute></xsl:if>
<td><xsl:value-of select="@Date"/></td><td><xsl:value-of select="@Time"/></td>
<td><xsl:value-of select="$from"/></td>
<td><span style="{Text/@Style}"><xsl:value-of select="Text"/></span></td>
</tr>
</xsl:template>
<xsl:template match="Message">
<xsl:call-template name="Row">
<xsl:with-param name="from"><xsl:for-each select="From/User"><xsl:if test="position() &gt; 1">, </xsl:if><xsl:value-of select="@FriendlyName"/></xsl:for-each></xsl:with-param>
</xsl:call-template>
</xsl:template>
<xsl:template match="Invitation|InvitationResponse|Join|Leave">
<xsl:call-template name="Row"/>
</xsl:template>
</xsl:stylesheet>
)XSL";

// Whether XML 1.0 can carry the unit; a surrogate is judged with its neighbour.
bool IsXmlUnit(std::u16string_view text, std::size_t i) {
    const char16_t c = text[i];
    if (c < 0x20) return c == u'\t' || c == u'\r' || c == u'\n';
    if (c == 0xFFFE || c == 0xFFFF) return false;
    // The bounds test comes first, so a high surrogate at the very end of the text is refused
    // without reading past it. In high, high, low only the first unit is refused.
    if (c >= 0xD800 && c <= 0xDBFF) return i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    if (c >= 0xDC00 && c <= 0xDFFF) return i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF;
    return true;
}

// One pass over the input, so the "&" of an entity just produced is not escaped again. The look
// back for "]]" reads the input too: "]]> d > e" becomes "]]&gt; d > e", with the second ">" left
// as it is. A refused unit is replaced one for one by U+FFFD.
std::u16string Escape(std::u16string_view text, bool attribute) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (!IsXmlUnit(text, i)) out += u'\uFFFD';
        else if (c == u'&') out += u"&amp;";
        else if (c == u'<') out += u"&lt;";
        else if (c == u'>' && i >= 2 && text[i - 1] == u']' && text[i - 2] == u']') out += u"&gt;";
        else if (attribute && c == u'\'') out += u"&apos;";
        else if (attribute && c == u'"') out += u"&quot;";
        else out += c;
    }
    return out;
}

// At most `most` units, never ending inside a surrogate pair.
std::u16string Cut(std::u16string text, std::size_t most) {
    if (text.size() <= most) return text;
    std::size_t n = most;
    // With a limit of 95 and a high surrogate as the 95th unit, the result has 94 units; its low
    // half would have been cut off.
    if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    text.resize(n);
    return text;
}

// A complete log without entries: it already ends in the closing tag, so the append loop treats a
// new log and an old one alike. The stylesheet is named without a folder and therefore has to lie
// beside the log.
std::string Header() {
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<?xml-stylesheet type=\"text/xsl\" href=\"") +
           CZTChatLogManager::kStyleSheetName + "\"?>\r\n<Log>" + kTail;
}

bool EndsWithTail(const std::vector<uint8_t>& bytes) {
    // The size test guards the iterator arithmetic, which would otherwise start before the
    // beginning of a file shorter than 8 bytes. Only the ending is compared; the rest of the log
    // is not parsed.
    return bytes.size() >= kTailBytes &&
           std::equal(bytes.end() - std::ptrdiff_t(kTailBytes), bytes.end(), reinterpret_cast<const uint8_t*>(kTail));
}

// Moves the log to the first free archive name; false when it could not be moved.
bool Rotate(const std::string& folder, const std::string& name, const std::string& path) {
    // Numbers start at 1, and the loop ends when n wraps round to 0. A failed rename ends the
    // search at once instead of trying the next number.
    for (uint32_t n = 1; n != 0; ++n) {
        const std::string archive = folder + "/" + name + " - Archive (" + std::to_string(n) + ").xml";
        if (plat::GetFileInfo(archive)) continue;
        return plat::RenameNoReplace(path, archive);
    }
    return false;
}

// Writes `bytes` over `path` through a temporary of the writer's own form. The plain atomic write
// names its temporary after the target, a form user files share ("notes.xml.backup"); this one is
// recognisable as the writer's alone.
bool ReplaceFile(const std::string& path, const std::string& bytes) {
    return plat::WriteFileAtomicVia(path, CZTChatLogManager::kTemporaryStem, bytes.data(), bytes.size());
}

// The temporaries of writes that never finished (a writer killed mid-write), which nothing else
// removes. One that another writer is still filling loses only that write: its rename fails and
// its entries wait for its next flush.
void RemoveLeftTemporaries(const std::string& folder) {
    plat::RemoveOwnTemporaries(folder, CZTChatLogManager::kTemporaryStem);
}

void EnsureStyleSheet(const std::string& folder) {
    const std::string path = folder + "/" + CZTChatLogManager::kStyleSheetName;
    // Whatever already has this name stays as it is, so a stylesheet the user has changed is not
    // overwritten.
    if (plat::GetFileInfo(path)) return;
    ReplaceFile(path, CZTChatLogManager::StyleSheetBytes());  // a missing stylesheet leaves the logs readable
}

}  // namespace

std::u16string EscapeChatLogText(std::u16string_view text) { return Escape(text, false); }
std::u16string EscapeChatLogAttribute(std::u16string_view text) { return Escape(text, true); }

// The letter after "%" is the character's position in kPlain: "/" is at index 2 and gives "%c", so
// "a/b:c" becomes "a%cb%dc". "%" is escaped as well, which keeps a typed "%c" ("%ac") apart from
// an escaped "/". Reordering kPlain would change the names under which existing logs are found.
std::u16string EscapeChatLogFileName(std::u16string_view name) {
    static constexpr char16_t kPlain[] = u"%\\/:*?\"<>|";
    std::u16string out;
    for (char16_t c : name) {
        const char16_t* at = std::char_traits<char16_t>::find(kPlain, 10, c);
        if (at) {
            out += u'%';
            out += char16_t(u'a' + (at - kPlain));
        } else {
            out += c;
        }
    }
    return out;
}

// Left unescaped because it only indexes buffers_ and never becomes a path; LogName builds the
// file name separately from partner and game.
std::u16string CZTChatLogManager::Key(std::u16string_view partner, std::u16string_view game) {
    std::u16string key(partner);
    key += u'@';
    key += game;
    return Cut(std::move(key), kMostKeyUnits);
}

std::u16string CZTChatLogManager::LogName(std::u16string_view partner, std::u16string_view game) {
    // The game is escaped like the partner: neither may lead out of the folder.
    std::u16string name = EscapeChatLogFileName(partner) + u"@" + (game.empty() ? std::u16string(kUnknownGame)
                                                                                 : EscapeChatLogFileName(game));
    return Cut(std::move(name), kMostNameUnits);
}

std::u16string CZTChatLogManager::FormatEntry(const plat::SystemTime& t, std::u16string_view sender,
                                              std::u16string_view text) {
    // The sender goes through the attribute form and the text through the element form, matching
    // their places in kEntryFormat. Single digits are padded, so 9 seconds past 21:05 reads
    // 21:05:09.
    return plat::FormatWide(kEntryFormat, int(t.wYear), int(t.wMonth), int(t.wDay), int(t.wHour), int(t.wMinute),
                            int(t.wSecond), EscapeChatLogAttribute(sender), EscapeChatLogText(text));
}

// The bytes must agree with the "utf-16" the sheet declares about itself. Each unit is split by
// hand, low byte first, so "<" becomes 3C 00 whatever the byte order of the machine.
std::string CZTChatLogManager::StyleSheetBytes() {
    const std::u16string text = plat::Widen(kStyleSheet);
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    return bytes;
}

namespace {

ChatLogSettings UserSettings() {
    const CZTUserConfigManager& config = *CZTUserConfigManager::GetInstance();
    // An absent setting becomes an empty folder, which WriteConversation refuses, so the entries
    // stay buffered.
    const std::u16string* folder = config.GetSetting(CZTUserConfigManager::kChatLogFolder);
    return {config.GetIntValue(CZTUserConfigManager::kChatLogSwitch) != 0, folder ? *folder : std::u16string()};
}

}  // namespace

void CZTChatLogManager::AddMessage(std::u16string_view partner, std::u16string_view game, std::u16string_view sender,
                                   std::u16string_view text) {
    AddMessage(partner, game, sender, text, UserSettings());
}

void CZTChatLogManager::AddMessage(std::u16string_view partner, std::u16string_view game, std::u16string_view sender,
                                   std::u16string_view text, const ChatLogSettings& settings) {
    // Formatted and converted before the lock is taken, so other threads do not wait for it. From
    // here on sizes are counted in UTF-8 bytes, the same unit as the limits.
    std::string entry = plat::Narrow(FormatEntry(plat::GetLocalTime(), sender, text));
    std::lock_guard<std::mutex> guard(lock_);
    const auto [it, made] = buffers_.try_emplace(Key(partner, game));
    Conversation& conversation = it->second;
    if (made) {
        conversation.partner = partner;
        conversation.game = game;
    } else {
        // The index entry has to go while lastAdded still holds its key; once that is overwritten,
        // the old entry could no longer be found and would keep pointing at this conversation.
        byAge_.erase(conversation.lastAdded);
    }
    conversation.settings = settings;
    // The first serial is 1 and none is given twice, so it serves both as the entry's order and as
    // a unique key in byAge_. Storing the iterator there works because std::map iterators survive
    // changes to other elements.
    conversation.lastAdded = ++lastSerial_;
    byAge_.emplace(conversation.lastAdded, it);
    conversation.bytes += entry.size();
    bufferedBytes_ += entry.size();
    conversation.entries.push_back({lastSerial_, std::move(entry)});
    // Bounded whatever the switch: with the logs on, the folder may be one that cannot be written.
    while (conversation.bytes > kRotateAboveBytes) {
        // Read before the drop, since dropping the only entry erases the conversation and leaves
        // both the reference and the iterator invalid. A single entry above 2 MiB is therefore
        // discarded right after it was added. The total bound below starts from byAge_ afresh and
        // does not use the iterator.
        const bool last = conversation.entries.size() == 1;
        DropOldestEntry(it);
        if (last) break;  // the conversation went with it
    }
    while (bufferedBytes_ > kMostBufferedBytes) DropOldestEntry(byAge_.begin()->second);
}

// Needs lock_ held and at least one entry. Removing from the front leaves lastAdded correct, so
// byAge_ needs no update unless the conversation itself goes; in that case the caller's iterator
// is no longer valid.
void CZTChatLogManager::DropOldestEntry(Buffers::iterator it) {
    Conversation& conversation = it->second;
    conversation.bytes -= conversation.entries.front().text.size();
    bufferedBytes_ -= conversation.entries.front().text.size();
    conversation.entries.pop_front();
    if (conversation.entries.empty()) Forget(it);
}

void CZTChatLogManager::Forget(Buffers::iterator it) {
    bufferedBytes_ -= it->second.bytes;
    // The index goes first because its key is read from the conversation that the next line
    // destroys.
    byAge_.erase(it->second.lastAdded);
    buffers_.erase(it);
}

void CZTChatLogManager::Flush(std::u16string_view partner, std::u16string_view game) {
    Flush(partner, game, UserSettings());
}

bool CZTChatLogManager::Flush(std::u16string_view partner, std::u16string_view game, const ChatLogSettings& settings) {
    // The settings passed in decide, not those stored with the conversation, so lines added while
    // the logs were off can still be written by a later flush with them on.
    return WriteConversation(Key(partner, game), partner, game, settings);
}

void CZTChatLogManager::WritePending() {
    struct Due {
        std::u16string key, partner, game;
        ChatLogSettings settings;
    };
    // Copies, not references: a conversation may vanish once lock_ is released. The lock has to be
    // released before writing, because WriteConversation takes writeLock_ first and then lock_
    // itself. It looks the key up again and treats a missing conversation as done.
    std::vector<Due> due;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const auto& [key, c] : buffers_)
            if (c.settings.enabled) due.push_back({key, c.partner, c.game, c.settings});
    }
    // Results are ignored, so one folder that fails does not keep the other conversations from
    // being written.
    for (const Due& d : due) WriteConversation(d.key, d.partner, d.game, d.settings);
}

bool CZTChatLogManager::WriteConversation(const std::u16string& key, std::u16string_view partner,
                                          std::u16string_view game, const ChatLogSettings& settings) {
    // Held from the copy to the drop. Otherwise two flushes could copy the same entries and write
    // them twice, or both read the same old log so that the later replacement loses the other's
    // lines.
    std::lock_guard<std::mutex> writing(writeLock_);
    std::vector<std::string> entries;
    uint64_t upTo = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto it = buffers_.find(key);
        // Tested before the settings, so a flush with nothing waiting succeeds even when the logs
        // are off.
        if (it == buffers_.end() || it->second.entries.empty()) return true;
        if (!settings.enabled || settings.folder.empty()) return false;
        for (const Entry& entry : it->second.entries) entries.push_back(entry.text);
        // Marks the newest entry copied. If 4, 5 and 6 are written and 7 arrives meanwhile, upTo
        // is 6 and 7 stays queued; if the bounds have already dropped 4, only 5 and 6 are removed.
        upTo = it->second.entries.back().serial;
    }
    const std::string folder = plat::Narrow(settings.folder);
    const bool written = WriteEntries(folder, partner, game, entries);
    NoteWrite(folder, written);
    if (!written) return false;
    std::lock_guard<std::mutex> guard(lock_);
    // What was written goes; the bounds may have dropped some of it meanwhile, and lines that came since stay.
    const auto it = buffers_.find(key);
    if (it == buffers_.end()) return true;
    for (bool more = true; more && it->second.entries.front().serial <= upTo;) {
        // Worked out before the drop, because removing the last entry erases the conversation and
        // the loop condition must not touch the iterator after that.
        more = it->second.entries.size() > 1;
        DropOldestEntry(it);
    }
    return true;
}

void CZTChatLogManager::NoteWrite(const std::string& folder, bool written) {
    if (written) {
        // Forgetting the folder after a success lets a later failure be reported anew.
        unwritableFolders_.erase(folder);
        return;
    }
    // Keeps the set small at the price of a repeated message: after the clearing, a folder that
    // still fails is logged once more.
    if (unwritableFolders_.size() >= kMaxNoted) unwritableFolders_.clear();
    if (unwritableFolders_.insert(folder).second)
        CLogReportManager::GetInstance()->Log(0, u"The chat log folder %s cannot be written; its lines wait in memory",
                                              plat::Widen(folder));
}

bool CZTChatLogManager::WriteEntries(const std::string& folder, std::u16string_view partner, std::u16string_view game,
                                     const std::vector<std::string>& entries) {
    if (!CZTUserConfigManager::CreateFolderPath(plat::Widen(folder))) return false;
    if (sweptFolders_.size() >= kMaxNoted) sweptFolders_.clear();
    // insert reports true only for a folder not yet in the set, so the sweep runs once per folder
    // until the set is emptied.
    if (sweptFolders_.insert(folder).second) RemoveLeftTemporaries(folder);
    EnsureStyleSheet(folder);
    const std::string name = plat::Narrow(LogName(partner, game));
    const std::string path = folder + "/" + name + ".xml";

    std::vector<uint8_t> old;
    std::string content;
    // The limit applies to the log before this flush: exactly 2 MiB is still extended, one byte
    // more is archived. The result may exceed the limit and is then moved at the next flush.
    switch (plat::ReadWholeFile(path, old, kRotateAboveBytes)) {
        case plat::FileResult::Ok:
            if (EndsWithTail(old)) {
                content.assign(old.begin(), old.end());
                break;
            }
            [[fallthrough]];  // not a log that ends well: kept as an archive
        case plat::FileResult::TooLarge:
            // If the old log cannot be moved, nothing is written, since a fresh one would replace
            // its content.
            if (!Rotate(folder, name, path)) return false;
            [[fallthrough]];
        case plat::FileResult::NotFound:
            content = Header();
            break;
        case plat::FileResult::Failed:
            // An unreadable log is not treated as a missing one, which would overwrite it with a
            // new log.
            return false;
    }
    for (const std::string& entry : entries) {
        // Cuts the 8 bytes of the tail; the entry brings its own, so the content ends in the
        // closing tag again after each pass and the next cut is right.
        content.resize(content.size() - kTailBytes);  // each entry goes over the closing tag
        content += entry;
    }
    return ReplaceFile(path, content);
}

std::size_t CZTChatLogManager::Pending(std::u16string_view partner, std::u16string_view game) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = buffers_.find(Key(partner, game));
    return it == buffers_.end() ? 0 : it->second.entries.size();
}

std::size_t CZTChatLogManager::PendingBytes(std::u16string_view partner, std::u16string_view game) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = buffers_.find(Key(partner, game));
    // Each entry counts with its own closing tag, so the log grows by 8 bytes less per entry than
    // this sum.
    return it == buffers_.end() ? 0 : it->second.bytes;
}

std::size_t CZTChatLogManager::BufferedBytes() const {
    std::lock_guard<std::mutex> guard(lock_);
    return bufferedBytes_;
}

void CZTChatLogManager::Clear() {
    // Waits for a write in progress to finish, so no WriteConversation is halfway when the buffers
    // go.
    std::lock_guard<std::mutex> writing(writeLock_);
    std::lock_guard<std::mutex> guard(lock_);
    buffers_.clear();
    // Must be emptied together with buffers_, as it holds iterators into it. lastSerial_ runs on,
    // so serials stay unique after a clear.
    byAge_.clear();
    bufferedBytes_ = 0;
    sweptFolders_.clear();
    unwritableFolders_.clear();
}
