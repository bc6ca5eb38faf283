/*
 * Holds the explanations of the values that calls, events and records carry, and turns them into
 * Markdown list lines. Each explanation is a table tied to one class; the rows are written by
 * hand, while class names, codes and most field names are taken from the types, so the compiler
 * catches a field that is gone. The tables are built once, on the first request, and stay
 * unchanged after that. A lookup by class name hands out pointers into that one set, in the order
 * the tables were added, and the printer then words each row by its kind.
 */
#include "client/include/reference/result_codes.h"

#include <cstdio>
#include <optional>

#include "calls/call_factory.h"
#include "calls/character_link.h"
#include "calls/login.h"
#include "calls/session_kinds.h"
#include "client/auth/auth_result.h"
#include "client/character_link.h"
#include "client/include/reference/wire_description.h"
#include "client/include/reference/wire_reference.h"
#include "serial/events/channel_events.h"
#include "serial/events/chat_room_events.h"
#include "serial/events/connection_events.h"
#include "serial/events/event_list.h"
#include "serial/events/friend_events.h"
#include "serial/events/session_events.h"
#include "serial/records/chat_message.h"
#include "serial/records/file.h"
#include "serial/records/record_list.h"
#include "serial/records/session.h"
#include "serial/records/user.h"
#include "serial/server_info.h"

