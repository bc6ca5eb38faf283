/*
 * Keeps the copies of the user's data current by running fetches in passes. A request bit makes
 * RunPass call that row's Refresh method; success moves the bit to the result word, where it stays
 * until a window exists and the row is broadcast. The Refresh methods send first and take the lock
 * just to store the reply, so readers are not held up by a slow call. The login refresh runs after
 * the rows in the same pass and ends with the messenger reply.
 */
#include "client/own_data_cache.h"

#include <cstring>

#include "calls/configuration.h"
#include "calls/guild.h"
#include "calls/profile.h"
#include "infra/smart_stream.h"
#include "serial/events/connection_events.h"

namespace {

constexpr uint32_t kAllConfigParts = 0xFFFFFFFF;
constexpr uint32_t kRowCount = 4;

// One bit for each row, so a single word holds all four: the guild list (2) is 4 and the settings
// (3) are 8.
uint32_t Bit(OwnDataRow row) { return 1u << static_cast<uint32_t>(row); }

}  // namespace

OwnDataCache::OwnDataCache() { own_.status = kOfflineStatus; }

void OwnDataCache::RequestLogin(uint32_t replyCode) {
    // The code is stored before the flag is raised, so a pass that sees the flag also finds the
    // code that belongs to it.
    loginReplyCode_.store(replyCode);
    loginRefresh_.store(true);
}

int OwnDataCache::Fetch(OwnDataRow row, const OwnDataService& service) {
    switch (row) {
        case OwnDataRow::kOwnRecord: return RefreshMyInfo(service);
        case OwnDataRow::kUserData: return RefreshUserDataList(service);
        case OwnDataRow::kGuildList: return RefreshGuildList(service);
        case OwnDataRow::kSettings: return RefreshConfig(service, false);
    }
    // Reached just for a value outside the enum; 0 counts as a failed fetch.
    return 0;
}

void OwnDataCache::RunPass(const OwnDataService& service) {
    for (uint32_t i = 0; i < kRowCount; ++i) {
        const auto row = static_cast<OwnDataRow>(i);
        // A fetch that returns 0 leaves its request bit set, so the next pass tries again. The
        // atomic fetch_and clears this row's bit alone, so requests for other rows made meanwhile
        // survive.
        if ((requests_.load() & Bit(row)) && Fetch(row, service) != 0) {
            results_.fetch_or(Bit(row));
            requests_.fetch_and(~Bit(row));
        }
    }
    for (uint32_t i = 0; i < kRowCount; ++i) {
        const auto row = static_cast<OwnDataRow>(i);
        // Without a window the result waits for a later pass.
        if (!(results_.load() & Bit(row)) || !service.hasWindow()) continue;
        // Taken out before the broadcast, so one result is announced once.
        results_.fetch_and(~Bit(row));
        if (row == OwnDataRow::kSettings) service.broadcast(CZTRefreshMessageEvent(4));
        else service.broadcast(CZTRefreshEvent(i + 1));
    }
    // The row words are not touched here, so these four fetches bring no refresh events of their
    // own; the reply carries the code given to RequestLogin whatever they return.
    if (loginRefresh_.load()) {
        RefreshMyInfo(service);
        RefreshUserDataList(service);
        RefreshGuildList(service);
        RefreshConfig(service, true);
        loginRefresh_.store(false);
        service.broadcast(CZTMessengerReplyEvent(static_cast<int32_t>(loginReplyCode_.load())));
    }
}

int OwnDataCache::RefreshMyInfo(const OwnDataService& service) {
    CZTGetMyInfoFunc call;
    // A call that fails is no refresh: the request stays and nothing is announced.
    if (service.send(call) == 0) return 0;
    // Still returns 1: the service answered, so RunPass drops the request instead of asking again
    // in each pass.
    if (call.userInfo.status == 0 || call.userInfo.status == kOfflineStatus) return 1;
    const std::lock_guard hold(lock_);
    // Saved before own_ is overwritten. An old key of 0 means no identity was known, and then the
    // service's record is taken whole.
    const uint64_t key = UserKey(own_);
    const uint32_t flags = ProfileFlags(own_);
    const int32_t profileByte = ProfileByte(own_);
    const uint32_t age = Age(own_);
    own_ = call.userInfo;
    if (key != 0) {
        UserKey(own_) = key;
        ProfileByte(own_) = profileByte;
        Age(own_) = age;
        ProfileFlags(own_) = flags;
    }
    // Bits inside the mask come from the service, the others from the record in hand: own flags
    // 0x5 and service flags 0x12345678 give 0x12344005. Without a known key both sides are the
    // same and nothing changes.
    ProfileFlags(own_) = (ProfileFlags(own_) & ~kServiceProfileFlags) | (ProfileFlags(call.userInfo) & kServiceProfileFlags);
    return 1;
}

