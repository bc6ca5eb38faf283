#include "service/core/chat_log_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "config/log_report_manager.h"
#include "platform/file_io.h"
#include "platform/find_files.h"
#include "platform/testing/helper_process.h"
#include "platform/testing/isolated.h"
#include "platform/testing/wait_until.h"
#include "platform/text.h"
#include "service/core/user_config_manager.h"

namespace {

constexpr int kBoundMs = 20000;

// A strict check that the bytes are one well-formed XML document of the shape the logs have:
// declaration and processing instructions, one root, elements with quoted attributes, the five
// entities and character references, no "]]>" in text, nothing but blanks after the root.
class StrictXml {
public:
    explicit StrictXml(std::string_view text) : s_(text) {}
    bool Document() {
        Blanks();
        while (Starts("<?"))
            if (!Skip("?>")) return false;
            else Blanks();
        if (!Element(0)) return false;
        Blanks();
        return at_ == s_.size();
    }

private:
    bool Starts(std::string_view t) const { return s_.substr(at_, t.size()) == t; }
    bool Skip(std::string_view until) {
        const std::size_t end = s_.find(until, at_);
        if (end == std::string_view::npos) return false;
        at_ = end + until.size();
        return true;
    }
    void Blanks() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\r' || s_[at_] == '\n' || s_[at_] == '\t')) ++at_;
    }
    std::string Name() {
        const std::size_t start = at_;
        while (at_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[at_])) || s_[at_] == '-' ||
                                   s_[at_] == '_' || s_[at_] == ':'))
            ++at_;
        return std::string(s_.substr(start, at_ - start));
    }
    bool Reference() {
        static const char* kNames[] = {"amp;", "lt;", "gt;", "apos;", "quot;"};
        ++at_;
        for (const char* n : kNames)
            if (Starts(n)) return at_ += std::strlen(n), true;
        if (!Starts("#")) return false;
        return Skip(";");
    }
    bool Element(int depth) {
        if (depth > 64 || !Starts("<")) return false;
        ++at_;
        const std::string name = Name();
        if (name.empty()) return false;
        for (;;) {
            Blanks();
            if (Starts("/>")) return at_ += 2, true;
            if (Starts(">")) break;
            if (Name().empty() || !Starts("=")) return false;
            ++at_;
            if (at_ >= s_.size() || (s_[at_] != '\'' && s_[at_] != '"')) return false;
            const char quote = s_[at_++];
            while (at_ < s_.size() && s_[at_] != quote) {
                if (s_[at_] == '<') return false;
                if (s_[at_] == '&') {
                    if (!Reference()) return false;
                } else {
                    ++at_;
                }
            }
            if (at_++ >= s_.size()) return false;
        }
        ++at_;
        for (;;) {
            if (at_ >= s_.size()) return false;
            if (Starts("</")) {
                at_ += 2;
                if (Name() != name || !Starts(">")) return false;
                return ++at_, true;
            }
            if (Starts("<")) {
                if (!Element(depth + 1)) return false;
            } else if (Starts("&")) {
                if (!Reference()) return false;
            } else {
                if (Starts("]]>")) return false;
                ++at_;
            }
        }
    }
    std::string_view s_;
    std::size_t at_ = 0;
};

bool IsWellFormed(const std::string& bytes) { return StrictXml(bytes).Document(); }

std::string ReadText(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (plat::ReadWholeFile(path, bytes, 64u << 20) != plat::FileResult::Ok) return {};
    return std::string(bytes.begin(), bytes.end());
}

class FixedClock : public plat::Clock {
public:
    uint32_t TickCount() override { return 1000; }
    plat::SystemTime LocalTime() override { return {2026, 12, 3, 16, 21, 5, 9, 0}; }
    int64_t UnixTime() override { return 0; }
};

const char kHeader[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<?xml-stylesheet type=\"text/xsl\" href=\"ChatLog_1.xsl\"?>\r\n"
    "<Log>";

class ChatLogTest : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        plat::SetClock(&clock_);
        logs.Clear();
        settings = {true, plat::Widen(root() + "/logs/chat")};
    }
    void TearDown() override {
        logs.Clear();
        plat::SetClock(nullptr);
        IsolatedTest::TearDown();
    }
    std::string LogPath(const std::string& name = "bob@game") const {
        return plat::Narrow(settings.folder) + "/" + name + ".xml";
    }

    FixedClock clock_;
    CZTChatLogManager& logs = *CZTChatLogManager::GetInstance();
    ChatLogSettings settings;
};

