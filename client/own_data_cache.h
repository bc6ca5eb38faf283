// The client library's own copies of what the service knows about the signed-in user: the own
// record, the four settings flags, the own game identity, the game identities, the guild list and
// the game settings. A pass of the periodic refresh fetches what was asked for from the service
// and announces each change to the host's windows once a window is there.
//
// The four rows of the refresh, each a request word and a result word:
//   own record  0x2001  -> CZTRefreshEvent 1      user data  0x2002  -> CZTRefreshEvent 2
//   guild list  0x7003  -> CZTRefreshEvent 3      settings   0x2004  -> CZTRefreshMessageEvent 4
// and the login refresh: all four fetched, then the messenger reply posted with its code.
//
// Threads: the event thread runs the passes; host threads read copies. Every change and every read
// of the copies takes the cache's lock, never held across a call to the service.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "serial/records/game.h"
#include "serial/records/guild.h"
#include "serial/records/user.h"

class CISmartStream;
class CZTEvent;
class CZTFunc;

enum class OwnDataRow : uint32_t { kOwnRecord = 0, kUserData = 1, kGuildList = 2, kSettings = 3 };

// The user data list is assembled from pieces; its announced size is capped here.
inline constexpr uint32_t kMaxUserDataBytes = 64u * 1024 * 1024;
inline constexpr uint32_t kOfflineStatus = 14;
inline constexpr uint32_t kSignedInStatus = 17;
// Bits of the own record's profile flags word that the service's copy decides.
inline constexpr uint32_t kServiceProfileFlags = 0x3FFFC000;

// The primary auth connection as the hand-offs and the redirect see it; the auth sign-in sets it.
struct PrimaryAuthState {
    bool signedIn = false;  // state 2
    std::u16string passport;
};

// What the refresh needs of the client object.
struct OwnDataService {
    std::function<uint32_t(CZTFunc&)> send;  // the call's reply result; 0 when it did not reach the service
    std::function<bool()> attached;
    // Posts to every registered window; false (nothing posted) when none is registered.
    std::function<bool()> hasWindow;
    std::function<void(const CZTEvent&)> broadcast;
};

class OwnDataCache {
public:
    // The own record's fields the merge rules name, in the record's members.
    static uint64_t& UserKey(CZTRealUserInfo& r) { return r.userKey; }
    static uint32_t& ProfileFlags(CZTRealUserInfo& r) { return r.flags; }
    static int32_t& ProfileByte(CZTRealUserInfo& r) { return r.profileValue2; }
    static uint32_t& Age(CZTRealUserInfo& r) { return r.profileValue1; }
    static CZTFixedString<64>& UserName(CZTRealUserInfo& r) { return r.Word; }

    OwnDataCache();

    // ---- refresh words ----
    void Request(OwnDataRow row) { requests_.fetch_or(1u << static_cast<uint32_t>(row)); }
    void RequestLogin(uint32_t replyCode);
    uint32_t requests() const { return requests_.load(); }
    uint32_t results() const { return results_.load(); }
    bool loginRefreshPending() const { return loginRefresh_.load(); }

    // One pass with the domain's global lock held: fetch what is asked for, announce what is done.
    void RunPass(const OwnDataService& service);

    // ---- fetches: 1 done, 0 failed ----
    // A failed call, or a reply whose record is offline (status 0 or 14), changes nothing.
    int RefreshMyInfo(const OwnDataService& service);
    // 1 also when there is nothing to load; only while attached.
    int RefreshUserDataList(const OwnDataService& service);
    int RefreshGuildList(const OwnDataService& service);
    int RefreshConfig(const OwnDataService& service, bool settingsOnly);

    // Back to a user who is not logged in to the messenger; `signedIn` keeps the identity.
    void ResetOwnInfo(bool signedIn);
    // The own identity from the auth server: key (identifier << 32) | 0x10000.
    void ApplyOldFashionInfo(std::u16string_view name, uint32_t identifier, uint16_t age, uint8_t profileByte);
    void SetOwnStatus(uint32_t status);

    // The loaded user data list, opened as its sealed stream, is handed here (the friend cache and
    // the game identities fill from it), outside the cache's lock; a list that does not open comes
    // as a failed stream, so that the loader clears what it held.
    using UserDataLoader = std::function<void(CISmartStream& stream)>;
    void SetUserDataLoader(UserDataLoader loader);

    // ---- copies ----
    CZTRealUserInfo ownRecord() const;
    // The signed-in user's serial number: the high half of the own key.
    uint32_t ownUserSerial() const { return uint32_t(ownRecord().userKey >> 32); }
    void SetOwnRecord(const CZTRealUserInfo& record);
    std::array<uint32_t, 4> settingsFlags() const;
    CZTMyGameInfo settings() const;
    CZTGuildListExInfo guildList() const;
    void SetGuildList(const CZTGuildListExInfo& guilds);
    // The current game identity ((0, 0) when none) and the user's identities.
    CZTVirtualUserInfo ownVirtualUser() const;
    std::vector<CZTVirtualUserInfo> virtualUsers() const;
    void SetOwnVirtualUser(const CZTVirtualUserInfo& current);
    void SetVirtualUsers(std::vector<CZTVirtualUserInfo> users);
    std::size_t userDataLoads() const;

    // The primary auth connection as it stands: read from `source` at each use (the client object's
    // live connection); SetPrimaryAuth fixes it to one state.
    void SetPrimaryAuthSource(std::function<PrimaryAuthState()> source);
    void SetPrimaryAuth(PrimaryAuthState state);
    PrimaryAuthState primaryAuth() const;

private:
    int Fetch(OwnDataRow row, const OwnDataService& service);

    mutable std::mutex lock_;
    CZTRealUserInfo own_;
    std::array<uint32_t, 4> settingsFlags_{};
    CZTVirtualUserInfo ownVirtual_;
    std::vector<CZTVirtualUserInfo> virtualUsers_;
    CZTGuildListExInfo guildList_;
    CZTMyGameInfo settings_;
    std::function<PrimaryAuthState()> authSource_;
    UserDataLoader loader_;
    std::size_t userDataLoads_ = 0;

    std::atomic<uint32_t> requests_{0};
    std::atomic<uint32_t> results_{0};
    std::atomic<bool> loginRefresh_{false};
    std::atomic<uint32_t> loginReplyCode_{0};
};
