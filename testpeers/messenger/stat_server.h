// The "stat" server of the messenger test servers: guild online information. A request (80, the
// guild key alone) or a guild chat request (81) is answered with the guild's whole record (80): key,
// name, the guild's game code (the trailing value, where a guild channel's record has it too), the
// members online on the login server, their count (value 2), and where the guild's chat room is, the
// session server's IPv4 in network order (value 1) and port (value 3); a create there that names the
// guild joins its one room. A key the table does not know is answered with the key alone, no members
// and no game code.
#pragma once

#include <cstdint>

#include "service/net/packets/server_packets.h"
#include "testpeers/messenger/messenger_server.h"
#include "testpeers/messenger/presence_board.h"
#include "testpeers/messenger/user_table.h"

namespace qmsg {

// The guild's whole record as the stat server answers it (also what the login server sends of itself).
CGuildOnlineInfoPacket* GuildOnlineInfo(const UserTable& table, const PresenceBoard& presence, uint64_t guildKey,
                                        uint32_t sessionAddress, uint16_t sessionPort);

class StatServer : public MessengerServer {
public:
    // `table` and `presence` outlive the server.
    StatServer(const UserTable& table, const PresenceBoard& presence, uint32_t sessionAddress, uint16_t sessionPort);
    ~StatServer() override;

protected:
    void OnPacket(CPacketConnection& client, CSPacket& packet) override;

private:
    CGuildOnlineInfoPacket* InfoOf(uint64_t guildKey) const {
        return GuildOnlineInfo(table_, presence_, guildKey, sessionAddress_, sessionPort_);
    }

    const UserTable& table_;
    const PresenceBoard& presence_;
    const uint32_t sessionAddress_;
    const uint16_t sessionPort_;
};

}  // namespace qmsg
