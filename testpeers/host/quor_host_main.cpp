// quor-host: a host program as a game is one, for the demo and for watching a session by hand. It
// loads libQuorlink.so, registers a window, runs the steps of its command line in order and says
// what each call answered and each event told, one line each, as "<name>: ...". Its --help lists
// the steps; every step is checked before the library is loaded.
#include <cryptopp/sha.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "calls/call_factory.h"
#include "platform/host_window.h"
#include "platform/net_socket.h"
#include "platform/program_options.h"
#include "platform/testing/step_program.h"
#include "platform/text.h"
#include "serial/events/event_factory.h"
#include "serial/events/event_list.h"
#include "testpeers/host/room_steps.h"
#include "testpeers/quorlink_loaded.h"

namespace {

using qhost::IsNumber;
using qhost::Number;
using qtest::Hex;
using qtest::Split;

// A note the service sends on to the messenger server, from a game character.
constexpr uint32_t kNoteToServer = 2;
constexpr uint32_t kCharacterNote = 2;
// Past the whiteboard's limit too, so a test can show that a longer drawing is not sent.
constexpr uint32_t kLargestDrawing = 0x10000;
// A file's states from here on are its ends: failed or cancelled, it moves no more unless its partner offers it
// again.
constexpr uint32_t kFirstEndState = 100;

// Names the program in the answers to --help and --version and in the usage errors of main().
// Lines about steps and events carry the NAME argument instead, so that the output of several
// hosts can be told apart.
constexpr char kProgram[] = "quor-host";
// Nothing ties this text to the tables below. A step added to kForms or a wait added to kFactWaits
// needs its lines here by hand, and so does a changed default such as the 10000 ms that Run()
// fills in.
constexpr char kHelp[] =
    "usage: quor-host LIBRARY NAME STEP...\n"
    "Loads LIBRARY (libQuorlink.so), runs the steps in order and prints what each call answered and\n"
    "each event told, one line each, as \"NAME: ...\", with what a result means as the kit's\n"
    "reference tells it. Numbers are decimal or 0x hexadecimal.\n"
    "  init=GAME[=FLAGS]              0x1111 (FLAGS: the notification flags, else the game's)\n"
    "  locale=ID=REGION               0x2104, before the first call that reaches the service\n"
    "  window                         a window of its own, registered with 0x1002\n"
    "  servers=KIND:HOST:PORT[,...]   0x801C: the servers the service is to use\n"
    "  login=ID=PASSWORD[=GAME]       0x110A\n"
    "  passport=TEXT[=GAME]           0x110C (a passport text carries no \"=\")\n"
    "  auth=ID=PASSWORD               0x110F: the sign-in to the auth server (its result code told)\n"
    "  messenger                      0x110D: the library logs in with the sign-in's passport, and\n"
    "                                 again whenever the messenger connection is lost\n"
    "  friends                        0x4001: the friend list, one line per friend\n"
    "  me                             0x2001: the own record's login id and presence\n"
    "  settings                       0x2004: the four settings flags\n"
    "  set-settings=F1=F2=F3=F4       0x2005: all four flags\n"
    "  identity=NICKNAME=ID           0x1103: the game identity ID of the host's game logs in\n"
    "  identity-logout                0x1104: the current game identity logs out\n"
    "  wait=WHAT[=MS]                 until an event has said WHAT (10000 ms): online, offline (the\n"
    "                                 close, 0x1002), refused (a login's reply event with an error),\n"
    "                                 friend-list, guild-list (0x1003 of kind 3), settings (changed),\n"
    "                                 friend-online=ID, friend-offline=ID (ID: the friend's login id\n"
    "                                 or nickname), said=TEXT (a chat line),\n"
    "                                 said-by=SENDER; a wait for online ends at once, unmet, after a\n"
    "                                 refusal, a login call that answered 0, or the close of a login\n"
    "                                 by id or passport (which nothing makes again)\n"
    "  logout                         0x110E\n"
    "  chat=ID                        0xA001 to the friend ID; the reply's session becomes the\n"
    "                                 current one\n"
    "  session=KEY                    the current session is KEY (one an invitation made)\n"
    "  invited[=MS]                   until the library announces a session this host did not ask\n"
    "                                 for (an invitation, 0xA001; 10000 ms): it becomes the current one\n"
    "  watch                          0xC001: events of the current session to the first window\n"
    "  invite=ID                      0xC006 to the friend ID in the current session\n"
    "  close-session                  0xC002 of the current session\n"
    "  say=TEXT                       0xC101: TEXT as a chat message of the current session\n"
    "  wait=session=STATUS[=MS]       until the current session's status is STATUS (10000 ms): 0\n"
    "                                 connecting, 1 connected, 2 inviting, 3 established, 4 switching\n"
    "                                 server, 5 rejoined, 6 closed, 7 connection failed (told as\n"
    "                                 \"closed, its files went whole\" for a file session whose files\n"
    "                                 all went whole: the partner's leaving is its normal end);\n"
    "                                 asking 0xC003 and 0xC005 every 100 ms and telling each\n"
    "                                 change; wait=session-multi[=MS]: until it is established as a\n"
    "                                 multi-user session; wait=session-members=COUNT[=MS]: until it\n"
    "                                 lists COUNT members\n"
    "  send-file=ID=PATH              0xA003 to the friend ID with the file; the reply's session\n"
    "                                 becomes the current one\n"
    "  download-dir=PATH              0xC303: the current (download) session's folder\n"
    "  accept-file=FILE[=MS]          0xC301 accept, once the current session offers FILE (10000 ms);\n"
    "                                 FILE is the file's number in its session, 1 for the first; one\n"
    "                                 that ended is waited for too (its partner may offer it again)\n"
    "  cancel-upload=FILE             0xC203 cancel of FILE in the current session\n"
    "  cancel-download=FILE           0xC301 cancel of FILE in the current session\n"
    "  remove-upload=FILE             0xC203 remove of FILE (one no longer offered or sent) in the\n"
    "                                 current session\n"
    "  wait=file=FILE=STATE[=MS]      until FILE of the current session is in STATE (10000 ms): 1\n"
    "                                 offered, 2 sending, 3 sent whole, 4 offered to this host, 5\n"
    "                                 receiving, 6 received whole, 100 and up failed or cancelled\n"
    "                                 (an end that ends a wait for a state below 100 at once, unmet);\n"
    "                                 asking 0xC201 every 100 ms and telling each change\n"
    "  whiteboard=ID                  0xA004: a whiteboard with the friend ID, in the current (chat)\n"
    "                                 session; the reply's session becomes the current one\n"
    "  draw=SIZE[=SEED]               0xC401: SIZE bytes (1 to 65536) of a pattern SEED picks on the\n"
    "                                 current whiteboard; their size and SHA-256 told (the service\n"
    "                                 sends none past 32768)\n"
    "  draw-file=PATH                 0xC401: the file's bytes (1 to 32768) on the current whiteboard\n"
    "  wait=drawn=SIZE[=MS]           until drawn data of SIZE bytes came (0xA401, 10000 ms), its\n"
    "                                 SHA-256 told\n"
    "  wait=drawing-arrived=N[=MS]    until the server took this host's drawing N (the Nth draw step;\n"
    "                                 0xA402, 10000 ms)\n"
    "  note=ID=TEXT                   0x6004: a note to the user ID from the host's game character\n"
    "  wait=note=TEXT[=MS]            until a note TEXT came in both its forms (0x1008, then 0x1016;\n"
    "                                 10000 ms)\n"
    "  room-create=HOST:PORT=NAME[=PASSWORD]\n"
    "                                 0xA009: a room NAME on the session server HOST:PORT; the room\n"
    "                                 the library announces (0x9007) becomes the current room, its\n"
    "                                 events to the first window (0xB001)\n"
    "  room-join=HOST:PORT=SERIAL[=PASSWORD]\n"
    "                                 0xA00A: the room of SERIAL there becomes the current room;\n"
    "                                 SERIAL @FILE: the serial another host's room-tell=FILE wrote\n"
    "  guild-room=GUILD               0xA00A without a server: the room of the guild (key GUILD),\n"
    "                                 where the guild presence says it is (watch the guild first)\n"
    "  room=KEY                       the current room is KEY\n"
    "  room-say=TEXT[=TO,...]         0xB009: TEXT in the current room, to all or to at most ten\n"
    "                                 members (login ids, nicknames or user keys)\n"
    "  room-say-as=SENDER=TEXT        0xB009: TEXT to all in the current room, the message naming\n"
    "                                 SENDER as its sender (the service puts its own)\n"
    "  room-ban=ID                    0xB008: the member ID (as for room-say) is banned\n"
    "  room-change=NAME               0xB004: the current room is renamed NAME\n"
    "  room-close                     0xB002: the current room is left\n"
    "  room-tell[=FILE]               0xB00B and 0xB006: the current room as the library's object\n"
    "                                 for it answers (status, serial, name, game, owner, members);\n"
    "                                 FILE: its serial written there, for another host's room-join\n"
    "  wait=room=STATUS[=MS]          until the current room's status is STATUS (2 established, 3\n"
    "                                 closed; 10000 ms), asking 0xB00B and 0xB006 every 100 ms and\n"
    "                                 telling each change; unmet at once when the room told an\n"
    "                                 error and is closed or gone\n"
    "  wait=room-said=TEXT, wait=room-entered=ID, wait=room-left=ID, wait=room-banned=ID,\n"
    "  wait=room-members=COUNT, wait=room-described=KEY, wait=room-error=REASON [=MS]\n"
    "                                 until a room line TEXT came (0x9006), the member ID entered,\n"
    "                                 left or was banned (0x9004), a room listed COUNT members, the\n"
    "                                 room or channel KEY was described (0x9009), the current room\n"
    "                                 told the error REASON (0x9003)\n"
    "  channel-join=GAME=GUILD        0xA011: the channel of the guild (key GUILD) of GAME, joined\n"
    "                                 with the login's passport; it becomes the current room (the\n"
    "                                 library shows a channel as a room)\n"
    "  channel-say=TEXT               0xD008: TEXT in the current channel\n"
    "  channel-leave                  0xD001: the current channel is left (its connection stays)\n"
    "  guilds                         0x7003: the user's guilds, one line each\n"
    "  guild-watch=GUILD[=FLAG]       0x7004: the guild's presence watched (FLAG 0: no longer)\n"
    "  wait=guild-online=ID[=MS]      until the guild presence (0x1012) lists ID online\n"
    "  touch=PATH                     makes the file (another program may wait for it)\n"
    "  wait-file=PATH[=MS]            until the file exists (30000 ms)\n"
    "\n"
    "  --help     this text\n"
    "  --version  the program's version\n"
    "\n"
    "Exit codes: 0 when every wait was met and every step was done, 1 when a wait was not met or a\n"
    "step could not be done (its call failed, no such friend or member, ...; the steps after it still\n"
    "run, and the last line names the first), 2 for a bad command line or when the program cannot go\n"
    "on (a library that does not load, no window; said on standard error).\n";

// Fields are the verb, the fewest and the most values, and a mask of the values that must be
// numbers, bit 0 being the first value. So login has 0b100: its third value, the game, is a
// number, while id and password are free text. wait has mask 0 because what its values must be
// depends on the thing waited for, which CheckStep() works out itself.
constexpr qhost::StepForm kForms[] = {
    {"init", 1, 2, 0b11},      {"locale", 2, 2, 0b11},       {"chat", 1, 1, 0},     {"session", 1, 1, 0b1}, {"invited", 0, 1, 0b1},
    {"watch", 0, 0, 0},        {"invite", 1, 1, 0},          {"close-session", 0, 0, 0}, {"say", 1, 1, 0},
    {"window", 0, 0, 0},          {"servers", 1, 1, 0},  {"login", 2, 3, 0b100},
    {"passport", 1, 2, 0b10},  {"auth", 2, 2, 0},            {"messenger", 0, 0, 0}, {"friends", 0, 0, 0},
    {"me", 0, 0, 0},           {"settings", 0, 0, 0},        {"set-settings", 4, 4, 0b1111},
    {"identity", 2, 2, 0b10},  {"identity-logout", 0, 0, 0}, {"logout", 0, 0, 0},   {"touch", 1, 1, 0},
    {"wait-file", 1, 2, 0b10}, {"wait", 1, 4, 0},      {"send-file", 2, 2, 0},
    {"download-dir", 1, 1, 0}, {"accept-file", 1, 2, 0b11},  {"cancel-upload", 1, 1, 0b1},
    {"cancel-download", 1, 1, 0b1}, {"remove-upload", 1, 1, 0b1}, {"whiteboard", 1, 1, 0}, {"draw", 1, 2, 0b11},
    {"draw-file", 1, 1, 0},    {"note", 2, 2, 0},
};

// The waits for what an event said: each names something (`what`, "" for none), a number or not.
struct FactWaitForm {
    // The word after "wait=", and the first part of the fact that Host keeps in seen_.
    const char* name;
    // Serves twice: empty means that the wait takes no name, so the next value is already the
    // milliseconds; otherwise it is the wording for the error "friend-online names a login id".
    const char* what;
    // Whether the named value must be a number. CheckStep() looks at it only for a wait that names
    // something.
    bool number;
};
// A name here is matched as text with what the event handlers put into seen_, so both spellings
// must stay the same. Host inserts the login, friend, chat, note and drawing facts itself; room-
// and guild-online facts have no insertion in Host and can come in through Learn(). Waits for
// session, file and room are absent because they poll a state instead of looking for a fact.
constexpr FactWaitForm kFactWaits[] = {
    {"online", "", false},          {"offline", "", false},       {"refused", "", false},
    {"friend-list", "", false},     {"guild-list", "", false},
    {"settings", "", false},        {"friend-online", "a login id", false}, {"friend-offline", "a login id", false},
    {"said", "a text", false},      {"said-by", "a sender", false}, {"room-said", "a text", false},
    {"room-entered", "a member", false}, {"room-left", "a member", false}, {"room-banned", "a member", false},
    {"room-members", "a count", true}, {"room-error", "a reason", true}, {"room-described", "a key", true},
    {"guild-online", "a login id", false}, {"drawn", "a size", true}, {"drawing-arrived", "a number", true},
    {"note", "a text", false},
};

// Gives the table entry or nullptr for an unknown name. The pointer stays good for the whole run,
// as it points into a constant table. CheckStep() and Run() both ask here, so a name that passes
// the check is also one that Run() sends to WaitFor().
const FactWaitForm* FactWait(const std::string& name) {
    for (const FactWaitForm& wait : kFactWaits)
        if (name == wait.name) return &wait;
    return nullptr;
}

// What is wrong with a step, or "" when it can run.
std::string CheckStep(const std::string& step) {
    // The step is cut at every "=", and so a value cannot hold one. "wait=friend-online=bob=500"
    // becomes four parts: wait, friend-online, bob, 500.
    const std::vector<std::string> p = Split(step, '=');
    const std::string& verb = p[0];
    // The verb is not counted, but the name of a wait is: "wait=online" has one value, and "values
    // < 2" below therefore means that nothing follows the name.
    const std::size_t values = p.size() - 1;
    // Room steps are looked up first, in the same order as Run(), which offers a step to the rooms
    // before its own verbs. A verb in both tables would be checked and run as a room step.
    for (const qhost::StepForm& form : qhost::RoomSteps::Forms()) {
        if (verb != form.verb) continue;
        // The count of values is checked before their content. The code after this line indexes
        // p[1] and p[2] and relies on the fewest values of the form being there.
        if (std::string why = qtest::CheckStepForm(step, p, form); !why.empty()) return why;
        return qhost::RoomSteps::CheckValues(step, p);
    }
    for (const qhost::StepForm& form : kForms) {
        if (verb != form.verb) continue;
        if (std::string why = qtest::CheckStepForm(step, p, form); !why.empty()) return why;
        // The table's mask cannot describe a KIND:HOST:PORT list, so its entries get a check of
        // their own. Run() splits the same text again and expects three fields per entry.
        if (verb == "servers") return qtest::CheckServerList(step, p[1]);
        // Zero is refused because a drawing needs at least one byte, and the upper bound also
        // limits the buffer that Run() allocates from this number.
        if (verb == "draw" && (Number(p[1]) == 0 || Number(p[1]) > kLargestDrawing))
            return "step " + step + ": " + p[1] + " is not a size from 1 to " + std::to_string(kLargestDrawing);
        // A value can be present and still be empty: "note==hi" has the two values the form asks
        // for, with nothing in the first.
        if (verb == "note" && (p[1].empty() || p[2].empty())) return "step " + step + ": a note needs a user and a text";
        if (verb == "wait" && p[1] == "room") return qhost::RoomSteps::CheckRoomWait(step, p);
        // These waits are not in kFactWaits, so they must be dealt with before the lookup there,
        // which would report them as unknown.
        if (verb == "wait" && (p[1] == "session" || p[1] == "session-multi" || p[1] == "session-members")) {
            const bool multi = p[1] == "session-multi";
            const char* value = p[1] == "session" ? "STATUS" : "COUNT";
            if (!multi && (values < 2 || !IsNumber(p[2])))
                return "step " + step + ": " + p[1] + " takes a " + value + " number";
            // Index of the optional milliseconds. "wait=session=3=500" splits into wait, session,
            // 3, 500 and has them at 3; "wait=session-multi=500" has no STATUS and has them at 2.
            const std::size_t msAt = multi ? 2 : 3;
            // Two cases share the message: a value too many, as in "wait=session-multi=500=1" with
            // three values where two is the limit, and a value at the right place that is no
            // number.
            if (values > msAt || (values == msAt && !IsNumber(p[msAt])))
                return "step " + step + ": " + p.back() + " is not a number of milliseconds";
            return "";
        }
        if (verb == "wait" && p[1] == "file") {
            if (values < 3 || !IsNumber(p[2]) || !IsNumber(p[3]))
                return "step " + step + ": file takes a FILE and a STATE number";
            // The form of wait allows at most four values, so a fourth one is the milliseconds and
            // a fifth has been refused already.
            if (values == 4 && !IsNumber(p[4])) return "step " + step + ": " + p[4] + " is not a number of milliseconds";
            return "";
        }
        if (verb == "wait") {
            const FactWaitForm* wait = FactWait(p[1]);
            if (!wait) return "step " + step + ": nothing is waited for as " + p[1] + " (see --help)";
            // Tests the first character of the string, which is the terminating zero when the wait
            // names nothing.
            const bool named = *wait->what != 0;
            if (named && values < 2) return "step " + step + ": " + p[1] + " names " + wait->what;
            if (named && wait->number && !IsNumber(p[2]))
                return "step " + step + ": " + p[2] + " is not a number from 0 to 4294967295";
            // "wait=said=hello=500" names a text and has its milliseconds at 3, "wait=online=500"
            // at 2. Run() computes the same index again; the two must be changed together.
            const std::size_t msAt = named ? 3 : 2;
            if (values > msAt || (values == msAt && !IsNumber(p[msAt])))
                return "step " + step + ": " + p.back() + " is not a number of milliseconds";
        }
        // Reached by the steps that need no more than their form, and by a fact wait whose values
        // passed.
        return "";
    }
    return "step " + step + ": unknown (see --help)";
}

// Stands in when login or passport names no game, and is the game of notes until an init step has
// set another.
constexpr uint32_t kDefaultGame = 1;

// Three status values, 10, 11 and 12, count as online. A false answer does not mean offline: that
// is 14 alone, which is why callers that learn "offline" of a friend test for 14.
bool IsOnline(uint32_t status) { return status >= 10 && status <= 12; }

// Keeps three answers apart: 11 gives "online", 14 "offline", and a value outside both, such as
// 13, "of unknown presence" instead of a guess.
std::string PresenceOf(uint32_t status) {
    if (IsOnline(status)) return "online";
    if (status == 14) return "offline";
    return "of unknown presence";
}

// Runs the steps one after the other and keeps what they share: the current session, the friends'
// keys, the login's state and the facts in seen_. Run() makes the calls; Pump() hands arrived
// events to Tell(), which prints a line and may add facts; the waits alternate between looking at
// those facts, or asking the library, and pumping. Since Host takes in events only inside Pump(),
// a step's own bookkeeping after a call is finished before the resulting events are looked at.
class Host final : public qhost::HostSide {
public:
    explicit Host(std::string name) : name_(std::move(name)) {}

