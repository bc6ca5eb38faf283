/*
 * Builds the service's network and hands each connection notice to the part that owns its
 * connection. The login, session and room parts refer to one another, so the constructor links
 * them after all are built and the destructor unlinks them before any goes. A notice is matched
 * against the main connection first and by key range only after that.
 */
#include "service/net/network_router.h"

#include <cstdlib>

#include "platform/net_socket.h"
#include "service/net/packets/server_packets.h"

NetworkRouter::NetworkRouter(CZTClient& service, CConnectionManager& manager, plat::Event& notices,
                             CZTSessionManager::Options localServer)
    : manager_(manager),
      notices_(notices),
      login_(service, manager, notices),
      sessions_(service, manager, notices, login_, localServer),
      rooms_(service, manager, notices, sessions_.objects(), login_) {
    // The login part is built first because the others take it by reference, so it learns of them
    // only here.
    login_.SetSessions(&sessions_);
    login_.SetRooms(&rooms_);
    sessions_.SetGuildPresence(&guildPresence_);
    CZTSession::SetChatLogHook(&chatLog_);
}

NetworkRouter::~NetworkRouter() {
    // Runs before the members are destroyed, in the reverse order of the constructor's links.
    CZTSession::SetChatLogHook(nullptr);
    sessions_.SetGuildPresence(nullptr);
    login_.SetRooms(nullptr);
    login_.SetSessions(nullptr);
}

NetworkRouter::Owner NetworkRouter::OwnerOfKey(uint32_t key) {
    // Must come first: as an unsigned number 0x80000000 lies above kLastSessionKey and would count
    // as a channel.
    if (int32_t(key) < 0) return Owner::Guild;
    if (key < kFirstSessionKey) return Owner::Check;
    if (key <= kLastSessionKey) return Owner::SessionOrRoom;
    return Owner::Channel;
}

void NetworkRouter::OnNetworkEvent() {
    const CConnectionNotice notice = manager_.GetNotice(&notices_);
    if (!notice) return;
    if (login_.IsMain(notice.connection)) return login_.OnMainNotice(notice);
    switch (OwnerOfKey(notice.connection->GetConnectionId())) {
        case Owner::SessionOrRoom: return sessions_.OnSessionOrRoomNotice(notice);
        case Owner::Channel: return sessions_.OnChannelNotice(notice);
        case Owner::Check: return login_.checks().OnNotice(notice);
        case Owner::Guild: return rooms_.OnGuildNotice(notice);
    }
}

std::unique_ptr<ServiceNetwork> MakeServiceNetwork(CZTClient& service) {
    CConnectionManager& manager = CConnectionManager::GetInstance();
    manager.InitWinsock();
    manager.SetPacketFactory(&CreateServerPacket);
    manager.SetDefaultNotifyEvent(&service.connectionNotice());
    // The local session server listens on every interface unless the QUOR_SESSION_BIND setting
    // names one address (dotted IPv4).
    CZTSessionManager::Options localServer;
    if (const char* bind = std::getenv("QUOR_SESSION_BIND"); bind && *bind) {
        uint32_t address = 0;
        // Text that does not parse leaves the default bind address in place.
        if (plat::ParseDottedIpv4(bind, address)) localServer.bindAddress = address;
    }
    return std::make_unique<NetworkRouter>(service, manager, service.connectionNotice(), localServer);
}