TEST_F(ChatLogTest, MessagesInGiveTheseBytesOutAndEveryFlushLeavesAWellFormedLog) {
    const struct {
        const char16_t* sender;
        const char16_t* text;
        const char* entry;  // what the file gains
    } messages[] = {
        {u"Alice", u"hello", "<User FriendlyName='Alice'/></From>\r\n<Text Style='font-family:굴림; color:#000000; '>hello"},
        {u"O'Brien \"<&>", u"a & b < c ]]> d > e \"q\" 'a'",
         "<User FriendlyName='O&apos;Brien &quot;&lt;&amp;>'/></From>\r\n<Text Style='font-family:굴림; color:#000000; "
         "'>a &amp; b &lt; c ]]&gt; d > e \"q\" 'a'"},
        {u"x\x01y", u"bell\x07 \xD800 lone", "<User FriendlyName='x\xEF\xBF\xBDy'/></From>\r\n<Text Style='font-family:"
                                           "굴림; color:#000000; '>bell\xEF\xBF\xBD \xEF\xBF\xBD lone"},
    };
    std::string expected = std::string(kHeader);
    for (const auto& m : messages) {
        SCOPED_TRACE(plat::Narrow(m.text));
        logs.AddMessage(u"bob", u"game", m.sender, m.text);
        ASSERT_TRUE(logs.Flush(u"bob", u"game", settings));
        EXPECT_EQ(logs.Pending(u"bob", u"game"), 0u);
        expected += std::string("\r\n<Message Date='2026-12-16' Time='21:05:09'>\r\n<From>") + m.entry +
                    "</Text></Message>";
        const std::string file = ReadText(LogPath());
        EXPECT_EQ(file, expected + "\r\n</Log>");
        EXPECT_TRUE(IsWellFormed(file));
    }
    const std::string sheet = ReadText(plat::Narrow(settings.folder) + "/ChatLog_1.xsl");
    EXPECT_EQ(sheet, CZTChatLogManager::StyleSheetBytes());
    EXPECT_EQ(sheet.substr(0, 2), "\xFF\xFE");
}

TEST_F(ChatLogTest, FileNamesCarryNoSeparatorAndTheGameIsEscapedToo) {
    const struct {
        const char16_t* partner;
        const char16_t* game;
        const char16_t* name;
    } cases[] = {
        {u"a/b:c", u"game", u"a%cb%dc@game"},
        {u"%\\/:*?\"<>|", u"g", u"%a%b%c%d%e%f%g%h%i%j@g"},
        {u"..", u"../../etc", u"..@..%c..%cetc"},
        {u"bob", u"", u"bob@알수없음"},
        {u"bob", u"a\\b", u"bob@a%bb"},
    };
    for (const auto& c : cases) EXPECT_EQ(CZTChatLogManager::LogName(c.partner, c.game), c.name) << plat::Narrow(c.name);

    logs.AddMessage(u"..", u"../x", u"s", u"t");
    ASSERT_TRUE(logs.Flush(u"..", u"../x", settings));
    EXPECT_TRUE(plat::FileExists(LogPath("..@..%cx")));
    EXPECT_EQ(plat::FindFiles(plat::Narrow(settings.folder) + "/..", "*.xml").size(), 0u);
}

TEST_F(ChatLogTest, ASwitchedOffLogKeepsItsEntriesUntilItIsOnAgain) {
    ChatLogSettings off = settings;
    off.enabled = false;
    logs.AddMessage(u"bob", u"game", u"a", u"first");
    logs.AddMessage(u"bob", u"game", u"a", u"second");
    EXPECT_FALSE(logs.Flush(u"bob", u"game", off));
    EXPECT_FALSE(plat::FileExists(LogPath()));
    EXPECT_EQ(logs.Pending(u"bob", u"game"), 2u);
    logs.AddMessage(u"bob", u"game", u"a", u"third");
    ASSERT_TRUE(logs.Flush(u"bob", u"game", settings));
    const std::string file = ReadText(LogPath());
    const std::size_t first = file.find("first"), second = file.find("second"), third = file.find("third");
    EXPECT_TRUE(first < second && second < third && third != std::string::npos);
    // A folder that cannot be made keeps them too.
    ASSERT_TRUE(plat::WriteFileAtomic(root() + "/file", "x", 1));
    logs.AddMessage(u"bob", u"game", u"a", u"fourth");
    EXPECT_FALSE(logs.Flush(u"bob", u"game", {true, plat::Widen(root() + "/file/sub")}));
    EXPECT_EQ(logs.Pending(u"bob", u"game"), 1u);
}

