/*
 * Answers, for an event code, which of a host's windows gets the event, as a ready English
 * sentence. The sentences sit in one constant table; phrases that recur are string macros, which
 * the compiler joins to the literals beside them, so each row ends up as a single string. The
 * lookup walks the table and hands out the stored text itself, or null when no row has the code.
 * The table describes delivery and does not steer it, so a change in how events are posted has to
 * be carried over here by hand.
 */
#include "client/include/reference/event_delivery.h"

namespace reference {
namespace {

// Both fields are plain values, so the whole table can be constexpr. The text points at a string
// literal, which lives as long as the program: nobody owns or frees it, and the pointer may
// outlive any copy of the row.
struct Delivery {
    uint32_t code;
    const char* text;
};

// The sentences share these forms.
#define EVERY "every window registered with 0x1002"
// These phrases are macros and not constants because only literals, or macros that expand to them,
// are joined when they stand side by side; a const char* variable could not be put in the middle
// of a row.
#define FIRST "the first window registered with 0x1002 alone"
// Opens with the text of FIRST, so rewording FIRST rewords the rows built on FRONT too. The inner
// macro is expanded where FRONT is used, not here, so FIRST must stay defined until the end of the
// table.
#define FRONT                                                                                                      \
    FIRST ", in the one host of the user that takes it: the host whose window is in front, else the last host to " \
          "read the event"
// Like the other phrases it ends without a full stop, because the rows continue it in different
// ways: 0xA00A goes on with a semicolon, 0xA101 with a full stop and a new sentence, and 0xA002
// adds nothing.
#define SESSION                                                                                                  \
    "the window registered for its session with call 0xC001 (request key: the session's key) alone, never a " \
    "0x1002 window. Until that registration the library holds it while the session's announcement (0xA001) "   \
    "waits for one, else drops it"
// Serves rooms and channels alike, since a channel's errors, members and lines come in a room's
// form; the rows add that in brackets. The row of 0x9003 also uses EVERY, because its error 8
// takes another way than the other errors.
#define ROOM                                                                                                       \
    "the window registered for its room with call 0xB001 (request key: the room's key) alone, in the host that " \
    "made or joined the room; held until that registration while the room's announcement (0x9007, 0x9001) "    \
    "waits for one"

// One row for each code. The codes stand in rising order for the reader alone: the lookup compares
// them one by one, so a new row works at any place, but of two rows with the same code the later
// would never be found. The macros expand inside the row: 0x1012 becomes "every window registered
// with 0x1002, then 0x100D of the same guild". An event that reaches no window still gets a row
// that says so, which keeps it apart from an unknown code.
constexpr Delivery kDeliveries[] = {
    {0x1001, EVERY ": a refused login at once; a login that succeeded once the library's copies of the user's record, "
             "friends and guilds are fresh (the library posts its own 0x1001 then)"},
    {0x1002, EVERY ", from the library, once the host's attachment to the service ends (after a 0x1003 of kind 3), "
             "whether the service closed the messenger connection, the host logged out or the login was refused"},
    {0x1003, EVERY ": kinds 1 to 3 are the library's own, posted once it has fetched its copy afresh and a window "
             "is registered; kinds 4 and 5 only with bit 0x20 of the flags of 0x1111"},
    {0x1004, "no window: the library keeps it"},
    {0x1005, FRONT ", only with bit 0x8 of the flags of 0x1111. While no window is registered it is kept, and posted "
             "to a window registered within 10 s of the last 0x1003 (reset)"},
    {0x1006, FRONT "; a message of type 7 (no automatic login again) reaches no window. The library's own messages "
             "(a note or room that failed) go to the first window"},
    {0x1007, FRONT},
    {0x1008, FRONT ", when the flags of 0x1111 take the note's kind; the plug host (game 0x10001) and game 0x12101 "
             "take every note they want whether in front or not"},
    {0x1009, EVERY "; of kind 4 the library's own, posted once it has fetched the settings afresh"},
    {0x100A, EVERY},
    {0x100B, FRONT ", only with the flag bit of its session type (0x1 chat, 0x2 file, 0x4 whiteboard) and once among "
             "the user's hosts. The service sends none: an invitation to a chat, a file or a whiteboard comes as "
             "0xA001, the session's announcement"},
    {0x100C, EVERY},
    {0x100D, EVERY ": the library makes it from each 0x1012, right after it, for hosts that read the older form"},
    {0x100E, "no window: the library updates its friend list and posts 0x1010 for each friend record the change "
             "touches"},
    {0x100F, "no window: the library updates its friend list and posts 0x1010 for each friend record the change "
             "touches"},
    {0x1010, EVERY ": the library's own, for each friend record a 0x100E or 0x100F changed"},
    {0x1011, EVERY},
    {0x1012, EVERY ", then 0x100D of the same guild"},
    {0x1013, EVERY},
    {0x1014, EVERY ", only with bit 0x8000 of the flags of 0x1111"},
    {0x1015, "no window: the library passes it on to none"},
    {0x1016, FRONT ", when the flags of 0x1111 take the note's kind (the note's text unescaped); the plug host (game "
             "0x10001) and game 0x12101 take every note they want whether in front or not"},
    {0x1017, EVERY ": the library's own, when the auth connection ended"},
    {0x1018, EVERY ": the library's own, when the second auth connection ended"},
    {0x9001, FIRST ": the library's announcement of a room or channel of this host (the room's key alone; 0x9007 "
             "comes before it): register a window for it with 0xB001 to receive its events"},
    {0x9002, "no window: the room's object keeps it (a channel's establishment comes as 0x9008)"},
    {0x9003, ROOM " (a channel's errors come in this form too; a room that ended tells no window). Error 8 (a guild "
             "room asked for that is open already) goes to " EVERY},
    {0x9004, ROOM " (a channel's members come in this form too)"},
    {0x9005, ROOM ", made by the library after each 0x9009"},
    {0x9006, ROOM " (a channel's lines come in this form too)"},
    {0x9007, FIRST ": the announcement of a room of this host, with 0x9001 after it; the room's later changes go "
             "to its own window"},
    {0x9008, FIRST ": a channel of this host now stands, in a room's form; a room's own 0x9008 reaches no window"},
    {0x9009, ROOM " (a channel's changes come in this form too)"},
    {0xA001, FIRST ": the library's announcement of a session of this host, and so the invitation: the \"si\" record's "
             "`sessionType` says a chat (1), a file offered to the user (3) or a whiteboard (4). It comes when the "
             "host's own request made the session, with the first line of a chat the partner opened, when a file "
             "offer's session stands, and for a whiteboard in the plug host (game 0x10001). Register a window for "
             "the session with 0xC001: what the session held until then goes to it"},
    {0xA002, SESSION},
    {0xA003, SESSION},
    {0xA004, SESSION},
    {0xA005, SESSION},
    {0xA006, SESSION},
    {0xA007, SESSION},
    {0xA008, SESSION},
    {0xA009, "no window: the library makes its session object from it"},
    {0xA00A, SESSION "; in a chat it comes as a line (0xA101) giving the reason"},
    {0xA101, SESSION ". Only with bit 0x1 of the flags of 0x1111; a line of a chat no host has registered for opens "
             "the session's announcement (0xA001) in the host in front, else the last host to read it"},
    {0xA102, "no window: in the host that asked for the multi-chat it brings the session's announcement (0xA001) "
             "to " FIRST},
    {0xA201, SESSION ". Only with bit 0x2 of the flags of 0x1111"},
    {0xA301, SESSION ". Only with bit 0x2 of the flags of 0x1111"},
    {0xA401, SESSION},
    {0xA402, SESSION},
    {0xA403, SESSION},
    {0xB001, EVERY ", only with bit 0x10000 of the flags of 0x1111"},
    {0xC001, "the window registered for the channel with call 0xB001, as a room's error (0x9003); a channel that "
             "ended tells no window"},
    {0xC002, "no window: the channel's object keeps it, and announces the channel as a room (0x9007, 0x9001) to "
             FIRST},
    {0xC003, "the channel's object makes a room's 0x9008 of it for " FIRST},
    {0xC004, "the window registered for the channel with call 0xB001, as a room's change (0x9009)"},
    {0xC005, "the window registered for the channel with call 0xB001, as a room's member event (0x9004) and line "
             "(0x9006)"},
    {0xC006, "the window registered for the channel with call 0xB001, as a room's member list (0x9004)"},
    {0xC007, "the window registered for the channel with call 0xB001, as a room's line (0x9006)"},
    {0xD001, EVERY ", after the library wrote its own log of that id"},
};

#undef EVERY
#undef FIRST
#undef FRONT
#undef SESSION
#undef ROOM

}  // namespace

// Compares the code with each row from the top and stops at the first match. 0x1004 gives "no
// window: the library keeps it", while 0x9999 matches no row and gives null.
const char* DeliveryOf(uint32_t eventCode) {
    for (const Delivery& d : kDeliveries)
        if (d.code == eventCode) return d.text;
    // Callers must test for null before they make a std::string of the result or print it.
    return nullptr;
}

}  // namespace reference
