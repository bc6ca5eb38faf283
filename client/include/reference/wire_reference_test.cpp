/*
 * Checks the Markdown that WireReferenceText builds against the wire lists and result tables it
 * has to cover. The text is built once and shared by the tests through Text(); EntryOf cuts one
 * class's entry out of it by heading, and ExpectInOrder looks in that entry for texts that must
 * follow one another. Some tests walk the type lists themselves, so a class added to a list is
 * checked without being named here; others hold tables of chosen headings and the texts their
 * entries must say. Headings and lines are compared literally, so a change of wording in the
 * reference has to be made here too.
 */
#include "client/include/reference/wire_reference.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "calls/call_factory.h"
#include "client/include/reference/result_codes.h"
#include "client/include/reference/wire_description.h"
#include "serial/events/event_list.h"
#include "serial/records/record_list.h"

namespace {

// The text is built on the first call and kept until the program ends, so the returned reference
// stays valid and the many lookups below don't build it again.
const std::string& Text() {
    static const std::string text = reference::WireReferenceText();
    return text;
}

// The part of the text from a heading's line to the next heading of any class.
std::string EntryOf(const std::string& heading) {
    // The newlines on both sides make the heading match a whole line: "### CZTFileEvent" can't be
    // found inside a longer class name. `at` is the newline before the heading, not its first
    // character.
    const size_t at = Text().find("\n" + heading + "\n");
    if (at == std::string::npos) return "";
    // Searching from `at` itself would find this entry's own heading again. Only "### " ends an
    // entry, so a section's "## " line doesn't, and the last entry runs to the end of the text.
    const size_t end = Text().find("\n### ", at + 1);
    // Both surrounding newlines are dropped: with `at` 10 and `end` 50 the entry is the 39
    // characters from 11 to 49. A text sought with a closing newline therefore matches an entry's
    // last line only if a blank line follows it.
    return Text().substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

// Checks that the entry under `heading` says each text of `said`, in that order.
void ExpectInOrder(const std::string& heading, const std::vector<std::string>& said) {
    const std::string entry = EntryOf(heading);
    // Ends this helper alone, so a caller's loop still goes on to its next case. Without it a
    // missing entry would be reported once for each text of `said`.
    ASSERT_NE(entry, "") << heading;
    size_t at = 0;
    for (const std::string& text : said) {
        // Each search starts where the last match ended, so the same text listed twice needs two
        // occurrences. A text not found leaves `at` where it was, and the later ones are still
        // checked.
        const size_t found = entry.find(text, at);
        EXPECT_NE(found, std::string::npos) << heading << " lacks, in order: " << text << "\n" << entry;
        if (found != std::string::npos) at = found + text.size();
    }
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(WireReference, EveryCallEventAndRecordOfTheListsHasItsEntry) {
    size_t calls = 0, events = 0, records = 0;
    // Makes the visitor for one list. The inner lambda refers to the test's own counter, not to a
    // copy, so the count is still there after the walk.
    const auto counted = [](size_t& count) {
        return [&count]<class T>() {
            ++count;
            std::optional<uint32_t> code;
            // Calls and events carry kCode and get it in their heading; a class without one leaves
            // `code` empty and is sought by its name alone.
            if constexpr (requires { T::kCode; }) code = uint32_t(T::kCode);
            const std::string heading = reference::EntryHeading(reference::ClassName<T>(), code);
            EXPECT_NE(EntryOf(heading), "") << heading;
        };
    };
    ForEachWireClass(AllCalls{}, counted(calls));
    // Added to the same counter as the factory's calls, so the 177 below includes the two classes
    // of UnmadeCalls.
    ForEachWireClass(reference::UnmadeCalls{}, counted(calls));
    ForEachWireClass(AllEvents{}, counted(events));
    ForEachWireClass(AllRecords{}, counted(records));
    // Fixed on purpose beside the walk: a call or event added to or dropped from a list must
    // change these numbers and the section titles below. The number of records is not fixed, only
    // matched against the headings.
    EXPECT_EQ(calls, 177u);
    EXPECT_EQ(events, 59u);
    // No entry beyond the lists' classes.
    EXPECT_EQ(Count(Text(), "\n### "), calls + events + records);
    EXPECT_NE(Text().find("## Calls (177)"), std::string::npos);
    EXPECT_NE(Text().find("## Events (59)"), std::string::npos);
}

TEST(WireReference, EveryFieldIsNamedByItsMember) {
    EXPECT_EQ(Text().find("`?`"), std::string::npos);
    // A field is written as its name in backticks, a space and its kind, so an empty name would
    // show as two backticks and a space.
    EXPECT_EQ(Text().find("`` "), std::string::npos);
}

// Entries of each shape, as a host developer reads them: fields in wire order with their kinds.
TEST(WireReference, EntriesGiveFieldsInWireOrderWithTheirKinds) {
    // A heading may stand in several rows, as 0x1002 and CZTFileEvent do. Each row searches from
    // the start of the entry, so order is checked within a row and not between rows.
    struct Case {
        const char* heading;
        std::vector<std::string> said;  // in this order
    } cases[] = {
        {"### 0xC006 CZTGSInviteUserFunc",
         {"Answered by the object of the request key.", "Request fields (after the request key):", "- `userId` u64",
          "- `uGameCode` u32", "- `uVirtualIDcode` u32", "Reply fields (after the result): none"}},
        {"### 0x1002 CZTRegisterCallbackFunc", {"Answered by the library.", "- `windowHandle` u32", "- `messageId` u32"}},
        {"### 0x1005 CZTDetachFromZTCOServerFunc", {"Answered by the service.", "- `processId` u32"}},
        {"### 0xC101 CZTCSSendChatMessageFunc", {"Request fields", "record CZTChatMessage"}},
        {"### 0xA101 CZTCSChatMessageReceivedEvent", {"Routing key: `uSerialKey`.", "Fields:", "record CZTChatMessage"}},
        {"### CZTFriendInfo",
         {"the fields of CZTRealFriendInfo come first", "- `szNickName` text(32)", "- `position` text(64)"}},
        // Result codes: a call's result word, an event's and a record's field.
        {"### 0xF000 CZTCharacterLoginFunc", {"Reply fields", "Results:", "- 0: the web service took the report"}},
        {"### 0x1113 CZTGetGameTokenFunc",
         {"Results:", "- 1: always", "Results in `authResult`:", "- 20015: the auth connection is not signed in"}},
        {"### 0x1001 CZTMessengerReplyEvent",
         {"Results in `nResultCode`:", "- 1: logged in", "- -99: no service could be started", "- -17: ",
          "- -5: ", "- any other value: the login server refused"}},
        {"### CZTFileEvent", {"Values of `transferValue1`:", "- 3: sent whole", "- 6: received whole"}},
        {"### CZTSessionInfo", {"Values of `sessionType`:", "- 1: a chat", "- 3: a file transfer, the receiver's side",
                                "Values of `status`:", "- 3: established"}},
        // Values that select behaviour: a mask's bits in hex, a list element's member, a result with two causes.
        {"### 0x1111 CZTInitializeFunc",
         {"Bits of `flags`:", "- 0x1: chats", "- 0x2: file transfers", "- 0x4: whiteboards", "- 0x80000000: alone"}},
        {"### 0x801C CZTSetServerInfoFunc",
         {"Values of `kind_` in each of `entries`:", "- 1: the login server", "- 3: the stat server",
          "- 6: the channel server", "- any other value:", "Values of `id_` in each of `entries`:", "- any value: not read"}},
        {"### 0x1002 CZTRegisterCallbackFunc",
         {"Results:", "- 1: registered", "- 0: call 0x1111 (initialize) has not run", "- 0: no post can reach the window"}},
        {"### 0xC301 CZTFDSControlFunc", {"Values of `controlKind`:", "- 1: accept", "- 2: cancel", "- 3: take the file off",
                                          "- any other value: nothing; the result is 0"}},
        {"### 0xC203 CZTFUSControlFunc", {"Values of `controlKind`:", "- 1: offer the file again", "- 2: cancel"}},
        {"### 0xC002 CZTGSWantCloseFunc", {"Values of `closeMode`:", "- 0: an orderly leave", "- any other value: a forced"}},
        {"### 0x1003 CZTRefreshEvent", {"Values of `kind`:", "- 1: ", "- 2: the friend and category lists", "- 3: "}},
        {"### 0xA101 CZTCSChatMessageReceivedEvent",
         {"Routing key: `uSerialKey`.", "Values of `message`:", "- the partner's lines, and each line the user says"}},
        {"### CZTFileEvent", {"Values of `transferValue2`:", "- the file's size in bytes", "Values of `transferValue3`:",
                              "- the bytes sent or written so far", "Values of `direction`:"}},
        {"### CZTDefaultUserInfo", {"Values of `status`:", "- 0: not yet known", "- 10: online", "- 14: offline"}},
    };
    for (const Case& c : cases) ExpectInOrder(c.heading, c.said);
}

// The events of the messenger link as a whole name no routing key, though their class keeps a key
// word (0x1001's is its result).
TEST(WireReference, OnlyEventsOfASessionRoomOrChannelNameARoutingKey) {
    // An empty entry would satisfy this too; that the entry exists is checked by the test that
    // walks the lists.
    EXPECT_EQ(EntryOf("### 0x1001 CZTMessengerReplyEvent").find("Routing key"), std::string::npos);
    EXPECT_NE(EntryOf("### 0x9006 CZTCRChatRoomMessageReceivedEvent").find("Routing key: `uSerialKey`."),
              std::string::npos);
}

// Each event names the registration whose window receives it: the 0x1002 windows, or the window of
// its own session (0xC001), room or channel (0xB001).
TEST(WireReference, EveryEventSaysWhichRegistrationReceivesIt) {
    // kCode is read without a test for it, so a class in the event list must have one to compile.
    ForEachWireClass(AllEvents{}, []<class T>() {
        const std::string heading = reference::EntryHeading(reference::ClassName<T>(), uint32_t(T::kCode));
        // The newline asks for a line that begins with these words, so the same words inside
        // another sentence don't count. "Received by no window" does count.
        EXPECT_NE(EntryOf(heading).find("\nReceived by "), std::string::npos) << heading;
    });
    const struct {
        const char* heading;
        // Pieces of the entry in order; the wording between them is left free.
        std::vector<std::string> said;
    } cases[] = {
        {"### 0xA101 CZTCSChatMessageReceivedEvent", {"Received by the window registered for its session with call 0xC001",
                                                      "never a 0x1002 window"}},
        {"### 0x9006 CZTCRChatRoomMessageReceivedEvent", {"Received by the window registered for its room with call 0xB001"}},
        {"### 0xC007 CZTChannelMessageEvent", {"Received by the window registered for the channel with call 0xB001",
                                               "as a room's line (0x9006)"}},
        {"### 0x1001 CZTMessengerReplyEvent", {"Received by every window registered with 0x1002"}},
        {"### 0x1005 CZTRequestNewFriendEvent", {"Received by the first window registered with 0x1002 alone"}},
        {"### 0xA001 CZTGSSessionCreatedEvent", {"Received by the first window registered with 0x1002 alone",
                                                 "the invitation", "`sessionType`", "0xC001"}},
        {"### 0x100B CZTInviteVirtualUserEvent", {"The service sends none", "comes as 0xA001"}},
        {"### 0x100E CZTRealFriendInfoChangedEvent", {"Received by no window", "0x1010"}},
    };
    for (const auto& c : cases) ExpectInOrder(c.heading, c.said);
}

// Every entry of the result tables stands under its own class, its title first, then its lines.
TEST(WireReference, ResultCodesStandUnderTheirClass) {
    // With no tables the loop below would check nothing and still pass.
    ASSERT_FALSE(reference::ResultTables().empty());
    for (const reference::ResultTable& table : reference::ResultTables()) {
        // The closing newlines, here and on the lines below, pin where each text ends: a title or
        // line that goes on with further words doesn't match.
        std::vector<std::string> said = {table.title + "\n"};
        for (const std::string& line : reference::ResultTextLines(table)) said.push_back(line + "\n");
        ExpectInOrder(table.heading, said);
    }
    // A class without an entry keeps the general rule and says nothing more.
    EXPECT_EQ(EntryOf("### 0x1005 CZTDetachFromZTCOServerFunc").find("Results"), std::string::npos);
}

}  // namespace