    // Ends the program with exit code 2, for conditions under which the later steps make no sense.
    // std::exit() does not unwind the stack, so the Host in main() is not destroyed and nothing
    // after the call runs. For a step that merely went wrong use Failure(), which notes it and
    // lets the next step run.
    [[noreturn]] void Fail(const std::string& why) override {
        std::fflush(stdout);  // the lines before it come first
        std::fputs((name_ + ": cannot go on: " + why + "\n").c_str(), stderr);
        std::exit(2);
    }

    // Must come before the first step, since every call goes through library_. A library that does
    // not load ends the program here.
    void Load(const char* library) {
        std::string error;
        if (!library_.Load(library, &error)) Fail(error);
        Say("loaded " + std::string(library));
    }

    // Carries out one step that CheckStep() has accepted; indexes into p and the numbers rely on
    // that check. Several branches share the verb wait and are told apart by p[1], so a new kind
    // of wait needs a condition that none of the earlier branches takes. A step that fails is
    // noted through Report() or Failure() and the function returns normally.
    void Run(const std::string& step) {
        const std::vector<std::string> p = Split(step, '=');
        const std::string& verb = p[0];
        // A login's values are secrets: the step is named by its verb alone.
        step_ = verb == "login" || verb == "passport" || verb == "auth" ? verb : step;
        // A true answer means that the room group took the step; otherwise the chain below gets
        // it.
        if (rooms_.Run(p)) return;
        if (verb == "init") {
            // Without FLAGS the game's default notification flags are used, not zero.
            CZTInitializeFunc init(Number(p.at(1)), p.size() > 2 ? Number(p[2]) : kGameDefaultFlags);
            // Kept for SendNote(), which puts this game into the note, its sender and its
            // recipient. It is set whatever the call answers.
            gameCode_ = Number(p[1]);
            Report(init, "initialize for game " + p[1], Call(init));
        } else if (verb == "locale" && p.size() == 3) {
            CZTSetLocaleFunc locale(Number(p[1]), Number(p[2]));
            Report(locale, "use locale " + p[1] + " region " + p[2], Call(locale));
        } else if (verb == "window") {
            // Held by unique_ptr so that a window keeps its address when a later window step makes
            // the vector grow.
            windows_.push_back(std::make_unique<plat::HostWindow>());
            // Each window gets a message number of its own, counted from 0x400: the first
            // registers 0x400, the second 0x401. The watch step relies on the first one being
            // 0x400.
            CZTRegisterCallbackFunc reg(windows_.back()->handle(), 0x400 + uint32_t(windows_.size() - 1));
            Report(reg, "register a window for events", Call(reg));
        } else if (verb == "servers" && p.size() == 2) {
            std::vector<ServerInfo> entries;
            for (const std::string& entry : Split(p[1], ',')) {
                const std::vector<std::string> f = Split(entry, ':');
                // CheckStep() has been through the list already; this guard keeps f[1] and f[2]
                // below within the vector if the two ever disagree.
                if (f.size() != 3) Fail("bad server entry " + entry);
                entries.emplace_back(Number(f[0]), plat::Widen(f[1]).c_str(), uint16_t(Number(f[2])));
            }
            CZTSetServerInfoFunc servers(entries);
            Report(servers, "use the servers " + p[1], Call(servers));
        } else if (verb == "login" && p.size() >= 3) {
            // The texts are converted to UTF-16, which the library's strings hold, and the game
            // falls back to kDefaultGame when the step names none.
            CZTLoginPassportFunc login;
            login.loginId.Assign(plat::Widen(p[1]).c_str());
            login.password.Assign(plat::Widen(p[2]).c_str());
            login.uGameCode = p.size() > 3 ? Number(p[3]) : kDefaultGame;
            // Has to precede ReportLogin(): it clears loginFailure_, and called later it would
            // wipe out the failure that ReportLogin() had just recorded, leaving a wait for online
            // to run to its deadline. True, because the close of this connection ends the login.
            StartLogin(true);
            ReportLogin(login, "log in as " + p[1], Call(login));
        } else if (verb == "passport" && p.size() >= 2) {
            CZTLoginBrastelPassportFunc login(plat::Widen(p[1]).c_str(), 0);
            login.uGameCode = p.size() > 2 ? Number(p[2]) : kDefaultGame;
            StartLogin(true);
            ReportLogin(login, "log in with a passport", Call(login));
        } else if (verb == "auth" && p.size() == 3) {
            // The sign-in does not touch the login state: no StartLogin() here, as the login that
            // a wait for online watches begins with the messenger step.
            CZTLoginAuthFunc auth(plat::Widen(p[1]).c_str(), plat::Widen(p[2]).c_str(), 0);
            // The call is made on a line of its own, since both the report and the lookup of the
            // meaning below need what it filled in.
            const int ret = Call(auth);
            Report(auth, "sign in to the auth server", ret);
            const std::string meaning =
                qhost::ReferenceMeaning(plat::Narrow(auth.GetClassName()), "authResult", int64_t(auth.authResult));
            // authResult is told beside the call's own result and only when the call went through;
            // otherwise it holds no answer of the server.
            if (ret == 1)
                Say("  the auth server answered " + std::to_string(auth.authResult) +
                    (meaning.empty() ? "" : ": " + meaning));
        } else if (verb == "messenger") {
            CZTLoginMessengerFunc login;
            // The library logs in again on its own whenever the connection is lost: a close is no
            // end of this login.
            StartLogin(false);
            ReportLogin(login, "log in to the messenger from the sign-in", Call(login));
        } else if (verb == "friends") {
            ListFriends();
        } else if (verb == "me") {
            AskOwnRecord();
        } else if (verb == "settings") {
            TellSettings();
        } else if (verb == "set-settings" && p.size() == 5) {
            CZTChangeConfigFunc change;
            // The mask names the flags that the request carries. With all four bits set, each of
            // the four values counts, which is why the step insists on four.
            change.mask = kConfigFlag1 | kConfigFlag2 | kConfigFlag3 | kConfigFlag4;
            change.flag1 = Number(p[1]);
            change.flag2 = Number(p[2]);
            change.flag3 = Number(p[3]);
            change.flag4 = Number(p[4]);
            // Erased before the call, so that a later wait=settings is met by the event that
            // follows this change and not by one from before it.
            seen_.erase("settings");
            Report(change, "change the settings", Call(change));
        } else if (verb == "identity" && p.size() == 3) {
            CZTLoginVirtualFunc login(plat::Widen(p[1]).c_str(), Number(p[2]), u"");
            Report(login, "log in the game identity " + p[1], Call(login));
        } else if (verb == "identity-logout") {
            CZTLogoutVirtualFunc logout;
            Report(logout, "log out the game identity", Call(logout));
        } else if (verb == "wait" && p.size() >= 2 && FactWait(p[1])) {
            // FactWait() cannot be null here, as the condition of the branch has just tested it.
            const bool named = *FactWait(p[1])->what != 0 && p.size() >= 3;
            // Puts the fact together exactly as the event handlers store it:
            // "wait=friend-online=bob" looks for "friend-online=bob", and "wait=online" for
            // "online".
            const std::string what = named ? p[1] + "=" + p[2] : p[1];
            const std::size_t msAt = named ? 3 : 2;
            WaitFor(what, p.size() > msAt ? Number(p[msAt]) : 10000);
        } else if (verb == "logout") {
            // The facts are erased by the prefix "friend-", which covers friend-list as well as
            // friend-online= and friend-offline=. The keys in friendKeys_ stay. The fact "online"
            // is not touched here; it goes when the close event 0x1002 is told.
            CZTLogoutMessengerFunc logout;
            Report(logout, "log out", Call(logout));
            // What was said of friends held for that session; the next one says it anew.
            std::erase_if(seen_, [](const std::string& fact) { return fact.starts_with("friend-"); });
        } else if (verb == "chat" && p.size() == 2) {
            RequestChat(p[1]);
        } else if (verb == "invited") {
            TakeInvitation(p.size() > 1 ? Number(p[1]) : 10000);
        } else if (verb == "session" && p.size() == 2) {
            // Taken as given, without asking the library whether it knows the session. Clearing
            // toldSession_ makes the next poll print the session's line even if it reads the same
            // as the last one told.
            session_ = Number(p[1]);
            toldSession_.clear();
        } else if (verb == "watch") {
            // Session events need a window to arrive at, so a missing window step ends the program
            // instead of leaving later waits to time out.
            if (windows_.empty()) Fail("no window to watch the session with");
            // The same window and the same message number, 0x400, as the first window step
            // registered, so that session events come in through the same pump.
            CZTGSRegisterCallbackFunc reg(session_, windows_.front()->handle(), 0x400);
            Report(reg, "watch session " + std::to_string(session_), Call(reg));
        } else if (verb == "invite" && p.size() == 2) {
            // May print the whole friend list first, when the id has not been seen in one yet.
            const auto peer = FriendKey(p[1]);
            if (!peer) return Failure("invite " + p[1] + ": no such friend");
            // A user is addressed by three values together: the object id, the game code and the
            // identity within that game, as the friend list gave them.
            CZTGSInviteUserFunc invite(session_, peer->oidFriend, peer->keyVirtual.uGameCode,
                                       peer->keyVirtual.uVirtualIDcode);
            Report(invite, "invite " + p[1] + " to session " + std::to_string(session_), Call(invite));
        } else if (verb == "say" && p.size() == 2) {
            CZTChatMessage message;
            // The host's NAME is the sender in the message, so another host can wait for it with
            // said-by=NAME.
            message.szSenderName = plat::Widen(name_).c_str();
            message.text = plat::Widen(p[1]).c_str();
            CZTCSSendChatMessageFunc say(session_, message);
            Report(say, "say \"" + p[1] + "\" in session " + std::to_string(session_), Call(say));
        } else if (verb == "close-session") {
            CZTGSWantCloseFunc close(session_, 0);
            Report(close, "close session " + std::to_string(session_), Call(close));
        } else if (verb == "wait" && p.size() >= 3 && p[1] == "session-members") {
            WaitForMembers(Number(p[2]), p.size() > 3 ? Number(p[3]) : 10000);
        } else if (verb == "wait" && p.size() >= 2 && (p[1] == "session" || p[1] == "session-multi")) {
            const bool multi = p[1] == "session-multi";
            const std::size_t msAt = multi ? 2 : 3;
            // A multi-user session is waited for in status 3, established, and needs its multi
            // flag as well; the plain form takes the status from the step.
            const uint32_t status = multi ? 3 : Number(p.at(2));
            WaitForSession(status, multi, p.size() > msAt ? Number(p[msAt]) : 10000);
        } else if (verb == "send-file" && p.size() == 3) {
            SendFile(p[1], p[2]);
        } else if (verb == "download-dir" && p.size() == 2) {
            CZTFDSSetDownloadDirFunc set(session_, plat::Widen(p[1]).c_str());
            Report(set, "download into " + p[1], Call(set));
        } else if (verb == "accept-file" && p.size() >= 2) {
            // State 4 is a file offered to this host, which is what can be accepted. The last
            // argument keeps the wait going for a file that has already ended, because its partner
            // may offer it again. On false the failure is already noted, so the step just returns
            // and no accept is sent.
            if (!WaitForFile(Number(p[1]), 4, p.size() > 2 ? Number(p[2]) : 10000, false)) return;
            // The second argument picks the action: 1 accepts, 2 cancels, and for uploads 3
            // removes.
            CZTFDSControlFunc accept(session_, 1, Number(p[1]));
            Report(accept, "accept file " + p[1], Call(accept));
        } else if (verb == "cancel-upload" && p.size() == 2) {
            CZTFUSControlFunc cancel(session_, 2, Number(p[1]));
            Report(cancel, "cancel sending file " + p[1], Call(cancel));
        } else if (verb == "remove-upload" && p.size() == 2) {
            CZTFUSControlFunc remove(session_, 3, Number(p[1]));
            Report(remove, "remove sent file " + p[1], Call(remove));
        } else if (verb == "cancel-download" && p.size() == 2) {
            CZTFDSControlFunc cancel(session_, 2, Number(p[1]));
            Report(cancel, "cancel receiving file " + p[1], Call(cancel));
        } else if (verb == "wait" && p.size() >= 4 && p[1] == "file") {
            // endsWait is left at true: a file that fails or is cancelled ends this wait at once,
            // unlike the one in accept-file.
            WaitForFile(Number(p[2]), Number(p[3]), p.size() > 4 ? Number(p[4]) : 10000);
        } else if (verb == "whiteboard" && p.size() == 2) {
            RequestWhiteboard(p[1]);
        } else if (verb == "draw" && p.size() >= 2) {
            std::vector<uint8_t> bytes(Number(p[1]));
            // Just the low eight bits of the seed have an effect, since each value is cut to a
            // byte: seeds 1 and 257 give the same drawing.
            const uint32_t seed = p.size() > 2 ? Number(p[2]) : 0;
            // With seed 0 the bytes start 0, 131, 6 (262 cut to a byte). i * 131 alone would
            // repeat every 256 bytes; the exclusive or with i >> 8 makes the blocks differ, so
            // byte 256 is 1 where byte 0 is 0. A block lost or moved on the way thus shows in the
            // SHA-256.
            for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t((i * 131 + seed) ^ (i >> 8));
            Draw(bytes);
        } else if (verb == "draw-file" && p.size() == 2) {
            std::ifstream in(p[1], std::ios::binary);
            // One byte more than allowed is asked for, so that a file that is too long gives
            // itself away without being read to its end.
            std::vector<uint8_t> bytes(CZTWSSendWBMessageFunc::kMaxData + 1);
            in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
            // gcount() is what was really read; a file that could not be opened gives 0 and is
            // refused below like an empty one.
            bytes.resize(std::size_t(in.gcount()));
            // A size of exactly kMaxData passes. kMaxData + 1 means that the file has at least one
            // byte too many.
            if (bytes.empty() || bytes.size() > CZTWSSendWBMessageFunc::kMaxData)
                return Failure("draw " + p[1] + ": not a file of 1 to " +
                               std::to_string(CZTWSSendWBMessageFunc::kMaxData) + " bytes");
            Draw(bytes);
        } else if (verb == "note" && p.size() == 3) {
            SendNote(p[1], p[2]);
        } else if (verb == "touch" && p.size() == 2) {
            // Opening for writing creates the file, or cuts an existing one to nothing, before the
            // single newline goes in. The temporary stream is closed at the end of the statement,
            // so the file is there when the next step starts.
            std::ofstream(p[1]).put('\n');
        } else if (verb == "wait-file" && p.size() >= 2) {
            const uint32_t ms = p.size() > 2 ? Number(p[2]) : 30000;
            const auto until = Deadline(ms);
            // The file is looked for before the deadline is, so one that exists already meets the
            // wait even with 0 ms. Between looks events are pumped and told as usual.
            while (!std::filesystem::exists(p[1])) {
                if (std::chrono::steady_clock::now() > until)
                    return Failure("no file " + p[1] + " within " + std::to_string(ms) + " ms");
                Pump(10);
            }
        } else {
            // CheckStep() refuses unknown verbs up front. This catches a verb that has an entry in
            // kForms but no branch in Run().
            Fail("unknown step " + step);
        }
    }

