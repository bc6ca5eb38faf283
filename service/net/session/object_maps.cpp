/*
 * Holds the service's sessions, rooms and channels in three hash maps that own them, and finds,
 * ticks, announces and closes them. The Register methods take ownership and hand back a plain
 * pointer, which stays good until ReapDeadObjects erases the object. Closing and deleting are
 * separate steps: CloseAllObjects only asks each object to close, and ReapDeadObjects later drops
 * those that report themselves dead. Look-ups by map key are direct, while those by partner,
 * session key or guild walk the map.
 */
#include "service/net/session/object_maps.h"

#include <vector>

#include "config/log_report_manager.h"

CZTSession* CZTObjectMaps::RegisterSession(std::unique_ptr<CZTSession> session) {
    CZTSession* raw = session.get();
    // The key is read through raw because session is moved from in the same call. After a failed
    // emplace the object is gone or about to go, so raw must not be used on that path.
    if (!raw || !sessions_.emplace(raw->serialKey(), std::move(session)).second) return nullptr;
    CZTSession::Log(u"%s, RegisterSession\r\n\tuSerialKey = %d\r\n\tSession Status = %d",
                    u"CZTClient::RegisterSession", raw->serialKey(), raw->status());
    return raw;
}

CZTSession* CZTObjectMaps::FindSession(uint32_t type, uint64_t peerUserKey, uint32_t peerGameCode,
                                       uint32_t peerVirtualIDcode, uint32_t ownGameCode,
                                       uint32_t ownVirtualIDcode) const {
    for (const auto& [key, session] : sessions_) {
        const CZTSession& s = *session;
        if (s.peerUserKey() != peerUserKey || s.peerGameCode() != peerGameCode ||
            s.peerVirtualIDcode() != peerVirtualIDcode)
            continue;
        // Type 0 skips only this test; the established rule for downloads below still holds for
        // it.
        if (type != 0 && s.sessionType() != type) continue;
        // Giving either half of the own identity makes both count: a game code with a virtual id
        // of 0 matches only a session whose virtual id is 0.
        if ((ownGameCode != 0 || ownVirtualIDcode != 0) &&
            (s.ownGameCode() != ownGameCode || s.ownVirtualIDcode() != ownVirtualIDcode))
            continue;
        if (s.sessionType() == kSessionTypeFileDownload && s.status() != CZTSession::kStatus_SessionEstablished)
            continue;
        return session.get();
    }
    return nullptr;
}

CZTSession* CZTObjectMaps::FindSessionBySerial(uint32_t serialKey, uint32_t type) const {
    const auto found = sessions_.find(serialKey);
    // A dead session still waiting for the reaping is found too, unlike a closed room in
    // FindChatRoom.
    if (found == sessions_.end() || (type != 0 && found->second->sessionType() != type)) return nullptr;
    return found->second.get();
}

CZTSession* CZTObjectMaps::FindSessionByKey(uint64_t sessionKey) const {
    for (const auto& [key, session] : sessions_) {
        if (session->sessionKey() == sessionKey) return session.get();
    }
    return nullptr;
}

ServiceChatRoom* CZTObjectMaps::RegisterChatRoom(std::unique_ptr<ServiceChatRoom> room) {
    ServiceChatRoom* raw = room.get();
    if (!raw || !rooms_.emplace(raw->RoomKey(), std::move(room)).second) return nullptr;
    return raw;
}

ServiceChatRoom* CZTObjectMaps::FindChatRoom(uint32_t roomKey) const {
    const auto found = rooms_.find(roomKey);
    return found != rooms_.end() && found->second->IsAlive() ? found->second.get() : nullptr;
}

ServiceChannel* CZTObjectMaps::RegisterChannel(std::unique_ptr<ServiceChannel> channel) {
    ServiceChannel* raw = channel.get();
    if (!raw || !channels_.emplace(raw->ChannelKey(), std::move(channel)).second) return nullptr;
    return raw;
}

ServiceChannel* CZTObjectMaps::FindChannel(uint32_t channelKey) const {
    const auto found = channels_.find(channelKey);
    return found == channels_.end() ? nullptr : found->second.get();
}

ServiceChannel* CZTObjectMaps::FindGuildChannel(uint32_t gameCode, uint32_t guildKeyHigh, uint32_t guildKeyLow) const {
    // The high half is widened before the shift: 0x100001FF and 6 give 0x100001FF00000006.
    const uint64_t guild = (uint64_t(guildKeyHigh) << 32) | guildKeyLow;
    for (const auto& [key, channel] : channels_) {
        if (channel->GameCode() == gameCode && channel->GuildKey() == guild) return channel.get();
    }
    return nullptr;
}

// An object that dies in its own OnTick stays until the next reaping, because it was tested before
// the tick. A tick must not add to or erase from the map being walked, which could invalidate the
// iterator.
void CZTObjectMaps::ReapDeadObjects() {
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (it->second->alive()) {
            it->second->OnTick();
            ++it;
        } else {
            it = sessions_.erase(it);
        }
    }
    for (auto it = rooms_.begin(); it != rooms_.end();) {
        if (it->second->IsAlive()) {
            it->second->OnTick();
            ++it;
        } else {
            it = rooms_.erase(it);
        }
    }
    for (auto it = channels_.begin(); it != channels_.end();) {
        if (it->second->IsClosed()) {
            it = channels_.erase(it);
        } else {
            it->second->OnTick();
            ++it;
        }
    }
}

void CZTObjectMaps::NotifyObjects() {
    for (const auto& [key, session] : sessions_) session->NotifySessionInfo();
    for (const auto& [key, room] : rooms_) room->NotifyRoomInfo();
    for (const auto& [key, channel] : channels_) channel->NotifyChannelInfo();
}

void CZTObjectMaps::CloseAllObjects() {
    // A whiteboard belongs to a chat session and goes before it.
    std::vector<CZTSession*> order;
    for (const auto& [key, session] : sessions_) {
        if (session->sessionType() == kSessionTypeWhiteboard) order.push_back(session.get());
    }
    for (const auto& [key, session] : sessions_) {
        if (session->sessionType() != kSessionTypeWhiteboard) order.push_back(session.get());
    }
    // The plain pointers hold through this loop because WantClose at most marks a session dead and
    // leaves the erasing to ReapDeadObjects.
    for (CZTSession* session : order) session->WantClose(true);
    for (const auto& [key, room] : rooms_) room->Close();
    for (const auto& [key, channel] : channels_) channel->Close();
}

void CZTObjectMaps::RefreshSessionMemberInfo() {
    for (const auto& [key, session] : sessions_) {
        if (session->alive()) session->SendMyMemberInfo();
    }
}
