// The session server's chat rooms (see session_server.h).
#include <algorithm>
#include <set>

#include "testpeers/messenger/packet_relay.h"
#include "testpeers/messenger/session_server.h"

namespace qmsg {
namespace {

// The settings a room control packet (kinds 1 and 100) carries, as the room record holds them:
// copied into the room, or out of it into the packet.
template <bool kIntoRoom>
void CopyRoomSettings(CZTChatRoomInfoEx& room, CChatRoomControlPacket& settings) {
    // The direction is fixed at compile time, so one list of field pairs serves both ways and a
    // pair added below is copied in both.
    const auto copy = [](auto& roomField, auto& settingsField) {
        if constexpr (kIntoRoom) {
            roomField = settingsField;
        } else {
            settingsField = roomField;
        }
    };
    copy(room.roomName, settings.title);
    copy(room.levelLimit, settings.roomValue1);
    copy(room.capacity, settings.roomValue2);
    copy(room.roomFlags, settings.roomValue3);
    copy(room.owner, settings.roomKey);
    // The guild name goes through a text view and Assign instead of the plain assignment the other
    // fields use.
    if constexpr (kIntoRoom) {
        room.guildName.Assign(settings.roomText.view());
    } else {
        settings.roomText.Assign(room.guildName.view());
    }
}

}  // namespace

// Puts the client into a room or turns it away. Kind 1 creates a room, or leads into the guild's
// existing one; kind 2 joins by serial and password. Result 0 tells of a new room and 1 of one
// joined; a refusal leaves `room` null, is answered and ends in a drop.
void SessionServer::OnRoomRequest(CPacketConnection& client, CRequestChatRoomPacket& request) {
    auto* reply = new CReplyChatRoomPacket;
    Room* room = nullptr;
    // Guild key 0 stands for no guild: it is neither looked up here nor recorded below, or
    // unrelated rooms with the same game code would merge into one.
    const GuildRoomKey guild{request.room.uGameCode, request.room.guildKey};
    const auto guildRoom = guild.second != 0 ? guildRooms_.find(guild) : guildRooms_.end();
    // Capacity 0 sets no limit. With capacity 2 and two members, 2 >= 2 holds and a third is
    // refused.
    auto full = [](const Room& r) { return r.info.capacity != 0 && r.members.size() >= r.info.capacity; };
    if (request.kind == 1 && guildRoom != guildRooms_.end()) {
        // A guild has one room: its members' creates all lead into it.
        room = &rooms_.at(guildRoom->second);
        // The room keeps its own settings and owner; those in this create request are ignored.
        reply->result = full(*room) ? kResultRoomFull : 1;
        if (reply->result != 1) room = nullptr;
    } else if (request.kind == 1) {
        room = &rooms_[++lastSerial_];
        room->info = request.room;
        // Serial and owner overwrite what the client sent in the room record: later packets find
        // the room by this serial, and owner rights are judged by this key.
        room->info.roomSerial = lastSerial_;
        room->info.owner = request.member.userKey;
        if (guild.second != 0) guildRooms_[guild] = lastSerial_;
        reply->result = 0;
    } else if (request.kind == 2) {
        const auto it = rooms_.find(request.room.roomSerial);
        if (it == rooms_.end()) {
            reply->result = kResultNoRoom;
        } else if (!(it->second.info.password == request.room.password)) {
            reply->result = kResultWrongPassword;
        } else if (full(it->second)) {
            reply->result = kResultRoomFull;
        } else {
            room = &it->second;
            reply->result = 1;
        }
    } else {
        // This reply is never sent, so it is released here; on the other paths it is handed to
        // Send.
        reply->Release();
        return Drop(client);
    }
    if (!room) {
        Send(client, reply);
        return Drop(client);
    }
    // Taken before the newcomer is added, so that the notice of kind 110 goes to the earlier
    // members and not to the newcomer, who gets the full list instead.
    const std::vector<CPacketConnection*> before = RoomPeers(room->info.roomSerial, nullptr);
    CZTChatRoomMemberInfo member = request.member;
    member.memberFlags |= kRoomMemberPresent;
    room->members.push_back({&client, member});
    places_[&client] = Place{true, room->info.roomSerial};
    reply->room = room->info;
    Send(client, reply);
    SendMemberList(client, *room);

    auto* joined = new CChatRoomControlPacket;
    joined->kind = 110;
    joined->member = member;
    SendToAll(before, joined);
}

// Sends the members in packets of at most kMaxMembers, each with the full total and the index of
// its first member. One member more than kMaxMembers makes two packets, the second starting at
// kMaxMembers with a single entry.
void SessionServer::SendMemberList(CPacketConnection& to, const Room& room) {
    const std::size_t total = room.members.size();
    for (std::size_t start = 0; start < total; start += CChatRoomMemberPacket::kMaxMembers) {
        auto* chunk = new CChatRoomMemberPacket;
        chunk->totalMembers = uint32_t(total);
        chunk->chunkStart = uint32_t(start);
        const std::size_t end = std::min(total, start + CChatRoomMemberPacket::kMaxMembers);
        for (std::size_t i = start; i < end; ++i) chunk->members.push_back(room.members[i].info);
        Send(to, chunk);
    }
}

// Serves a packet from a client already in room `serial`. The caller must make sure of both: an
// unknown serial throws, and the member search is used without a check for no match.
void SessionServer::OnRoomPacket(CPacketConnection& client, uint32_t serial, CSPacket& packet) {
    Room& room = rooms_.at(serial);
    const auto self = std::find_if(room.members.begin(), room.members.end(),
                                   [&](const RoomMember& m) { return m.connection == &client; });
    const uint64_t selfKey = self->info.userKey;
    const bool owner = selfKey == room.info.owner;
    switch (packet.code) {
        case 53:
            return Drop(client);
        case 66: {
            auto& control = PacketAs<CChatRoomControlPacket>(packet);
            CheckUnframed(control);
            // The settings include the owner's key, so the owner can hand the room over, which
            // counts from the next packet on. A capacity below the present number of members
            // removes nobody; it just refuses further joins.
            if (control.kind == 1 && owner) {
                // Kept, so that a later joiner's reply carries the settings.
                CopyRoomSettings<true>(room.info, control);
                CopyRoomSettings<false>(room.info, control);  // as kept: the text may have been cut
                control.kind = 100;
                return Relay(RoomPeers(serial, nullptr), control);
            }
            if (control.kind == 11) {
                // A member changes its own record only; the list a later joiner gets has it.
                control.member.userKey = selfKey;
                // Set again as on joining, since the whole stored record is replaced by the
                // client's.
                control.member.memberFlags |= kRoomMemberPresent;
                self->info = control.member;
                control.kind = 112;
                return Relay(RoomPeers(serial, nullptr), control);
            }
            // An owner naming its own key matches nobody, so the room cannot lose its owner this
            // way; the notice still goes out. It is relayed before the removal, so the banned
            // member gets it too.
            if (control.kind == 10 && owner) {
                const auto banned = std::find_if(room.members.begin(), room.members.end(), [&](const RoomMember& m) {
                    return m.info.userKey == control.member.userKey && m.connection != &client;
                });
                control.kind = 113;
                Relay(RoomPeers(serial, nullptr), control);
                if (banned == room.members.end()) return;
                // Told once, as banned: the close that follows is no leave of its own.
                CPacketConnection& out = *banned->connection;
                // `out` refers to the connection itself, not to the member entry, so it stays
                // usable after LeaveRoom erases that entry.
                places_.erase(&out);
                LeaveRoom(out, serial);
                return Drop(out);
            }
            return Drop(client);
        }
        case 67: {
            auto& message = PacketAs<CChatRoomMessagePacket>(packet);
            CheckUnframed(message);
            message.senderKey = selfKey;  // nobody speaks in another member's name
            // A first key of 0 addresses the whole room, the sender included.
            if (message.recipientKeys[0] == 0) return Relay(RoomPeers(serial, nullptr), message);
            // Walking the members against a set sends one copy per connection however often a key
            // is repeated: keys 5, 5, 9 reach members 5 and 9 once each. Zero slots end up in the
            // set too, hence the test for members whose own key is 0.
            const std::set<uint64_t> named(std::begin(message.recipientKeys), std::end(message.recipientKeys));
            std::vector<CPacketConnection*> to;
            for (const RoomMember& m : room.members)
                if (m.info.userKey != 0 && named.count(m.info.userKey)) to.push_back(m.connection);
            return Relay(to, message);
        }
        default:
            return Drop(client);
    }
}

// Takes the client out of the room and returns its record, copied before the erase destroys it. It
// sends nothing and leaves `places_` alone, so both are up to the caller. The client must be a
// member of the room.
CZTChatRoomMemberInfo SessionServer::LeaveRoom(CPacketConnection& client, uint32_t serial) {
    Room& room = rooms_.at(serial);
    const auto it = std::find_if(room.members.begin(), room.members.end(),
                                 [&](const RoomMember& m) { return m.connection == &client; });
    const CZTChatRoomMemberInfo member = it->info;
    room.members.erase(it);
    if (room.members.empty()) {
        // The guild's entry must go along with the room: a later create for that guild would
        // otherwise look up a serial that `rooms_` no longer holds, and throw.
        std::erase_if(guildRooms_, [&](const auto& entry) { return entry.second == serial; });
        rooms_.erase(serial);
    }
    return member;
}

// Lists the connections in the room, leaving out `except`; null leaves out nobody. An unknown
// serial gives an empty list, so it may be asked about a room that went with its last member.
std::vector<CPacketConnection*> SessionServer::RoomPeers(uint32_t serial, const CPacketConnection* except) const {
    std::vector<CPacketConnection*> out;
    const auto it = rooms_.find(serial);
    if (it == rooms_.end()) return out;
    for (const RoomMember& m : it->second.members)
        if (m.connection != except) out.push_back(m.connection);
    return out;
}

}  // namespace qmsg