    // Events that came after the last step are told too.
    int Finish() {
        Pump(50);
        if (!firstFailure_.empty()) Say("done, with a failed step: " + firstFailure_);
        else Say("done");
        // Turns the noted failure into the exit code: 0 when every step and wait succeeded, 1
        // otherwise. Code 2 does not come from here but from Fail() or the checks in main().
        return firstFailure_.empty() ? 0 : 1;
    }

    // ---- what the groups of steps use ----
    void Say(const std::string& line) override { qtest::Say(name_ + ": " + line); }
    // Hands a request to the library and fills its reply fields in place. The answer is 1 when the
    // call went through and replyResult can be read; other values of 0 and up are left to the
    // caller to report as a failed call. A negative one means the request could not be put into
    // bytes, which ends the program.
    int Call(CZTFunc& call) override {
        const int ret = library_.Call(call);
        if (ret < 0) Fail("a request that does not encode");
        return ret;
    }
    // Prints the outcome of a call and notes it if it failed. The call comes in by reference, so
    // callers may write Call(x) as the last argument: it has run before this body reads
    // x.replyResult. Two levels count as failure: ret other than 1, where no result is shown, and
    // ret 1 with result 0.
    void Report(const CZTFunc& call, const std::string& what, int ret) override {
        const std::string line = what + " (" + Hex(call.code) + "): " +
                                 (ret != 1 ? "the call failed" : "result " + std::to_string(call.replyResult));
        // The meaning goes to the printed line only; the remembered line stays short, as Finish()
        // prints it again.
        Say(line + (ret == 1 ? MeaningOfResult(call) : ""));
        // Result 0 is failure for every call a step makes; the auth sign-in's codes are its own.
        if (ret != 1 || call.replyResult == 0) Remember(line);
    }
    // For a step that went wrong without a failing call to name, such as an unknown friend or a
    // wait not met. It prints the line and notes it with the step: "invite bob: no such friend
    // (step invite=bob)". The program goes on with the next step.
    void Failure(const std::string& line) override {
        Say(line);
        Remember(line + " (step " + step_ + ")");
    }
    // Lets up to ms of events in, or just sleeps while there is no window, in which case no event
    // can be told and a wait for a fact runs to its deadline.
    void Pump(uint32_t ms) override {
        if (windows_.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return;
        }
        // Tell() runs inside the pump and may itself call the library: a friend list event leads
        // straight to ListFriends().
        qtest::PumpPosts(library_, windows_, ms, [&](const qtest::PostedEvent& e) { Tell(e); });
    }
    // Returns a real handle or does not return: without a window the events asked for would have
    // nowhere to go.
    uint32_t FirstWindow() override {
        if (windows_.empty()) Fail("no window for the events");
        return windows_.front()->handle();
    }
    // For facts without an opposite. The overload with two arguments takes the opposite back at
    // the same time.
    void Learn(const std::string& fact) override { seen_.insert(fact); }
    const std::string& Name() const override { return name_; }

private:
    // The first failure's line is the program's last line: a call's names the call, any other
    // names its step.
    void Remember(const std::string& line) {
        // Later failures are often results of the first one, so the first is kept and the others
        // are only printed where they happen.
        if (firstFailure_.empty()) firstFailure_ = line;
    }

