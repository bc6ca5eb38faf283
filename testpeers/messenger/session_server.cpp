/*
 * Keeps chat sessions in memory and answers their members' packets, passing clients of a room on
 * to the room handlers. A client's entry in places_ steers it: without one only a session or room
 * request is taken, with one its packets go to the handler of that session or room. The entry and
 * the member record in sessions_ are added together and removed together, and the sessions_.at
 * lookups rely on that. The maps belong to the server thread, so calls from other threads come in
 * through Post. The chat log is read from outside and has a lock of its own.
 */
#include "testpeers/messenger/session_server.h"

#include <algorithm>
#include <stdexcept>
#include <typeinfo>

#include "testpeers/messenger/packet_relay.h"

namespace qmsg {

// Stop is called here while the maps and this class's overrides still exist; by the time a base
// destructor runs they are gone.
SessionServer::~SessionServer() { Stop(); }

void SessionServer::OnPacket(CPacketConnection& client, CSPacket& packet) {
    if (packet.code == 1) return;  // keep-alive
    const auto place = places_.find(&client);
    if (place == places_.end()) {
        if (packet.code == 50) return OnSessionRequest(client, PacketAs<CRequestSessionPacket>(packet));
        if (packet.code == 63) return OnRoomRequest(client, PacketAs<CRequestChatRoomPacket>(packet));
        LogClient(client, "sent packet " + std::to_string(packet.code) + " before a session or room request: closed");
        return Drop(client);
    }
    if (place->second.room) return OnRoomPacket(client, uint32_t(place->second.key), packet);
    OnSessionPacket(client, place->second.key, packet);
}

// ---- sessions ----

void SessionServer::OnSessionRequest(CPacketConnection& client, CRequestSessionPacket& request) {
    // An unknown key gets an empty member list here, so creating and joining share one path: an
    // empty list means the session is new.
    auto& members = sessions_[request.sessionKey];
    auto* reply = new CReplySessionRequestPacket;
    reply->sessionKey = request.sessionKey;
    reply->multiFlag = uint8_t(request.multiFlag);
    if (members.size() >= CReplySessionRequestPacket::kMaxMembers) {
        reply->result = kResultSessionFull;
        Send(client, reply);
        // No places_ entry was made yet, so OnClosed returns early and the members hear nothing of
        // the refused client.
        return Drop(client);
    }
    // Taken before the newcomer is added, or it would get its own kind 0 notice; the result below
    // also has to read the list before the push.
    const std::vector<CPacketConnection*> before = SessionPeers(request.sessionKey, nullptr);
    reply->result = members.empty() ? 0 : 1;
    members.push_back({&client, request.member});
    places_[&client] = Place{false, request.sessionKey};
    for (const SessionMember& m : members) reply->members.push_back(m.info);
    Send(client, reply);

    auto* added = new CSessionControlPacket;
    added->kind = 0;
    added->member = request.member;
    SendToAll(before, added);
}

void SessionServer::OnSessionPacket(CPacketConnection& client, uint64_t key, CSPacket& packet) {
    switch (packet.code) {
        case 53:  // leaving: the others hear of it when the role lets go of the client
            return Drop(client);
        case 52:
            return OnSessionControl(client, key, PacketAs<CSessionControlPacket>(packet));
        case 61: {
            Relay(SessionPeers(key, &client), packet);
            auto* ack = new CWhiteBoardAckPacket;
            ack->messageValue = PacketAs<CWhiteBoardMsgPacket>(packet).messageValue;
            return Send(client, ack);
        }
        case 56:
        case 57:
        case 58:
        case 59:
        case 60: {
            // A file goes between two: in a session of more or fewer members it goes nowhere.
            const std::vector<CPacketConnection*> peers = SessionPeers(key, &client);
            // The size test comes first, so the hook sees only packets that have a receiver. What
            // it changes goes out, as the same packet object is relayed.
            if (peers.size() == 1 && (!fileHook_ || fileHook_(packet))) Relay(peers, packet);
            return;
        }
        case 55: {
            const auto& members = sessions_.at(key);
            const auto self = std::find_if(members.begin(), members.end(),
                                           [&](const SessionMember& m) { return m.connection == &client; });
            const CZTChatMessage& message = PacketAs<CChatMessagePacket>(packet).message;
            {
                // The inner block frees the lock before the relay; the strings are copied, so a
                // stored line outlives its packet.
                CSLockGuard guard(chatLinesLock_);
                chatLines_.push_back({self->info.userKey, std::u16string(message.szSenderName.view()),
                                      std::u16string(message.text.view())});
            }
            return Relay(SessionPeers(key, &client), packet);
        }
        case 62:
            return Relay(SessionPeers(key, &client), packet);
        default:
            return DropUnserved(client, packet);
    }
}

void SessionServer::OnSessionControl(CPacketConnection& client, uint64_t key, CSessionControlPacket& control) {
    // Adding and removing members is the server's to say; from a member they change nothing.
    if (control.kind != 2 && control.kind != 3) return;
    CheckUnframed(control);
    if (control.kind == 2) {
        // A member changes its own record only: the key is the one it joined under, and the stored
        // record is what a later joiner's reply lists.
        auto& members = sessions_.at(key);
        const auto self = std::find_if(members.begin(), members.end(),
                                       [&](const SessionMember& m) { return m.connection == &client; });
        // The packet itself is corrected before it is stored and relayed: when member 2 sends a
        // record with key 1, the stored record and the copies sent out carry 2.
        control.member.userKey = self->info.userKey;
        self->info = control.member;
    }
    // Every member, the sender included: a session acts on its own change and its own switch order
    // only when the server sends them back.
    Relay(SessionPeers(key, nullptr), control);
}

std::vector<CPacketConnection*> SessionServer::SessionPeers(uint64_t key, const CPacketConnection* except) const {
    std::vector<CPacketConnection*> out;
    const auto it = sessions_.find(key);
    if (it == sessions_.end()) return out;
    for (const SessionMember& m : it->second)
        if (m.connection != except) out.push_back(m.connection);
    return out;
}

std::vector<SessionServer::ChatLine> SessionServer::ChatLines() const {
    CSLockGuard guard(chatLinesLock_);
    return chatLines_;
}

// ---- leaving ----

void SessionServer::CloseSessionsOf(uint64_t userKey) {
    Post([this, userKey] {
        std::vector<CPacketConnection*> cut;
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            const bool member = std::any_of(it->second.begin(), it->second.end(),
                                            [&](const SessionMember& m) { return m.info.userKey == userKey; });
            if (!member) {
                ++it;
                continue;
            }
            for (const SessionMember& m : it->second) {
                cut.push_back(m.connection);
                places_.erase(m.connection);  // out of the session first: no member hears of another's close
            }
            it = sessions_.erase(it);
        }
        // With their places gone, OnClosed returns at once for these clients, so it does not look
        // up a session already erased.
        for (CPacketConnection* c : cut) Drop(*c);
    });
}