namespace reference {
namespace {

using Lines = std::vector<ResultLine>;
using Tables = std::vector<ResultTable>;

// True when the class is in at least one of the four lists. Calls in UnmadeCalls count as well, so
// they can be given tables like the others.
template <class T>
constexpr bool kListed = kInWireList<T, AllCalls> || kInWireList<T, UnmadeCalls> || kInWireList<T, AllEvents> ||
                         kInWireList<T, AllRecords>;

// A row for whatever the rows above it do not name. Its 0 is a filler that is not printed, and it
// belongs last in a table, since its wording depends on whether something stands before it.
ResultLine Others(const char* meaning) { return {0, meaning, true}; }
// A row of free text with no value in front, for fields whose content is explained and not listed.
// The 0 is a filler here too.
ResultLine Note(const char* meaning) { return {0, meaning, false, true}; }

// Every helper below makes its tables through this one, so the check of the class and the form of
// the heading are the same for all.
template <class T>
ResultTable Entry(std::string title, const Lines& lines) {
    // Stops the build when a table is written for a class outside the wire lists.
    static_assert(kListed<T>, "a result table names a class of the wire lists");
    std::optional<uint32_t> code;
    // Records have no kCode. The test is made at compile time and the assignment is dropped for
    // them, so they compile and pass an empty code on to the heading.
    if constexpr (requires { T::kCode; }) code = uint32_t(T::kCode);
    // The class name goes in twice: by itself as the key that ResultsOf compares, and inside the
    // heading.
    return {ClassName<T>(), EntryHeading(ClassName<T>(), code), std::move(title), lines};
}

// The result word of each call named.
template <class... T>
void Results(Tables& out, const Lines& lines) {
    (out.push_back(Entry<T>("Results:", lines)), ...);
}

// The values of a field of a call, an event or a record.
template <class T, auto M>
void ResultsIn(Tables& out, const Lines& lines) {
    // A class without a code is taken for a record. Its field is a state to read and not the
    // outcome of something, so the title says "Values of" where a call or an event gets "Results
    // in".
    constexpr bool kRecord = !requires { T::kCode; };
    out.push_back(Entry<T>(std::string(kRecord ? "Values of `" : "Results in `") + detail::MemberName<M>() + "`:", lines));
}

// The values of a field of a call, an event or a record that select what happens, or the bits of
// a mask field; `part` names the member of each element when the field is a list.
template <class T, auto M>
void ValuesOf(Tables& out, const Lines& lines, const char* part = nullptr) {
    const std::string field = detail::MemberName<M>();
    // With a part the title names both levels: "kind_" and the list "entries" give "Values of
    // `kind_` in each of `entries`:". Without one it names the field alone.
    out.push_back(Entry<T>("Values of `" + (part ? std::string(part) + "` in each of `" : "") + field + "`:", lines));
}
template <class T, auto M>
void BitsOf(Tables& out, const Lines& lines) {
    out.push_back(Entry<T>("Bits of `" + detail::MemberName<M>() + "`:", lines));
    // Marks the table just added, so it has to follow the push_back. The mark makes
    // ResultTextLines print the values in hex: 0x8000 appears as 0x8000 and not as 32768.
    out.back().bits = true;
}

// What a host puts in the fields whose value is not a free choice: the game, the login's words,
// the friend a session asks for, the process, the registration's message, a chat line's record.
template <class... T>
void SameValues(Tables& out, const Lines& lines, auto member) {
    (out.push_back(Entry<T>(std::string("Values of `") + member + "`:", lines)), ...);
}

// Adds its tables to those already in the list. As it runs last, a class that has tables from both
// places, such as CZTRegisterCallbackFunc, shows its results first and what to put in its fields
// after them.
void HostValues(Tables& out) {
    // A note and not a list of values, because the code is put together from two halves: locale
    // 0x200 shifted up by 16 bits plus game 1 is 0x2000001. In the same way 0x10001 is locale 1,
    // game 1, which the whiteboard bit of the flags table writes in decimal as 65537.
    const Lines gameCode = {
        Note("the host's game: its locale's code in the high 16 bits, the game's number in the low 16 (game 1 of the "
             "US locale 0x200 is 0x2000001; the Korean games are 0x1xxxx). It picks the game's default flags, the "
             "name in chats and the notes of its characters; a code the game table does not hold has no default "
             "flags (0), and 0x10001 is the plug host, which presents every game's notes and whiteboards"),
    };
    ValuesOf<CZTInitializeFunc, &CZTInitializeFunc::uGameCode>(out, gameCode);
    // Unlike 0x1111, where an unknown code merely has no default flags, this login fails for 0.
    ValuesOf<CZTLoginBrastelPassportFunc, &CZTLoginBrastelPassportFunc::uGameCode>(
        out, {Note("the host's game, as in 0x1111; 0 refuses the login (the result is 0)")});
    ValuesOf<CZTLoginBrastelPassportFunc, &CZTLoginBrastelPassportFunc::hostVersion>(
        out, {Note("the host program's version, four 16-bit parts, most significant first: passed to the login server "
                   "as it stands (the login's \"login value\"); the library's own logins send 0x0001000000000000 "
                   "(1.0.0.0). The loopback servers do not read it: 0 does there")});
    BitsOf<CZTLoginBrastelPassportFunc, &CZTLoginBrastelPassportFunc::optionWord>(
        out, {{0x10000, "the login's default options, which every login of the library sends (0x10000 alone); the "
                        "word is passed to the login server as the login's flags"}});
    // The same field as in the Brastel login, but here the host's value is replaced. The row
    // stands alone, so it prints as "any value".
    ValuesOf<CZTLoginPassportFunc, &CZTLoginPassportFunc::hostVersion>(
        out, {Others("not read: the library puts in the host program's file version")});
    BitsOf<CZTLoginPassportFunc, &CZTLoginPassportFunc::optionWord>(
        out, {{0x10000, "the login's default options; the word is passed to the login server as the login's flags"}});
    // The two fields are read together: 0 and 0xFFFFFFFF have their special meaning only while
    // uVirtualIDcode is 0. The second text repeats its value in hex because the printer writes it
    // in decimal, as 4294967295.
    ValuesOf<CZTGetFriendListFunc, &CZTGetFriendListFunc::uGameCode>(
        out, {{0, "with `uVirtualIDcode` 0: the friends of every game identity of the user, in their categories and "
                  "out of them"},
              {0xFFFFFFFF, "(0xFFFFFFFF) with `uVirtualIDcode` 0: the friends of the host's game, identity 1"},
              Others("the friends of the user's game identity (`uGameCode`, `uVirtualIDcode`)")});

    // The friend a session asks for, as the friend list names him.
    const Lines peer = {
        Note("`oidFriend`: the friend's `oidFriend` from his CZTFriendInfo (0x4001, 0x4002)"),
        Note("`uGameCode`, `uVirtualIDcode`: the game identity he is a friend as: his record's `keyVirtual` (0 and 0 "
             "for the person); the user's own identity in the session is the current one"),
    };
    ValuesOf<CZTRequestChatSessionFunc, &CZTRequestChatSessionFunc::key>(out, peer);
    ValuesOf<CZTRequestFileUploadSessionFunc, &CZTRequestFileUploadSessionFunc::key>(out, peer);
    ValuesOf<CZTRequestWBSessionFunc, &CZTRequestWBSessionFunc::key>(out, peer);
    // The same three parts, once for each person invited. No part name is passed, since the notes
    // themselves name the members.
    ValuesOf<CZTRequestMultiChatSessionFunc, &CZTRequestMultiChatSessionFunc::invitees>(out, peer);
    const Lines friendKey = {
        Note("the three parts of the friend's CZTFriendInfo as they stand: `oidFriend`, `keyOwner` (the user's own "
             "identity whose friend he is, the session's identity) and `keyVirtual` (his)"),
    };
    // These calls also take the user's own identity, keyOwner, where the plain ones use the
    // current identity. All three parts have to come from the same friend record.
    ValuesOf<CZTRequestChatSessionExFunc, &CZTRequestChatSessionExFunc::key>(out, friendKey);
    ValuesOf<CZTRequestFileUploadSessionExFunc, &CZTRequestFileUploadSessionExFunc::key>(out, friendKey);

    const Lines stamped = {Others("not read: the library puts in this process's id, the process that serves the "
                                  "session (its windows get the session's events)")};
    // The field is given by name because one pointer to member cannot serve several classes. The
    // compiler therefore does not check the text: if processId is renamed in one of these classes,
    // the string has to be changed by hand.
    SameValues<CZTRequestChatSessionFunc, CZTRequestMultiChatSessionFunc, CZTRequestFileUploadSessionFunc,
               CZTRequestWBSessionFunc, CZTReplySessionRequestFunc, CZTRequestSessionToOtherFunc,
               CZTRequestChatSessionExFunc, CZTRequestFileUploadSessionExFunc>(out, stamped, "processId");
    // Setting 0 gives the session up. A host has no need to make the call after registering a
    // window, as the library does so at 0xC001.
    ValuesOf<CZTGSSetServingProcessIDFunc, &CZTGSSetServingProcessIDFunc::processId>(
        out, {{0, "no process serves the session any more (the library sends it before it closes one it serves)"},
              Others("the client process that serves the session; the library sends it itself at 0xC001")});
    // The reading side of the same number: 0 marks an invitation nobody has taken up, so a host
    // can tell a waiting session from one that another process serves.
    ValuesOf<CZTSessionInfo, &CZTSessionInfo::processId>(
        out, {{0, "no host serves the session yet: an invitation, until a host registers a window for it (0xC001)"},
              Others("the process id of the host that serves the session")});
    // One call adds two tables, one for each class, with the same rows.
    SameValues<CZTAttachToZTCOServerFunc, CZTDetachFromZTCOServerFunc>(
        out, {Others("the host's process id: the library sends these calls itself when it attaches to the service and "
                     "lets it go")},
        "processId");

    // At most one of the two keys counts. With existingKey 0 and newKey 7 the host goes on with 7;
    // with 7 and 0 it also goes on with 7, but in a session that stood before; with 0 and 0 there
    // is none to go on with.
    const Lines keyPair = {
        Note("`existingKey`: the key of a session (or room) that already stood with that partner and is reused; 0 "
             "when a new one was made"),
        Note("`newKey`: the key of the one made; 0 when an existing one is reused. Go on with `newKey` when it is not "
             "0, else `existingKey`; both 0: the request failed"),
    };
    // Rooms and channels answer with the same pair as sessions, so one set of rows serves all nine
    // calls.
    SameValues<CZTRequestChatSessionFunc, CZTRequestFileUploadSessionFunc, CZTRequestWBSessionFunc,
               CZTRequestSessionToOtherFunc, CZTRequestChatSessionExFunc, CZTRequestFileUploadSessionExFunc,
               CZTJoinToChatRoomFunc, CZTJoinToChatRoomExFunc, CZTJoinChannelFunc>(out, keyPair, "keys");

    // The number is the host's own choice and tells the library's posts from other messages in its
    // loop. The event code travels in wParam, so one number is enough for all events.
    const Lines message = {
        Others("the message number the library posts with: each post to the window is (this number, wParam = the "
               "event code, lParam = the event's frame); any value the host's loop recognizes"),
    };
    ValuesOf<CZTRegisterCallbackFunc, &CZTRegisterCallbackFunc::messageId>(out, message);
    ValuesOf<CZTGSRegisterCallbackFunc, &CZTGSRegisterCallbackFunc::messageId>(out, message);
    ValuesOf<CZTCRRegisterCallbackFunc, &CZTCRRegisterCallbackFunc::messageId>(out, message);

    // A chat line as a host says it (0xC101) and reads it (0xA101, 0x9006).
    ValuesOf<CZTChatMessage, &CZTChatMessage::uGameCode>(
        out, {Note("with `uVirtualIDcode`: the sender's game identity; in a line said the service puts in the user's "
                   "identity in the session (0 and 0 will do)")});
    ValuesOf<CZTChatMessage, &CZTChatMessage::avatar>(
        out, {Note("passed on as given; an empty one is the \"ai\" record of a u8 0 and a u32 0")});
    // The first note is about lines a host sends, the second about lines it reads. An empty name
    // is the one case the service does not fill in, so a host that leaves it empty sends a line
    // without a sender.
    ValuesOf<CZTChatMessage, &CZTChatMessage::szSenderName>(
        out, {Note("in a line said: any name that is not empty; the service puts in the user's nickname in the session "
                   "(with \"@\" and the game's short name for games that name their players so). Empty is sent "
                   "empty"),
              Note("\"_NOTICE_\" (sessions) and \"_SYSTEM_\" (rooms, channels) mark the lines the library or the "
                   "service made up: members who came, went or changed, a partner who cannot chat")});
    ValuesOf<CZTChatMessage, &CZTChatMessage::secondText>(
        out, {Note("passed on as given, as is `thirdText`; the made-up lines leave both empty")});
    ValuesOf<CZTChatMessage, &CZTChatMessage::text>(out, {Note("the line itself, up to 1023 units")});
    // Printed as bits, so the last row reads "any other bit" and not "any other value".
    BitsOf<CZTChatMessage, &CZTChatMessage::messageFlags>(
        out, {{0x1, "set by the service when the text holds a word of the game's filtered-word list"},
              Others("passed on as given: 0 will do")});
}

// Adds the tables subject by subject. The order matters only among tables of the same class, which
// are shown as they were added. Values with a named constant use it and follow the code; bare
// numbers and the texts have to be kept in step by hand. A catch-all row comes last in its table.
Tables MakeTables() {
    Tables out;

    // ---- the library, its windows and its servers ----
    BitsOf<CZTInitializeFunc, &CZTInitializeFunc::flags>(
        out, {{0x1, "chats: invitations to a chat (0xA001 of session type 1, with the partner's first line) reach the "
                    "host and the chat's lines arrive (0xA101). While no host of the user has it, the service answers a partner's line with a notice "
                    "that the user cannot chat and closes the chat: the partner's chat fails"},
              {0x2, "file transfers: offers (0xA001 of session type 3) reach the host and the files' events arrive "
                    "(0xA201, 0xA301)"},
              {0x4, "whiteboards: invitations (0xA001 of session type 4) reach the host; only game 65537 (the plug "
                    "host) presents whiteboards"},
              {0x8, "a friend request (0x1005) brings the host's window forward"},
              {0x20, "notes of kinds 1 and 8, and refresh kinds 4 and 5 of 0x1003"},
              {0x40, "notes to the characters of the host's own game (kind 2)"},
              {0x80, "notes of kind 3"},
              {0x200, "notes of kind 4"},
              {0x400, "notes of kind 5"},
              {0x800, "notes of kind 6"},
              {0x2000, "guild notes of other guilds (kind 7)"},
              {0x4000, "notes of the user's own guild (kind 7, sub-kind 5)"},
              {0x8000, "custom notices (0x1014)"},
              {0x10000, "attendance events (0xB001)"},
              {kGameDefaultFlags, "alone, the value stands for the game's own default flags; 0 takes no "
                                  "session and no note at all"}});
    // Two rows carry 0 because the one result has two causes. Rows are printed as they stand and
    // not merged by value, so each cause gets its own line. The first cause holds for nearly all
    // calls, which is why 0x1111 has to run before the others.
    const Lines registered = {
        {1, "registered: the library posts its events to the window"},
        {0, "call 0x1111 (initialize) has not run: until it has, every call but 0x1111, 0x2104, 0x2109 and 0x8000 "
            "to 0x8022 answers 0 and does nothing"},
        {0, "no post can reach the window: an unknown handle, or a program that exports no host table"},
    };
    Results<CZTRegisterCallbackFunc>(out, registered);
    // An entry is chosen by its kind, and the order of entries within a kind counts as well: the
    // messenger login connects to the first login server given.
    ValuesOf<CZTSetServerInfoFunc, &CZTSetServerInfoFunc::entries>(
        out, {{kServerKindLogin, "the login server (the messenger login connects to the first)"},
              {kServerKindSession, "the session server: chats, files and whiteboards fall back to it, rooms are "
                                   "made on it"},
              {kServerKindStat, "the stat server: guild presence, and the address of a guild's chat room"},
              {kServerKindChannel, "the channel server"},
              {kServerKindAuth, "the auth server (calls 0x110F to 0x1115)"},
              {kServerKindNote, "the note service: its URL becomes the current region's note address"},
              Others("no server the library or the service asks for")},
        "kind_");
    // A second table for the same field, this time for another member of its elements. The part
    // name in the title is what tells the two apart.
    ValuesOf<CZTSetServerInfoFunc, &CZTSetServerInfoFunc::entries>(
        out, {Others("not read: the entries of a kind are used in the order given (every built-in entry has 0)")},
        "id_");
    // Kind 3 has two causes, a fresh guild list and a lost attachment, and the number does not
    // tell them apart: a host has to read the lists again and be ready to find them empty.
    ValuesOf<CZTRefreshEvent, &CZTRefreshEvent::kind>(
        out, {{1, "the user's own record was fetched afresh (call 0x2001 reads it)"},
              {2, "the friend and category lists were fetched afresh: after a login, the friend list is ready"},
              {3, "the guild list was fetched afresh; also sent when the host's attachment to the service ended "
                  "(the lists were emptied)"},
              {4, "passed on from the service only with bit 0x20 of the flags of 0x1111"},
              {5, "passed on from the service only with bit 0x20 of the flags of 0x1111"}});
    // Codes 13 and 14 both mean offline, so a test for one alone misses the other. Code 17 occurs
    // only in the user's own record, though the rows are shared with the session members.
    const Lines presence = {
        {0, "not yet known"},
        {10, "online"},
        {11, "online, busy"},
        {12, "online, away"},
        {13, "offline as far as sessions go: no chat can be asked for"},
        {14, "offline"},
        {17, "(the user's own record only) signed in to the auth server, not logged in to the messenger"},
    };
    ValuesOf<CZTDefaultUserInfo, &CZTDefaultUserInfo::status>(out, presence);
    ValuesOf<CZTSessionMemberInfo, &CZTSessionMemberInfo::status>(out, presence);

    // ---- session kinds, closing, lines and files ----
    const Lines sessionTypes = {
        {kSessionTypeChat, "a chat"},
        {kSessionTypeFileUpload, "a file transfer, the sender's side"},
        {kSessionTypeFileDownload, "a file transfer, the receiver's side"},
        {kSessionTypeWhiteboard, "a whiteboard (in a chat)"},
    };
    // A file transfer has two types, one for each side, so code that looks for transfers has to
    // test both. An offer reaches the receiving host as the download type.
    ValuesOf<CZTSessionInfo, &CZTSessionInfo::sessionType>(out, sessionTypes);
    ValuesOf<CZTInviteVirtualUserEvent, &CZTInviteVirtualUserEvent::sessionType>(out, sessionTypes);
    // Only 0 is orderly; any other value forces the leave, so 1 and 2 act alike.
    ValuesOf<CZTGSWantCloseFunc, &CZTGSWantCloseFunc::closeMode>(
        out, {{0, "an orderly leave (the library's chats use it)"},
              Others("a forced leave: the partner is told reason 2 (the library's file and whiteboard sessions use "
                     "1)")});
    // The user's own lines come back in the same event. A host that draws a line when it sends it
    // would show it twice unless it skips the copy.
    ValuesOf<CZTCSChatMessageReceivedEvent, &CZTCSChatMessageReceivedEvent::message>(
        out, {Note("the partner's lines, and each line the user says (0xC101) once the session is established, in the "
                   "order said, under the user's own name: a host that shows its own lines as it sends them skips "
                   "their copies"),
              Note("the library's own notices (a partner who cannot chat, a line that could not be sent) come as "
                   "lines too")});
    // Both sides' controls differ in kind 1 alone.
    const auto controls = [](const char* kindOne) {
        // The type is written out because a lambda cannot deduce its return type from a bare
        // braced list.
        return Lines{{1, kindOne},
                     {2, "cancel the file"},
                     {3, "take the file off the list (not while it is offered or moving)"},
                     Others("nothing; the result is 0")};
    };
    // Kind 1 is where the two sides part: the receiver accepts with it, while the sender offers
    // the file again.
    ValuesOf<CZTFDSControlFunc, &CZTFDSControlFunc::controlKind>(
        out, controls("accept the offered file: it is received into the session's download folder (0xC303 sets it)"));
    ValuesOf<CZTFUSControlFunc, &CZTFUSControlFunc::controlKind>(
        out, controls("offer the file again (one that failed or was cancelled)"));
    ValuesOf<CZTFileEvent, &CZTFileEvent::transferValue2>(out, {Note("the file's size in bytes")});
    // Together with transferValue2 this gives the progress: 250 of 1000 bytes is a quarter. The
    // end is better read from transferValue1, since for an empty file the two numbers are equal
    // from the start.
    ValuesOf<CZTFileEvent, &CZTFileEvent::transferValue3>(
        out, {Note("the bytes sent or written so far: equal to the size once the file is whole")});
    ValuesOf<CZTFileEvent, &CZTFileEvent::direction>(out, {{0, "the file is received"}, {1, "the file is sent"}});

    // ---- the logins ----
    const Lines messengerLogin = {
        {1, "the login is under way (or the messenger is online already); its outcome arrives as event 0x1001"},
        {0, "no login started: another is under way, the call names no game, or no service could be reached "
            "(event 0x1001 then says -99)"},
    };
    // A result of 1 only says that the login is running. Whether it succeeded is known when event
    // 0x1001 arrives, so a host must not go on as logged in before that.
    Results<CZTLoginPassportFunc, CZTLoginBrastelPassportFunc>(out, messengerLogin);
    // The failure is told twice, by the result 0 and by the event with -17. A host that reports
    // both shows the same error two times.
    Results<CZTLoginMessengerFunc>(
        out, {{1, "the library logs in on its own thread; the outcome arrives as event 0x1001"},
              {0, "the auth connection is not signed in (event 0x1001 says -17 too)"}});

    // The two answers run opposite ways: authResult 0 is success, while the call's own result is 1
    // for success and 0 for failure. The value for a security login is no final refusal, since
    // call 0x1112 carries the same sign-in on.
    ResultsIn<CZTLoginAuthFunc, &CZTLoginAuthFunc::authResult>(
        out, {{0, "signed in (the result is 1; for any other value it is 0)"},
              {kAuthResultFailure, "no usable answer: no server, no reply, an unexpected or unlisted reply, or the "
                                   "user's data could not be fetched after the sign-in"},
              {kAuthResultSecurityLoginFollows, "the server asks for a security login: call 0x1112 completes it"},
              {kAuthResultNotSignedIn, "the passport does not parse (also the server's own 20015)"},
              {kAuthResultNotInitialized, "call 0x1111 (initialize) has not run"},
              {20006, "the server's 20006, also for its 20012"},
              Others("the auth server's refusal, passed on as it came (codes of 20002 to 20100)")});
    ResultsIn<CZTLoginAuthSecurityCNFunc, &CZTLoginAuthSecurityCNFunc::authResult>(
        out, {{0, "signed in (the result is 1; for any other value it is 0)"},
              {kAuthResultFailure, "no security login is asked for, or no usable answer came"},
              Others("the auth server's refusal, passed on as for call 0x110F")});
    // The result says nothing about success here, unlike the logins above: a host that tests it
    // alone would take a failed request for a token.
    Results<CZTGetGameTokenFunc>(out, {{1, "always: `authResult` says whether `tokenValue` holds a token"}});
    ResultsIn<CZTGetGameTokenFunc, &CZTGetGameTokenFunc::authResult>(
        out, {{0, "`tokenValue` holds the game token"},
              {kAuthResultNotSignedIn, "the auth connection is not signed in"},
              {kAuthResultFailure, "no usable answer came"},
              Others("the auth server's refusal, passed on (20012 to 20016, 20038 to 20042)")});
    // Success and failure read as for call 0x110F, but no row leads on to a security login.
    ResultsIn<CZTPCBangLoginFunc, &CZTPCBangLoginFunc::authResult>(
        out, {{0, "signed in (the result is 1; for any other value it is 0)"},
              {kAuthResultNotInitialized, "call 0x1111 (initialize) has not run"},
              {kAuthResultFailure, "no usable answer came, or the user's data could not be fetched"},
              Others("the auth server's refusal, passed on as for call 0x110F")});

    // ---- the character reports: the web service's own code is the result ----
    Results<CZTCharacterLoginFunc, CZTCharacterLogoutFunc, CZTCharacterRemoveFunc, CZTCharacterChangeNameFunc,
            CZTCharacterLogin64Func, CZTCharacterLogout64Func, CZTCharacterRemove64Func,
            CZTCharacterChangeName64Func, CZTCharacterSyncFunc, CZTCharacterSync64Func>(
        out, {{CBqGameCharacterLink::kServiceOk, "the web service took the report (0 is success here)"},
              {CBqGameCharacterLink::kServiceAlreadyDone, "the web service had the report already"},
              {CBqGameCharacterLink::kNoReply, "(0xFFFFFFFF) nothing sent or no answer read: not signed in, the game "
                                               "has no character link, a suppressed sync, or the request failed"},
              Others("the web service's refusal code")});

    // ---- files ----
    Results<CZTFUSSendFileFunc>(
        out, {{0, "the file was not added: too many files, a session of more than two users, or the file does not "
                  "open (the session's status text says which)"},
              Others("the file's number in the transfer, as its file events name it (a file offered before keeps "
                     "its number and is offered again)")});
    // A sent file goes from offered to sending to sent, a received one from offered by the partner
    // to receiving to received. A value that is not listed is the partner's reason for cancelling,
    // so a host must treat it as the end of the file and not as an unknown state.
    ResultsIn<CZTFileEvent, &CZTFileEvent::transferValue1>(
        out, {{filetransfer::kOffered, "offered, waiting for the partner to accept"},
              {filetransfer::kSending, "being sent"},
              {filetransfer::kSent, "sent whole (the end state of a sent file)"},
              {filetransfer::kOfferedByPartner, "offered by the partner, not accepted yet"},
              {filetransfer::kReceiving, "being received"},
              {filetransfer::kReceived, "received whole (the end state of a received file)"},
              {filetransfer::kOpenFailed, "the file could not be opened"},
              {filetransfer::kReadFailed, "reading the file failed"},
              {filetransfer::kWriteFailed, "writing the file failed, or the partner sent more or misplaced data"},
              {filetransfer::kPartnerFull, "the partner holds as many files as a transfer may"},
              {filetransfer::kPartnerNoClient, "no program of the partner takes files"},
              {filetransfer::kCancelledByUser, "cancelled"},
              Others("cancelled by the partner, with the partner's reason")});

    // ---- sessions, rooms, channels ----
    ResultsIn<CZTSessionInfo, &CZTSessionInfo::status>(
        out, {{session_status::kStatus_Connecting, "connecting to the session's server"},
              {session_status::kStatus_Connected, "connected, the partner not (yet) there"},
              {session_status::kStatus_Inviting, "inviting the partner"},
              {session_status::kStatus_SessionEstablished, "established: lines and files go through"},
              {session_status::kStatus_SwitchingServer, "moving to another server"},
              {session_status::kStatus_Rejoined, "on the new server, waiting for the members to come back"},
              {session_status::kStatus_Closed, "closed"},
              {session_status::kStatus_ConnectionFailed, "no connection (also a new session that has not connected)"}});
    // Reason 1 covers two cases that only the event's texts can tell apart.
    ResultsIn<CZTGSInviteRejectedEvent, &CZTGSInviteRejectedEvent::reason>(
        out, {{1, "the invited user declined, or does not have the inviter as a friend (the texts name them)"},
              {4, "nobody could be invited: no invitation was waiting to go out"},
              {5, "the invited user has no program that takes a session of that kind"},
              Others("the server's reason, passed on")});
    // These are the library's own numbers and not the server's reasons: the server's 8 becomes 7,
    // its 3 and 7 both become 3, and 2 and 4 both become 4. Error 8 has nothing to do with the
    // server's reason 8. Channels shown as rooms are translated as well, as the brackets say.
    ResultsIn<CZTCRChatRoomErrorEvent, &CZTCRChatRoomErrorEvent::error>(
        out, {{0, "a channel shown as a room ended, for a reason that has no room error of its own"},
              {1, "the room's server could not be reached, or the connection broke off (a channel's error 5)"},
              {2, "the room ended (the service removed it)"},
              {3, "the server refused the room or put the user out: its reasons 3 and 7 (a channel's error 4)"},
              {4, "the server refused the room: its reasons 2 and 4 (a channel's error 3)"},
              {5, "the server refused the room: its reason 5"},
              {6, "the server refused the room: its reason 6 (a channel's error 2)"},
              {7, "the server refused the room: its reason 8 (a channel's error 6)"},
              {8, "a guild chat room was asked for that is open already"}});
    // The server's reasons are renumbered here too, and once more when the channel is shown as a
    // room: reason 1 is channel error 2 and then room error 6, reason 2 is 3 and then 4, reason 4
    // is 6 and then 7.
    ResultsIn<CZTChannelErrorEvent, &CZTChannelErrorEvent::error>(
        out, {{1, "the channel ended (the service removed it)"},
              {2, "the channel server refused the join (its reason 1)"},
              {3, "the channel server refused the join (its reason 2)"},
              {5, "the channel server refused the join (its reason 3), or the connection failed or broke off"},
              {6, "the channel server refused the join (its reason 4)"}});

    // The field's name suggests a success code, but it holds the id of a search, which the host
    // compares with the one it was given and passes on to fetch the users.
    ResultsIn<CZTFindUserReplyEvent, &CZTFindUserReplyEvent::result>(
        out, {Others("the id of the search answered (the `searchId` of call 0x9002): call 0x9003 fetches its users")});

    // ---- the messenger and auth connections ----
    ResultsIn<CZTMessengerReplyEvent, &CZTMessengerReplyEvent::nResultCode>(
        out, {{0, "logged in (also: the messenger was online already)"},
              {1, "logged in"},
              {CZTMessengerReplyEvent::kNoConnection, "no service could be started or reached, or the service "
                                                      "reached no login server"},
              {CZTMessengerReplyEvent::kNotSignedIn, "no passport to log in with: call 0x110D found the auth connection "
                                                     "not signed in, or the text of call 0x110C is no passport"},
              {CZTMessengerReplyEvent::kOtherUser, "another user than the passport's: the login server answered for "
                                                   "another user, or (call 0x110C) this client's service has another "
                                                   "user online"},
              {CZTMessengerReplyEvent::kPlugHostTooOld, "the plug-in host program is older than its plug-in"},
              Others("the login server refused the login with this code")});
    // The logout reason also follows a refused login, after the 0x1001 that tells the refusal, so
    // it does not prove that the user was ever online.
    ResultsIn<CZTMsgConnectionClosedEvent, &CZTMsgConnectionClosedEvent::reason>(
        out, {{CZTMsgConnectionClosedEvent::kClosedCleanly, "the server closed the connection"},
              {CZTMsgConnectionClosedEvent::kClosedWithError, "the connection broke off or went stale, or the service ended"},
              {CZTMsgConnectionClosedEvent::kClosedByLogout, "logged out (the auth sign-out too), or the login was refused (after its 0x1001)"}});
    // Here the server's 20012 is reported as 20015, while the table of call 0x110F has it under
    // 20006. The two tables therefore cannot share their rows.
    ResultsIn<CZTAuthConnectionClosedEvent, &CZTAuthConnectionClosedEvent::reason>(
        out, {{1, "ended for a reason not listed here (an unexpected reply, an unlisted code)"},
              {2, "no auth server reached, or no reply came"},
              {20014, "the auth server's 20014"},
              {20015, "the auth server's 20015, also for its 20012"},
              {20018, "the auth server's 20018"}});
    // Comes last so that the advice on filling in fields follows the results of the same class.
    HostValues(out);
    return out;
}

}  // namespace

// The reference stays good for the rest of the program. ResultsOf gives out pointers into this
// vector, so it must not be changed or rebuilt after it was made.
const std::vector<ResultTable>& ResultTables() {
    // Built on the first call; the language makes sure that this happens once even when several
    // threads come here together.
    static const Tables tables = MakeTables();
    return tables;
}

// Makes one Markdown list item for each row, in the table's order. A plain row gives "- 10:
// online", a row of a bits table "- 0x1: ..." and a note its text alone. A table without rows
// gives an empty list.
std::vector<std::string> ResultTextLines(const ResultTable& table) {
    std::vector<std::string> out;
    for (const ResultLine& line : table.lines) {
        // Notes are dealt with first, because their value is a filler and would otherwise be
        // printed as 0.
        if (line.note) {
            out.push_back(std::string("- ") + line.meaning);
            continue;
        }
        std::string value;
        if (line.others) {
            // The list so far shows whether the row has company: as the first line it covers "any
            // value", after others only the rest. Notes count as earlier lines too.
            value = out.empty() ? "any value" : table.bits ? "any other bit" : "any other value";
        } else if (table.bits) {
            // Room for the longest case: "0x", sixteen hex digits and the closing zero make 19
            // characters.
            char hex[24];
            // The cast is needed because a variadic call does not convert its arguments, and the
            // format expects exactly this type.
            std::snprintf(hex, sizeof hex, "0x%llX", static_cast<unsigned long long>(line.value));
            value = hex;
        } else {
            // Decimal, so a text that wants its value seen in hex has to say so itself.
            value = std::to_string(line.value);
        }
        out.push_back("- " + value + ": " + line.meaning);
    }
    return out;
}

// Collects all tables of the class and not just the first, since one class often has several. The
// name must match exactly; a class without tables gives an empty list, which is no error. The
// caller does not own the tables pointed to.
std::vector<const ResultTable*> ResultsOf(const std::string& className) {
    std::vector<const ResultTable*> found;
    // The loop variable has to be a reference: with a copy, the stored addresses would point at a
    // variable that is gone after each turn.
    for (const ResultTable& table : ResultTables())
        if (table.className == className) found.push_back(&table);
    return found;
}

}  // namespace reference
