// The service's sessions, chat rooms and channels: three maps that own their objects, by serial key,
// room key and channel key, with the look-ups the handlers use, the tick that runs the live ones and
// reaps the dead, their announcement to a client that attaches, and the close of them all.
//
// Sessions and rooms share one key range (1001 on, the service's counter), channels have their own
// (0x70000001 on): the router finds a connection's owner by its key. The maps are hash maps; of
// several matching objects a look-up returns one in map order.
//
// Service thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "serial/func.h"
#include "service/net/session/session.h"

// What the maps need of a chat room; the chat-room code derives from it.
class ServiceChatRoom {
public:
    virtual ~ServiceChatRoom() = default;
    virtual uint32_t RoomKey() const = 0;
    virtual bool IsAlive() const = 0;  // false: deleted by the next reaping
    virtual void OnTick() = 0;
    virtual void HandleNetworkEvent(int32_t kind, int32_t error) = 0;
    virtual void NotifyRoomInfo() = 0;  // to a client that attaches
    virtual void Close() = 0;
};

// What the maps need of a channel; the channel code derives from it.
class ServiceChannel {
public:
    virtual ~ServiceChannel() = default;
    virtual uint32_t ChannelKey() const = 0;
    virtual bool IsClosed() const = 0;  // true: deleted by the next reaping
    virtual void OnTick() = 0;
    virtual void HandleNetworkEvent(int32_t kind, int32_t error) = 0;
    virtual void NotifyChannelInfo() = 0;
    virtual void Close() = 0;
    // Of its channel record.
    virtual uint32_t GameCode() const = 0;
    virtual uint64_t GuildKey() const = 0;
};

class CZTObjectMaps {
public:
    CZTObjectMaps() = default;
    CZTObjectMaps(const CZTObjectMaps&) = delete;
    CZTObjectMaps& operator=(const CZTObjectMaps&) = delete;

    // Takes the new session under its serial key; the session, or null (and deleted) when the key is
    // taken.
    CZTSession* RegisterSession(std::unique_ptr<CZTSession> session);
    // The session of that type (0: any) with that peer and, when either is given, that own
    // identity. A download session counts only once established.
    CZTSession* FindSession(uint32_t type, uint64_t peerUserKey, uint32_t peerGameCode, uint32_t peerVirtualIDcode,
                            uint32_t ownGameCode, uint32_t ownVirtualIDcode) const;
    CZTSession* FindSessionBySerial(uint32_t serialKey, uint32_t type = 0) const;
    // The session whose room is that session key.
    CZTSession* FindSessionByKey(uint64_t sessionKey) const;

    ServiceChatRoom* RegisterChatRoom(std::unique_ptr<ServiceChatRoom> room);
    // Live rooms only: a closed room waiting for the reaping is not found.
    ServiceChatRoom* FindChatRoom(uint32_t roomKey) const;
    ServiceChannel* RegisterChannel(std::unique_ptr<ServiceChannel> channel);
    ServiceChannel* FindChannel(uint32_t channelKey) const;
    ServiceChannel* FindGuildChannel(uint32_t gameCode, uint32_t guildKeyHigh, uint32_t guildKeyLow) const;

    // Ticks the live objects, then deletes the dead ones (a deleted session posts 0xA004).
    void ReapDeadObjects();
    void NotifyObjects();
    // Sessions asked to close (whiteboards first, forced), rooms and channels closed.
    void CloseAllObjects();
    // Every live session sends the own member record again.
    void RefreshSessionMemberInfo();

    template <class F>
    void ForEachSession(F&& visit) const {
        for (const auto& [key, session] : sessions_) visit(*session);
    }
    std::size_t SessionCount() const { return sessions_.size(); }

private:
    std::unordered_map<uint32_t, std::unique_ptr<CZTSession>> sessions_;
    std::unordered_map<uint32_t, std::unique_ptr<ServiceChatRoom>> rooms_;
    std::unordered_map<uint32_t, std::unique_ptr<ServiceChannel>> channels_;
};
