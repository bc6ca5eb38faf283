// The channel server of the messenger test servers. A join (140) enters the channel of its channel
// record's game code and guild key (the join's first value is the joining process's own and names
// nothing here), made from the first joiner's record under a serial of the server's, with the first
// joiner as owner; the reply (141) is result 0 with the channel. The joiner then gets the member list
// (144, at most kMembersPerChunk to a chunk, the last with "more" 0), itself included with the flags
// it joined with (bit 0x1: taking part), and the others the newcomer (142 kind 103). The owner's
// settings (142 kind 1) are kept and go to all as 101; a member's change of its own record (kind 2,
// bound to its number) is kept for later member lists and goes to all as 102; the owner's ban (kind
// 3) goes to all as 105 and closes the banned member with no 104 after it. A message (143) goes to
// every member, the sender included, under the sender's own number. A member that leaves is told to
// the others (104). Anything before the join, or a second join, drops the client.
//
// Given the user table and the login server's presence board, a join is checked first: it is refused
// (141 with the result, then closed) with kResultNotOnline for a member whose user is not logged in
// on the login server, kResultWrongPassport for a passport text other than that of the user's login,
// or, for a login by id and password (which has no passport to show), for a join from another address
// than the login's; kResultFull for a full channel (kMostMembers unless set), kResultBanned for a user
// the owner banned from it.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "service/net/packets/server_packets.h"
#include "testpeers/messenger/messenger_server.h"
#include "testpeers/messenger/presence_board.h"
#include "testpeers/messenger/user_table.h"

namespace qmsg {

class ChannelServer : public MessengerServer {
public:
    static constexpr std::size_t kMembersPerChunk = 32;
    static constexpr std::size_t kMostMembers = 200;
    static constexpr uint32_t kResultNotOnline = 1;
    static constexpr uint32_t kResultWrongPassport = 2;
    static constexpr uint32_t kResultFull = 3;
    static constexpr uint32_t kResultBanned = 4;

    ChannelServer() = default;  // no join is checked
    // `table` and `presence` outlive the server.
    ChannelServer(const UserTable& table, const PresenceBoard& presence, std::size_t mostMembers = kMostMembers)
        : table_(&table), presence_(&presence), mostMembers_(mostMembers) {}
    ~ChannelServer() override;

protected:
    void OnPacket(CPacketConnection& client, CSPacket& packet) override;
    void OnClosed(CPacketConnection& client) override;

private:
    using ChannelKey = std::pair<uint32_t, uint64_t>;  // game code, guild key
    struct Member {
        CPacketConnection* connection;
        CZTChannelMemberInfo info;
    };
    struct Channel {
        CZTChannelInfo info;
        std::vector<Member> members;
        std::set<uint32_t> banned;  // user numbers
    };

    static ChannelKey KeyOf(const CZTChannelInfo& channel) { return {channel.uGameCode, channel.GuildKey()}; }
    void OnJoin(CPacketConnection& client, CChannelJoinPacket& join);
    // 0 when `join` may enter, else the refusal.
    uint32_t CheckJoin(CPacketConnection& client, const CChannelJoinPacket& join) const;
    void OnChannelPacket(CPacketConnection& client, const ChannelKey& key, CSPacket& packet);
    // Takes `client` out of its channel (its entry is the caller's), dropping a channel left empty; its
    // member record.
    CZTChannelMemberInfo Leave(CPacketConnection& client, const ChannelKey& key);
    std::vector<CPacketConnection*> Peers(const ChannelKey& key) const;

    std::map<ChannelKey, Channel> channels_;  // the server thread's, as are the others
    std::map<CPacketConnection*, ChannelKey> joined_;
    uint32_t lastSerial_ = 0;

    const UserTable* const table_ = nullptr;
    const PresenceBoard* const presence_ = nullptr;
    const std::size_t mostMembers_ = kMostMembers;
};

}  // namespace qmsg
