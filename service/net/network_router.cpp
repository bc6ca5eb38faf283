#include "service/net/network_router.h"

#include "service/net/packets/server_packets.h"

NetworkRouter::NetworkRouter(CZTClient& service, CConnectionManager& manager, plat::Event& notices)
    : manager_(manager), notices_(notices), login_(service, manager, notices) {}

NetworkRouter::Owner NetworkRouter::OwnerOfKey(uint32_t key) {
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
        // Guild monitors, reachability checks, sessions, chat rooms and channels take their notices
        // here once they exist; until then no connection carries such a key and nothing is owned.
        case Owner::Guild:
        case Owner::Check:
        case Owner::SessionOrRoom:
        case Owner::Channel:
            return;
    }
}

std::unique_ptr<ServiceNetwork> MakeServiceNetwork(CZTClient& service) {
    CConnectionManager& manager = CConnectionManager::GetInstance();
    manager.InitWinsock();
    manager.SetPacketFactory(&CreateServerPacket);
    manager.SetDefaultNotifyEvent(&service.connectionNotice());
    return std::make_unique<NetworkRouter>(service, manager, service.connectionNotice());
}
