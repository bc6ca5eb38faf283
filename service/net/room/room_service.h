// RoomService: the service's chat rooms, channels and guild presence on the network side. It runs
// the room and channel requests (0xA009, 0xA00A, 0xA011) and the calls of a room (0xBxxx) or a channel
// (0xDxxx) for the service object, keeps the guild monitors on the stat servers (0x7004, packets 80
// and 81, refreshed every 20 ticks), the guild online information by (game code, guild key), which
// it announces as 0x1012, and the own guild list of packet 14. The rooms and channels live in the
// session side's object maps.
//
// A guild connection that failed or was lost is deleted and made anew at the next refresh: a socket
// whose connect failed cannot be connected again.
//
// Service thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "service/core/room_call_handler.h"
#include "service/net/room/room_host.h"
#include "service/net/session/object_maps.h"

class CZTChannel;
class CZTClient;
class CConnectionManager;
class CPacketConnection;
struct CConnectionNotice;
class CGuildListPacket;
class CGuildOnlineInfoPacket;

// The login as the rooms use it: its passport for a channel's join.
class RoomLoginLink {
public:
    virtual ~RoomLoginLink() = default;
    // Empty without a passport login.
    virtual std::u16string LoginPassportText() const = 0;
};

class RoomService final : public RoomCallHandler, public RoomHost, public CZTChatRoomDelegate {
public:
    // Every guild connection carries this identity.
    static constexpr uint32_t kGuildConnectionId = 0x80000000;
    enum MonitorState : uint32_t { kConnecting = 0, kConnected = 1, kClosing = 2, kFailed = 4 };
    struct GuildMonitor {
        uint32_t gameCode = 0;
        uint32_t guildKeyLow = 0;
        uint32_t guildKeyHigh = 0;
        std::vector<uint32_t> processes;
        CPacketConnection* connection = nullptr;
        uint32_t state = kConnecting;
        uint64_t GuildKey() const { return uint64_t(guildKeyHigh) << 32 | guildKeyLow; }
    };
    // (game code, guild key high, guild key low), compared as signed integers.
    using GuildMapKey = std::tuple<int32_t, int32_t, int32_t>;
    static GuildMapKey MapKey(uint32_t gameCode, uint64_t guildKey) {
        return {int32_t(gameCode), int32_t(guildKey >> 32), int32_t(uint32_t(guildKey))};
    }

    // Registers with `service` as its room side (until destroyed).
    RoomService(CZTClient& service, CConnectionManager& manager, plat::Event& notices, CZTObjectMaps& objects,
                const RoomLoginLink& login);
    ~RoomService() override;
    RoomService(const RoomService&) = delete;
    RoomService& operator=(const RoomService&) = delete;

    // A notice of a guild connection.
    void OnGuildNotice(const CConnectionNotice& notice);
    // ---- the main connection's guild packets ----
    void On(CGuildListPacket& packet);
    void On(CGuildOnlineInfoPacket& packet);

    // ---- RoomCallHandler ----
    void On(CZTCreateChatRoomExFunc& call) override;
    void On(CZTJoinToChatRoomExFunc& call) override;
    void On(CZTJoinChannelFunc& call) override;
    void On(CZTMonitorGuildOnlineInfoExFunc& call) override;
    void OnRoomFunc(CZTFunc& call) override;
    void OnChannelFunc(CZTFunc& call) override;
    void RemoveGuildMonitors(uint32_t processId) override;
    bool HasMonitoredGuilds() const override { return !monitors_.empty(); }
    void RefreshMonitoredGuilds() override { RefreshGuildOnlineInfo(0xFFFFFFFF, 0xFFFFFFFF, false); }
    void CloseProcessObjects(uint32_t processId) override;

    // ---- RoomHost ----
    CZTClient& service() override { return service_; }
    CConnectionManager& connections() override { return manager_; }
    plat::Event* notices() override { return &notices_; }
    std::u16string LoginPassportText() override { return login_.LoginPassportText(); }
    void UpdateGuildOnlineInfo(const CZTGuildOnlineInfoEx& info) override;
    CZTChatRoomDelegate* guildDelegate() override { return this; }

    // ---- CZTChatRoomDelegate ----
    void RefreshGuildChat(uint32_t guildKeyHigh, uint32_t guildKeyLow) override {
        RefreshGuildOnlineInfo(guildKeyLow, guildKeyHigh, true);
    }
    bool GetServerAddress(uint32_t gameCode, uint32_t guildKeyHigh, uint32_t guildKeyLow, std::u16string& host,
                          uint16_t& port) override;

    // Both key words 0xFFFFFFFF: every monitored guild.
    void RefreshGuildOnlineInfo(uint32_t guildKeyLow, uint32_t guildKeyHigh, bool guildChat);
    void NotifyGuildOnlineInfo(const GuildMapKey& key);
    // The guild entry of the own list that the game identity belongs to; false when none.
    bool FindGuildOfVirtualUser(uint32_t gameCode, uint32_t virtualId, CZTGuildInfoEx& guild);

    const std::vector<GuildMonitor>& monitors() const { return monitors_; }
    const std::map<GuildMapKey, CZTGuildOnlineInfoEx>& guildInfo() const { return guildInfo_; }

private:
    // The own guild list's entry of that key (and game code, unless 0); null when none.
    const CZTGuildInfoEx* FindOwnGuild(uint64_t guildKey, uint32_t gameCode = 0);
    // The guild's channel while it has a connection; one without is removed.
    CZTChannel* FindLiveGuildChannel(uint32_t gameCode, uint32_t guildKeyHigh, uint32_t guildKeyLow);
    bool ConnectMonitor(GuildMonitor& monitor);
    void CloseMonitor(GuildMonitor& monitor);
    void RemoveGuildChannel(const GuildMapKey& key);
    void Answer(CZTFunc& call, uint32_t result);

    CZTClient& service_;
    CConnectionManager& manager_;
    plat::Event& notices_;
    CZTObjectMaps& objects_;
    const RoomLoginLink& login_;
    std::vector<GuildMonitor> monitors_;
    std::map<GuildMapKey, CZTGuildOnlineInfoEx> guildInfo_;
};
