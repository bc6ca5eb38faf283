/*
 * Sets the transport's patch option, locale and code page, and keeps a cache of the user's own
 * record and of guild presence. Locale and code page go to the manager first and then out as a
 * call. Every access to the cache takes the lock, and lookups hand out copies, so callers hold no
 * references into it.
 */
#include "gameapi/client_object.h"

#include <algorithm>

#include "calls/identity.h"
#include "calls/profile.h"
#include "gameapi/call_helpers.h"
#include "gameapi/manager.h"

using namespace gameapi;

namespace {

// What SetLocaleAndRegion reports when the bridge took the locale but the call did not.
constexpr int kLocaleCallFailed = 3001;

}  // namespace

int CZTCOClientObject::SetPatchOption(uint32_t option) {
    CZTManager* manager = CZTManager::GetInstance();
    return manager ? manager->SetPatchOption(option) : 0;
}

int CZTCOClientObject::SetLocaleAndRegion(uint32_t locale, uint32_t region, int* error, int* error2) {
    CZTManager* manager = CZTManager::GetInstance();
    if (!manager || manager->SetLocaleAndRegion(locale, region, error, error2) == 0) return 0;
    // A non-zero result counts as success and becomes 1. Otherwise the bridge keeps the new locale
    // although 0 is returned.
    if (Run([&] { return CZTSetLocaleFunc(locale, region); }, kResult) != 0) return 1;
    if (error) *error = kLocaleCallFailed;
    if (error2) *error2 = 0;
    return 0;
}

int CZTCOClientObject::SetLocale(uint32_t locale) {
    CZTManager* manager = CZTManager::GetInstance();
    if (!manager || manager->SetLocale(locale) == 0) return 0;
    // This variant has no region, so the call carries 0.
    return Run([&] { return CZTSetLocaleFunc(locale, 0); }, kResult);
}

int CZTCOClientObject::SetCodePage(uint32_t codePage) {
    CZTManager* manager = CZTManager::GetInstance();
    if (!manager) return 0;
    manager->SetCodePage(codePage);
    return Run([&] { return CZTSetCodePageFunc(codePage); }, kResult);
}

CZTRealUserInfo CZTCOClientObject::GetMyInfo() {
    CZTGetMyInfoFunc call;
    // The call runs before the lock is taken, so a slow reply does not block readers. After a
    // failure the caller gets the previous record, or a default one if none was ever fetched.
    if (Execute(call) != 0) {
        const std::lock_guard hold(lock_);
        myInfo_ = call.userInfo;
    }
    return GetCachedMyInfo();
}

CZTRealUserInfo CZTCOClientObject::GetCachedMyInfo() {
    const std::lock_guard hold(lock_);
    return myInfo_;
}

void CZTCOClientObject::ClearGuildOnlineInfoList() {
    const std::lock_guard hold(lock_);
    guilds_.clear();
}

void CZTCOClientObject::ResetCache() {
    const std::lock_guard hold(lock_);
    myInfo_ = CZTRealUserInfo();
    guilds_.clear();
}

void CZTCOClientObject::UpdateGuildOnlineInfo(const CZTGuildOnlineInfoEx& record) {
    const std::lock_guard hold(lock_);
    // The guild key alone decides a match. A record with the same key but another game code
    // replaces the old one, and FindGuildOnlineInfo then no longer finds the guild under the old
    // code.
    const auto known = std::find_if(guilds_.begin(), guilds_.end(),
                                    [&](const CZTGuildOnlineInfoEx& g) { return g.guildKey == record.guildKey; });
    if (known != guilds_.end()) {
        *known = record;
    } else {
        guilds_.push_back(record);
    }
}

int CZTCOClientObject::FindGuildOnlineInfo(const CZTGuildOnlineKey& key, CZTGuildOnlineInfoEx& out) {
    const std::lock_guard hold(lock_);
    for (const CZTGuildOnlineInfoEx& g : guilds_) {
        // The record's trailing value is the game code, so both parts of the key must match.
        if (g.trailingValue == key.uGameCode && g.guildKey == key.GuildKey()) {
            out = g;
            return 1;
        }
    }
    return 0;
}

int CZTCOClientObject::FindGuildOnlineInfoByGuildKey(uint64_t guildKey, CZTGuildOnlineInfoEx& out) {
    const std::lock_guard hold(lock_);
    for (const CZTGuildOnlineInfoEx& g : guilds_) {
        if (g.guildKey == guildKey) {
            out = g;
            return 1;
        }
    }
    return 0;
}

size_t CZTCOClientObject::GetGuildOnlineInfoCount() {
    const std::lock_guard hold(lock_);
    return guilds_.size();
}

uint64_t CZTCOClientObject::GetMyUserKey() {
    const std::lock_guard hold(lock_);
    return myInfo_.userKey;
}

uint32_t CZTCOClientObject::GetMyStatus() {
    const std::lock_guard hold(lock_);
    return myInfo_.status;
}

char* CZTCOClientObject::GetMyName(char* out, uint32_t capacity) {
    const std::lock_guard hold(lock_);
    // Copying under the lock keeps an update from changing the text midway.
    return CopyOut(myInfo_.Word, out, capacity);
}
