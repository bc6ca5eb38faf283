// The socket side that both packet protocols share. CPacketSocket (the auth client's transport) and the
// service's CPacketConnection each own one PacketTransport, which holds the socket with its network
// event, the peer address, the state, the send queues with the wire image in flight, the receive queue
// and the frame buffer, and runs what the two behave alike in: resolving the peer, writing queued
// images, reassembling and decoding received frames (stream or datagram) and, in synchronous mode,
// servicing the socket on the caller's thread.
//
// States: 0 idle, 1 connecting, 2 connected, 3 closing, 4 listening, 5 datagram bound.
// Flags: 1 datagram socket; 2 a datagram bind keeps the state (the service sets it on every outgoing
// connection, where it changes nothing); 4 idle thread (never started: the thread would end at once);
// 8 a closing connection whose queues ran empty reports failure instead of half-closing; 16 synchronous.
//
// Threads: the queues are guarded by the lock, so any thread may queue and take packets; the lock is
// never held across a system call. The socket, the frame buffer, the packets in flight and the
// servicing (SendPass, Receive, WaitAndService) belong to one thread at a time: the connection
// manager's worker, or the caller in synchronous mode.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "infra/frame_assembler.h"
#include "infra/locks.h"
#include "infra/packet.h"
#include "platform/net_socket.h"

// Creates the packet class of a received code, or null for a code without a class.
template <class Packet>
using CreatePacketFn = Packet* (*)(uint32_t code);

template <class Packet>
class PacketTransport {
public:
    enum State : int32_t { kIdle = 0, kConnecting = 1, kConnected = 2, kClosing = 3, kListening = 4, kBound = 5 };
    enum Flag : uint32_t {
        kFlagDatagram = 1,
        kFlagBindKeepsState = 2,
        kFlagIdleThread = 4,
        kFlagFailWhenDrained = 8,
        kFlagSynchronous = 16,
    };
    // What a body that fails to decode becomes: a packet delivered with IsBodyValid false (its owner
    // judges), or a refused frame that closes the connection.
    enum class Malformed { Deliver, Refuse };

    enum class Pass { Drained, WouldBlock, Failed };
    // Receive: a count of packets queued (0: nothing more now), or one of these.
    static constexpr int kReceiveFailed = -1;  // socket error, unknown code, oversize or refused body
    static constexpr int kReceiveEnded = -2;   // an empty datagram
    // WaitAndService.
    static constexpr int kServiceTimeout = 0, kServicePacket = 1, kServiceDrained = 2, kServiceFailed = -1,
                         kServiceClosed = -2;
    static constexpr uint32_t kDefaultWaitTimeout = 10000;

    // What one peer may cost, sized above every legitimate one. Received packets waiting for their
    // owner: a servicing thread stops reading past either bound and reads on once the owner has taken
    // half of it (far above a server's largest burst, a 16 MiB friend list in 280 chunks).
    static constexpr std::size_t kMaxWaitingPackets = 8192;
    static constexpr std::size_t kMaxWaitingBytes = 32u << 20;
    // Wire bytes queued to send: twice the largest a peer is sent at once (a whole 16 MiB friend list;
    // a file goes a window of chunks at a time). A peer that lets it fill is not reading: its
    // connection fails as for a failed send.
    static constexpr std::size_t kMaxQueuedSendBytes = 32u << 20;
    // What a packet costs besides its bytes, counted with them: so a flood of small ones is bounded too.
    static constexpr std::size_t kPacketCost = 256;

    PacketTransport(uint32_t flags, CreatePacketFn<Packet> create, Malformed malformed);
    ~PacketTransport();
    PacketTransport(const PacketTransport&) = delete;
    PacketTransport& operator=(const PacketTransport&) = delete;

    uint32_t Flags() const { return flags_; }
    bool Has(Flag f) const { return (flags_ & f) != 0; }
    int32_t GetState() const { return state_.load(std::memory_order_acquire); }
    void SetState(int32_t s) { state_.store(s, std::memory_order_release); }
    plat::NetSocket& Socket() { return socket_; }
    plat::NetEvent& Event() { return event_; }
    uint32_t WaitTimeout() const { return waitTimeout_; }
    void SetWaitTimeout(uint32_t ms) { waitTimeout_ = ms; }
    CreatePacketFn<Packet> Factory() const { return create_; }

    // Dotted IPv4 text, else a host name, resolved with a bounded number of immediate retries of a
    // transient failure; one of the first 100 addresses picked with the C runtime's rand.
    bool SetAddress(std::u16string_view host, uint16_t port);
    bool HasPeer() const { return hasPeer_; }

    // Creates the socket (stream or datagram by the flags) when there is none and selects `notices`;
    // on failure the socket is closed again.
    bool OpenAndSelect(uint32_t notices);
    // Starts the connect to the peer (state 1 first); an immediate failure leaves the socket closed
    // and the state 0.
    plat::ConnectStatus StartConnect();
    // Waits up to the wait time-out for one of `notices`; false on time-out or a failed wait.
    bool WaitForNotice(uint32_t notices, plat::NetworkEvents& out);
    // Waits up to the wait time-out for the connect notice; true when it came without an error.
    bool WaitForConnect();
    // Read, write and close notices and state 2; on failure the socket is closed and the state 0.
    bool SelectConnected();
    // Binds `address` with the port of SetAddress (0: any free one), listens and selects accepts: state 4.
    bool Listen(uint32_t address);
    // Takes one waiting connection into `into`, connected and selected: state 2 there.
    bool AcceptInto(PacketTransport& into);
    // A datagram socket on `port` of every address, selected for reads and writes: state 5, or the
    // state unchanged with flag 2.
    bool BindDatagram(uint16_t port);

