// The client library's friend cache: the categorized friend list the client object keeps (filled
// from the user-data list, changed by the friend notices, read by the friend calls), its listener
// and what the list needs of the configuration.
//
// The listener stands for the own record's friend-list slots: a changed real friend posts one
// CZTFriendInfoChangedEvent (0x1010) for each cached friend record of that account, a changed
// virtual friend one for its own record when both halves are cached, each prepared for the host;
// every other slot does nothing.
//
// Threads: every use of the list goes through With, under the cache's lock; the events a use
// raised are posted after the lock is released, so a window procedure may use the cache again.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "calls/cate_friend_object.h"
#include "serial/event.h"

// The server-message texts and the game registry of this process, for the friend list.
CZTCateFriendLinks ClientFriendListLinks();

// The record as a host sees it: named by the nickname of the friend's game identity; a friend of a
// game with characters shows neither its messenger nickname nor the memo text.
void PrepareFriendForHost(CZTFriendInfo& record);

class ClientFriendCache {
public:
    using Broadcast = std::function<void(const CZTEvent&)>;

    // `broadcast` posts one event to the host's windows.
    explicit ClientFriendCache(Broadcast broadcast, CZTCateFriendLinks links = ClientFriendListLinks());
    ClientFriendCache(const ClientFriendCache&) = delete;
    ClientFriendCache& operator=(const ClientFriendCache&) = delete;

    // f(list) under the lock; then the events it raised are posted. f's result.
    template <class F>
    auto With(F&& use) {
        std::unique_lock lock(mutex_);
        if constexpr (std::is_void_v<std::invoke_result_t<F, CZTCateFriendDllObject&>>) {
            use(list_);
            PostRaised(lock);
        } else {
            auto result = use(list_);
            PostRaised(lock);
            return result;
        }
    }

    // The own login id, which names the owner in the list's check-log lines.
    void SetOwnLoginID(std::u16string_view loginID);

private:
    struct Listener final : CZTQuietSelfUserInfo {
        ClientFriendCache* cache = nullptr;

        void OnRealFriendInfoChanged(uint32_t, const CZTRealFriendInfo& record, int) override;
        void OnVirtualFriendInfoChanged(uint32_t, const CZTVirtualFriendInfo& record) override;
    };

    void Raise(const CZTFriendInfo& record);
    void PostRaised(std::unique_lock<std::mutex>& lock);

    const Broadcast broadcast_;
    std::mutex mutex_;
    Listener listener_;
    CZTCateFriendDllObject list_{&listener_};
    std::vector<CZTFriendInfo> raised_;  // records changed by the use running now
};