int OwnDataCache::RefreshUserDataList(const OwnDataService& service) {
    if (!service.attached()) return 0;
    std::vector<uint8_t> buffer;
    uint32_t total = 0, received = 0;
    bool first = true;
    for (;;) {
        CZTGetUserDataListFunc call;
        // The bytes received so far are the offset of the next piece.
        call.offset = received;
        if (service.send(call) == 0) return 0;
        if (first) {
            // The first reply's total decides; a later one cannot make the buffer grow.
            total = call.totalSize;
            // Checked before the resize, so an oversized total never leads to an allocation of
            // that size.
            if (total > kMaxUserDataBytes) return 0;
            first = false;
            if (total == 0) return 1;
            // The whole list came in one reply: its buffer is taken over without a copy and
            // anything past the total is cut off.
            if (call.chunk.size() >= total) {
                buffer = std::move(call.chunk);
                buffer.resize(total);
                received = total;
                break;
            }
            buffer.resize(total);
        }
        const std::size_t piece = call.chunk.size();
        // An empty piece would keep the loop asking for the same offset forever, and a longer one
        // would write past the buffer. The subtraction cannot wrap, since received is below total
        // whenever the loop gets here.
        if (piece == 0 || piece > total - received) return 0;
        std::memcpy(buffer.data() + received, call.chunk.data(), piece);
        received += static_cast<uint32_t>(piece);
        if (received == total) break;
    }
    CISmartStream stream;
    stream.Open(buffer.data(), nullptr, 0, buffer.size());
    UserDataLoader loader;
    {
        // Copied under the lock, so SetUserDataLoader may replace the loader while this copy runs.
        const std::lock_guard hold(lock_);
        loader = loader_;
    }
    // Outside the cache's lock: the loader sets the game identities here.
    if (loader) loader(stream);
    const std::lock_guard hold(lock_);
    // Counts assembled lists, with or without a loader set. An empty list returned earlier and is
    // not counted.
    ++userDataLoads_;
    return 1;
}

int OwnDataCache::RefreshGuildList(const OwnDataService& service) {
    CZTGetMyGuildListExFunc call;
    if (service.send(call) == 0) return 0;
    const std::lock_guard hold(lock_);
    guildList_ = std::move(call.guildList);
    return 1;
}

int OwnDataCache::RefreshConfig(const OwnDataService& service, bool settingsOnly) {
    CZTGetConfigFunc call(settingsOnly ? kConfigGameSettings : kAllConfigParts);
    if (service.send(call) == 0) return 0;
    const std::lock_guard hold(lock_);
    // A settings-only call did not ask for the flags, so the ones already held are kept.
    if (!settingsOnly) settingsFlags_ = {call.flag1, call.flag2, call.flag3, call.flag4};
    settings_ = call.gameSettings;
    return 1;
}

