/*
 * Stores sessions, rooms and channels in three maps under one mutex and hands out shared pointers,
 * so an object stays alive with its user after its entry is gone. Adding answers the stored
 * object, which may be another than the one passed in, and wakes the waiters on the shared
 * condition variable. Sessions differ from the other two kinds: whether one is closed has to be
 * asked of the session itself, so finding or replacing it takes steps outside the mutex. TakeAll
 * empties everything in one locked step.
 */
#include "client/object_maps.h"

#include <chrono>

#include "client/objects/channel_object.h"
#include "client/objects/chat_room_object.h"
#include "client/objects/session_object.h"

namespace {

// Null for a missing key, without adding an entry as operator[] would. The caller holds mutex_.
template <class T>
std::shared_ptr<T> Lookup(const std::map<uint32_t, std::shared_ptr<T>>& map, uint32_t key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
}

// The pointers are moved out, which leaves null entries behind until the clear; both steps
// therefore run under one hold of the caller's lock.
template <class T>
std::vector<std::shared_ptr<T>> Values(std::map<uint32_t, std::shared_ptr<T>>& map) {
    std::vector<std::shared_ptr<T>> values;
    values.reserve(map.size());
    for (auto& [key, object] : map) values.push_back(std::move(object));
    map.clear();
    return values;
}

}  // namespace

std::shared_ptr<CZTSessionObject> ObjectMaps::FindSession(uint32_t key) const {
    std::shared_ptr<CZTSessionObject> session;
    {
        const std::lock_guard hold(mutex_);
        session = Lookup(sessions_, key);
    }
    // The object's lock is taken after the maps' lock is released.
    return session && !session->closed() ? session : nullptr;
}

std::shared_ptr<CZTChatRoomObject> ObjectMaps::FindRoom(uint32_t key) const {
    const std::lock_guard hold(mutex_);
    return Lookup(rooms_, key);
}

std::shared_ptr<CZTChannelObject> ObjectMaps::FindChannel(uint32_t key) const {
    const std::lock_guard hold(mutex_);
    return Lookup(channels_, key);
}

std::vector<std::shared_ptr<CZTSessionObject>> ObjectMaps::Sessions() const {
    const std::lock_guard hold(mutex_);
    std::vector<std::shared_ptr<CZTSessionObject>> sessions;
    for (const auto& [key, session] : sessions_) sessions.push_back(session);
    return sessions;
}

std::shared_ptr<CZTSessionObject> ObjectMaps::AddSession(uint32_t key, std::shared_ptr<CZTSessionObject> session) {
    if (!session) return nullptr;
    // Each pass either stores the new session, answers a live one, or finds that the entry changed
    // meanwhile and starts again with the new entry.
    for (;;) {
        std::shared_ptr<CZTSessionObject> stored;
        {
            const std::lock_guard hold(mutex_);
            // An existing entry is left as it is by try_emplace; a null one is filled like a
            // missing one.
            const auto [it, inserted] = sessions_.try_emplace(key, session);
            if (inserted || !it->second) {
                it->second = session;
                added_.notify_all();
                return session;
            }
            stored = it->second;
        }
        if (!stored->closed()) return stored;
        const std::lock_guard hold(mutex_);
        // The map is searched again because the iterator of the first hold may be stale by now.
        const auto it = sessions_.find(key);
        // Replaced only if nobody changed the entry while its closed mark was read.
        if (it != sessions_.end() && it->second == stored) {
            it->second = session;
            added_.notify_all();
            return session;
        }
    }
}

template <class T>
std::shared_ptr<T> ObjectMaps::AddKept(std::map<uint32_t, std::shared_ptr<T>>& map, uint32_t key,
                                       std::shared_ptr<T> object) {
    if (!object) return nullptr;
    const std::lock_guard hold(mutex_);
    // A missing key gets a null entry here, filled before the lock is released, so no other thread
    // sees it empty.
    auto& stored = map[key];
    if (!stored) {
        stored = std::move(object);
        added_.notify_all();
    }
    return stored;
}

std::shared_ptr<CZTChatRoomObject> ObjectMaps::AddRoom(uint32_t key, std::shared_ptr<CZTChatRoomObject> room) {
    return AddKept(rooms_, key, std::move(room));
}

std::shared_ptr<CZTChannelObject> ObjectMaps::AddChannel(uint32_t key, std::shared_ptr<CZTChannelObject> channel) {
    return AddKept(channels_, key, std::move(channel));
}

template <class T>
std::shared_ptr<T> ObjectMaps::WaitFor(const std::map<uint32_t, std::shared_ptr<T>>& map, uint32_t key, int ms) const {
    std::unique_lock hold(mutex_);
    std::shared_ptr<T> found;
    // The lookup runs before the first sleep and after each wake, since one condition variable
    // serves all keys and both maps. With ms at 0 or below it is a plain lookup.
    added_.wait_for(hold, std::chrono::milliseconds(ms > 0 ? ms : 0), [&] { return (found = Lookup(map, key)) != nullptr; });
    return found;
}

std::shared_ptr<CZTChatRoomObject> ObjectMaps::WaitForRoom(uint32_t key, int ms) const { return WaitFor(rooms_, key, ms); }

std::shared_ptr<CZTChannelObject> ObjectMaps::WaitForChannel(uint32_t key, int ms) const {
    return WaitFor(channels_, key, ms);
}

ObjectMaps::Taken ObjectMaps::TakeAll() {
    // One hold covers the three maps, so no object can be added to one while another is being
    // emptied.
    const std::lock_guard hold(mutex_);
    return {Values(sessions_), Values(rooms_), Values(channels_)};
}

std::size_t ObjectMaps::sessionCount() const {
    const std::lock_guard hold(mutex_);
    return sessions_.size();
}

std::size_t ObjectMaps::roomCount() const {
    const std::lock_guard hold(mutex_);
    return rooms_.size();
}

std::size_t ObjectMaps::channelCount() const {
    const std::lock_guard hold(mutex_);
    return channels_.size();
}