// Nothing writes a conversation's lines while the logs are off, nor while their folder cannot be
// written: whatever the switch it keeps one flush's worth, the newest.
TEST_F(ChatLogTest, AConversationKeepsOneFlushsWorthOfItsNewestLinesWhateverTheSwitch) {
    const std::u16string filler(1023, u'&');  // five bytes each in the file
    constexpr int kLines = 600;               // about 3 MiB as written
    ASSERT_TRUE(plat::WriteFileAtomic(root() + "/file", "x", 1));
    const ChatLogSettings unwritable{true, plat::Widen(root() + "/file/sub")};
    for (const ChatLogSettings& under : {unwritable, ChatLogSettings{}}) {
        SCOPED_TRACE(under.enabled ? "on" : "off");
        logs.Clear();
        for (int i = 0; i < kLines; ++i) {
            logs.AddMessage(u"bob", u"game", u"a", u"line " + plat::Widen(std::to_string(i)) + u" " + filler, under);
            if (i % 100 == 0) logs.WritePending();  // as the timed write does meanwhile
        }
        EXPECT_LE(logs.PendingBytes(u"bob", u"game"), CZTChatLogManager::kRotateAboveBytes);
        EXPECT_GT(logs.PendingBytes(u"bob", u"game"), CZTChatLogManager::kRotateAboveBytes - 6 * filler.size());
        ASSERT_TRUE(logs.Flush(u"bob", u"game", settings));
        const std::string file = ReadText(LogPath());
        EXPECT_NE(file.find("line 599 "), std::string::npos);
        EXPECT_EQ(file.find("line 0 "), std::string::npos);
        EXPECT_TRUE(IsWellFormed(file));
        plat::RemoveFile(LogPath());
    }
}

// The whole buffer is bounded too: many conversations do not add up past kMostBufferedBytes, and
// the one talked in longest ago loses its lines first.
TEST_F(ChatLogTest, AllConversationsTogetherKeepTheNewestTalkedIn) {
    const ChatLogSettings off;
    const std::u16string filler(1023, u'&');
    constexpr int kConversations = 10, kLines = 200;  // about 1 MiB each as written, 10 in all
    const auto partner = [](int i) { return u"friend" + plat::Widen(std::to_string(i)); };
    for (int c = 0; c < kConversations; ++c) {
        for (int i = 0; i < kLines; ++i) logs.AddMessage(partner(c), u"game", u"a", filler, off);
        // The first is talked in again halfway: it is then newer than the ones between.
        if (c == kConversations / 2) logs.AddMessage(partner(0), u"game", u"a", filler, off);
    }
    std::size_t total = 0;
    for (int c = 0; c < kConversations; ++c) total += logs.PendingBytes(partner(c), u"game");
    const std::size_t entryBytes = logs.PendingBytes(partner(9), u"game") / kLines;
    EXPECT_LE(total, CZTChatLogManager::kMostBufferedBytes);
    EXPECT_GT(total, CZTChatLogManager::kMostBufferedBytes - entryBytes);
    EXPECT_EQ(logs.Pending(partner(1), u"game"), 0u);
    EXPECT_EQ(logs.Pending(partner(2), u"game"), 0u);
    EXPECT_EQ(logs.Pending(partner(0), u"game"), std::size_t(kLines + 1));
    for (int c = 4; c < kConversations; ++c) EXPECT_EQ(logs.Pending(partner(c), u"game"), std::size_t(kLines)) << c;
    // A flush with the logs on writes what was kept and frees its room: the next line drops nothing.
    const std::size_t third = logs.Pending(partner(3), u"game");
    EXPECT_GT(third, 0u);
    ASSERT_TRUE(logs.Flush(partner(9), u"game", settings));
    logs.AddMessage(partner(1), u"game", u"a", filler, off);
    EXPECT_EQ(logs.Pending(partner(1), u"game"), 1u);
    EXPECT_EQ(logs.Pending(partner(3), u"game"), third);
}

