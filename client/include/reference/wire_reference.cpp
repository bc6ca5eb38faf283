/*
 * Builds the whole reference as one Markdown string: a fixed preamble, then a counted section each
 * for calls, events and records. ForEachWireClass hands the classes of a wire list to a visitor,
 * and the visitors append to the same string, so the order of the calls is the order of the text.
 * For each class a visitor writes a heading, its field lines from DescribeFields and then the
 * result tables found under the class name. Classes and fields come from the wire lists at compile
 * time, while the prose and result meanings are kept by hand.
 */
#include "client/include/reference/wire_reference.h"

#include <cstdio>
#include <string>
#include <vector>

#include "calls/call_factory.h"
#include "client/call_routes.h"
#include "client/include/reference/event_delivery.h"
#include "client/include/reference/result_codes.h"
#include "client/include/reference/wire_description.h"
#include "serial/events/event_list.h"
#include "serial/records/record_list.h"

namespace reference {
namespace {

// A raw string, copied out as it stands. The call codes and ranges named in it are plain text, so
// a change to them in the code has to be repeated here.
constexpr const char* kPreamble = R"(# The calls and events of libQuorlink.so

Generated from the wire lists the library and the service are built from. How frames, sections,
texts and lists are laid out is in quorlink.h; this file says what each call and event holds.

- A **call** is a "fo" section. Its body starts with one u32: in a request the request key (the
  session, chat room or channel the call addresses; 0 for calls that address none), in a reply the
  result: 1 success, 0 failure, unless the call's "Results" say otherwise (the auth server's codes
  lie in 20000 to 20100). The fields listed follow that word. Until call 0x1111 (initialize) has
  run, every call but 0x1111, 0x2104, 0x2109 and 0x8000 to 0x8022 answers 0 and does nothing.
- Where a field's value selects what happens, or carries a result or a state, its entry lists the
  values ("Values of", "Bits of" for a mask, "Results in" for a result).
- An **event** is an "eo" section holding the fields listed. It is posted to a window the host
  registered as (message, wParam = the event code, lParam = the frame), the message being the
  `messageId` that registration gave. Each event's "Received by" says which registration: the
  windows registered with call 0x1002 (the messenger link as a whole: presence, friends, notes,
  guilds, and the announcements of new sessions, rooms and channels), or the one window the host
  registered for a session with call 0xC001, or for a chat room or channel with call 0xB001, each
  with the object's key as its request key. A session's, room's or channel's own events (its
  lines, members, files, its end) reach only that window, never a 0x1002 window: a host that means
  to follow a session registers a window for it once it is announced (0xA001, 0x9001).
  The routing key, where an event has one, is the field that names the session, chat room or
  channel the event belongs to: the same value as the request key of the calls that address it.
  The 0x10xx events tell of the messenger link as a whole and have none.
- A **record** is a complete section of its own (its tag and version given) wherever a field says
  "record"; the fields of a base record come first, inline. An "inline" field is written as its
  fields, with no section around them.
- Kinds: u8/u16/u32/u64 little-endian; text(N) a compact length and UTF-16LE units, kept to N - 1
  units on reading; blob(N) a compact length and at most N bytes; a list is its count, then its
  elements. A negative value of a u32 (a result such as -99) is its two's complement.
- **Answered by**: "the library" runs in the host's process and needs no service; "the service"
  is passed on to Quorhost; "the object of the request key" is answered by the library's own
  session, room or channel object when it holds one for that key, else passed on to the service.
)";

// The title carries no line end of its own: an empty list finishes the line with " none",
// otherwise a blank line sets the bullets apart as Markdown needs.
void PutFields(std::string& out, const char* title, const std::vector<FieldLine>& lines) {
    out += title;
    if (lines.empty()) {
        out += " none\n";
        return;
    }
    out += "\n\n";
    for (const FieldLine& line : lines) {
        // Two spaces per level make Markdown nest the bullets; a line of depth 2 starts with four.
        out += std::string(2 * line.depth, ' ') + "- ";
        // Condition lines have no name and would otherwise show an empty pair of backticks.
        if (!line.name.empty()) out += "`" + line.name + "` ";
        out += line.kind + "\n";
    }
}

// What the values of the class's result word or fields mean, where the table has them.
void PutResults(std::string& out, const std::string& className) {
    // A class without an entry adds nothing, not even a title, which leaves the general rule of
    // the preamble in force.
    for (const ResultTable* table : ResultsOf(className)) {
        out += "\n" + table->title + "\n\n";
        for (const std::string& line : ResultTextLines(*table)) out += line + "\n";
    }
}

