#include "client/include/reference/wire_reference.h"

#include <gtest/gtest.h>

#include <string>

#include "calls/call_factory.h"
#include "client/include/reference/wire_description.h"
#include "serial/events/event_list.h"
#include "serial/records/record_list.h"

namespace {

const std::string& Text() {
    static const std::string text = reference::WireReferenceText();
    return text;
}

// The part of the text from a heading's line to the next heading of any class.
std::string EntryOf(const std::string& heading) {
    const size_t at = Text().find("\n" + heading + "\n");
    if (at == std::string::npos) return "";
    const size_t end = Text().find("\n### ", at + 1);
    return Text().substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

std::string CodeHeading(uint32_t code, const std::string& name) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04X", code);
    return "### " + std::string(hex) + " " + name;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(WireReference, EveryCallEventAndRecordOfTheListsHasItsEntry) {
    size_t calls = 0, events = 0, records = 0;
    const auto counted = [](size_t& count) {
        return [&count]<class T>() {
            ++count;
            std::string heading = "### " + reference::ClassName<T>();
            if constexpr (requires { T::kCode; }) heading = CodeHeading(uint32_t(T::kCode), reference::ClassName<T>());
            EXPECT_NE(EntryOf(heading), "") << heading;
        };
    };
    ForEachWireClass(AllCalls{}, counted(calls));
    ForEachWireClass(reference::UnmadeCalls{}, counted(calls));
    ForEachWireClass(AllEvents{}, counted(events));
    ForEachWireClass(AllRecords{}, counted(records));
    EXPECT_EQ(calls, 177u);
    EXPECT_EQ(events, 59u);
    // No entry beyond the lists' classes.
    EXPECT_EQ(Count(Text(), "\n### "), calls + events + records);
    EXPECT_NE(Text().find("## Calls (177)"), std::string::npos);
    EXPECT_NE(Text().find("## Events (59)"), std::string::npos);
}

TEST(WireReference, EveryFieldIsNamedByItsMember) {
    EXPECT_EQ(Text().find("`?`"), std::string::npos);
    EXPECT_EQ(Text().find("`` "), std::string::npos);
}

// Entries of each shape, as a host developer reads them: fields in wire order with their kinds.
TEST(WireReference, EntriesGiveFieldsInWireOrderWithTheirKinds) {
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
    };
    for (const Case& c : cases) {
        const std::string entry = EntryOf(c.heading);
        ASSERT_NE(entry, "") << c.heading;
        size_t at = 0;
        for (const std::string& said : c.said) {
            const size_t found = entry.find(said, at);
            EXPECT_NE(found, std::string::npos) << c.heading << " lacks, in order: " << said << "\n" << entry;
            if (found != std::string::npos) at = found + said.size();
        }
    }
}

}  // namespace
