#include "testpeers/messenger/messenger_server.h"

#include "platform/net_socket.h"
#include "service/net/packets/server_packets.h"

namespace qmsg {

MessengerServer::MessengerServer() { manager_.SetPacketFactory(&CreateServerPacket); }

MessengerServer::~MessengerServer() { Stop(); }

bool MessengerServer::Start(uint16_t port) {
    if (listener_) return false;
    listener_ = std::make_unique<CPacketConnection>(CPacketConnection::kAcceptedFlags, &events_, &manager_);
    if (!listener_->SetAddress(u"127.0.0.1", port) || !listener_->Listen(plat::LoopbackIpv4())) {
        listener_.reset();
        return false;
    }
    port_ = listener_->GetLocalPort();
    if (!thread_.Start([this](const plat::StopToken& token) { Run(token); })) {
        listener_.reset();
        return false;
    }
    return true;
}

bool MessengerServer::Stop() {
    thread_.RequestStop();
    const bool ended = thread_.Join(kStopBoundMs);
    if (!ended) return false;  // the thread still owns the connections; leave them to it
    listener_.reset();
    for (CPacketConnection* c : clients_) delete c;
    clients_.clear();
    dropped_.clear();
    clientCount_.store(0);
    return true;
}

void MessengerServer::Send(CPacketConnection& to, CSPacket* packet) {
    to.Send(packet);
    packet->Release();
}

void MessengerServer::Drop(CPacketConnection& client) {
    if (!dropped_.insert(&client).second) return;
    // The role lets go of the client at once, so that its user may come back before the close is done.
    Leave(client);
    client.Close();
}

void MessengerServer::Leave(CPacketConnection& client) {
    try {
        OnClosed(client);
    } catch (...) {
    }
}

void MessengerServer::Run(const plat::StopToken& token) {
    while (!token.StopRequested()) {
        const CConnectionNotice notice = manager_.GetNotice(&events_);
        if (!notice) {
            plat::WaitAny({events_.target(), token.target()}, 1000);
            continue;
        }
        try {
            Handle(notice);
        } catch (...) {
            if (clients_.count(notice.connection)) Drop(*notice.connection);
        }
    }
}

void MessengerServer::Handle(const CConnectionNotice& notice) {
    CPacketConnection* c = notice.connection;
    switch (notice.kind) {
        case kEventOnAccept:
            if (clients_.insert(c).second) clientCount_.fetch_add(1);
            break;
        case kEventOnReceive: {
            if (!clients_.count(c)) break;
            CSPacket* packet = c->PeekReceived();
            if (!packet) break;
            if (IsDropped(*c)) {
            } else if (!packet->IsBodyValid()) {
                Drop(*c);
            } else {
                try {
                    OnPacket(*c, *packet);
                } catch (...) {
                    Drop(*c);
                }
            }
            c->PopReceived();
            break;
        }
        case kEventOnClose:
            if (clients_.count(c)) Forget(c);
            break;
        default:
            break;
    }
}

void MessengerServer::Forget(CPacketConnection* client) {
    if (!IsDropped(*client)) Leave(*client);
    clients_.erase(client);
    dropped_.erase(client);
    clientCount_.fetch_sub(1);
    delete client;
}

}  // namespace qmsg