// The first matching list wins. "the library" is the fallback, so a call left out of the three
// lists is reported as answered there.
template <class T>
const char* AnsweredBy() {
    if constexpr (kInWireList<T, UnmadeCalls>) return "nobody: the factory makes no call of this code, so the export returns 0";
    else if constexpr (kInWireList<T, SentToService>) return "the service";
    else if constexpr (kInWireList<T, RoutedByKey>) return "the object of the request key";
    else return "the library";
}

// Holds a reference, so a copy of the visitor still appends to the caller's string. Each class
// visited must have kCode, request and reply, the unmade calls too.
struct Calls {
    std::string& out;
    template <class T>
    void operator()() {
        const std::string name = ClassName<T>();
        out += "\n" + EntryHeading(name, uint32_t(T::kCode)) + "\n\nAnswered by " + AnsweredBy<T>() + ".\n\n";
        PutFields(out, "Request fields (after the request key):", DescribeFields<T::request>());
        out += "\n";
        PutFields(out, "Reply fields (after the result):", DescribeFields<T::reply>());
        PutResults(out, name);
    }
};

struct Events {
    std::string& out;
    template <class T>
    void operator()() {
        const std::string name = ClassName<T>();
        out += "\n" + EntryHeading(name, uint32_t(T::kCode)) + "\n\n";
        // A null result means no delivery is known for the code, and the line is left out.
        if (const char* delivery = DeliveryOf(uint32_t(T::kCode))) out += std::string("Received by ") + delivery + ".\n\n";
        // The 0x10xx events belong to the library and every window; a key word of theirs routes nothing.
        if constexpr (requires { T::serialKey; }) {
            // The mask keeps the high byte: 0x1002 gives 0x1000 and is passed over, 0xA001 gives
            // 0xA000 and has its key named. The requires test above lets events without a
            // serialKey compile.
            if ((uint32_t(T::kCode) & 0xFF00) != 0x1000)
                out += "Routing key: `" + detail::MemberName<T::serialKey>() + "`.\n\n";
        }
        PutFields(out, "Fields:", DescribeFields<T::fields>());
        PutResults(out, name);
    }
};

struct Records {
    std::string& out;
    template <class T>
    void operator()() {
        // Tag and version are read from a default-constructed object, so they must be set by the
        // class's own initializers.
        const T record;
        // The tag's high byte is its first letter: 0x4142 reads "AB". The closing 0 makes the
        // array a C string for the concatenation below.
        const char tag[3] = {char(record.tag >> 8), char(record.tag & 0xFF), 0};
        const std::string name = ClassName<T>();
        out += "\n" + EntryHeading(name, std::nullopt) + "\n\nTag \"" + tag + "\", version " + std::to_string(record.version);
        // A void WireBase marks a record without a base; otherwise the base is named in the same
        // sentence.
        if constexpr (!std::is_void_v<typename T::WireBase>) {
            out += "; the fields of " + ClassName<typename T::WireBase>() + " come first";
        }
        out += ".\n\n";
        PutFields(out, "Fields:", DescribeFields<T::fields>());
        PutResults(out, name);
    }
};

}  // namespace

// Pads to four upper-case digits, so 0xF0 becomes "0x00F0", and a larger code simply takes more.
// The buffer suffices for any 32-bit code: "0x", eight digits and the terminator are 11 chars.
std::string EntryHeading(const std::string& className, std::optional<uint32_t> code) {
    if (!code) return "### " + className;
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04X", unsigned(*code));
    return "### " + std::string(hex) + " " + className;
}

std::string WireReferenceText() {
    std::string out = kPreamble;
    // Both call lists are printed under this heading, so the count adds both; a further list would
    // have to join the sum as well as the visits.
    out += "\n## Calls (" + std::to_string(WireListSize(AllCalls{}) + WireListSize(UnmadeCalls{})) + ")\n";
    ForEachWireClass(AllCalls{}, Calls{out});
    ForEachWireClass(UnmadeCalls{}, Calls{out});
    out += "\n## Events (" + std::to_string(WireListSize(AllEvents{})) + ")\n";
    ForEachWireClass(AllEvents{}, Events{out});
    out += "\n## Records (" + std::to_string(WireListSize(AllRecords{})) + ")\n";
    ForEachWireClass(AllRecords{}, Records{out});
    return out;
}

}  // namespace reference