    // A wait for online or refused waits for this login's answer; `closeEnds`: the connection's
    // close ends the login (nothing logs in again on its own, as the library does after 0x110D).
    void StartLogin(bool closeEnds) {
        // Without this, a second login step would find the "online" of the first and its wait
        // would end before the new answer came.
        for (const char* answer : {"online", "refused"}) seen_.erase(answer);
        loginFailure_.clear();
        loginUnderWay_ = true;
        // False even if an earlier login is still connected. A close that arrives now is judged by
        // the under-way rule in Tell(), not taken as the end of an online session.
        loginOnline_ = false;
        closeEndsLogin_ = closeEnds;
    }

    // A login call that answered 0 started no login: no answer comes that a wait could meet.
    void ReportLogin(const CZTFunc& call, const std::string& what, int ret) {
        // A refusal comes later as an event that carries just a number; Tell() needs to know which
        // call was made to look up what that number means.
        loginCall_ = uint32_t(call.code);
        Report(call, what, ret);
        // Two ways not to start: the call did not go through, or it went through and answered 0.
        // Either text is what a wait for online then gives as its reason for not waiting.
        if (ret != 1) loginFailure_ = "the login call (" + Hex(call.code) + ") failed";
        else if (call.replyResult == 0) loginFailure_ = "the login call (" + Hex(call.code) + ") answered 0";
        // With no login under way, a close event that comes now is not read as the end of this
        // login.
        if (!loginFailure_.empty()) loginUnderWay_ = false;
    }

