// CPacketConnection: one socket of the service's server protocol (the main connection, each session,
// chat-room, channel and guild connection, reachability checks, the local session server's listener and
// the members it accepts). It owns the socket, two send queues, a receive queue of decoded packets and
// the frame buffer; once connecting or listening it is registered with the connection manager, whose
// worker does its socket I/O and files what happens as notices for the owner.
//
// Frames: [u16 big-endian body length][u16 big-endian code][sealed body of at most 65531 bytes]. A
// received frame becomes a packet of the manager's packet factory; a frame with a code the factory does
// not know, a body that does not decode (truncated, or its field signature differs) and a frame longer
// than the receive buffer all close the connection: nothing half-read is ever handed to an owner.
//
// States: 0 idle, 1 connecting, 2 connected, 3 closing, 4 listening. Close moves to 3 first (queued
// packets drain, then the sending side is shut down, or with flag 8 the connection reports itself
// closed) and tears down on the second call. A connect is always reported by a connect notice, also
// when it completed at once; the owner then calls CompleteConnect.
//
// Threads: the owner sends, takes packets, connects, closes and deletes; the worker receives and pumps.
// Deleting unregisters first, which waits until the worker no longer touches the connection.
#pragma once

#include <atomic>
#include <functional>
#include <cstdint>
#include <string_view>

#include "infra/packet.h"
#include "infra/packet_transport.h"
#include "platform/net_socket.h"
#include "platform/sync.h"

class CConnectionManager;

// Creates the server packet of a received code, or null for a code without a class. The packet
// catalogue provides the one the service uses; tests give their own.
using CreateSPacketFn = CreatePacketFn<CSPacket>;

class CPacketConnection {
    using Transport = PacketTransport<CSPacket>;

public:
    enum State : int32_t {
        kIdle = Transport::kIdle,
        kConnecting = Transport::kConnecting,
        kConnected = Transport::kConnected,
        kClosing = Transport::kClosing,
        kListening = Transport::kListening,
    };
    enum Flag : uint32_t {
        kFlagDatagram = Transport::kFlagDatagram,          // UDP; each datagram one whole frame
        kFlagOutgoing = Transport::kFlagBindKeepsState,    // set on the service's connections; no effect
        kFlagIdleThread = Transport::kFlagIdleThread,      // its thread would end at once; nothing is started
        kFlagCloseWhenDrained = Transport::kFlagFailWhenDrained,
        kFlagSynchronous = Transport::kFlagSynchronous,    // not registered; Send and PeekReceived do the I/O
    };
    static constexpr uint32_t kAcceptedFlags = kFlagCloseWhenDrained | kFlagOutgoing;
    // Receive results besides a count of packets queued.
    static constexpr int kReceiveFailed = -1;
    static constexpr int kReceiveEnded = -2;  // an empty datagram

    // `notifyEvent`: where the manager files this connection's notices (null: its default event).
    // `manager`: the worker pool it registers with and whose packet factory it uses (null: the
    // process's one).
    explicit CPacketConnection(uint32_t flags, plat::Event* notifyEvent = nullptr, CConnectionManager* manager = nullptr);
    // Unregisters (dropping its pending notices), releases every queued packet, closes the socket.
    ~CPacketConnection();
    CPacketConnection(const CPacketConnection&) = delete;
    CPacketConnection& operator=(const CPacketConnection&) = delete;

