// The core every messenger test server role shares: a listener on 127.0.0.1 (port 0 picks a free one)
// in a connection manager of the role's own, making the server catalogue's packets, and one thread
// that takes the manager's notices and hands each client's packets to the role.
//
// Only the role's thread touches the client connections; Stop ends the thread within a bound and then
// deletes every connection. A client whose packet does not decode, or that the role drops, is closed
// alone: the others keep being served.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>

#include "platform/sync.h"
#include "platform/thread.h"
#include "service/net/connection_manager.h"

namespace qmsg {

class MessengerServer {
public:
    static constexpr int kStopBoundMs = 5000;

    MessengerServer();
    virtual ~MessengerServer();  // a role calls Stop in its own destructor, before its state goes
    MessengerServer(const MessengerServer&) = delete;
    MessengerServer& operator=(const MessengerServer&) = delete;

    // Listens on 127.0.0.1:`port` and starts the thread; false when either fails.
    bool Start(uint16_t port = 0);
    // Ends the thread (within kStopBoundMs) and deletes the listener and every client; true when the
    // thread ended in time.
    bool Stop();
    uint16_t Port() const { return port_; }
    // Clients accepted and not yet closed.
    int ClientCount() const { return clientCount_.load(); }

protected:
    // A packet from `client`, whose body decoded; it stays the receive queue's. Any exception drops
    // the client.
    virtual void OnPacket(CPacketConnection& client, CSPacket& packet) = 0;
    // `client` is gone: it closed or failed (it is deleted after this), or it was dropped.
    virtual void OnClosed(CPacketConnection& /*client*/) {}

    // Sends `packet` and releases the caller's reference.
    static void Send(CPacketConnection& to, CSPacket* packet);
    // Begins closing `client`: what is queued still goes out, then the connection closes and
    // OnClosed follows. Its further packets are ignored.
    void Drop(CPacketConnection& client);
    bool IsDropped(CPacketConnection& client) const { return dropped_.count(&client) != 0; }

private:
    void Run(const plat::StopToken& token);
    void Handle(const CConnectionNotice& notice);
    void Forget(CPacketConnection* client);
    void Leave(CPacketConnection& client);

    CConnectionManager manager_;
    plat::Event events_;
    std::unique_ptr<CPacketConnection> listener_;
    plat::Thread thread_;
    uint16_t port_ = 0;
    std::set<CPacketConnection*> clients_;  // the thread's, until Stop
    std::set<CPacketConnection*> dropped_;
    std::atomic<int> clientCount_{0};
};

}  // namespace qmsg
