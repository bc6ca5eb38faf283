// CZTChannel: the service's side of one channel on a channel server. It owns the channel's
// connection (identity = channel key), joins with the login's passport (140), keeps the channel
// record and the member list from the server's packets (141 to 144), sends the user's messages and
// control requests, keeps the connection alive, and tells the clients every change with the channel
// events (0xC001 to 0xC007). A guild channel with its publish flag set hands its member list to the
// guild presence as the guild's online information.
//
// Statuses (the channel record's word): 4 not connected, 0 connecting, 1 join sent, 3 closed (deleted
// by the next reaping; its destruction posts 0xC001 reason 1).
//
// Service thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "serial/func.h"
#include "serial/records/channel.h"
#include "service/net/room/room_host.h"
#include "service/net/session/object_maps.h"

class CPacketConnection;
class CSPacket;
class CChannelControlPacket;
class CChannelMemberPacket;

class CZTChannel final : public ServiceChannel {
public:
    static constexpr uint32_t kHelloIntervalMs = 60000;
    static constexpr std::size_t kMaxHostUnits = 255;
    static constexpr std::size_t kMaxPassportUnits = 1024;  // 2048 bytes
    // Reasons of 0xC001.
    enum ErrorReason : uint32_t { kErrorDeleted = 1, kErrorConnection = 5 };

    // Posts 0xC002. The creator registers the channel and connects it.
    CZTChannel(RoomHost& host, uint32_t channelKey, const CZTClientChannelInfo& channel,
               const CZTChannelMemberInfo& own);
    ~CZTChannel() override;
    CZTChannel(const CZTChannel&) = delete;
    CZTChannel& operator=(const CZTChannel&) = delete;

    bool ConnectToChannelServer(std::u16string_view host, uint16_t port);
    void PublishGuildOnlineInfo();

    // ---- ServiceChannel ----
    uint32_t ChannelKey() const override { return key_; }
    bool IsClosed() const override { return channel_.status == kRoomClosed; }
    void OnTick() override;
    void HandleNetworkEvent(int32_t kind, int32_t error) override;
    void NotifyChannelInfo() override;
    void Close() override;
    uint32_t GameCode() const override { return channel_.uGameCode; }
    uint64_t GuildKey() const override { return channel_.GuildKey(); }
    uint32_t OnFunc(CZTFunc& call) override;
    uint32_t OwnerProcess() const override { return channel_.ownerProcess; }
    void SetPublish(bool publish) override { publish_ = publish; }
    void NotifyGuildInfo() override { PublishGuildOnlineInfo(); }

    const CZTClientChannelInfo& channel() const { return channel_; }
    const CZTChannelMemberInfo& myMember() const { return myMember_; }
    const std::vector<CZTChannelMemberInfo>& members() const { return members_; }
    // The member list being collected from the server's chunks.
    const std::vector<CZTChannelMemberInfo>& pendingMembers() const { return pending_; }
    uint32_t status() const { return channel_.status; }
    bool publishes() const { return publish_; }
    CPacketConnection* connection() const { return connection_; }

private:
    void OnPacket(CSPacket& packet);
    void OnControl(const CChannelControlPacket& control);
    void OnMembers(const CChannelMemberPacket& chunk);
    uint32_t OnChangeMyInfo(const CZTChannelMemberInfo& member);
    bool IsOwner() const { return myMember_.userNumber == channel_.ownerUserNumber; }
    bool TakesPart() const { return (myMember_.memberFlags & kChannelMemberPresent) != 0; }
    void Lost();
    void Send(CSPacket* packet);
    void DeleteConnection();
    void Post(std::unique_ptr<class CZTEvent> event);

    RoomHost& host_;
    const uint32_t key_;
    CZTClientChannelInfo channel_;
    CZTChannelMemberInfo myMember_;
    std::vector<CZTChannelMemberInfo> members_;
    std::vector<CZTChannelMemberInfo> pending_;
    // The chunk index that goes on with the pending list; kNoListGoingOn after a broken list, which
    // only a chunk of index 0 begins again.
    static constexpr uint32_t kNoListGoingOn = 0xFFFFFFFF;
    uint32_t nextChunk_ = 0;
    CPacketConnection* connection_ = nullptr;
    std::u16string hostName_;
    uint16_t port_ = 0;
    uint32_t helloTick_ = 0;
    bool publish_ = true;
};
