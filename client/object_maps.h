// The client's room, channel and session objects by key. One lock guards the three maps; it is
// held only to read or change a map, never while an object runs or a call goes to the service, so
// callers copy the pointer out and use the object after the lock is released (an object's own
// lock comes before the client's locks, never after them).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CZTChannelObject;
class CZTChatRoomObject;
class CZTSessionObject;

class ObjectMaps {
public:
    // The session stored under the key while it is not closed.
    std::shared_ptr<CZTSessionObject> FindSession(uint32_t key) const;
    std::shared_ptr<CZTChatRoomObject> FindRoom(uint32_t key) const;
    std::shared_ptr<CZTChannelObject> FindChannel(uint32_t key) const;
    // Every stored session, closed ones included, in key order.
    std::vector<std::shared_ptr<CZTSessionObject>> Sessions() const;

    // Each stores the object unless a live one is stored under the key already, and answers the
    // stored one: a caller never goes on with an object the maps do not hold. A closed session is
    // replaced; a room or channel stays.
    std::shared_ptr<CZTSessionObject> AddSession(uint32_t key, std::shared_ptr<CZTSessionObject> session);
    std::shared_ptr<CZTChatRoomObject> AddRoom(uint32_t key, std::shared_ptr<CZTChatRoomObject> room);
    std::shared_ptr<CZTChannelObject> AddChannel(uint32_t key, std::shared_ptr<CZTChannelObject> channel);

    // The room or channel of the key, waiting up to `ms` for the event that makes it.
    std::shared_ptr<CZTChatRoomObject> WaitForRoom(uint32_t key, int ms) const;
    std::shared_ptr<CZTChannelObject> WaitForChannel(uint32_t key, int ms) const;

    struct Taken {
        std::vector<std::shared_ptr<CZTSessionObject>> sessions;
        std::vector<std::shared_ptr<CZTChatRoomObject>> rooms;
        std::vector<std::shared_ptr<CZTChannelObject>> channels;
    };
    // Empties the three maps and hands over what they held, in key order.
    Taken TakeAll();

    std::size_t sessionCount() const;
    std::size_t roomCount() const;
    std::size_t channelCount() const;

private:
    template <class T>
    std::shared_ptr<T> WaitFor(const std::map<uint32_t, std::shared_ptr<T>>& map, uint32_t key, int ms) const;
    template <class T>
    std::shared_ptr<T> AddKept(std::map<uint32_t, std::shared_ptr<T>>& map, uint32_t key, std::shared_ptr<T> object);

    mutable std::mutex mutex_;
    mutable std::condition_variable added_;
    std::map<uint32_t, std::shared_ptr<CZTSessionObject>> sessions_;
    std::map<uint32_t, std::shared_ptr<CZTChatRoomObject>> rooms_;
    std::map<uint32_t, std::shared_ptr<CZTChannelObject>> channels_;
};
