/*
 * Carries out the room, channel and guild steps of a host: it checks a step's text, makes the
 * library call through host_, and turns the library's events into printed lines and learned facts.
 * Steps act on one current room, room_, which Enter or the step "room" sets; channels use the same
 * field. Step and Tell meet in announced_ and errors_: a waiting step pumps host_ until Tell has
 * recorded the event it needs or the time is up. CheckValues has to pass a step before Run gets
 * it, because Step uses the parsed values without testing them again.
 */
#include "testpeers/host/room_steps.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "calls/channel.h"
#include "calls/chat_room.h"
#include "calls/guild.h"
#include "calls/profile.h"
#include "calls/rooms.h"
#include "platform/net_socket.h"
#include "platform/process.h"
#include "platform/program_options.h"
#include "platform/testing/step_program.h"
#include "platform/text.h"
#include "serial/events/chat_room_events.h"
#include "serial/events/message_events.h"

namespace qhost {
namespace {

using qtest::Hex;
using qtest::Split;

// The same number is registered for each room, so it does not tell rooms apart; Tell takes the
// room from the event's own key.
constexpr uint32_t kRoomMessage = 0x400;
// Bounds the wait in room-create and the one in Enter. After a create the key is already
// announced, so Enter does not wait a second time.
constexpr uint32_t kAnnounceWaitMs = 10000;
// Longer than the 10 ms pumps elsewhere, because each round of WaitForRoom asks the library for
// the room and its members again.
constexpr uint32_t kPollMs = 100;
// Taken from the call itself, so the array that room-say fills and the limit in CheckValues follow
// the call's own size.
constexpr std::size_t kMostRecipients = CZTCRSendChatMessageFunc::kRecipientCount;

// Run knows its verbs from this table, so a new branch in Step is not reached without a row here.
// The last column matches the values Step hands to Number: 0b1 the first, as in room, and 0b10 the
// second, as in guild-watch. Wide guild keys are left to CheckValues.
constexpr StepForm kForms[] = {
    {"room-create", 2, 3, 0},   {"room-join", 2, 3, 0}, {"guild-room", 1, 1, 0}, {"room", 1, 1, 0b1},
    {"room-say", 1, 2, 0},      {"room-ban", 1, 1, 0},     {"room-change", 1, 1, 0}, {"room-close", 0, 0, 0},
    {"channel-join", 2, 2, 0b1}, {"channel-say", 1, 1, 0}, {"channel-leave", 0, 0, 0}, {"guilds", 0, 0, 0},
    {"guild-watch", 1, 2, 0b10}, {"room-say-as", 2, 2, 0}, {"room-tell", 0, 1, 0},
};

struct HostPort {
    std::string host;
    uint16_t port = 0;
};

std::optional<HostPort> ParseHostPort(const std::string& text) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    const auto port = plat::ParseBoundedNumber(std::string_view(text).substr(colon + 1), 1, 65535);
    if (!port) return std::nullopt;
    return HostPort{text.substr(0, colon), uint16_t(*port)};
}

// The steady clock keeps a wait at its length when the system's time is set during a run.
std::chrono::steady_clock::time_point Deadline(uint32_t ms) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}
bool Passed(std::chrono::steady_clock::time_point deadline) { return std::chrono::steady_clock::now() > deadline; }

std::string Text(std::u16string_view text) { return plat::Narrow(text); }

// What an error of the room notification (0x9003) means to the user.
std::string RoomErrorText(uint32_t error) {
    // The errors 3 to 7 share one text; Tell prints the number beside it, which keeps them apart.
    switch (error) {
        case 0: return "the channel ended";
        case 1: return "the server cannot be reached";
        case 2: return "the room ended";
        case 8: return "the room did not come";
        default: return error >= 3 && error <= 7 ? "the server refused it" : "unknown";
    }
}

// The serial another host's room-tell=PATH wrote to PATH; nothing when the file holds no serial.
std::optional<uint32_t> SerialInFile(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    // Reads only the first word, so the newline that WriteSerial adds does not matter. An empty or
    // missing file fails the read and gives nothing.
    if (!(in >> text) || !IsNumber(text)) return std::nullopt;
    return Number(text);
}