    // Host: dotted IPv4 text or a name of at most 255 characters (transient look-up failures retried a
    // bounded number of times). Port in host order.
    bool SetAddress(std::u16string_view host, uint16_t port);
    // Starts a non-blocking connect to the address set; true while it is under way.
    bool Connect();
    // The owner's answer to the connect notice: state 2 when `error` is 0, else state 3 and false.
    bool CompleteConnect(int error);
    // Of a stream whose connect has started: plat::NetSocket's limit of unacknowledged data.
    bool SetUnacknowledgedLimit(uint32_t ms) { return transport_.Socket().SetUnacknowledgedLimit(ms); }
    bool UnacknowledgedLimit(uint32_t& ms) { return transport_.Socket().UnacknowledgedLimit(ms); }
    // Binds `address` (network order) with the port of SetAddress (0: a free one) and listens.
    bool Listen(uint32_t address);
    // Run by the worker on an accept notice: the new connection (flags 10, `notifyEvent`), already
    // registered, or null. Connections the admission refuses are closed on the spot, before anything
    // is read or any notice is filed, up to kRefusalsPerAccept at a time.
    CPacketConnection* Accept(int acceptError, plat::Event* notifyEvent);
    // Of a listener, set before Listen: whether a connection from `peerAddress` (network order) is
    // let in. Called on the worker's thread.
    using Admission = std::function<bool(uint32_t peerAddress)>;
    void SetAdmission(Admission admission) { admission_ = std::move(admission); }
    static constexpr int kRefusalsPerAccept = 64;

    // Queues `packet` (with a reference of the connection's own) and wakes the worker. Ignored while
    // closing or for a packet that cannot be framed: the caller's release then frees it.
    void Send(CSPacket* packet);
    CSPacket* PeekReceived();
    // Removes the oldest received packet and releases it; false when there was none.
    bool PopReceived();

    // The worker's: Receive queues the packets of what the socket has (the count, 0 for nothing more
    // now, or kReceiveFailed / kReceiveEnded with state 3); Pump writes what is queued (1 all out, 0
    // the socket is full or still connecting, -1 failed with state 3).
    int Receive();
    int Pump();

    // 0 on the first call (closing begins), 1 on the second (unregistered, socket closed, state 0).
    int Close();
    // The local end of the socket: IPv4 address in network order and the port in host order, 0 when
    // there is none.
    uint32_t GetLocalAddress() { return transport_.GetLocalAddress(); }
    // Of an accepted connection: the address it came from (network order), readable from any thread.
    uint32_t GetAcceptedPeerAddress() const { return transport_.AcceptedPeerAddress(); }
    // Since when (steady clock, ms) a frame has been arriving without completing; 0 while none is.
    int64_t PartialFrameSinceMs() const { return transport_.PartialFrameSinceMs(); }
    uint16_t GetLocalPort() const { return transport_.GetLocalPort(); }
    // The far end's IPv4 address in network order, 0 when there is none.
    uint32_t GetPeerAddress() { return transport_.GetPeerAddress(); }
    bool IsSendQueueEmpty() { return transport_.IsSendQueueEmpty(); }
    // Whether the worker has stopped reading because the owner has too much to take.
    bool AreReadsHeld() const { return transport_.ReadsHeld(); }
    // Releases every queued packet; once unregistered also the packets in flight and the partial
    // frame (while registered they are the worker's).
    void Clear();

    int32_t GetState() const { return transport_.GetState(); }
    uint32_t GetFlags() const { return transport_.Flags(); }
    plat::Event* GetNotifyEvent() const { return notifyEvent_; }
    uint32_t GetConnectionId() const { return connectionId_; }
    // The owner's routing key (a session puts its serial key here).
    void SetConnectionId(uint32_t id) { connectionId_ = id; }
    // The connect and wait bound of the synchronous mode, 10000 ms at first.
    void SetWaitTimeout(uint32_t ms) { transport_.SetWaitTimeout(ms); }
    bool IsRegistered() const { return registered_.load(std::memory_order_acquire); }

private:
    friend class CConnectionManager;
    bool IsSynchronous() const { return (GetFlags() & kFlagSynchronous) != 0; }
    void Unregister();

    Transport transport_;
    plat::Event* const notifyEvent_;
    CConnectionManager* const manager_;
    uint32_t connectionId_ = 0;
    // The manager's bookkeeping: whether a worker holds it, and which.
    std::atomic<bool> registered_{false};
    void* worker_ = nullptr;
    Admission admission_;
};

// Deletes `connection` (null is ignored).
void DeletePacketConnection(CPacketConnection* connection);