    // Uses the steady clock, so that a change of the system time during a wait neither shortens
    // nor lengthens it.
    static std::chrono::steady_clock::time_point Deadline(uint32_t ms) {
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    }

    // ": <meaning>" of a call's result as the reference tells it; a call it lists no results for
    // succeeds with 1 and fails with 0.
    static std::string MeaningOfResult(const CZTFunc& call) {
        // Looks the result up by the class name of the call. The empty second argument asks for
        // the call's own result, where the auth step asks for the field authResult.
        const std::string meaning =
            qhost::ReferenceMeaning(plat::Narrow(call.GetClassName()), "", int64_t(call.replyResult));
        if (!meaning.empty()) return ": " + meaning;
        // The fallback for a call without an entry in the reference: 0 reads ": failed", other
        // results get no text.
        return call.replyResult == 0 ? ": failed" : "";
    }

    // Reads the friend list, prints it, and refreshes friendKeys_ and friendOnline_ from it. Runs
    // for the friends step, for the event that says the list is ready, and from FriendKey() when
    // an id is not known. Entries are overwritten by login id and none are removed, so a friend
    // gone from the list keeps the last key.
    void ListFriends() {
        CZTGetFriendListFunc list(0, 0);  // every identity's friends
        const int ret = Call(list);
        if (ret != 1) return Failure("list friends (0x4001): the call failed");
        // The library gives friends in two places, inside categories and outside them; both must
        // be added up here and both walked below.
        std::size_t count = list.uncategorized.size();
        for (const CZTCateFriendInfo& category : list.categories) count += category.friends.size();
        Say("list friends (0x4001): " + std::to_string(count) + " friend" + (count == 1 ? "" : "s"));
        // Used for both groups of friends, so that they are printed and remembered alike.
        const auto tell = [&](const CZTFriendInfo& f) {
            const std::string id = plat::Narrow(f.szLoginID.c_str());
            friendKeys_[id] = f.key;
            friendOnline_[id] = IsOnline(f.status);
            // The address is shown only for a friend who is online and has a session port; port 0
            // means there is none to show.
            const std::string at = IsOnline(f.status) && f.sessionPort
                                       ? " (sessions at " + plat::FormatIpv4(f.localAddress) + ":" +
                                             std::to_string(f.sessionPort) + ")"
                                       : "";
            Say("  friend " + id + " is " + PresenceOf(f.status) + at);
            // A listed friend who is not online adds no fact: friend-offline=ID is learned from
            // the event 0x1010, which tells a change.
            if (IsOnline(f.status)) Learn("friend-online=" + id, "friend-offline=" + id);
        };
        for (const CZTCateFriendInfo& category : list.categories)
            for (const CZTFriendInfo& f : category.friends) tell(f);
        for (const CZTFriendInfo& f : list.uncategorized) tell(f);
    }

    // Finds the key for a login id, asking the library for the list once if the id is unknown. An
    // empty optional means that the list does not have the friend either; callers turn that into a
    // Failure(). The key is returned as a copy and is unaffected by a later list.
    std::optional<CZTVirtualFriendKey> FriendKey(const std::string& id) {
        if (!friendKeys_.count(id)) ListFriends();
        const auto found = friendKeys_.find(id);
        if (found == friendKeys_.end()) return std::nullopt;
        return found->second;
    }

    // Asks for a chat session and makes it the current one. SendFile() and RequestWhiteboard()
    // follow the same course: find the friend, call, report, then switch session only if the reply
    // holds a key.
    void RequestChat(const std::string& id) {
        const auto peer = FriendKey(id);
        if (!peer) return Failure("chat with " + id + ": no such friend");
        CZTRequestChatSessionFunc chat(CZTPeerKey{peer->oidFriend, peer->keyVirtual.uGameCode,
                                                  peer->keyVirtual.uVirtualIDcode},
                                       0);
        const int ret = Call(chat);
        Report(chat, "request a chat session with " + id, ret);
        // Just for a call that went through and was refused. When the call itself failed, the
        // friend's presence explains nothing.
        if (ret == 1 && chat.replyResult == 0) TellOffline(id);
        // A key of 0 is no session. Returning here keeps the session that was current before, so
        // the steps that follow do not work on session 0.
        if (ret != 1 || chat.keys.Key() == 0) return;
        session_ = chat.keys.Key();
        // Noted before the next Pump(), hence before Tell() can see the library's 0xA001 for this
        // session. Otherwise the host's own session would be queued as an invitation.
        asked_.insert(session_);
        toldSession_.clear();
        Say("  session " + std::to_string(session_) + (chat.keys.newKey ? " (new)" : " (existing)"));
    }

    // A session with a friend who is offline cannot be had: the refused request says so.
    void TellOffline(const std::string& id) {
        // Looked up with find(), so a friend of whom nothing is known adds no entry and nothing is
        // claimed about them.
        const auto online = friendOnline_.find(id);
        if (online != friendOnline_.end() && !online->second) Say("  " + id + " is offline, as the friend list says");
    }

    void SendFile(const std::string& id, const std::string& path) {
        const auto peer = FriendKey(id);
        if (!peer) return Failure("send a file to " + id + ": no such friend");
        CZTFilePath file;
        file.path = plat::Widen(path).c_str();
        // The request takes a list of files; this step sends one, which makes it the first file of
        // a new session.
        CZTRequestFileUploadSessionFunc send(
            CZTPeerKey{peer->oidFriend, peer->keyVirtual.uGameCode, peer->keyVirtual.uVirtualIDcode}, 0, {file});
        const int ret = Call(send);
        Report(send, "request a file upload session with " + id, ret);
        if (ret == 1 && send.replyResult == 0) TellOffline(id);
        if (ret != 1 || send.keys.Key() == 0) return;
        // The upload session replaces a chat that was current. To talk on in the chat, a
        // session=KEY step has to bring it back.
        session_ = send.keys.Key();
        asked_.insert(session_);
        toldSession_.clear();
        Say("  session " + std::to_string(session_) + (send.keys.newKey ? " (new)" : " (existing)"));
    }

    // The whiteboard belongs to the current session, which is the friend's chat session.
    void RequestWhiteboard(const std::string& id) {
        const auto peer = FriendKey(id);
        if (!peer) return Failure("a whiteboard with " + id + ": no such friend");
        // session_ goes in as the session that the whiteboard is to belong to, so a chat with this
        // friend must be current when the step runs.
        CZTRequestWBSessionFunc board(
            CZTPeerKey{peer->oidFriend, peer->keyVirtual.uGameCode, peer->keyVirtual.uVirtualIDcode}, session_, 0);
        const int ret = Call(board);
        // Reported before session_ changes, so the line names the chat session and not the
        // whiteboard's.
        Report(board, "request a whiteboard with " + id + " in session " + std::to_string(session_), ret);
        if (ret == 1 && board.replyResult == 0) TellOffline(id);
        if (ret != 1 || board.keys.Key() == 0) return;
        // From here on draw and the waits for drawings concern the whiteboard's own session. A say
        // step for the chat needs session=KEY first.
        session_ = board.keys.Key();
        asked_.insert(session_);
        toldSession_.clear();
        Say("  session " + std::to_string(session_) + (board.keys.newKey ? " (new)" : " (existing)"));
    }

    void Draw(const std::vector<uint8_t>& bytes) {
        // Numbers start at 1 and go on across all whiteboards of the run. The server's
        // acknowledgement 0xA402 carries the number back, which is how wait=drawing-arrived=2
        // finds the second drawing. The number is used up even when the call fails.
        CZTWSSendWBMessageFunc draw(session_, ++drawings_, bytes.data(), uint32_t(bytes.size()));
        Report(draw,
               "draw " + std::to_string(bytes.size()) + " bytes, SHA-256 " + Sha256(bytes.data(), bytes.size()) +
                   ", in session " + std::to_string(session_),
               Call(draw));
    }