// Written whole or not at all, so a host waiting for the file never reads half of it.
bool WriteSerial(const std::string& path, uint32_t serial) {
    // The temporary file lies beside the target, so the rename stays within one directory and puts
    // the finished file in place in one step.
    const std::string temporary = path + ".new";
    {
        // The inner block closes the file before the rename, and trunc drops what an earlier run
        // may have left under this name.
        std::ofstream out(temporary, std::ios::trunc);
        out << serial << "\n";
        if (!out.flush()) return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    std::remove(temporary.c_str());
    return false;
}

// The member's login id where it has one (a channel's members have none), else its nickname.
std::string IdOf(const CZTChatRoomMemberInfo& member) {
    return member.szLoginID.view().empty() ? Text(member.szNickName.view()) : Text(member.szLoginID.view());
}

}  // namespace

std::span<const StepForm> RoomSteps::Forms() { return kForms; }

// Returns the first complaint, or an empty string for a step that may run. p[0] is the verb, and
// the values are indexed without a look at their count, so the counts of kForms must have been
// checked before.
std::string RoomSteps::CheckValues(const std::string& step, const std::vector<std::string>& p) {
    const std::string& verb = p[0];
    if ((verb == "room-create" || verb == "room-join") && !ParseHostPort(p[1]))
        return "step " + step + ": " + p[1] + " is not HOST:PORT with a port from 1 to 65535";
    // Only the form is checked here: "@" alone is refused and "@x" passes. The file is opened when
    // the step runs, since another host may write it in the meantime.
    if (verb == "room-join" && !IsNumber(p[2]) && (p[2].size() < 2 || p[2][0] != '@'))
        return "step " + step + ": " + p[2] + " is not a serial (a number, or @FILE that holds one)";
    if (verb == "room-tell" && p.size() == 2 && p[1].empty()) return "step " + step + ": room-tell names a file";
    if ((verb == "room-create" || verb == "room-change") && p.back().empty())
        return "step " + step + ": the room needs a name";
    // channel-join gives the game first and the guild second; the other two verbs begin with the
    // guild key.
    const std::size_t guildAt = verb == "channel-join" ? 2 : 1;
    if ((verb == "guild-room" || verb == "guild-watch" || verb == "channel-join") &&
        (!IsWideNumber(p[guildAt]) || WideNumber(p[guildAt]) == 0))
        return "step " + step + ": " + p[guildAt] + " is not a guild key (a number from 1)";
    // room-say writes its recipients into an array of kMostRecipients without counting them, so a
    // longer list has to be stopped here.
    if (verb == "room-say" && p.size() == 3) {
        const std::vector<std::string> to = Split(p[2], ',');
        if (to.size() > kMostRecipients)
            return "step " + step + ": at most " + std::to_string(kMostRecipients) + " recipients";
        for (const std::string& one : to)
            if (one.empty()) return "step " + step + ": an empty recipient";
    }
    if (verb == "room-ban" && p[1].empty()) return "step " + step + ": room-ban names a member";
    return "";
}

// "wait" has no row in kForms, so the number of values is checked here too. "wait=room=2=20000"
// comes as four parts: the status is p[2] and the milliseconds are p[3].
std::string RoomSteps::CheckRoomWait(const std::string& step, const std::vector<std::string>& p) {
    if (p.size() < 3 || !IsNumber(p[2])) return "step " + step + ": room takes a STATUS number";
    if (p.size() > 4) return "step " + step + ": room takes a STATUS and a number of milliseconds";
    if (p.size() == 4 && !IsNumber(p[3])) return "step " + step + ": " + p[3] + " is not a number of milliseconds";
    return "";
}

// Rooms and channels share one key space here, and only channels_ tells them apart. A key that
// Enter has not yet put there is labelled a room.
std::string RoomSteps::Label(uint32_t key) const {
    return (channels_.count(key) ? "channel " : "room ") + std::to_string(key);
}

// False means that the step is not one of these and nothing was done. True means only that it was
// taken, not that it succeeded; failures go to host_.
bool RoomSteps::Run(const std::vector<std::string>& p) {
    const bool ours = std::any_of(std::begin(kForms), std::end(kForms), [&](const StepForm& f) { return p[0] == f.verb; });
    if (!ours && !(p[0] == "wait" && p.size() >= 3 && (p[1] == "room" || p[1] == "room-error"))) return false;
    Step(p);
    return true;
}

