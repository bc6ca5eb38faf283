// The core every messenger test server role shares: a listener on 127.0.0.1 (port 0 picks a free one)
// in a connection manager of the role's own, making the server catalogue's packets, and one thread
// that takes the manager's notices and hands each client's packets to the role.
//
// Only the role's thread touches the client connections; Stop ends the thread within a bound and then
// deletes every connection. A client whose packet does not decode, or that the role drops, is closed
// alone: the others keep being served.
//
// Each role can tell what happens to its clients, one line each through the log it is given:
// "<role> #<n> from <address>" for a new client, what the role says of it meanwhile (a login, a packet
// it does not serve), and "<role> #<n> closed" at its end.
//
// A flood of connections is held off as flood_guard.h says; the limits apply to every role.
//
// Scripted faults, for the tests of what talks to the servers: refuse (each new client is closed at
// once), delay (every packet the role sends waits a while first), truncate (every packet goes out cut
// after its first dword, under its own code) and close (a client is closed in place of an answer to
// its next packet). A fault holds for its count of uses (0: until another is set).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "infra/locks.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "service/net/connection_manager.h"
#include "testpeers/messenger/flood_guard.h"

namespace qmsg {

struct ServerFault {
    enum Kind : uint32_t { kNone, kRefuse, kDelay, kTruncate, kClose };
    Kind kind = kNone;
    uint32_t delayMs = 0;  // for kDelay
    uint32_t uses = 0;     // clients refused, packets delayed or cut, clients closed; 0: no end
};

class MessengerServer {
public:
    static constexpr int kStopBoundMs = 5000;

    MessengerServer();
    virtual ~MessengerServer();  // a role calls Stop in its own destructor, before its state goes
    MessengerServer(const MessengerServer&) = delete;
    MessengerServer& operator=(const MessengerServer&) = delete;

    // Where the lines about clients go (on the role's thread), and the role's name in them; set
    // before Start.
    void SetLog(std::string role, std::function<void(const std::string&)> log);
    // Before Start: what the server lets one address hold and a frame take.
    void SetFloodLimits(FloodLimits limits) { flood_.SetLimits(limits); }
    // Listens on 127.0.0.1:`port` and starts the thread; false when either fails, with the OS's
    // error code of a failed listen in StartError().
    bool Start(uint16_t port = 0);
    // The same on another address of the machine (IPv4, network order).
    bool Start(uint16_t port, uint32_t address);
    int StartError() const { return startError_; }
    // Ends the thread (within kStopBoundMs) and deletes the listener and every client; true when the
    // thread ended in time.
    bool Stop();
    uint16_t Port() const { return port_; }
    // Clients accepted and not yet closed.
    int ClientCount() const { return clientCount_.load(); }
    // Clients the refuse fault closed at once.
    int RefusedCount() const { return refusedCount_.load(); }
    // Any thread; applies from the role's next step on.
    void SetFault(ServerFault fault);
    // Any thread: runs `step` on the role's thread, with the clients, before its next notice (what a
    // test scripts the server to send of itself). Dropped when the server stops first.
    void Post(std::function<void()> step);

protected:
    // A packet from `client`, whose body decoded; it stays the receive queue's. Any exception drops
    // the client.
    virtual void OnPacket(CPacketConnection& client, CSPacket& packet) = 0;
    // `client` is gone: it closed or failed (it is deleted after this), or it was dropped.
    virtual void OnClosed(CPacketConnection& /*client*/) {}

    // Sends a new `packet` and releases the caller's reference.
    void Send(CPacketConnection& to, CSPacket* packet);
    void SendToAll(const std::vector<CPacketConnection*>& to, CSPacket* packet);
    // Sends a received packet on (it stays the receive queue's).
    void Relay(const std::vector<CPacketConnection*>& to, CSPacket& packet);
    // Begins closing `client`: what is queued still goes out, then the connection closes and
    // OnClosed follows. Its further packets are ignored.
    void Drop(CPacketConnection& client);
    // Drops every client, as a server that ends its sessions of itself.
    void DropEveryClient();
    // Drops a client that sent a packet the role does not serve, saying so in the log.
    void DropUnserved(CPacketConnection& client, const CSPacket& packet);
    // One line of the log about `client`: "<role> #<n> <what>".
    void LogClient(CPacketConnection& client, const std::string& what);
    bool Logging() const { return static_cast<bool>(log_); }
    bool IsDropped(CPacketConnection& client) const { return dropped_.count(&client) != 0; }

private:
    using Clock = std::chrono::steady_clock;
    struct Delayed {
        CPacketConnection* to;
        CSPacket* packet;  // a reference of its own
        Clock::time_point due;
    };
    // The fault that applies to `kind`'s next use, counting the use; kNone when another or none is set.
    bool TakeFault(ServerFault::Kind kind, uint32_t* delayMs = nullptr);
    // Sends what is due; the ms until the next, or -1 with nothing waiting.
    int SendDue();
    void DropDelayed(const CPacketConnection* to);
    void RunPosted();
    void Run(const plat::StopToken& token);
    void Handle(const CConnectionNotice& notice);
    void Forget(CPacketConnection* client);
    void Leave(CPacketConnection& client);
    // Closes the clients whose frame has stalled; the ms until the next look.
    int SweepStalled();

    CConnectionManager manager_;
    plat::Event events_;
    std::unique_ptr<CPacketConnection> listener_;
    plat::Thread thread_;
    uint16_t port_ = 0;
    int startError_ = 0;
    std::string role_;
    std::function<void(const std::string&)> log_;
    uint32_t clientsSeen_ = 0;
    std::map<CPacketConnection*, uint32_t> numbers_;  // the thread's: each client's number in the log
    std::set<CPacketConnection*> clients_;  // the thread's, until Stop
    std::set<CPacketConnection*> dropped_;
    std::atomic<int> clientCount_{0};
    std::atomic<int> refusedCount_{0};
    CSLock faultLock_{4000};
    ServerFault fault_;  // under faultLock_
    CSLock postLock_{4000};
    std::vector<std::function<void()>> posted_;  // under postLock_
    std::deque<Delayed> delayed_;  // the thread's, in the order sent
    FloodGuard flood_;
    std::unordered_map<CPacketConnection*, uint32_t> peerOf_;  // the thread's: each client's address, as counted
    Clock::time_point nextSweep_{};
};

}  // namespace qmsg
