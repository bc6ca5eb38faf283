// The channel server of the messenger test servers. A join (140) enters the channel of its number,
// made from the first joiner's record with the first joiner as owner; the reply (141) is result 0 with
// the channel. The joiner then gets the member list (144, at most kMembersPerChunk to a chunk, the
// last with "more" 0), itself included and marked present, and the others the newcomer (142 kind
// 103). The owner's settings (142 kind 1) go to all as 101, a member change (kind 2) as 102, the
// owner's ban (kind 3) as 105 with the banned member closed. A message (143) goes to every member,
// the sender included, under the sender's own number. A member that leaves is told to the others
// (104). Anything before the join, or a second join, drops the client.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "service/net/packets/server_packets.h"
#include "testpeers/messenger/messenger_server.h"

namespace qmsg {

class ChannelServer : public MessengerServer {
public:
    static constexpr std::size_t kMembersPerChunk = 32;

    ~ChannelServer() override;

protected:
    void OnPacket(CPacketConnection& client, CSPacket& packet) override;
    void OnClosed(CPacketConnection& client) override;

private:
    struct Member {
        CPacketConnection* connection;
        CZTChannelMemberInfo info;
    };
    struct Channel {
        CZTChannelInfo info;
        std::vector<Member> members;
    };

    void OnJoin(CPacketConnection& client, CChannelJoinPacket& join);
    void OnChannelPacket(CPacketConnection& client, uint32_t channelId, CSPacket& packet);
    std::vector<CPacketConnection*> Peers(uint32_t channelId, const CPacketConnection* except) const;

    std::map<uint32_t, Channel> channels_;  // the server thread's, as is the other
    std::map<CPacketConnection*, uint32_t> joined_;
};

}  // namespace qmsg
