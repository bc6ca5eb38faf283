// CZTChatLogManager: the chat history of the user's conversations, one UTF-8 XML file per partner
// and game in the chat-log folder of the user's settings, beside the stylesheet "ChatLog_1.xsl".
// Sessions add every chat and transfer line as it happens; the lines wait in memory per
// conversation until the conversation is flushed (a member leaves, the session closes).
//
// File: "<?xml ...?>", the stylesheet instruction, then the root Log with one Message per entry
// (Date, Time, From/User FriendlyName, Text). A flush replaces the file as a whole (a new file
// renamed over the old one), so a writer killed at any point leaves the old or the new log, both
// well formed. Above 2 MiB a log moves to "<name> - Archive (N).xml" (the first free N) and a new
// one starts; so does a log that does not end in its closing tag, whose content is kept that way.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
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
    static constexpr std::size_t kMostKeyUnits = 95;
    static constexpr std::size_t kMostNameUnits = 259;
    static constexpr char kStyleSheetName[] = "ChatLog_1.xsl";

    // One entry from the local time, the sender and the text, for the conversation with `partner`
    // in `game`. No file is touched.
    void AddMessage(std::u16string_view partner, std::u16string_view game, std::u16string_view sender,
                    std::u16string_view text);
    // Writes the conversation's entries with the user's settings (2 and 3); nothing while they
    // are off, and on any failure the entries stay for the next flush.
    void Flush(std::u16string_view partner, std::u16string_view game);
    // The same with the settings given; true when the entries were written (or there were none).
    bool Flush(std::u16string_view partner, std::u16string_view game, const ChatLogSettings& settings);

    // Entries waiting for the conversation.
    std::size_t Pending(std::u16string_view partner, std::u16string_view game) const;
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
    static std::u16string Key(std::u16string_view partner, std::u16string_view game);

    mutable std::mutex lock_;
    std::map<std::u16string, std::vector<std::u16string>> buffers_;
};

// "&" to "&amp;", "<" to "&lt;", "]]>" to "]]&gt;"; characters XML cannot carry (controls but tab,
// CR and LF, lone surrogates, U+FFFE/U+FFFF) become U+FFFD.
std::u16string EscapeChatLogText(std::u16string_view text);
// The same for a single-quoted attribute value, with "'" and the double quote escaped too.
std::u16string EscapeChatLogAttribute(std::u16string_view text);
// A name for the file system: "%" "\" "/" ":" "*" "?" the double quote "<" ">" "|" to "%a" to "%j".
std::u16string EscapeChatLogFileName(std::u16string_view name);