void SessionServer::SetFilePacketHook(FilePacketHook hook) {
    // mutable lets the task move the hook out of its capture; in a const lambda it would be
    // copied.
    Post([this, hook = std::move(hook)]() mutable { fileHook_ = std::move(hook); });
}

void SessionServer::OnClosed(CPacketConnection& client) {
    const auto place = places_.find(&client);
    if (place == places_.end()) return;
    const Place where = place->second;
    places_.erase(place);
    if (where.room) {
        auto* left = new CChatRoomControlPacket;
        left->kind = 111;
        left->member = LeaveRoom(client, uint32_t(where.key));
        SendToAll(RoomPeers(uint32_t(where.key), nullptr), left);
        return;
    }
    auto& members = sessions_.at(where.key);
    const auto it = std::find_if(members.begin(), members.end(),
                                 [&](const SessionMember& m) { return m.connection == &client; });
    auto* left = new CSessionControlPacket;
    left->kind = 1;
    // Copied before the erase destroys the record; the erase in turn comes before SessionPeers, so
    // that the leaver is not among those told.
    left->member = it->info;
    members.erase(it);
    SendToAll(SessionPeers(where.key, nullptr), left);
    // Last, because members refers into the entry erased here.
    if (members.empty()) sessions_.erase(where.key);
}

}  // namespace qmsg
