// The service's connection to the messenger's login server, as an owner slot: at most one at a time,
// recognised by identity, and the one way packets reach the server for the friend core and for the
// handlers of the server's packets and the own settings calls.
#pragma once

#include <cstdint>
#include <string_view>

#include "service/core/cate_friend_core.h"
#include "service/core/own_packet_sender.h"
#include "service/core/profile_packet_sender.h"
#include "service/core/sys_info_reporter.h"
#include "service/net/connection_manager.h"
#include "service/net/main_packet_sender.h"

class MainConnection : public MainPacketSender,
                       public FriendPacketSender,
                       public OwnPacketSender,
                       public ProfilePacketSender,
                       public SysInfoSender {
public:
    static constexpr uint32_t kFlags = CPacketConnection::kFlagOutgoing;
    // Sent data (the 30-s keep-alive at least) unacknowledged this long: the server or the road to it
    // is gone, and the connection ends as the server's close does instead of after the system's
    // retries, which take many minutes. A quiet server that acknowledges is not affected.
    static constexpr uint32_t kUnacknowledgedLimitMs = 30000;

    // Its connections register with `manager` and file their notices for `notices`.
    MainConnection(CConnectionManager& manager, plat::Event& notices) : manager_(manager), notices_(notices) {}
    ~MainConnection() override { Delete(); }
    MainConnection(const MainConnection&) = delete;
    MainConnection& operator=(const MainConnection&) = delete;

    // A new connection to host:port (the old one deleted) with its connect started; false, and no
    // connection, when it could not start.
    bool Open(std::u16string_view host, uint16_t port);
    void Delete();
    // Lets go of the connection without deleting it (the caller deletes it later).
    CPacketConnection* Detach();
    bool Is(const CPacketConnection* connection) const { return connection && connection == connection_; }
    bool Exists() const { return connection_ != nullptr; }
    CPacketConnection* Get() const { return connection_; }

    // Connected and not closing.
    bool CanSend() const;
    bool SendMainPacket(CSPacket& packet) override;
    // Makes a packet of class P, fills it and sends it; false when it was not handed over.
    template <class P, class Fill>
    bool SendNew(Fill&& fill) {
        P* packet = new P;
        fill(*packet);
        const bool sent = SendMainPacket(*packet);
        packet->Release();
        return sent;
    }

    bool SendVirtualFriendInfo(uint32_t kind, const CZTVirtualFriendInfo& info) override;
    bool SendRequestNewFriend(const CZTRequestNewFriendData& request) override;
    bool SendConfirmNewFriend(uint32_t requestValue, uint32_t answer, uint32_t thirdValue) override;
    bool SendCategoryInfo(const CategoryPacketContent& content) override;
    bool SendConfigFlags(uint32_t mask, const uint8_t (&flags)[4]) override;
    bool SendIdentityChange(IdentityChange kind, const CZTVirtualUserInfo& identity, uint8_t loginFlag,
                            uint32_t extraValue) override;
    // The profile, news, statistics and user packets (main_connection_profile.cpp).
    bool SendChangeUserInfo(uint32_t mask, uint32_t status, std::u16string_view statusText,
                            std::u16string_view nickname) override;
    bool SendRequestNews() override;
    bool SendCheckNews(uint32_t value1, uint32_t value2, uint32_t value3) override;
    bool SendStatistics(const CZTStatRecord& record) override;
    bool SendSysInfo(uint32_t gameCode, uint32_t serial, const CZTSysInfoRecord& facts) override;
    bool SendGetUserInfo(std::u16string_view loginId, uint32_t requestValue) override;
    bool SendFindUser(uint64_t ownUserKey, uint32_t mostResults, const CZTFindUserRequestInfo& query) override;
    bool SendNoteEx(const CZTNoteInfoEx& note) override;
    bool SendReport(const CZTReportInfo& report) override;
    bool SendCustomNotify(const CZTCustomNotifyData& notice) override;

private:
    CConnectionManager& manager_;
    plat::Event& notices_;
    CPacketConnection* connection_ = nullptr;
};

// The friend core's packets as they travel.
class CVirtualFriendInfoPacket;
class CRequestNewFriendPacket;
class CCategoryInfoPacket;
void FillVirtualFriendInfo(CVirtualFriendInfoPacket& packet, uint32_t kind, const CZTVirtualFriendInfo& info);
void FillRequestNewFriend(CRequestNewFriendPacket& packet, const CZTRequestNewFriendData& request);
void FillCategoryInfo(CCategoryInfoPacket& packet, const CategoryPacketContent& content);