void OwnDataCache::ResetOwnInfo(bool signedIn) {
    const std::lock_guard hold(lock_);
    // Built aside and assigned whole, so whatever is not copied over here, such as the nickname,
    // falls back to its default.
    CZTRealUserInfo fresh;
    fresh.status = kOfflineStatus;
    if (signedIn) {
        UserName(fresh) = UserName(own_);
        UserKey(fresh) = UserKey(own_);
        Age(fresh) = Age(own_);
        ProfileByte(fresh) = ProfileByte(own_);
        ProfileFlags(fresh) = ProfileFlags(own_);
        fresh.status = kSignedInStatus;
    }
    own_ = fresh;
    ownVirtual_ = CZTVirtualUserInfo();
    virtualUsers_.clear();
    guildList_.guilds.clear();
    // The own-record and settings words stay; the lists are fetched again after the next attach.
    requests_.fetch_and(~(Bit(OwnDataRow::kUserData) | Bit(OwnDataRow::kGuildList)));
    results_.fetch_and(~(Bit(OwnDataRow::kUserData) | Bit(OwnDataRow::kGuildList)));
    // A login refresh still waiting is dropped with its code, so a later pass posts no reply for
    // it.
    loginRefresh_.store(false);
    loginReplyCode_.store(0);
}

void OwnDataCache::ApplyOldFashionInfo(std::u16string_view name, uint32_t identifier, uint16_t age, uint8_t profileByte) {
    const std::lock_guard hold(lock_);
    UserName(own_) = std::u16string(name).c_str();
    // Widened before the shift, because shifting a 32-bit value by 32 is undefined. Identifier
    // 0x1234 gives 0x123400010000, from which ownUserSerial reads 0x1234 back.
    UserKey(own_) = (uint64_t(identifier) << 32) | 0x10000;
    Age(own_) = age;
    ProfileByte(own_) = profileByte;
}

void OwnDataCache::SetOwnStatus(uint32_t status) {
    const std::lock_guard hold(lock_);
    own_.status = status;
}

void OwnDataCache::SetUserDataLoader(UserDataLoader loader) {
    const std::lock_guard hold(lock_);
    loader_ = std::move(loader);
}

CZTRealUserInfo OwnDataCache::ownRecord() const {
    // The return value is copied while the lock is held, so the caller's record cannot change
    // under it.
    const std::lock_guard hold(lock_);
    return own_;
}
void OwnDataCache::SetOwnRecord(const CZTRealUserInfo& record) {
    const std::lock_guard hold(lock_);
    // Replaces the record as it is; the merge rule of RefreshMyInfo does not apply here.
    own_ = record;
}
std::array<uint32_t, 4> OwnDataCache::settingsFlags() const {
    const std::lock_guard hold(lock_);
    return settingsFlags_;
}
CZTMyGameInfo OwnDataCache::settings() const {
    const std::lock_guard hold(lock_);
    return settings_;
}
CZTGuildListExInfo OwnDataCache::guildList() const {
    const std::lock_guard hold(lock_);
    return guildList_;
}

void OwnDataCache::SetGuildList(const CZTGuildListExInfo& guilds) {
    const std::lock_guard hold(lock_);
    guildList_ = guilds;
}
void OwnDataCache::SetOwnVirtualUser(const CZTVirtualUserInfo& current) {
    const std::lock_guard hold(lock_);
    ownVirtual_ = current;
}

void OwnDataCache::SetVirtualUsers(std::vector<CZTVirtualUserInfo> users) {
    const std::lock_guard hold(lock_);
    virtualUsers_ = std::move(users);
}

CZTVirtualUserInfo OwnDataCache::ownVirtualUser() const {
    const std::lock_guard hold(lock_);
    return ownVirtual_;
}
std::vector<CZTVirtualUserInfo> OwnDataCache::virtualUsers() const {
    const std::lock_guard hold(lock_);
    return virtualUsers_;
}
std::size_t OwnDataCache::userDataLoads() const {
    const std::lock_guard hold(lock_);
    return userDataLoads_;
}
void OwnDataCache::SetPrimaryAuthSource(std::function<PrimaryAuthState()> source) {
    const std::lock_guard hold(lock_);
    authSource_ = std::move(source);
}
void OwnDataCache::SetPrimaryAuth(PrimaryAuthState state) {
    SetPrimaryAuthSource([state = std::move(state)] { return state; });
}
PrimaryAuthState OwnDataCache::primaryAuth() const {
    std::function<PrimaryAuthState()> source;
    {
        const std::lock_guard hold(lock_);
        // With no source set, the answer is a default state: not signed in, with an empty
        // passport.
        source = authSource_;
    }
    // Asked outside the cache's lock: the connection takes its own.
    return source ? source() : PrimaryAuthState{};
}
