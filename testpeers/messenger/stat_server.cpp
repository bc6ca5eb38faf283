/*
 * Requests are turned into a guild key, and each answer is built afresh from the user table and
 * the presence board, so nothing is cached between requests. OnPacket picks the key by packet
 * code, and InfoOf passes it with the server's stored session address to GuildOnlineInfo, which
 * fills a new packet for Send.
 */
#include "testpeers/messenger/stat_server.h"

#include "platform/text.h"
#include "testpeers/messenger/packet_relay.h"

namespace qmsg {

StatServer::StatServer(const UserTable& table, const PresenceBoard& presence, uint32_t sessionAddress,
                       uint16_t sessionPort)
    : table_(table), presence_(presence), sessionAddress_(sessionAddress), sessionPort_(sessionPort) {}

// Stopping here, and not only in the base class, matters because OnPacket and the members it reads
// belong to this class and are gone once its destructor ends.
StatServer::~StatServer() { Stop(); }

void StatServer::OnPacket(CPacketConnection& client, CSPacket& packet) {
    switch (packet.code) {
        // Accepted without an answer; without this case the default would drop the client.
        case 1:
            return;
        case 80:
            return Send(client, InfoOf(PacketAs<CGuildOnlineInfoPacket>(packet).presence.guildKey));
        case 81:
            return Send(client, InfoOf(PacketAs<CGuildChatMessagePacket>(packet).guildKey));
        default:
            return Drop(client);
    }
}

CGuildOnlineInfoPacket* GuildOnlineInfo(const UserTable& table, const PresenceBoard& presence, uint64_t guildKey,
                                        uint32_t sessionAddress, uint16_t sessionPort) {
    auto* reply = new CGuildOnlineInfoPacket;
    CZTGuildOnlineInfoEx& info = reply->presence;
    info.guildKey = guildKey;
    for (const MessengerGuild& guild : table.Guilds()) {
        if (guild.key != guildKey) continue;
        info.guildName.Assign(plat::Widen(guild.name));
        info.trailingValue = guild.gameCode;  // as a guild channel's record carries it
        // Members are indexes into Users(), and the presence board is asked with the same index,
        // so both must number users alike.
        for (const std::size_t m : guild.members) {
            if (!presence.IsOnline(m)) continue;
            const MessengerUser& user = table.Users()[m];
            CZTGuildMemberInfo member;
            member.userKey = user.UserKey();
            member.firstText.Assign(plat::Widen(user.loginId));
            member.nickName.Assign(plat::Widen(user.nickname));
            info.members.push_back(std::move(member));
        }
        info.value1 = sessionAddress;
        // Counted after the loop, so offline members are left out: two members with one online
        // give 1.
        info.value2 = uint32_t(info.members.size());
        info.value3 = sessionPort;
        break;
    }
    return reply;
}

}  // namespace qmsg
