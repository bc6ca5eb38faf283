#include "testpeers/messenger/channel_server.h"

#include <algorithm>

#include "platform/text.h"
#include "testpeers/messenger/packet_relay.h"

namespace qmsg {

ChannelServer::~ChannelServer() { Stop(); }

void ChannelServer::OnPacket(CPacketConnection& client, CSPacket& packet) {
    if (packet.code == 1) return;  // keep-alive
    const auto joined = joined_.find(&client);
    if (joined == joined_.end()) {
        if (packet.code == 140) return OnJoin(client, PacketAs<CChannelJoinPacket>(packet));
        return Drop(client);
    }
    OnChannelPacket(client, joined->second, packet);
}

uint32_t ChannelServer::CheckJoin(const CChannelJoinPacket& join) const {
    if (table_ && presence_) {
        const MessengerUser* user = table_->FindByKey(uint64_t(join.member.userNumber) << 32);
        const auto passport = user ? presence_->PassportOf(table_->IndexOf(*user)) : std::nullopt;
        if (!passport) return kResultNotOnline;
        if (*passport != plat::Narrow(join.passportText.view())) return kResultWrongPassport;
    }
    const auto channel = channels_.find(join.channelId);
    if (channel != channels_.end() && channel->second.members.size() >= mostMembers_) return kResultFull;
    const auto banned = banned_.find(join.channelId);
    if (banned != banned_.end() && banned->second.count(join.member.userNumber)) return kResultBanned;
    return 0;
}

void ChannelServer::OnJoin(CPacketConnection& client, CChannelJoinPacket& join) {
    if (const uint32_t refusal = CheckJoin(join)) {
        auto* reply = new CChannelJoinReplyPacket;
        reply->result = refusal;
        reply->channel = join.channel;
        Send(client, reply);
        return Drop(client);
    }
    const bool created = channels_.count(join.channelId) == 0;
    Channel& channel = channels_[join.channelId];
    if (created) {
        channel.info = join.channel;
        channel.info.roomSerial = join.channelId;
        channel.info.ownerUserNumber = join.member.userNumber;
    }
    const std::vector<CPacketConnection*> before = Peers(join.channelId, nullptr);
    CZTChannelMemberInfo member = join.member;
    member.memberFlags |= kChannelMemberPresent;
    channel.members.push_back({&client, member});
    joined_[&client] = join.channelId;

    auto* reply = new CChannelJoinReplyPacket;
    reply->result = 0;
    reply->channel = channel.info;
    Send(client, reply);
    const std::size_t total = channel.members.size();
    for (std::size_t start = 0, index = 0; start < total; start += kMembersPerChunk, ++index) {
        auto* chunk = new CChannelMemberPacket;
        chunk->chunkIndex = uint16_t(index);
        const std::size_t end = std::min(total, start + kMembersPerChunk);
        chunk->more = end < total ? 1 : 0;
        for (std::size_t i = start; i < end; ++i) chunk->members.members.push_back(channel.members[i].info);
        Send(client, chunk);
    }
    auto* came = new CChannelControlPacket;
    came->kind = 103;
    came->member = member;
    SendToAll(before, came);
}

void ChannelServer::OnChannelPacket(CPacketConnection& client, uint32_t channelId, CSPacket& packet) {
    Channel& channel = channels_.at(channelId);
    const auto self = std::find_if(channel.members.begin(), channel.members.end(),
                                   [&](const Member& m) { return m.connection == &client; });
    const CZTChannelMemberInfo me = self->info;
    const bool owner = me.userNumber == channel.info.ownerUserNumber;
    switch (packet.code) {
        case 142: {
            auto& control = PacketAs<CChannelControlPacket>(packet);
            CheckUnframed(control);
            if (control.kind == 1 && owner) {
                control.kind = 101;
                channel.info = control.channel;
                channel.info.roomSerial = channelId;
                channel.info.ownerUserNumber = me.userNumber;
                control.channel = channel.info;
                return Relay(Peers(channelId, nullptr), control);
            }
            if (control.kind == 2) {
                control.kind = 102;
                return Relay(Peers(channelId, nullptr), control);
            }
            if (control.kind == 3 && owner) {
                control.kind = 105;
                auto& banned = banned_[channelId];
                if (control.member.userNumber != me.userNumber && banned.size() < kMostMembers)
                    banned.insert(control.member.userNumber);
                Relay(Peers(channelId, nullptr), control);
                for (const Member& m : channel.members)
                    if (m.info.userNumber == control.member.userNumber && m.connection != &client)
                        return Drop(*m.connection);
                return;
            }
            return Drop(client);
        }
        case 143: {
            auto& message = PacketAs<CChannelMessagePacket>(packet);
            CheckUnframed(message);
            message.message.senderUserNumber = me.userNumber;  // nobody speaks in another member's name
            return Relay(Peers(channelId, nullptr), message);
        }
        default:
            return Drop(client);
    }
}

std::vector<CPacketConnection*> ChannelServer::Peers(uint32_t channelId, const CPacketConnection* except) const {
    std::vector<CPacketConnection*> out;
    const auto it = channels_.find(channelId);
    if (it == channels_.end()) return out;
    for (const Member& m : it->second.members)
        if (m.connection != except) out.push_back(m.connection);
    return out;
}

void ChannelServer::OnClosed(CPacketConnection& client) {
    const auto joined = joined_.find(&client);
    if (joined == joined_.end()) return;
    const uint32_t channelId = joined->second;
    joined_.erase(joined);
    Channel& channel = channels_.at(channelId);
    const auto it = std::find_if(channel.members.begin(), channel.members.end(),
                                 [&](const Member& m) { return m.connection == &client; });
    auto* left = new CChannelControlPacket;
    left->kind = 104;
    left->member = it->info;
    channel.members.erase(it);
    SendToAll(Peers(channelId, nullptr), left);
    if (channel.members.empty()) channels_.erase(channelId);
}

}  // namespace qmsg