    // A note from the host's game character (number 1) to the user of login id `id` of that game.
    void SendNote(const std::string& id, const std::string& text) {
        CZTSendNoteInfoFunc note;
        note.mode = kNoteToServer;
        note.note.type = kCharacterNote;
        note.note.subType = gameCode_;
        note.note.message = plat::Widen(text).c_str();
        // Sender and recipient are both character 1 of the game, but are named by different
        // fields: the sender has only its last text, the host's NAME, and the recipient only its
        // third, the login id.
        note.note.sender = CZTCharacter(gameCode_, 1, u"", plat::Widen(name_).c_str());  // the server signs it
        note.note.recipients.emplace_back(gameCode_, 1, plat::Widen(id).c_str(), u"");
        Report(note, "send a note to " + id, Call(note));
    }

    // Printed by the sender in Draw() and by the receiver on event 0xA401, so that comparing two
    // lines shows whether the drawing came through unchanged.
    static std::string Sha256(const uint8_t* bytes, std::size_t size) {
        uint8_t digest[CryptoPP::SHA256::DIGESTSIZE];
        CryptoPP::SHA256().CalculateDigest(digest, bytes, size);
        return qtest::HexOfBytes(digest, sizeof digest);
    }

    // What a file's state says to its user; a moving file's share done (rounded down, so 100% is
    // whole) goes with it.
    static std::string FileProgress(const CZTFileEvent& f) {
        // transferValue1 is the state, transferValue2 the size and transferValue3 the bytes done.
        // The copies are 64 bits wide, so done * 100 does not overflow for files of several
        // gigabytes.
        const uint64_t size = f.transferValue2, done = f.transferValue3;
        // 999 of 1000 bytes gives 99%, not 100%. An empty file counts as 100%, which also avoids
        // dividing by zero.
        const std::string share = std::to_string(size ? done * 100 / size : 100) + "%";
        switch (f.transferValue1) {
            case 1: return "offered, waiting for the partner";
            case 2: return share + " sent";
            case 3: return "sent whole";
            case 4: return "offered, not accepted yet";
            case 5: return share + " received";
            case 6: return "received whole into the download folder as \"" + plat::Narrow(f.fileName.c_str()) + "\"";
            case 100: return "the file could not be opened";
            case 101: return "the file could not be read";
            case 102: return "the file could not be written";
            case 104: return "the partner holds too many files";
            case 105: return "no program of the partner takes files";
            case 200: return "cancelled";
            default: return "cancelled by the partner";
        }
    }

    // Gives, for example, "session 7: file 1 a.bin state 5, 512 of 1024 bytes: 50% received". The
    // same text is compared with the last one told to decide whether anything changed, so it must
    // hold everything whose change is worth a line.
    static std::string FileLine(uint32_t session, const CZTFileEvent& f) {
        return "session " + std::to_string(session) + ": file " + std::to_string(f.fileNumber) + " " +
               plat::Narrow(f.fileName.c_str()) + " state " + std::to_string(f.transferValue1) + ", " +
               std::to_string(f.transferValue3) + " of " + std::to_string(f.transferValue2) + " bytes: " +
               FileProgress(f);
    }
    // A file's line from an event, and what the polls tell of it after.
    void TellFile(uint32_t session, const CZTFileEvent& f, const char* event) {
        const std::string line = FileLine(session, f);
        // Stored without the event's suffix, so that a poll that finds the same state builds an
        // equal line and stays silent.
        toldFiles_[{session, f.fileNumber}] = line;
        // FilesWentWhole() reads this later to tell a finished transfer's end from a failed one.
        fileStates_[{session, f.fileNumber}] = f.transferValue1;
        Say(line + " (event " + event + ")");
    }

    // Polls the current session's file list until `file` is in `state`; false when it was not in time
    // or, with `endsWait`, the file ended (failed or cancelled) short of it.
    bool WaitForFile(uint32_t file, uint32_t state, uint32_t ms, bool endsWait = true) {
        const auto until = Deadline(ms);
        for (;;) {
            CZTFUDSGetFileEventFunc list(session_);
            // A call without a list is not a failure of the step: the session may not be ready
            // yet, so the loop asks again until the deadline.
            if (Call(list) == 1 && list.replyResult == 1) {
                for (const CZTFileEvent& f : list.items) {
                    if (f.fileNumber != file) continue;
                    // What the last event or poll told is not told again.
                    std::string& told = toldFiles_[{session_, file}];
                    const std::string line = FileLine(session_, f);
                    if (line != told) Say(line);
                    told = line;
                    // Updated on polls as well as events, so the state is known even for a session
                    // whose events go to no window.
                    fileStates_[{session_, file}] = f.transferValue1;
                    // The state has to match exactly. A wait for 2, sending, is not met by a file
                    // that a poll already finds in 3.
                    if (f.transferValue1 == state) return true;
                    // Waiting for 6 while the file is in 200 ends at once, since a cancelled file
                    // will not be received. Waiting for 200 itself goes on through other end
                    // states, because the state asked for is then not below 100.
                    if (endsWait && f.transferValue1 >= kFirstEndState && state < kFirstEndState) {
                        Failure("file " + std::to_string(file) + " ended in state " + std::to_string(f.transferValue1) +
                                ", " + FileProgress(f) + ": not waiting for state " + std::to_string(state));
                        return false;
                    }
                }
            }
            // Checked after the poll, so the list is asked for at least once even with 0 ms.
            if (std::chrono::steady_clock::now() > until) {
                Failure("file " + std::to_string(file) + " not in state " + std::to_string(state) + " within " +
                        std::to_string(ms) + " ms");
                return false;
            }
            Pump(100);
        }
    }

    // The current session as the library's object for it answers: its status and members.
    void TellSession(bool always) {
        // Asks for status and members, prints one line if it differs from the last one told, and
        // leaves the answers in sessionStatus_, sessionMulti_ and sessionMembers_, where
        // WaitForSession() and WaitForMembers() read them.
        CZTGSGetSessionInfoFunc info(session_);
        CZTGSGetMemberListFunc members(session_);
        // The member list is asked for only if the session is known; one missing answer makes the
        // whole session count as not known, so no half-filled state is left.
        if (Call(info) != 1 || info.replyResult != 1 || Call(members) != 1) {
            const std::string line = "session " + std::to_string(session_) + ": not known";
            if (always || line != toldSession_) Say(line);
            toldSession_ = line;
            // Out of the range of real statuses, so that no wait for a status from 0 to 7 is met
            // by a session that the library does not know.
            sessionStatus_ = 0xFFFFFFFF;
            sessionMulti_ = false;
            sessionMembers_ = 0;
            return;
        }
        sessionStatus_ = info.session.status;
        // A non-zero value2 marks a multi-user session; it shows as ", multi" in the line and is
        // what wait=session-multi needs beside status 3.
        sessionMulti_ = info.session.value2 != 0;
        sessionMembers_ = members.items.size();
        std::string line = "session " + std::to_string(session_) + ": status " + std::to_string(sessionStatus_) +
                           (sessionMulti_ ? ", multi" : "") + ", members";
        for (const CZTSessionMemberInfo& m : members.items) line += " " + plat::Narrow(m.szLoginID.c_str());
        if (always || line != toldSession_) Say(line);
        toldSession_ = line;
    }

    void WaitForSession(uint32_t status, bool multi, uint32_t ms) {
        const auto until = Deadline(ms);
        for (;;) {
            TellSession(false);
            // Both conditions come from the same poll. As the status is sampled every 100 ms, one
            // that lasts for less may pass unseen; waiting for a lasting status such as 3 is the
            // dependable choice.
            if (sessionStatus_ == status && (!multi || sessionMulti_)) return;
            if (std::chrono::steady_clock::now() > until) {
                return Failure("session " + std::to_string(session_) + " not in status " + std::to_string(status) +
                               (multi ? " with many" : "") + " within " + std::to_string(ms) + " ms");
            }
            Pump(100);
        }
    }

    // The oldest invitation not taken yet becomes the current session.
    void TakeInvitation(uint32_t ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // The queue is filled by Tell() during any Pump(), so an invitation that came during an
        // earlier step is taken at once. Without a window nothing fills it and the wait runs out.
        while (invitations_.empty()) {
            if (std::chrono::steady_clock::now() > until)
                return Failure("no invitation came within " + std::to_string(ms) + " ms");
            Pump(100);
        }
        // Taken from the front, so two invited steps in a row give two different sessions in the
        // order in which they were announced.
        session_ = invitations_.front();
        invitations_.pop_front();
        toldSession_.clear();
        Say("session " + std::to_string(session_) + " of an invitation is the current one");
    }

    // Whether every file this host was told of in `session` went whole (3 sent, 6 received): the
    // partner's leaving then ends the transfer as it should, which the service tells as a failure.
    bool FilesWentWhole(uint32_t session) const {
        // Stays false for a session with no files, so the failure of a chat session is not told as
        // a finished transfer.
        bool any = false;
        // The map is ordered by session first and file number second, so the entries of one
        // session lie together and {session, 0} is the place where they begin. With {7,1} in 3 and
        // {7,2} in 6 the answer is true; with {7,2} in 5 it is false.
        for (auto it = fileStates_.lower_bound({session, 0}); it != fileStates_.end() && it->first.first == session;
             ++it) {
            if (it->second != 3 && it->second != 6) return false;
            any = true;
        }
        return any;
    }

    // The position in the array is the status number: 0 is connecting, 7 connection failed. A
    // number past the end gives "unknown" instead of reading beyond it.
    std::string SessionStatusName(uint32_t session, uint32_t status) const {
        static const char* const names[] = {"connecting", "connected",  "inviting", "established",
                                            "switching server", "rejoined", "closed", "connection failed"};
        // Comes before the lookup, since status 7 is also what a session ends in when the partner
        // leaves after a complete transfer.
        if (status == 7 && FilesWentWhole(session)) return "closed, its files went whole";
        return status < std::size(names) ? names[status] : "unknown";
    }