    // Takes a reference on `packet` (which frames it) and queues it: on the deadline queue when it
    // carries a send deadline. False, with nothing taken, while closing or for a packet that cannot be
    // framed; also when the queues would pass kMaxQueuedSendBytes, which drops them and moves to
    // state 3 with the event set (SendOverflowed tells the servicing thread once).
    bool Enqueue(Packet* packet);
    bool TakeSendOverflow() { return sendOverflow_.exchange(false, std::memory_order_acq_rel); }
    // Writes what is queued until it is all out (Drained), the socket is full (WouldBlock) or it fails
    // (Failed, state 3). A closing stream whose queues are empty half-closes, or fails with flag 8.
    Pass SendPass();
    // Reads what the socket has and queues the packets of the frames completed (several per read).
    int Receive();
    // Synchronous mode: waits for the socket (up to the wait time-out) and services what it reports.
    int WaitAndService();

    // Whether the owner has so much waiting that no more is to be read for now.
    bool ReceiveBacklogged() const {
        return waitingPackets_.load(std::memory_order_seq_cst) >= kMaxWaitingPackets ||
               waitingBytes_.load(std::memory_order_seq_cst) >= kMaxWaitingBytes;
    }
    // The servicing thread's mark that it stopped reading: it is set before the backlog is looked at,
    // so an owner that takes packets meanwhile sets the event (Pop, once half the bounds are free).
    void HoldReads(bool held) { readsHeld_.store(held, std::memory_order_seq_cst); }
    bool ReadsHeld() const { return readsHeld_.load(std::memory_order_seq_cst); }

    Packet* Peek();
    // Removes the oldest received packet, releasing it when its release-on-pop flag is set.
    bool Pop();
    bool IsSendQueueEmpty();
    // Releases every queued packet; DropInFlight those a send pass has taken but not written whole,
    // which only the servicing thread may do (or anyone while nothing services the transport).
    void DropQueues();
    void DropInFlight();
    void ClearReceiveBuffer() {
        frames_.Clear();
        partialSince_.store(0, std::memory_order_relaxed);
    }

    // An error while servicing: state 3 with the event set, so the owner notices; a transport already
    // in state 3 is torn down instead (socket closed, state 0).
    void CloseOnError();
    // Closes the socket, resets the event, forgets the cached addresses: state 0.
    void CloseSocket();
    // The peer closed the stream (seen by Receive); reported by WaitAndService before it waits again.
    bool PeerClosed() const { return peerClosed_; }

    // IPv4 addresses in network order (0 when unknown), the local port in host order (0 on failure).
    uint32_t GetLocalAddress();
    uint32_t GetPeerAddress();
    // The peer an accepted stream came from, fixed before the connection is registered: readable
    // from any thread (0 for a transport that accepted nothing).
    uint32_t AcceptedPeerAddress() const { return hasPeer_ ? peer_.address : 0; }
    // Since when (steady clock, ms) the bytes of a frame not yet whole have stood in the buffer
    // without a frame completing; 0 while none stand there. Readable from any thread.
    int64_t PartialFrameSinceMs() const { return partialSince_.load(std::memory_order_relaxed); }
    uint16_t GetLocalPort() const;

private:
    void RefillLocked();
    int ReceiveStream();
    int ReceiveDatagrams();
    // Makes and decodes the packet of a complete frame into arrived_; false when it is refused.
    bool Deliver(uint16_t code, std::span<const uint8_t> body);
    void QueueArrived();
    void NotePartialFrame(bool completedOne);
    void MarkClosing();

    const uint32_t flags_;
    const CreatePacketFn<Packet> create_;
    const Malformed malformed_;
    plat::NetSocket socket_;
    plat::NetEvent event_;
    plat::Ipv4Endpoint peer_;
    bool hasPeer_ = false;
    std::atomic<int32_t> state_{kIdle};
    uint32_t waitTimeout_ = kDefaultWaitTimeout;
    uint32_t localAddress_ = 0;
    uint32_t peerAddress_ = 0;

    // A received packet with what it counts against the waiting bounds.
    struct Arrived {
        Packet* packet;
        std::size_t cost;
    };

    CSLock lock_{4000};  // the three queues
    std::deque<Packet*> normal_;
    std::deque<Packet*> deadline_;
    std::deque<Arrived> received_;
    std::size_t queuedSendBytes_ = 0;  // of normal_ and deadline_, with their packets' cost
    // Of received_; changed under the lock, read without it.
    std::atomic<std::size_t> waitingPackets_{0};
    std::atomic<std::size_t> waitingBytes_{0};
    std::atomic<bool> readsHeld_{false};
    std::atomic<bool> sendOverflow_{false};
    // The servicing thread's: packets taken from the queues for the current writes, and how much of
    // the first one's image is out.
    std::deque<Packet*> flight_;
    uint32_t sent_ = 0;
    bool shutDown_ = false;

    CFrameAssembler frames_;
    CISmartStream body_;              // every received body is opened here, so no buffer per packet
    std::vector<Arrived> arrived_;    // made by the current Receive, queued at its end under one lock
    int deferred_ = 0;                // a datagram end seen behind packets, reported by the next Receive
    bool peerClosed_ = false;
    bool moreMayWait_ = false;  // the last read stopped at a frame, not at an empty socket
    std::atomic<int64_t> partialSince_{0};
};

extern template class PacketTransport<CUPacket>;
extern template class PacketTransport<CSPacket>;