// With the logs on and a folder that cannot be written (a component of it is a file, which no user,
// root included, can make a folder of), the timed writes fail: the lines stay within the bound all
// the same, the conversation talked in longest ago losing them first, and the service's log says
// once that the folder cannot be written.
TEST_F(ChatLogTest, WithAFolderThatCannotBeWrittenTheLinesStayWithinTheBoundAndTheLogSaysSoOnce) {
    CLogReportManager::GetInstance()->RegisterLogData();
    const auto toldUnwritable = [] {
        int told = 0;
        for (const std::u16string& line : CLogReportManager::GetInstance()->GetLines(CLogReportManager::kClientLogId))
            told += line.find(u"chat log folder") != std::u16string::npos;
        return told;
    };
    const int before = toldUnwritable();
    ASSERT_TRUE(plat::WriteFileAtomic(root() + "/file", "x", 1));
    const ChatLogSettings unwritable{true, plat::Widen(root() + "/file/sub")};
    const std::u16string filler(4000, u'x');
    constexpr int kLines = 3000;  // about 12 MB as written, over 10 conversations
    for (int i = 0; i < kLines; ++i) {
        logs.AddMessage(u"friend" + plat::Widen(std::to_string(i % 10)), u"game", u"a", filler, unwritable);
        if (i % 200 == 0) logs.WritePending();
        ASSERT_LE(logs.BufferedBytes(), CZTChatLogManager::kMostBufferedBytes) << i;
    }
    EXPECT_GT(logs.BufferedBytes(), CZTChatLogManager::kMostBufferedBytes - 2 * filler.size());
    EXPECT_EQ(toldUnwritable(), before + 1);
    // Once the folder is one that takes files, the next timed write takes the lines there.
    logs.AddMessage(u"friend0", u"game", u"a", u"the last line", settings);
    logs.WritePending();
    EXPECT_EQ(logs.Pending(u"friend0", u"game"), 0u);
    EXPECT_NE(ReadText(LogPath("friend0@game")).find("the last line"), std::string::npos);
}

// The timed write takes every conversation's waiting lines to its log, with the settings its newest
// line came with, and only what it wrote leaves the memory; a conversation whose logs are off keeps
// its lines, unwritten.
TEST_F(ChatLogTest, TheTimedWriteTakesWaitingLinesToTheLogsTheyCameFor) {
    const ChatLogSettings elsewhere{true, plat::Widen(root() + "/other")}, off;
    logs.AddMessage(u"bob", u"game", u"a", u"one", settings);
    logs.AddMessage(u"bob", u"game", u"a", u"two", settings);
    logs.AddMessage(u"carol", u"game", u"a", u"three", elsewhere);
    logs.AddMessage(u"dave", u"game", u"a", u"four", off);
    logs.WritePending();
    const std::string bob = ReadText(LogPath());
    EXPECT_TRUE(IsWellFormed(bob));
    EXPECT_LT(bob.find("one"), bob.find("two"));
    EXPECT_NE(bob.find("two"), std::string::npos);
    EXPECT_NE(ReadText(root() + "/other/carol@game.xml").find("three"), std::string::npos);
    EXPECT_EQ(logs.Pending(u"bob", u"game"), 0u);
    EXPECT_EQ(logs.Pending(u"carol", u"game"), 0u);
    EXPECT_EQ(logs.Pending(u"dave", u"game"), 1u);
    EXPECT_FALSE(plat::FileExists(LogPath("dave@game")));
    // The next write adds to the log.
    logs.AddMessage(u"bob", u"game", u"a", u"five", settings);
    logs.WritePending();
    const std::string again = ReadText(LogPath());
    EXPECT_TRUE(again.starts_with(bob.substr(0, bob.size() - 8)));
    EXPECT_NE(again.find("five"), std::string::npos);
    EXPECT_TRUE(IsWellFormed(again));
}

// The folder is the user's: the first flush into it removes what a killed writer of chat logs left,
// a real writer killed by the file-size limit in the middle of a write, and nothing else.
TEST_F(ChatLogTest, TheFirstFlushIntoAFolderRemovesWhatAKilledWriterLeftAndNoFileOfTheUsers) {
    const std::string folder = plat::Narrow(settings.folder);
    ASSERT_TRUE(CZTUserConfigManager::CreateFolderPath(settings.folder));
    const struct {
        const char* name;
        unsigned mode;
    } users[] = {
        {"notes.xml.backup", 0600},      {"Report.XML.orig01", 0600},     {"feed.xml.2026-1", 0600},
        {"bob@game.xml.a1B2c3", 0600},   {".chatlog-write.abcdef", 0644}, {".CHATLOG-WRITE.abcdef", 0600},
        {".chatlog-write.abc-de", 0600}, {".chatlog-write.abcdefg", 0600},
    };
    for (const auto& u : users) ASSERT_TRUE(plat::WriteFileAtomic(folder + "/" + u.name, "kept", 4, u.mode));
    const auto leftTemporaries = [&] {
        std::vector<std::string> left = plat::FindFiles(folder, ".chatlog-write.??????");
        std::erase_if(left, [&](const std::string& name) {
            return std::any_of(std::begin(users), std::end(users), [&](const auto& u) { return name == u.name; });
        });
        return left;
    };

    auto writer = qtest::HelperProcess::Start("chat_log_writer", {folder, "65536"});
    ASSERT_TRUE(writer.started());
    EXPECT_EQ(writer.Wait(kBoundMs), 128 + SIGXFSZ) << writer.Output();
    EXPECT_NE(writer.Output().find("flushed 1\n"), std::string::npos) << writer.Output();
    EXPECT_EQ(leftTemporaries().size(), 1u);
    EXPECT_TRUE(IsWellFormed(ReadText(LogPath())));

    logs.AddMessage(u"bob", u"game", u"a", u"hello", settings);
    ASSERT_TRUE(logs.Flush(u"bob", u"game", settings));
    EXPECT_TRUE(leftTemporaries().empty());
    for (const auto& u : users) EXPECT_EQ(ReadText(folder + "/" + u.name), "kept") << u.name;
    const std::string file = ReadText(LogPath());
    EXPECT_TRUE(IsWellFormed(file));
    EXPECT_NE(file.find("hello"), std::string::npos);
}