    void WaitForMembers(uint32_t count, uint32_t ms) {
        const auto until = Deadline(ms);
        for (;;) {
            TellSession(false);
            // The count must match exactly. The test for a known session is needed because
            // TellSession() sets the count to 0 for an unknown one, and a wait for 0 members would
            // otherwise be met by it.
            if (sessionStatus_ != 0xFFFFFFFF && sessionMembers_ == count) return;
            if (std::chrono::steady_clock::now() > until) {
                return Failure("session " + std::to_string(session_) + " did not list " + std::to_string(count) +
                           " members within " + std::to_string(ms) + " ms");
            }
            Pump(100);
        }
    }

    // Each name brings its own leading space, so the result follows the word "members" directly
    // and is empty for no members.
    static std::string MembersOf(const std::vector<CZTSessionMemberInfo>& members) {
        std::string out;
        for (const CZTSessionMemberInfo& m : members) out += " " + plat::Narrow(m.szLoginID.c_str());
        return out;
    }

    // The session events a window got; false for another event.
    bool TellSessionEvent(const CZTEvent& event) {
        const auto key = [](uint32_t k) { return "session " + std::to_string(k); };
        if (auto* e = dynamic_cast<const CZTGSSessionCreatedEvent*>(&event)) {
            // A session that this host asked for is no invitation. For the others insert().second
            // is true just the first time, so one announced twice, as to two windows, enters the
            // queue once.
            if (!asked_.count(e->uSerialKey) && announced_.insert(e->uSerialKey).second)
                invitations_.push_back(e->uSerialKey);
            Say(key(e->uSerialKey) + " created (event 0xa001)");
        } else if (auto* e = dynamic_cast<const CZTGSSessionEstablishedEvent*>(&event)) {
            Say(key(e->uSerialKey) + " established, members" + MembersOf(e->members) + " (event 0xa002)");
        } else if (auto* e = dynamic_cast<const CZTGSSessionFailedEvent*>(&event)) {
            Say(key(e->uSerialKey) + (FilesWentWhole(e->uSerialKey) ? " closed, its files went whole" : " failed") +
                " (event 0xa003)");
        } else if (auto* e = dynamic_cast<const CZTGSSessionClosedEvent*>(&event)) {
            Say(key(e->uSerialKey) + " closed (event 0xa004)");
        } else if (auto* e = dynamic_cast<const CZTGSNewMemberJoinedEvent*>(&event)) {
            Say(key(e->uSerialKey) + ": " + plat::Narrow(e->member.szLoginID.c_str()) + " joined (event 0xa006)");
        } else if (auto* e = dynamic_cast<const CZTGSMemberLeavedEvent*>(&event)) {
            Say(key(e->uSerialKey) + ": " + plat::Narrow(e->member.szLoginID.c_str()) + " left (event 0xa007)");
        } else if (auto* e = dynamic_cast<const CZTCSChatMessageReceivedEvent*>(&event)) {
            const std::string text = plat::Narrow(e->message.text.c_str());
            const std::string sender = plat::Narrow(e->message.szSenderName.c_str());
            // Text and sender are two separate facts: said=hi and said-by=bob can be met by two
            // different chat lines.
            seen_.insert("said=" + text);
            seen_.insert("said-by=" + sender);
            Say(key(e->uSerialKey) + ": " + sender + " says \"" + text +
                "\" (event 0xa101)");
        } else if (auto* e = dynamic_cast<const CZTFUSFileUploadEventReceivedEvent*>(&event)) {
            for (const CZTFileEvent& f : e->files) TellFile(e->uSerialKey, f, "0xa201");
        } else if (auto* e = dynamic_cast<const CZTFDSFileDownloadEventReceivedEvent*>(&event)) {
            for (const CZTFileEvent& f : e->files) TellFile(e->uSerialKey, f, "0xa301");
        } else if (auto* e = dynamic_cast<const CZTGSMemberInfoChangedEvent*>(&event)) {
            Say(key(e->uSerialKey) + ": " + plat::Narrow(e->newMember.szLoginID.c_str()) + " is now " +
                PresenceOf(e->newMember.status) + " (event 0xa008)");
        } else if (auto* e = dynamic_cast<const CZTGSSessionInfoChangedEvent*>(&event)) {
            Say(key(e->uSerialKey) + " changed, status " + std::to_string(e->session.status) + " " +
                SessionStatusName(e->uSerialKey, e->session.status) + " (event 0xa005)");
        } else if (auto* e = dynamic_cast<const CZTWSWhiteBoardMsgReceivedEvent*>(&event)) {
            // Only the size is a fact to wait for. The SHA-256 is printed for comparison with the
            // sender's line.
            seen_.insert("drawn=" + std::to_string(e->length));
            Say(key(e->uSerialKey) + ": drawn data of " + std::to_string(e->length) + " bytes, SHA-256 " +
                Sha256(e->data, e->length) + " (event 0xa401)");
        } else if (auto* e = dynamic_cast<const CZTWSWhiteBoardAckReceivedEvent*>(&event)) {
            seen_.insert("drawing-arrived=" + std::to_string(e->number));
            Say(key(e->uSerialKey) + ": drawing " + std::to_string(e->number) + " arrived (event 0xa402)");
        } else if (auto* e = dynamic_cast<const CZTWSAssocSerialKeyEvent*>(&event)) {
            Say(key(e->uSerialKey) + " belongs to session " + std::to_string(e->number) + " (event 0xa403)");
        } else if (auto* e = dynamic_cast<const CZTGSInviteRejectedEvent*>(&event)) {
            Say(key(e->uSerialKey) + ": the invitation was refused, reason " + std::to_string(e->reason) +
                " (event 0xa00a)");
        } else {
            return false;
        }
        return true;
    }

    void TellSettings() {
        // The request names all four flags, so that each of the four values printed below was
        // asked for.
        CZTGetConfigFunc ask(kConfigFlag1 | kConfigFlag2 | kConfigFlag3 | kConfigFlag4);
        if (Call(ask) != 1 || ask.replyResult != 1) return Failure("settings (0x2004): the call failed");
        Say("settings (0x2004): flags " + std::to_string(ask.flag1) + " " + std::to_string(ask.flag2) + " " +
            std::to_string(ask.flag3) + " " + std::to_string(ask.flag4));
    }

    // A fact that replaces its opposite.
    void Learn(const std::string& fact, const std::string& opposite) {
        // Keeps a pair such as online and offline from being in seen_ together, so that a wait for
        // one is not met after the other has taken its place.
        seen_.erase(opposite);
        seen_.insert(fact);
    }

    void AskOwnRecord() {
        CZTGetMyInfoFunc me;
        // A call the service could not answer comes back with result 0.
        if (Call(me) != 1 || me.replyResult == 0) return Failure("own record (0x2001): the call failed");
        const uint32_t status = me.userInfo.status;
        // A record that is not online takes "online" back. One that is online adds no fact,
        // because wait=online stands for the login's own answer.
        if (!IsOnline(status)) Learn("offline", "online");
        const std::string id = plat::Narrow(me.userInfo.szLoginID.c_str());
        Say("own record (0x2001): " + (id.empty() ? std::string("no login id") : "login id " + id) + ", " +
            PresenceOf(status) + " (status " + std::to_string(status) + ")");
    }

    void WaitFor(const std::string& what, uint32_t ms) {
        const auto until = Deadline(ms);
        // Facts stay in seen_ until something erases them, so a wait is met at once by an event
        // that came during an earlier step. That is wanted, as an answer may arrive before its
        // wait step begins; a step that needs a fresh answer must erase the old fact first, as
        // StartLogin() and set-settings do.
        while (!seen_.count(what)) {
            // A login that was refused, never started or lost its connection never comes online.
            if (what == "online" && !loginFailure_.empty()) return Failure("not waiting for online: " + loginFailure_);
            if (std::chrono::steady_clock::now() > until)
                return Failure("nothing said " + what + " within " + std::to_string(ms) + " ms");
            Pump(10);
        }
    }


