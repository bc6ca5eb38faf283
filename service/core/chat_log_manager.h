// CZTChatLogManager: the chat history of the user's conversations, one UTF-8 XML file per partner
// and game in the chat-log folder of the user's settings, beside the stylesheet "ChatLog_1.xsl".
// Sessions add every chat and transfer line as it happens; the lines wait in memory per
// conversation until the conversation is flushed (a member leaves, the session closes) or the
// timed write comes (WritePending, every kWriteDelayMs, with the settings the newest line came
// with), so a crash loses at most the last seconds of a conversation. While the logs are off
// nothing may write the lines, and while their folder cannot be written nothing can; neither a
// chatty friend nor many conversations may fill the memory, whatever the switch: a conversation
// keeps at most what one flush may write (kRotateAboveBytes), its oldest lines going first, and
// all of them together at most kMostBufferedBytes, the conversation talked in longest ago losing
// its lines first. A folder that cannot be written is told once in the service's log (until a
// write into it succeeds again).
//
// File: "<?xml ...?>", the stylesheet instruction, then the root Log with one Message per entry
// (Date, Time, From/User FriendlyName, Text). Every write replaces the file as a whole (a temporary
// renamed over the old one), so a writer killed at any point leaves the old or the new log, both
// well formed. Files are written outside the lock of the lines: adding a line never waits for
// the disk. Above 2 MiB a log moves to "<name> - Archive (N).xml" (the first free N) and a new
// one starts; so does a log that does not end in its closing tag, whose content is kept that way.
//
// The folder is the user's choice and may hold anything, so the temporaries have a form of their
// own, kTemporaryStem and six random letters or digits, owner-only; the first flush into a folder
// in a run removes the ones a killed writer left, and only files of exactly that form that this
// user owns with mode 0600.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "serial/singleton.h"

struct ChatLogSettings {
    bool enabled = false;       // setting 2 not 0
    std::u16string folder;      // setting 3
};

class CZTChatLogManager : public Singleton<CZTChatLogManager> {
public:
    static constexpr uint64_t kRotateAboveBytes = 0x200000;
    // What the conversations may hold together: four flushes' worth.
    static constexpr uint64_t kMostBufferedBytes = 4 * kRotateAboveBytes;
    // The longest a line waits in memory before the timed write takes it to its log.
    static constexpr uint32_t kWriteDelayMs = 2000;
    static constexpr char kTemporaryStem[] = ".chatlog-write.";
    static constexpr std::size_t kMostKeyUnits = 95;
    static constexpr std::size_t kMostNameUnits = 259;
    static constexpr char kStyleSheetName[] = "ChatLog_1.xsl";
    // Folders remembered as swept or as unwritable at most; past it they are forgotten.
    static constexpr std::size_t kMaxNoted = 256;

    // One entry from the local time, the sender and the text, for the conversation with `partner`
    // in `game`, with the user's log settings (2 and 3). No file is touched.
    void AddMessage(std::u16string_view partner, std::u16string_view game, std::u16string_view sender,
                    std::u16string_view text);
    // The same with the settings given: the timed write writes the conversation with them.
    void AddMessage(std::u16string_view partner, std::u16string_view game, std::u16string_view sender,
                    std::u16string_view text, const ChatLogSettings& settings);
    // Writes the conversation's entries with the user's settings (2 and 3); nothing while they
    // are off, and on any failure the entries stay for the next flush.
    void Flush(std::u16string_view partner, std::u16string_view game);
    // The same with the settings given; true when the entries were written (or there were none).
    bool Flush(std::u16string_view partner, std::u16string_view game, const ChatLogSettings& settings);
    // The timed write: every conversation with entries, with the settings of its newest entry.
    void WritePending();

    // Entries waiting for the conversation, and their bytes as a flush writes them.
    std::size_t Pending(std::u16string_view partner, std::u16string_view game) const;
    std::size_t PendingBytes(std::u16string_view partner, std::u16string_view game) const;
    // The bytes of all conversations' entries.
    std::size_t BufferedBytes() const;
    // Drops every buffered entry (the service's end).
    void Clear();

    // The entry's text as the file carries it (UTF-16).
    static std::u16string FormatEntry(const plat::SystemTime& time, std::u16string_view sender,
                                      std::u16string_view text);
    // The log's file name (without ".xml") for the partner and game.
    static std::u16string LogName(std::u16string_view partner, std::u16string_view game);
    // The stylesheet's bytes as written (UTF-16LE with a byte-order mark).
    static std::string StyleSheetBytes();

private:
    struct Entry {
        uint64_t serial = 0;  // of all entries, in the order they came
        std::string text;     // in UTF-8 as the file takes it
    };
    struct Conversation {
        std::deque<Entry> entries;
        std::size_t bytes = 0;
        uint64_t lastAdded = 0;  // the serial of its newest entry
        std::u16string partner, game;
        ChatLogSettings settings;  // those its newest entry came with
    };
    using Buffers = std::map<std::u16string, Conversation>;
    static std::u16string Key(std::u16string_view partner, std::u16string_view game);
    // Drops the conversation's oldest entry, and the conversation with its last one.
    void DropOldestEntry(Buffers::iterator conversation);
    void Forget(Buffers::iterator conversation);
    // Writes what the conversation holds now and then drops just that; the lines that came
    // meanwhile stay. Under writeLock_, not lock_.
    bool WriteConversation(const std::u16string& key, std::u16string_view partner, std::u16string_view game,
                           const ChatLogSettings& settings);
    bool WriteEntries(const std::string& folder, std::u16string_view partner, std::u16string_view game,
                      const std::vector<std::string>& entries);
    // Tells the service's log once that the folder cannot be written.
    void NoteWrite(const std::string& folder, bool written);

    // Taken before lock_ when both are: one file write at a time.
    mutable std::mutex writeLock_;
    mutable std::mutex lock_;  // the entries
    Buffers buffers_;
    // Every conversation by the serial of its newest entry: the first was talked in longest ago.
    std::map<uint64_t, Buffers::iterator> byAge_;
    uint64_t lastSerial_ = 0;
    std::size_t bufferedBytes_ = 0;
    // Under writeLock_: the folders whose leftover temporaries were removed (at their first flush
    // of this run), and those told to be unwritable since their last write.
    std::set<std::string> sweptFolders_;
    std::set<std::string> unwritableFolders_;
};

// "&" to "&amp;", "<" to "&lt;", "]]>" to "]]&gt;"; characters XML cannot carry (controls but tab,
// CR and LF, lone surrogates, U+FFFE/U+FFFF) become U+FFFD.
std::u16string EscapeChatLogText(std::u16string_view text);
// The same for a single-quoted attribute value, with "'" and the double quote escaped too.
std::u16string EscapeChatLogAttribute(std::u16string_view text);
// A name for the file system: "%" "\" "/" ":" "*" "?" the double quote "<" ">" "|" to "%a" to "%j".
std::u16string EscapeChatLogFileName(std::u16string_view name);
