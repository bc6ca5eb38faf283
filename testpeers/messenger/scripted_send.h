// Server packets the login server sends of itself when a test or the person running quor-servers
// asks for them, one control line each:
//
//   send <login id, or * for every user online> <what>, where <what> is one of
//     servers <server list file>              13: the file, a sealed stream (or an "ssi3" file of one)
//     session <session key> <IPv4> <port>     29: where a session now is
//     config <mask> <flag> <flag> <flag> <flag>   32
//     message <class> <kind> <text ...>       34: a server (1) or custom (2) message
//     notify <type> <text ...>                42: a custom notification
//     guild <guild key>                       80: the guild's online information
//     collect <0 or 1>                        204: start or stop the system-event collection
//
// Numbers are decimal; a relative path is taken from the given folder.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "service/net/packets/server_packets.h"
#include "testpeers/messenger/presence_board.h"
#include "testpeers/messenger/user_table.h"

namespace qmsg {

struct ScriptContext {
    std::string folder;  // what relative paths are taken from
    const UserTable* table = nullptr;  // with the presence, for the guild information; both outlive the sends
    const PresenceBoard* presence = nullptr;
    uint32_t sessionAddress = 0;
    uint16_t sessionPort = 0;
};

struct ScriptedSend {
    std::string loginId;  // empty: every user online
    std::function<CSPacket*()> make;  // a new packet for each receiver
};

// The send of the words after "send"; nothing (and `error`) for a line that is not understood or a
// file that cannot be read or is no sealed stream.
std::optional<ScriptedSend> ParseScriptedSend(std::string_view words, const ScriptContext& context,
                                              std::string* error = nullptr);

}  // namespace qmsg
