/*
 * Keeps the friend list behind a lock and turns its changes into events for the host. While With
 * runs a use of the list, the list calls the listener, which looks up the full records touched and
 * collects them in raised_. PostRaised then takes that batch, releases the lock, prepares each
 * record and broadcasts it.
 */
#include "client/friend_cache.h"

#include "config/game_info.h"
#include "config/string_table.h"
#include "serial/events/friend_events.h"

CZTCateFriendLinks ClientFriendListLinks() {
    return {
        .serverMessage = [](uint32_t slot) { return CStringTable::GetInstance()->Message(slot); },
        .registeredGameCode =
            [](uint32_t gameCode) { return GameInfo::CGameInfoManagerImpl::GetInstance()->FindGame(gameCode).GetGameCode(); },
        .checkLog = {},  // the process's check log
    };
}

void PrepareFriendForHost(CZTFriendInfo& record) {
    record.szLoginID = record.szNickName;
    if (GameInfo::CGameInfoManagerImpl::GetInstance()->HasCharacters(record.key.keyVirtual.uGameCode)) {
        record.Word.Assign(u"");
        record.fourthText.Assign(u"");
    }
}

ClientFriendCache::ClientFriendCache(Broadcast broadcast, CZTCateFriendLinks links)
    : broadcast_(std::move(broadcast)) {
    listener_.cache = this;
    list_.SetLinks(std::move(links));
}

// Takes the lock itself, so it must not be called from inside With: the mutex is not recursive.
void ClientFriendCache::SetOwnLoginID(std::u16string_view loginID) {
    std::lock_guard lock(mutex_);
    listener_.szLoginID.Assign(loginID);
}

// Runs inside With with the lock already held, so it reads list_ directly. An account without
// cached friend records raises nothing.
void ClientFriendCache::Listener::OnRealFriendInfoChanged(uint32_t, const CZTRealFriendInfo& record, int) {
    std::vector<CZTFriendInfo> records;
    if (!cache->list_.GetFriendInfosOfRealFriend(record.userKey, records)) return;
    for (const CZTFriendInfo& info : records) cache->Raise(info);
}

void ClientFriendCache::Listener::OnVirtualFriendInfoChanged(uint32_t, const CZTVirtualFriendInfo& record) {
    CZTFriendInfo info;
    if (cache->list_.GetFriendInfo(record.key, info)) cache->Raise(info);
}

void ClientFriendCache::Raise(const CZTFriendInfo& record) { raised_.push_back(record); }

void ClientFriendCache::PostRaised(std::unique_lock<std::mutex>& lock) {
    // The batch is moved out before the lock is released, since another thread's use may start
    // filling raised_ right after.
    std::vector<CZTFriendInfo> raised = std::exchange(raised_, {});
    lock.unlock();
    if (!broadcast_) return;
    for (CZTFriendInfo& info : raised) {
        PrepareFriendForHost(info);
        broadcast_(CZTFriendInfoChangedEvent(info, 0, nullptr));
    }
}
