/*
 * Keeps chat channels: who is in them, who owns them and who is banned, and passes members'
 * packets on to the others. A connection must join first; from then on joined_ maps it to its
 * channel's key, and its packets go to OnChannelPacket. Channels are made by the first join and
 * vanish with the last member. joined_ and the member lists must change together, since the packet
 * handlers look up one through the other without checking.
 */
#include "testpeers/messenger/channel_server.h"

#include <algorithm>

#include "platform/text.h"
#include "testpeers/messenger/packet_relay.h"

namespace qmsg {

// Stops while channels_ and joined_ still exist; members are destroyed before a base class's
// destructor runs.
ChannelServer::~ChannelServer() { Stop(); }

void ChannelServer::OnPacket(CPacketConnection& client, CSPacket& packet) {
    if (packet.code == 1) return;  // keep-alive
    const auto joined = joined_.find(&client);
    if (joined == joined_.end()) {
        if (packet.code == 140) return OnJoin(client, PacketAs<CChannelJoinPacket>(packet));
        // Anything but a join from a connection in no channel ends it. A second join from a member
        // ends it too, through the default case of OnChannelPacket.
        return Drop(client);
    }
    OnChannelPacket(client, joined->second, packet);
}

// Returns 0 to admit, otherwise the result code for the reply. The login checks apply only when
// both the user table and the presence are set.
uint32_t ChannelServer::CheckJoin(CPacketConnection& client, const CChannelJoinPacket& join) const {
    if (table_ && presence_) {
        // The user number is the upper half of the key: user 2 is looked up as 0x200000000. The
        // widening must come before the shift, as a 32-bit value cannot be shifted by 32.
        const MessengerUser* user = table_->FindByKey(uint64_t(join.member.userNumber) << 32);
        const auto login = user ? presence_->LoginOf(table_->IndexOf(*user)) : std::nullopt;
        if (!login) return kResultNotOnline;
        if (login->passport != plat::Narrow(join.passportText.view())) return kResultWrongPassport;
        // Without a passport the login's address is all there is to tie the join to it.
        if (login->passport.empty() && login->address != client.GetPeerAddress()) return kResultWrongPassport;
    }
    const auto channel = channels_.find(KeyOf(join.channel));
    // A channel that does not exist yet can be neither full nor closed to anyone; OnJoin will
    // create it.
    if (channel == channels_.end()) return 0;
    // Tested before the ban, so a banned user is told "full" while the channel is full.
    if (channel->second.members.size() >= mostMembers_) return kResultFull;
    if (channel->second.banned.count(join.member.userNumber)) return kResultBanned;
    return 0;
}

void ChannelServer::OnJoin(CPacketConnection& client, CChannelJoinPacket& join) {
    if (const uint32_t refusal = CheckJoin(client, join)) {
        auto* reply = new CChannelJoinReplyPacket;
        reply->result = refusal;
        reply->channel = join.channel;
        Send(client, reply);
        return Drop(client);
    }
    const ChannelKey key = KeyOf(join.channel);
    // Must be asked before channels_[key], which creates the entry.
    const bool created = channels_.count(key) == 0;
    Channel& channel = channels_[key];
    if (created) {
        channel.info = join.channel;
        channel.info.roomSerial = ++lastSerial_;
        channel.info.ownerUserNumber = join.member.userNumber;
    }
    // Taken before the newcomer is added, so the notice of its arrival goes to the others only; it
    // finds itself in the member list instead.
    const std::vector<CPacketConnection*> before = Peers(key);
    channel.members.push_back({&client, join.member});
    joined_[&client] = key;

    auto* reply = new CChannelJoinReplyPacket;
    reply->result = 0;
    reply->channel = channel.info;
    Send(client, reply);
    const std::size_t total = channel.members.size();
    // Sends the list in pieces, the newcomer included, so there is at least one. If
    // kMembersPerChunk were 10, 25 members would go as 10, 10 and 5, with `more` 1, 1 and 0.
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
    came->member = join.member;
    SendToAll(before, came);
}

void ChannelServer::OnChannelPacket(CPacketConnection& client, const ChannelKey& key, CSPacket& packet) {
    Channel& channel = channels_.at(key);
    const auto self = std::find_if(channel.members.begin(), channel.members.end(),
                                   [&](const Member& m) { return m.connection == &client; });
    const uint32_t me = self->info.userNumber;
    // Ownership goes by user number, not by connection: an owner who leaves and rejoins while
    // others keep the channel open is its owner again.
    const bool owner = me == channel.info.ownerUserNumber;
    switch (packet.code) {
        case 142: {
            auto& control = PacketAs<CChannelControlPacket>(packet);
            CheckUnframed(control);
            // A request of kind 1, 2 or 3 is relayed as 101, 102 or 105, to its sender as well.
            // Kinds 1 and 3 from a member who is not the owner match no branch and reach the Drop
            // at the end of the case.
            if (control.kind == 1 && owner) {
                // The channel stays where it is and whose it is: its serial, game code and guild key
                // are the server's.
                const CZTChannelInfo before = channel.info;
                channel.info = control.channel;
                channel.info.roomSerial = before.roomSerial;
                channel.info.uGameCode = before.uGameCode;
                channel.info.guildKeyHigh = before.guildKeyHigh;
                channel.info.guildKeyLow = before.guildKeyLow;
                channel.info.ownerUserNumber = me;
                control.kind = 101;
                control.channel = channel.info;
                return Relay(Peers(key), control);
            }
            if (control.kind == 2) {
                // A member changes its own record only; later member lists carry it.
                control.member.userNumber = me;
                self->info = control.member;
                control.kind = 102;
                return Relay(Peers(key), control);
            }
            if (control.kind == 3 && owner) {
                control.kind = 105;
                // The owner cannot ban itself, and the set stops growing at kMostMembers; a target
                // beyond that is still put out, but not remembered. A user who is not in the
                // channel can be banned ahead of joining.
                if (control.member.userNumber != me && channel.banned.size() < kMostMembers)
                    channel.banned.insert(control.member.userNumber);
                // Relayed before the removal, so the banned member is among those who hear of it.
                Relay(Peers(key), control);
                const auto banned = std::find_if(channel.members.begin(), channel.members.end(), [&](const Member& m) {
                    return m.info.userNumber == control.member.userNumber && m.connection != &client;
                });
                if (banned == channel.members.end()) return;
                // Told once, as banned: the close that follows is no leave of its own.
                CPacketConnection& out = *banned->connection;
                joined_.erase(&out);
                Leave(out, key);
                return Drop(out);
            }
            return Drop(client);
        }
        case 143: {
            auto& message = PacketAs<CChannelMessagePacket>(packet);
            CheckUnframed(message);
            message.message.senderUserNumber = me;  // nobody speaks in another member's name
            return Relay(Peers(key), message);
        }
        default:
            return Drop(client);
    }
}

std::vector<CPacketConnection*> ChannelServer::Peers(const ChannelKey& key) const {
    std::vector<CPacketConnection*> out;
    const auto it = channels_.find(key);
    if (it == channels_.end()) return out;
    for (const Member& m : it->second.members) out.push_back(m.connection);
    return out;
}

// Returns a copy of the record, since the original is erased. When the last member goes, the
// channel goes too, with its bans and settings; references to it are then invalid.
CZTChannelMemberInfo ChannelServer::Leave(CPacketConnection& client, const ChannelKey& key) {
    Channel& channel = channels_.at(key);
    const auto it = std::find_if(channel.members.begin(), channel.members.end(),
                                 [&](const Member& m) { return m.connection == &client; });
    const CZTChannelMemberInfo member = it->info;
    channel.members.erase(it);
    if (channel.members.empty()) channels_.erase(key);
    return member;
}

void ChannelServer::OnClosed(CPacketConnection& client) {
    const auto joined = joined_.find(&client);
    // Covers connections that never joined and those already removed by a ban, so neither causes a
    // leave notice.
    if (joined == joined_.end()) return;
    // Copied, because erasing the entry would destroy the key it holds.
    const ChannelKey key = joined->second;
    joined_.erase(joined);
    auto* left = new CChannelControlPacket;
    left->kind = 104;
    left->member = Leave(client, key);
    // Peers is read after Leave, so the one who left is not in it; if the channel has vanished,
    // the list is empty.
    SendToAll(Peers(key), left);
}

}  // namespace qmsg
