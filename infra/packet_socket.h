// CPacketSocket carries framed auth packets (CUPacket) over one TCP connection driven by network
// notices; CNetworkFunc is the process-wide network start-up flag and the dotted-address formatter.
//
// In synchronous mode (flag 16, what the auth client uses) all socket work runs on the caller's
// thread: SendPacket writes at once, PeekPacket waits for a reply, each wait bounded by the connect
// time-out. Frames are reassembled in a fixed 65535-byte buffer; a frame that cannot fit, or a code
// that the packet factory does not know, closes the connection.
//
// States: 0 closed, 1 connecting, 2 connected, 3 closing, 4 listening. Any send, receive or notice
// error, the peer's close and an unknown code move a connected socket to 3; closing a socket in 3
// tears it down to 0. Datagram sockets are not built (no caller uses them).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "infra/frame_assembler.h"
#include "infra/locks.h"
#include "infra/packet.h"
#include "platform/net_socket.h"

// Creates the packet class of a received code, or null for a code without a class.
using CreateUPacketFn = CUPacket* (*)(uint32_t code);

class CPacketSocket {
public:
    enum State : uint32_t { kClosed = 0, kConnecting = 1, kConnected = 2, kClosing = 3, kListening = 4 };
    enum Flag : uint32_t {
        kFlagDatagram = 1,        // refused: Connect gives 0
        kFlagBindKeepsState = 2,  // affects only datagram sockets
        kFlagWorkerThread = 4,    // its thread would end at once; nothing is started
        kFlagFailWhenDrainedClosing = 8,
        kFlagSynchronous = 16,
    };
    static constexpr uint32_t kDefaultConnectTimeout = 10000;

    CPacketSocket(uint32_t flags, uintptr_t owner, CreateUPacketFn createPacket);
    ~CPacketSocket();
    CPacketSocket(const CPacketSocket&) = delete;
    CPacketSocket& operator=(const CPacketSocket&) = delete;

    // Dotted IPv4 text, else a host name (resolved; transient resolver errors retried a bounded number
    // of times; one of the first 100 addresses picked with the C runtime's rand). 1 or 0.
    int SetAddress(std::u16string_view host, uint16_t port);
    void SetConnectTimeout(uint32_t ms) { connectTimeout_ = ms; }
    // wait 1: waits up to the connect time-out for the connection. wait 0: returns 1 with the connect
    // under way (state 1); the owner finishes it with CompleteConnect.
    int Connect(int wait);
    int CompleteConnect(int error);

    // Queues `packet` (taking a reference, which frames it) and, in synchronous mode, writes it.
    // False when it was not taken (closing, or a body too long for a frame) or, in synchronous mode,
    // not written: the connection failed, or the wait ran out with the packet still queued.
    bool SendPacket(CUPacket* packet);
    // The oldest received packet, or null; only while connected. In synchronous mode, with nothing
    // received yet, first waits for a packet (up to the time-out per wait; a close or failure ends it).
    CUPacket* PeekPacket();
    // Removes the oldest received packet, releasing it when its release-on-pop flag is set. 1, or 0
    // when there was none.
    int PopPacket();
    // Drops everything queued and the partial frame, closes the socket, forgets the cached addresses.
    void Close();

    // Listening (bind to `address` and the port of SetAddress; 0 picks a free port) and accepting:
    // a new socket in state 2 with flags 8 | 2 and this socket's synchronous flag, or null. In
    // synchronous mode Accept waits up to the time-out for a connection.
    int Listen(uint32_t address);
    CPacketSocket* Accept();

    uint32_t GetState() const { return state_; }
    uint32_t GetFlags() const { return flags_; }
    uintptr_t GetOwner() const { return owner_; }
    // IPv4 addresses in network order (0 when unknown) and the local port in host order.
    uint32_t GetLocalAddress();
    uint32_t GetPeerAddress();
    uint16_t GetLocalPort() const;

private:
    // Pump results.
    static constexpr int kPumpTimeout = 0, kPumpPacket = 1, kPumpDrained = 2, kPumpFailed = -1, kPumpClosed = -2;
    enum class Pass { Drained, WouldBlock, Failed };
    Pass SendPass();
    // 1 packet(s) queued, 0 nothing more now (the peer's close is remembered), -1 failure.
    int Receive();
    int ReceiveFrames();
    // Makes the packet of a complete frame and keeps it for QueueArrived; false for an unknown code.
    bool Deliver(const FrameView& frame);
    void QueueArrived();
    int Pump();
    void CloseOnError();
    bool SelectConnected();
    void DropQueues();

    plat::NetSocket socket_;
    plat::Ipv4Endpoint peer_;
    bool hasPeer_ = false;
    plat::NetEvent event_;
    uint32_t state_ = kClosed;
    const uint32_t flags_;
    std::deque<CUPacket*> sendQueue_;
    std::deque<CUPacket*> receiveQueue_;
    uint32_t connectTimeout_ = kDefaultConnectTimeout;
    uint32_t localAddress_ = 0;
    uint32_t peerAddress_ = 0;
    mutable CSLock lock_{4000};  // both queues and each send pass
    const uintptr_t owner_;
    const CreateUPacketFn createPacket_;
    CFrameAssembler receive_;
    CISmartStream body_;  // every received body is opened here, so its buffer is not made per packet
    std::vector<CUPacket*> arrived_;  // made by the current receive, not yet queued
    bool peerClosed_ = false;  // seen with packets that had to be delivered first
    // The packet being sent and how much of its image is out.
    CUPacket* sending_ = nullptr;
    uint32_t sent_ = 0;
};

// The process-wide network start-up flag (nothing to start here) and dotted-address text.
class CNetworkFunc {
public:
    static CNetworkFunc& GetInstance();
    int Startup();
    void Cleanup() { started_ = false; }
    bool IsStarted() const { return started_; }

    // "%d.%d.%d.%d" of an address in network order, into `out` (cut to `size` - 1 characters) or
    // into a buffer of the calling thread.
    static void FormatAddress(uint32_t address, char* out, std::size_t size);
    static const char* FormatAddress(uint32_t address);

private:
    CNetworkFunc() = default;
    bool started_ = false;
};