    // Turns one posted frame into a typed event, prints a line for it and updates the facts and
    // the login's state. The types are tried one by one, and each branch returns, so an event is
    // told once. It runs inside Pump(), between two looks of a wait, and that is how a wait gets
    // met.
    void Tell(const qtest::PostedEvent& e) {
        DecodedEvent decoded = DecodeEventFrame(EventCode(e.code), e.frame, e.bytes);
        // A frame that cannot be read is told and dropped. It does not count as a failed step, but
        // a wait for what it said will not be met by it.
        if (!decoded.event || !decoded.accepted)
            return Say("event " + Hex(e.code) + " (" + std::to_string(e.bytes) + " bytes) that does not decode");
        if (auto* reply = dynamic_cast<CZTMessengerReplyEvent*>(decoded.event.get())) {
            const int32_t r = reply->nResultCode;
            // Results 0 and 1 both mean logged in; the rest are refusals.
            if (r == 0 || r == 1) {
                Learn("online", "offline");
                seen_.erase("refused");
                // Matters for the messenger login, where the library connects again on its own: a
                // success clears the reason left by an earlier refusal, and a wait for online no
                // longer gives up.
                loginFailure_.clear();
                loginUnderWay_ = false;
                loginOnline_ = true;
                return Say("logged in (event 0x1001, result " + std::to_string(r) + ")");
            }
            Learn("refused", "online");
            loginUnderWay_ = false;
            // The same number can mean different things after different login calls, so the call
            // of the last login step goes into the lookup.
            const std::string meaning = qhost::LoginAnswerMeaning(loginCall_, r);
            loginFailure_ =
                "the login was refused, result " + std::to_string(r) + (meaning.empty() ? "" : ": " + meaning);
            return Say("login refused (event 0x1001, result " + std::to_string(r) + ")" +
                       (meaning.empty() ? "" : ": " + meaning));
        }
        if (auto* closed = dynamic_cast<CZTMsgConnectionClosedEvent*>(decoded.event.get())) {
            Learn("offline", "online");
            // Nothing logs in again after the close of a login by id or passport. While the login is
            // under way, only the server's own close is its end: the close of a service that died, or
            // of a logout, may be the last login's, told after this one began (and a refusal's close
            // comes after its own answer).
            using Closed = CZTMsgConnectionClosedEvent;
            // Must be worked out before loginOnline_ and loginUnderWay_ are changed below.
            // Example: with a login under way, a close for a failed connection gives false and the
            // wait for online goes on; the same close once that login is online gives true.
            const bool ended = loginUnderWay_ ? closed->reason == Closed::kClosedCleanly
                                              : loginOnline_ && closed->reason != Closed::kClosedByLogout;
            // False for the messenger login, so its close leaves loginFailure_ empty and a wait
            // for online holds on for the library's next login.
            if (closeEndsLogin_ && ended) {
                // The text depends on loginUnderWay_, so the flag is cleared only after this
                // statement.
                loginFailure_ = std::string("the connection closed ") +
                                (loginUnderWay_ ? "before the login's answer" : "and nothing logs in again") +
                                " (event 0x1002, reason " + std::to_string(closed->reason) + ")";
                loginUnderWay_ = false;
            }
            // Cleared for every close, so that a second close event of the same connection does
            // not count as the end of the login again.
            loginOnline_ = false;
            // What was said of friends and their list held for that session; the next one says it anew.
            std::erase_if(seen_, [](const std::string& fact) {
                return fact.starts_with("friend-");
            });
            const char* why = closed->reason == 2   ? "offline, logged out or the login refused"
                              : closed->reason == 1 ? "offline, the connection failed"
                                                    : "offline, the server closed the connection";
            return Say(std::string(why) + " (event 0x1002, reason " + std::to_string(closed->reason) + ")");
        }
        if (auto* refresh = dynamic_cast<CZTRefreshEvent*>(decoded.event.get())) {
            if (refresh->kind == 2) {
                // Kind 2 says that the list can be read, not what is in it; reading it right away
                // fills friendKeys_ and the friend-online= facts before the next step runs.
                seen_.insert("friend-list");
                Say("the friend list is ready (event 0x1003, kind 2)");
                return ListFriends();
            }
            // Kind 3 also comes once the library holds the guild list the service got, and when its
            // link to the service ends.
            if (refresh->kind == 3) {
                seen_.insert("guild-list");
                return Say("the guild list is to be read again (event 0x1003, kind 3)");
            }
            if (refresh->kind == 1) return Say("the own profile is to be read again (event 0x1003, kind 1)");
            return Say("refresh of kind " + std::to_string(refresh->kind) + " (event 0x1003)");
        }
        if (auto* message = dynamic_cast<CZTRefreshMessageEvent*>(decoded.event.get())) {
            // Kind 4 is the change of settings that wait=settings looks for; other kinds are only
            // told.
            if (message->kind == 4) seen_.insert("settings");
            return Say("refresh message of kind " + std::to_string(message->kind) + " (event 0x1009)");
        }
        if (auto* changed = dynamic_cast<CZTFriendInfoChangedEvent*>(decoded.event.get())) {
            const std::string id = plat::Narrow(changed->friendInfo.szLoginID.c_str());
            const uint32_t status = changed->friendInfo.status;
            if (IsOnline(status)) Learn("friend-online=" + id, "friend-offline=" + id);
            // Tests for 14 and not for "not online": with a status like 13 neither fact changes,
            // as nothing certain was said.
            if (status == 14) Learn("friend-offline=" + id, "friend-online=" + id);
            friendOnline_[id] = IsOnline(status);
            return Say("friend " + id + " is " + PresenceOf(status) + " (event 0x1010)");
        }
        // Told only. The host has no step that answers a friend request.
        if (auto* asked = dynamic_cast<CZTRequestNewFriendEvent*>(decoded.event.get())) {
            const CZTRequestNewFriendData& r = asked->request;
            return Say("friend request " + std::to_string(r.firstValue) + " from " + plat::Narrow(r.secondText.c_str()) +
                       ": " + plat::Narrow(r.message.c_str()) + " (event 0x1005)");
        }
        if (auto* note = dynamic_cast<CZTNoteInstantMsgEvent*>(decoded.event.get())) {
            // The older note form is printed but adds no fact, as a wait met here would end before
            // the newer form 0x1016 had come.
            const std::string text = plat::Narrow(note->note.message.c_str());
            return Say("note from " + plat::Narrow(note->note.senderCharacterId.c_str()) + ": \"" + text +
                       "\" (event 0x1008)");
        }
        if (auto* note = dynamic_cast<CZTNoteInfoEvent*>(decoded.event.get())) {
            // The newer form comes after the older one: the wait is met by it.
            const std::string text = plat::Narrow(note->note.message.c_str());
            seen_.insert("note=" + text);
            return Say("note from " + plat::Narrow(note->note.sender.characterId.c_str()) + ": \"" + text +
                       "\" (event 0x1016)");
        }
        if (auto* attendance = dynamic_cast<CZTAttendanceEventEvent*>(decoded.event.get()))
            return Say("the server answered the attendance check of game " + std::to_string(attendance->uGameCode) +
                       " with " + std::to_string(attendance->answerFlag) + " (event 0xB001)");
        if (auto* message = dynamic_cast<CZTServerMessageEvent*>(decoded.event.get()))
            return Say("server message: " + plat::Narrow(message->message.text.c_str()) + " (event 0x1006)");
        if (auto* message = dynamic_cast<CZTCustomMessageEvent*>(decoded.event.get()))
            return Say("message: " + plat::Narrow(message->message.text.c_str()) + " (event 0x1007)");
        // Order matters: the rooms get an event only if it is no session event. Whichever takes it
        // has printed its line already.
        if (TellSessionEvent(*decoded.event) || rooms_.Tell(*decoded.event)) return;
        // The fallback for an event that decodes but that no branch handles: its code and size
        // still show that it came.
        Say("event " + Hex(e.code) + " (" + std::to_string(e.bytes) + " bytes)");
    }

    std::string name_;
    // Declared before the windows and the rooms, so it is destroyed after them and the library is
    // still loaded while they go.
    qtest::LoadedQuorlink library_;
    std::vector<std::unique_ptr<plat::HostWindow>> windows_;
    // Plain strings, either a name ("online") or a name and a value ("said=hello"). Event handlers
    // add them and WaitFor() looks them up by exact match.
    std::set<std::string> seen_;  // what events (and friend lists) have said
    std::map<std::string, CZTVirtualFriendKey> friendKeys_;  // by login id, from the last friend list
    std::map<std::string, bool> friendOnline_;  // by login id, as the friend list and 0x1010 said
    uint32_t session_ = 0;  // the current session
    // This and the next two fields hold the answers of the last TellSession(), not a live state;
    // the waits refresh them before reading.
    uint32_t sessionStatus_ = 0xFFFFFFFF;
    bool sessionMulti_ = false;
    std::size_t sessionMembers_ = 0;
    // The last status line told, to print only changes. Cleared whenever the current session is
    // replaced.
    std::string toldSession_;
    // Compared with the announcements in event 0xA001, to tell the host's own sessions from
    // invitations.
    std::set<uint32_t> asked_;          // sessions this host asked for
    std::set<uint32_t> announced_;      // sessions of invitations, once each
    std::deque<uint32_t> invitations_;  // announced and not taken yet, oldest first
    std::string step_;                  // the step running, as its failure names it
    std::string firstFailure_;          // the line of the first step that failed, and its step
    std::string loginFailure_;          // why the last login cannot come online: refused, not started, closed
    uint32_t loginCall_ = 0;            // the call of the last login step
    bool loginUnderWay_ = false;        // its answer has not come yet
    bool loginOnline_ = false;          // it came online and has not closed since
    // True after login and passport, false after messenger, where the library connects again on
    // its own.
    bool closeEndsLogin_ = false;
    // The session is part of the key because file numbers start again in each session.
    std::map<std::pair<uint32_t, uint32_t>, std::string> toldFiles_;  // by session and file number
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> fileStates_;    // the last state told, likewise
    // The game of the last init step, used for notes. A GAME given with login or passport does not
    // change it.
    uint32_t gameCode_ = kDefaultGame;
    uint32_t drawings_ = 0;  // the value of each drawing sent
    // Gets the Host itself as its HostSide. Being last, it is constructed when the other members
    // exist and destroyed before them.
    qhost::RoomSteps rooms_{*this};
};

}  // namespace

// Arguments are the library, the host's name and then the steps. The exit code is 0 or 1 from
// Finish(), or 2 when the command line is bad or Fail() ended the run.
int main(int argc, char** argv) {
    // Comes before the count of arguments is checked, since --help alone would otherwise be
    // refused as too few.
    if (const auto answered = plat::AnswerHelpOrVersion(argc, argv, kProgram, kHelp)) return *answered;
    if (argc < 3) return plat::ProgramFailure(kProgram, "a library and a name, then the steps (see --help)", plat::kExitUsage);
    // All steps are checked before the first one runs, so a mistake in the last step is reported
    // without a login or a message having been sent.
    for (int i = 3; i < argc; ++i)
        if (const std::string why = CheckStep(argv[i]); !why.empty()) return plat::ProgramFailure(kProgram, why, plat::kExitUsage);
    Host host(argv[2]);
    // The library is loaded once, ahead of the loop, because even the first step may call into it.
    host.Load(argv[1]);
    for (int i = 3; i < argc; ++i) host.Run(argv[i]);
    return host.Finish();
}