TEST_F(ChatLogTest, ALogAbove2MiBOrNotEndingInItsClosingTagMovesToTheFirstFreeArchive) {
    ASSERT_TRUE(CZTUserConfigManager::CreateFolderPath(settings.folder));
    const auto logOfSize = [](std::size_t size) {
        std::string bytes = std::string(kHeader);
        bytes += std::string(size - bytes.size() - 8, ' ') + "\r\n</Log>";
        return bytes;
    };
    const std::string archive1 = LogPath("bob@game - Archive (1)"), archive2 = LogPath("bob@game - Archive (2)");
    const struct {
        const char* name;
        std::string before;
        bool rotated;
        const std::string* archive;
    } cases[] = {
        {"exactly 2 MiB", logOfSize(0x200000), false, nullptr},
        {"one byte more", logOfSize(0x200001), true, &archive1},
        {"one byte more, archive 1 taken", logOfSize(0x200001), true, &archive2},
        {"cut short", std::string(kHeader) + "\r\n<Message Date='2026", true, &archive2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.archive == &archive2) {
            plat::RemoveFile(archive2);
            ASSERT_TRUE(plat::WriteFileAtomic(archive1, "kept", 4));
        }
        ASSERT_TRUE(plat::WriteFileAtomic(LogPath(), c.before.data(), c.before.size()));
        logs.AddMessage(u"bob", u"game", u"a", u"new");
        ASSERT_TRUE(logs.Flush(u"bob", u"game", settings));
        const std::string file = ReadText(LogPath());
        if (c.rotated) {
            EXPECT_TRUE(IsWellFormed(file));
            EXPECT_EQ(ReadText(*c.archive), c.before);
            EXPECT_TRUE(file.starts_with(kHeader));
            EXPECT_LT(file.size(), 1024u);
        } else {
            EXPECT_EQ(file.substr(0, c.before.size() - 8), c.before.substr(0, c.before.size() - 8));
            EXPECT_TRUE(file.ends_with("new</Text></Message>\r\n</Log>"));
        }
        if (c.archive == &archive1) {
            EXPECT_FALSE(plat::FileExists(archive2));
        }
        if (c.archive == &archive2) {
            EXPECT_EQ(ReadText(archive1), "kept");
        }
    }
}

TEST_F(ChatLogTest, AWriterKilledAtAnyPointLeavesALogThatReadsBack) {
    const std::string folder = plat::Narrow(settings.folder);
    int flushes = 0;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        auto writer = qtest::HelperProcess::Start("chat_log_writer", {folder});
        ASSERT_TRUE(writer.started());
        // Killed after a different number of flushes each round, wherever it then is.
        const int after = round * 7 + 1;
        ASSERT_TRUE(qtest::WaitUntil(
            [&] {
                const std::string out = writer.Output();
                return std::count(out.begin(), out.end(), '\n') >= after || out.find("flushed 1999") != std::string::npos;
            },
            kBoundMs));
        writer.Kill();
        writer.Wait(kBoundMs);
        const std::string file = ReadText(folder + "/bob@game.xml");
        EXPECT_TRUE(IsWellFormed(file)) << file.substr(file.size() > 200 ? file.size() - 200 : 0);
        const std::string out = writer.Output();
        flushes += int(std::count(out.begin(), out.end(), '\n'));
        // Every flush that was reported is in the file (the one cut short may be there or not).
        std::size_t messages = 0;
        for (std::size_t at = file.find("<Message "); at != std::string::npos; at = file.find("<Message ", at + 1))
            ++messages;
        EXPECT_GE(messages, std::size_t(flushes));
        flushes = int(messages);
        // Each writer's first flush removed what the kills before left: the last kill's at most.
        EXPECT_LE(plat::FindFiles(folder, ".chatlog-write.??????").size(), 1u);
    }
}

}  // namespace
