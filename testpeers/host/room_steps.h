// quor-host's steps for chat rooms, channels and guild presence, and the lines of their events.
//
// The library shows a channel to its host as a chat room: the host watches it with the room call
// 0xB001 and hears of it through the room notifications (0x9001-0x9009), which these steps tell as
// "channel <key>" for the channels they joined. The current room (or channel) is the one the last
// create, join or room= step named; the room steps address it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "serial/event.h"
#include "serial/records/chat_room.h"
#include "testpeers/host/host_side.h"

namespace qhost {

class RoomSteps {
public:
    explicit RoomSteps(HostSide& host) : host_(host) {}

    // The forms of this group's steps (the waits wait=room=... and wait=room-error=... are the host's
    // "wait", run here).
    static std::span<const StepForm> Forms();
    // What is wrong with the values of one of this group's steps (`p`: the verb and its values, of
    // a count its form allows), or "" when it can run.
    static std::string CheckValues(const std::string& step, const std::vector<std::string>& p);
    // What is wrong with wait=room=STATUS[=MS]; "" when it can run.
    static std::string CheckRoomWait(const std::string& step, const std::vector<std::string>& p);

    // Runs the step; false when the verb is none of this group's.
    bool Run(const std::vector<std::string>& p);
    // Tells a room or guild event in a line (and learns what it said); false for another event.
    bool Tell(const CZTEvent& event);

private:
    void Step(const std::vector<std::string>& p);
    // The room of `key` becomes the current one, its events to the first window, once the library
    // has announced it (it makes its object from the service's notification).
    void Enter(uint32_t key, bool channel);
    // "room <key>" or "channel <key>".
    std::string Label(uint32_t key) const;
    std::vector<CZTChatRoomMemberInfo> Members(uint32_t key);
    // A member (login id or nickname) of the current room, or a user key; nothing for an unknown name.
    std::optional<uint64_t> MemberKey(const std::string& id);
    std::string NameOfKey(uint64_t key);
    void TellMembers(uint32_t key);
    void LearnMemberCount(uint32_t key);
    void TellRoom(bool always);
    void WaitForRoom(uint32_t status, uint32_t ms);
    // Until the current room has told the error (0x9003) `error`, at any time since it was made.
    void WaitForError(uint32_t error, uint32_t ms);
    void JoinChannel(uint32_t gameCode, uint64_t guildKey);

    HostSide& host_;
    uint32_t room_ = 0;              // the current room or channel
    std::set<uint32_t> channels_;    // the keys the channel joins gave
    std::set<uint32_t> announced_;   // the keys the library announced to the first window
    std::map<uint32_t, std::set<uint32_t>> errors_;  // the errors each room told
    std::map<uint32_t, uint32_t> joinedSerial_;      // the serial each room joined by serial asked for
    uint32_t roomStatus_ = 0xFFFFFFFF;
    uint32_t roomSerial_ = 0;  // the current room's serial, as the last look at it told
    std::string toldRoom_;
};

}  // namespace qhost