void RoomSteps::Step(const std::vector<std::string>& p) {
    const std::string& verb = p[0];
    if (verb == "room-create") {
        // Dereferenced without a test: CheckValues refuses a step whose server does not parse.
        const HostPort server = *ParseHostPort(p[1]);
        const std::u16string password = plat::Widen(p.size() > 3 ? p[3] : "");
        CZTCreateChatRoomExFunc create(0, 0, u"", plat::Widen(p[2]).c_str(), 0, 0, kRoomFlagPublic, password.c_str(),
                                       plat::Widen(server.host).c_str(), server.port, 1);
        // Copied before the call, because the announcement may come at any time after it starts.
        // With 1001 known before and 1001 and 1002 after, the new room is 1002.
        const std::set<uint32_t> before = announced_;
        const int ret = host_.Call(create);
        host_.Report(create, "create the room \"" + p[2] + "\" on " + p[1], ret);
        // Report has already told the outcome; without a successful reply there is no announcement
        // to wait for.
        if (ret != 1 || create.replyResult == 0) return;
        // The key reaches the host in the library's announcement of the room.
        const auto until = Deadline(kAnnounceWaitMs);
        while (announced_ == before && !Passed(until)) host_.Pump(10);
        // The set is sorted, so the lowest new key is taken if several rooms were announced during
        // the wait.
        for (uint32_t key : announced_)
            if (!before.count(key)) return Enter(key, false);
        host_.Failure("no room was announced within " + std::to_string(kAnnounceWaitMs) + " ms");
    } else if (verb == "room-join" || verb == "guild-room") {
        CZTJoinToChatRoomExFunc join;
        std::string what;
        uint32_t serial = 0;
        if (verb == "room-join") {
            const HostPort server = *ParseHostPort(p[1]);
            const std::u16string password = plat::Widen(p.size() > 3 ? p[3] : "");
            if (p[2][0] == '@') {
                const auto written = SerialInFile(p[2].substr(1));
                if (!written) host_.Fail("no room serial in " + p[2].substr(1));
                serial = *written;
            } else {
                serial = Number(p[2]);
            }
            join = CZTJoinToChatRoomExFunc(0, serial, password.c_str(), plat::Widen(server.host).c_str(),
                                           server.port, 0, 1);
            what = "join the room " + std::to_string(serial) + " on " + p[1];
        } else {
            // No server: the guild presence tells the service where the guild's room is.
            join = CZTJoinToChatRoomExFunc(WideNumber(p[1]), 0, u"", u"", 0, 0, 1);
            what = "join the room of guild " + p[1];
        }
        const int ret = host_.Call(join);
        host_.Report(join, what, ret);
        // A key of 0 names no room, so there is nothing to enter or to watch.
        if (ret != 1 || join.keys.Key() == 0) return;
        // Stored before Enter pumps events, so a refusal that arrives during its wait can already
        // be explained with the serial. A guild's room is joined with serial 0 and gets no entry.
        if (serial != 0) joinedSerial_[join.keys.Key()] = serial;
        Enter(join.keys.Key(), false);
    } else if (verb == "room") {
        // The key is not checked against the known rooms. Clearing toldRoom_ makes the next wait
        // print the room's state even if that line was the last one told.
        room_ = Number(p[1]);
        toldRoom_.clear();
    } else if (verb == "room-say") {
        uint64_t to[kMostRecipients] = {};
        if (p.size() == 3) {
            // All names are resolved before the call, so one unknown recipient ends the step with
            // nothing sent.
            std::size_t n = 0;
            for (const std::string& one : Split(p[2], ',')) {
                const auto key = MemberKey(one);
                if (!key) return host_.Failure("say in " + Label(room_) + ": no member " + one);
                to[n++] = *key;
            }
        }
        CZTChatMessage message;
        message.szSenderName = plat::Widen(host_.Name()).c_str();  // the service puts its own
        message.text = plat::Widen(p[1]).c_str();
        // Without a list the call gets a null pointer, not an array of zeros.
        CZTCRSendChatMessageFunc say(room_, p.size() == 3 ? &to : nullptr, message);
        host_.Report(say, "say \"" + p[1] + "\" in " + Label(room_) + (p.size() == 3 ? " to " + p[2] : ""),
                     host_.Call(say));
    } else if (verb == "room-say-as") {
        // The sender's name is the step's first value here, not the host's own. Tell prints
        // whatever name reaches the listener.
        CZTChatMessage message;
        message.szSenderName = plat::Widen(p[1]).c_str();
        message.text = plat::Widen(p[2]).c_str();
        CZTCRSendChatMessageFunc say(room_, nullptr, message);
        host_.Report(say, "say \"" + p[2] + "\" in " + Label(room_) + " as " + p[1], host_.Call(say));
    } else if (verb == "room-ban") {
        const auto key = MemberKey(p[1]);
        if (!key) return host_.Failure("ban in " + Label(room_) + ": no member " + p[1]);
        CZTCRBanUserFunc ban(room_, *key);
        host_.Report(ban, "ban " + p[1] + " from " + Label(room_), host_.Call(ban));
    } else if (verb == "room-change") {
        const std::u16string name = plat::Widen(p[1]);
        CZTCRChangeRoomInfoFunc change(room_, name.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
        host_.Report(change, "rename " + Label(room_) + " to \"" + p[1] + "\"", host_.Call(change));
    } else if (verb == "room-tell") {
        // Has to come first: it refreshes roomStatus_ and roomSerial_, which the lines below write
        // out.
        TellRoom(true);
        if (p.size() == 2) {
            // For an unknown room TellRoom leaves roomSerial_ as it was, so the status is tested
            // too; otherwise an earlier room's serial would be written.
            if (roomStatus_ == 0xFFFFFFFF || roomSerial_ == 0) return host_.Fail("no room serial to write to " + p[1]);
            if (!WriteSerial(p[1], roomSerial_)) host_.Fail("cannot write " + p[1]);
            host_.Say(Label(room_) + ": serial " + std::to_string(roomSerial_) + " written to " + p[1]);
        }
    } else if (verb == "room-close") {
        CZTCRCloseFunc close(room_);
        host_.Report(close, "leave " + Label(room_), host_.Call(close));
    } else if (verb == "wait" && p.size() >= 3 && p[1] == "room") {
        WaitForRoom(Number(p[2]), p.size() > 3 ? Number(p[3]) : 10000);
    } else if (verb == "wait" && p.size() >= 3 && p[1] == "room-error") {
        WaitForError(Number(p[2]), p.size() > 3 ? Number(p[3]) : 10000);
    } else if (verb == "channel-join") {
        JoinChannel(Number(p[1]), WideNumber(p[2]));
    } else if (verb == "channel-say") {
        CZTChannelMessage message;
        message.senderName = plat::Widen(host_.Name()).c_str();  // the service puts its own
        message.text = plat::Widen(p[1]).c_str();
        CZTCHSendChannelMessageFunc say(room_, message);
        host_.Report(say, "say \"" + p[1] + "\" in " + Label(room_), host_.Call(say));
    } else if (verb == "channel-leave") {
        CZTCHCloseFunc leave(room_);
        host_.Report(leave, "leave " + Label(room_), host_.Call(leave));
    } else if (verb == "guilds") {
        CZTGetMyGuildListExFunc list;
        // Both results count: the call has to go through, and the reply has to report success.
        if (host_.Call(list) != 1 || list.replyResult != 1) return host_.Failure("guilds (0x7003): the call failed");
        const std::size_t n = list.guildList.guilds.size();
        host_.Say("guilds (0x7003): " + std::to_string(n) + " guild" + (n == 1 ? "" : "s"));
        for (const CZTGuildInfoEx& guild : list.guildList.guilds) {
            host_.Say("  guild " + std::to_string(guild.guildKey) + " " + Text(guild.firstText.view()) + ", game " +
                      std::to_string(guild.value1));
        }
    } else if (verb == "guild-watch") {
        // "guild-watch=5" starts a watch with flag 1, and "guild-watch=5=0" stops it.
        const uint32_t flag = p.size() > 2 ? Number(p[2]) : 1;
        CZTMonitorGuildOnlineInfoExFunc watch(WideNumber(p[1]), flag);
        host_.Report(watch, (flag ? "watch guild " : "stop watching guild ") + p[1], host_.Call(watch));
    }
}

void RoomSteps::JoinChannel(uint32_t gameCode, uint64_t guildKey) {
    // The channel knows the user by the high half of his key and his nickname.
    CZTGetMyInfoFunc me;
    if (host_.Call(me) != 1 || me.replyResult == 0) return host_.Failure("join a channel: the own record is not known");
    CZTJoinChannelFunc join;
    join.channel.uGameCode = gameCode;
    // The record holds the 64-bit key in two halves: 0x100000005 becomes low 5 and high 1.
    join.channel.guildKeyLow = uint32_t(guildKey);
    join.channel.guildKeyHigh = uint32_t(guildKey >> 32);
    join.channel.status = kRoomNotConnected;
    join.channel.ownerProcess = plat::CurrentProcessId();  // whose library shows the channel
    join.member.userNumber = ChannelNumberFromUserKey(me.userInfo.userKey);
    join.member.uVirtualIDcode = 1;
    join.member.szNickName = me.userInfo.szNickName;
    join.member.memberFlags = kChannelMemberPresent;
    const int ret = host_.Call(join);
    host_.Report(join, "join the channel of guild " + std::to_string(guildKey) + " of game " + std::to_string(gameCode),
                 ret);
    // The true marks the key as a channel, which changes how Label names it from here on.
    if (ret == 1 && join.keys.Key() != 0) Enter(join.keys.Key(), true);
}

// Makes the key current, waits for its announcement and only then registers for its events. The
// channel mark is set before the first pump, so that events told during the wait are already
// labelled as a channel's. When the announcement does not come, nothing is registered, but the key
// stays current.
void RoomSteps::Enter(uint32_t key, bool channel) {
    if (channel) channels_.insert(key);
    room_ = key;
    toldRoom_.clear();
    const auto until = Deadline(kAnnounceWaitMs);
    while (!announced_.count(key) && !Passed(until)) host_.Pump(10);
    if (!announced_.count(key)) {
        return host_.Failure(Label(key) + " was not announced within " + std::to_string(kAnnounceWaitMs) + " ms");
    }
    CZTCRRegisterCallbackFunc watch(key, host_.FirstWindow(), kRoomMessage);
    host_.Report(watch, "watch " + Label(key), host_.Call(watch));
}

// A failed call and a room without members both give an empty list, so callers cannot tell the two
// apart.
std::vector<CZTChatRoomMemberInfo> RoomSteps::Members(uint32_t key) {
    CZTCRGetMemberListFunc list(key);
    if (host_.Call(list) != 1 || list.replyResult != 1) return {};
    return list.items;
}

// A number is taken as the user key itself, without a look at the member list. Any other text has
// to match a member's id or nickname in the current room, and the first match wins.
std::optional<uint64_t> RoomSteps::MemberKey(const std::string& id) {
    if (IsWideNumber(id)) return WideNumber(id);
    for (const CZTChatRoomMemberInfo& m : Members(room_))
        if (IdOf(m) == id || Text(m.szNickName.view()) == id) return m.userKey;
    return std::nullopt;
}

// An owner need not be in the member list; the key 4294967296 is then told as "user key
// 4294967296".
std::string RoomSteps::NameOfKey(uint64_t key) {
    for (const CZTChatRoomMemberInfo& m : Members(room_))
        if (m.userKey == key) return IdOf(m);
    return "user key " + std::to_string(key);
}

// The count is part of the fact's text, so a wait for "room-members=2" needs exactly two members.
// The list is read anew, since a member event carries no total that is used here.
void RoomSteps::LearnMemberCount(uint32_t key) {
    host_.Learn("room-members=" + std::to_string(Members(key).size()));
}

void RoomSteps::TellMembers(uint32_t key) {
    const std::vector<CZTChatRoomMemberInfo> members = Members(key);
    std::string line = Label(key) + ": " + std::to_string(members.size()) + " member" +
                       (members.size() == 1 ? "" : "s");
    for (const CZTChatRoomMemberInfo& m : members) line += " " + IdOf(m);
    host_.Say(line + " (0xB006)");
    host_.Learn("room-members=" + std::to_string(members.size()));
}

// The current room as the library's object for it answers: status, serial, name, owner, members.
void RoomSteps::TellRoom(bool always) {
    // With always false the line is printed only when it differs from toldRoom_, so WaitForRoom
    // can ask many times a second and print just the changes.
    CZTCRGetRoomInfoExFunc info(room_);
    if (host_.Call(info) != 1 || info.replyResult != 1) {
        const std::string line = Label(room_) + ": not known";
        if (always || line != toldRoom_) host_.Say(line);
        toldRoom_ = line;
        // Marks a room the library does not know; WaitForRoom and room-tell test for this value.
        roomStatus_ = 0xFFFFFFFF;
        return;
    }
    const CZTChatRoomInfoEx& room = info.room;
    roomStatus_ = room.status;
    roomSerial_ = room.roomSerial;
    std::string line = Label(room_) + ": status " + std::to_string(room.status) + ", serial " +
                       std::to_string(room.roomSerial) + ", \"" + Text(room.roomName.view()) + "\", game " +
                       std::to_string(room.uGameCode);
    if (room.owner != 0) line += ", owner " + NameOfKey(room.owner);
    line += ", members";
    // The members belong to the compared line, so someone entering or leaving counts as a change
    // even when the status stays the same.
    for (const CZTChatRoomMemberInfo& m : Members(room_)) line += " " + IdOf(m);
    if (always || line != toldRoom_) host_.Say(line);
    toldRoom_ = line;
}

void RoomSteps::WaitForError(uint32_t error, uint32_t ms) {
    const auto until = Deadline(ms);
    // Looks at the errors Tell has recorded for the room, so one that came before this step ends
    // the wait at once. Nothing here removes them.
    while (!errors_[room_].count(error)) {
        if (Passed(until)) {
            return host_.Failure(Label(room_) + " told no error " + std::to_string(error) + " within " +
                                 std::to_string(ms) + " ms");
        }
        host_.Pump(10);
    }
}

void RoomSteps::WaitForRoom(uint32_t status, uint32_t ms) {
    const auto until = Deadline(ms);
    for (;;) {
        TellRoom(false);
        // Tested before the errors, so a wait for the closed status is met even by a room that
        // closed with an error.
        if (roomStatus_ == status) return;
        // A room that told an error and is gone or closed does not come back on its own.
        const std::set<uint32_t>& told = errors_[room_];
        // Not connected is also the state a channel is joined with, so these states end the wait
        // only together with an error.
        const bool gone = roomStatus_ == 0xFFFFFFFF || roomStatus_ == kRoomClosed || roomStatus_ == kRoomNotConnected;
        if (!told.empty() && gone) {
            // The set is sorted by number: of the errors 1 and 4 the line names 4, whichever came
            // last.
            return host_.Failure(Label(room_) + " ended with error " + std::to_string(*told.rbegin()) +
                                 ": not waiting for status " + std::to_string(status));
        }
        if (Passed(until)) {
            return host_.Failure(Label(room_) + " not in status " + std::to_string(status) + " within " +
                                 std::to_string(ms) + " ms");
        }
        host_.Pump(kPollMs);
    }
}

// Returns false for an event that is none of these kinds, having printed nothing. The branches for
// the older forms only print; the facts and the shared sets are fed by the others.
bool RoomSteps::Tell(const CZTEvent& event) {
    const auto code = [&] { return " (event " + Hex(event.code) + ")"; };
    if (auto* e = dynamic_cast<const CZTCRChatRoomCreatedExEvent*>(&event)) {
        // This entry ends the waits in room-create and Enter. The older announcement below does
        // not make it.
        announced_.insert(e->uSerialKey);
        host_.Say(Label(e->uSerialKey) + " is announced" + code());
    } else if (auto* e = dynamic_cast<const CZTCRChatRoomCreatedEvent*>(&event)) {
        host_.Say(Label(e->uSerialKey) + " is announced, in the older form" + code());
    } else if (auto* e = dynamic_cast<const CZTCRChatRoomEstablishedExEvent*>(&event)) {
        host_.Say(Label(e->uSerialKey) + " established, serial " + std::to_string(e->room.roomSerial) + code());
    } else if (auto* e = dynamic_cast<const CZTCRChatRoomEstablishedEvent*>(&event)) {
        host_.Say(Label(e->uSerialKey) + " established, in the older form" + code());
    } else if (auto* e = dynamic_cast<const CZTCRChatRoomErrorEvent*>(&event)) {
        // Kept per room and as a set, so a repeated error is held once. WaitForError and
        // WaitForRoom read it.
        errors_[e->uSerialKey].insert(e->error);
        // The server refuses a join by serial with its reason 2 when it holds no such room, 4 when
        // the room is full: the service tells both as error 4.
        const auto joined = joinedSerial_.find(e->uSerialKey);
        // The explanation is added only for a room joined by serial: a join of serial 99 refused
        // with error 4 names 99, while a guild's room gets the plain text.
        const std::string why = joined != joinedSerial_.end() && e->error == 4
                                    ? ": it holds no room of serial " + std::to_string(joined->second) +
                                          ", or that room is full"
                                    : "";
        host_.Say(Label(e->uSerialKey) + ": error " + std::to_string(e->error) + ", " + RoomErrorText(e->error) + why +
                  code());
    } else if (auto* e = dynamic_cast<const CZTCRChatRoomMemberEvent*>(&event)) {
        const std::string who = IdOf(e->firstMember);
        switch (e->kind) {
            case 2:
                host_.Learn("room-entered=" + who);
                host_.Say(Label(e->uSerialKey) + ": " + who + " entered" + code());
                break;
            case 3:
                host_.Learn("room-left=" + who);
                host_.Say(Label(e->uSerialKey) + ": " + who + " left" + code());
                break;
            case 4:
                host_.Learn("room-banned=" + who);
                host_.Say(Label(e->uSerialKey) + ": " + who + " was banned" + code());
                break;
            case 5: host_.Say(Label(e->uSerialKey) + ": " + who + " changed" + code()); break;
            // These two kinds are told with the whole list, read anew from the library, not with
            // the single member of the event.
            case 1:
            case 6:
                host_.Say(Label(e->uSerialKey) + ": the member list changed" + code());
                TellMembers(e->uSerialKey);
                break;
            default: host_.Say(Label(e->uSerialKey) + ": member notice of kind " + std::to_string(e->kind) + code());
        }
        // Only entering, leaving and a ban are counted here; for kinds 1 and 6 TellMembers has
        // already learned the number.
        if (e->kind >= 2 && e->kind <= 4) LearnMemberCount(e->uSerialKey);
    } else if (auto* e = dynamic_cast<const CZTCRChatRoomMessageReceivedEvent*>(&event)) {
        const std::string text = Text(e->message.text.view());
        const std::string sender = Text(e->message.szSenderName.view());
        host_.Learn("room-said=" + text);
        host_.Say(Label(e->uSerialKey) + ": " + sender + " says \"" + text + "\"" +
                  (e->addressed ? " to some" : "") + code());
    } else if (auto* e = dynamic_cast<const CZTCRChatRoomInfoExEvent*>(&event)) {
        // The first fact holds the name without its room, the second the room's key without its
        // name, so a step can wait for either.
        host_.Learn("room-name=" + Text(e->room.roomName.view()));
        host_.Learn("room-described=" + std::to_string(e->uSerialKey));
        host_.Say(Label(e->uSerialKey) + " is \"" + Text(e->room.roomName.view()) + "\", serial " +
                  std::to_string(e->room.roomSerial) + code());
    } else if (auto* e = dynamic_cast<const CZTCRChatRoomInfoEvent*>(&event)) {
        host_.Say(Label(e->uSerialKey) + " is \"" + Text(e->room.roomName.view()) + "\", in the older form" + code());
    } else if (auto* e = dynamic_cast<const CZTGuildOnlineInfoExEvent*>(&event)) {
        const CZTGuildOnlineInfoEx& guild = e->guild;
        // A presence may come without the guild's name.
        const std::string name = Text(guild.guildName.view());
        std::string line = "guild " + std::to_string(guild.guildKey) + (name.empty() ? "" : " " + name) + ": " +
                           std::to_string(guild.members.size()) + " online";
        for (const CZTGuildMemberInfo& m : guild.members) {
            // A member without a first text is told and learned by nickname.
            const std::string id = m.firstText.view().empty() ? Text(m.nickName.view()) : Text(m.firstText.view());
            line += " " + id;
            // One fact for each member, so a wait can name a single user whoever else is online.
            host_.Learn("guild-online=" + id);
        }
        // Where the guild's room is, when the presence says it.
        if (guild.value1 != 0 && guild.value3 != 0)
            line += ", its room at " + plat::FormatIpv4(guild.value1) + ":" + std::to_string(guild.value3);
        line += ", game " + std::to_string(guild.trailingValue);
        host_.Say(line + code());
    } else if (auto* e = dynamic_cast<const CZTGuildOnlineInfoEvent*>(&event)) {
        host_.Say("guild number " + std::to_string(e->guild.guildNumber) + " " + Text(e->guild.guildName.view()) +
                  ": " + std::to_string(e->guild.members.size()) + " online, in the older form" + code());
    } else {
        // Tells the caller that the event was not handled here.
        return false;
    }
    return true;
}

}  // namespace qhost
