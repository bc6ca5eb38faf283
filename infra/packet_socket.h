// CPacketSocket carries framed auth packets (CUPacket) over one socket driven by network notices;
// CNetworkFunc is the process-wide network start-up flag and the dotted-address formatter. The socket
// work is the packet transport's, which the service's server connections share.
//
// In synchronous mode (flag 16, what the auth client uses) all socket work runs on the caller's
// thread: SendPacket writes at once, PeekPacket waits for a reply, each wait bounded by the connect
// time-out. Frames are reassembled in a fixed 65535-byte buffer; a frame that cannot fit, or a code
// that the packet factory does not know, closes the connection. A body that fails to decode is
// delivered with IsBodyValid false, for its owner to judge.
//
// States: 0 closed, 1 connecting, 2 connected, 3 closing, 4 listening, 5 datagram bound. Any send,
// receive or notice error, the peer's close and an unknown code move a connected socket to 3; closing a
// socket in 3 tears it down to 0. A datagram socket (flag 1) carries one whole frame per datagram, sent
// to the peer address; BindDatagram receives on a port (state 5, or the state kept with flag 2), and a
// received packet names its sender in peerAddress and peerPort. An empty datagram moves it to 3.
#pragma once

#include <cstdint>
#include <string_view>

#include "infra/packet.h"
#include "infra/packet_transport.h"

using CreateUPacketFn = CreatePacketFn<CUPacket>;

class CPacketSocket {
    using Transport = PacketTransport<CUPacket>;

public:
    enum State : uint32_t {
        kClosed = Transport::kIdle,
        kConnecting = Transport::kConnecting,
        kConnected = Transport::kConnected,
        kClosing = Transport::kClosing,
        kListening = Transport::kListening,
        kBound = Transport::kBound,
    };
    enum Flag : uint32_t {
        kFlagDatagram = Transport::kFlagDatagram,
        kFlagBindKeepsState = Transport::kFlagBindKeepsState,
        kFlagWorkerThread = Transport::kFlagIdleThread,  // its thread would end at once; nothing is started
        kFlagFailWhenDrainedClosing = Transport::kFlagFailWhenDrained,
        kFlagSynchronous = Transport::kFlagSynchronous,
    };
    static constexpr uint32_t kDefaultConnectTimeout = Transport::kDefaultWaitTimeout;

    CPacketSocket(uint32_t flags, uintptr_t owner, CreateUPacketFn createPacket);
    ~CPacketSocket();
    CPacketSocket(const CPacketSocket&) = delete;
    CPacketSocket& operator=(const CPacketSocket&) = delete;

    // Dotted IPv4 text, else a host name (resolved; transient resolver errors retried a bounded number
    // of times; one of the first 100 addresses picked with the C runtime's rand). 1 or 0.
    int SetAddress(std::u16string_view host, uint16_t port);
    void SetConnectTimeout(uint32_t ms) { transport_.SetWaitTimeout(ms); }
    // wait 1: waits up to the connect time-out for the connection. wait 0: returns 1 with the connect
    // under way (state 1); the owner finishes it with CompleteConnect.
    int Connect(int wait);
    int CompleteConnect(int error);
    // Datagram sockets: receive on `port` of every address (0: one the system picks). 1 or 0.
    int BindDatagram(uint16_t port);

    // Queues `packet` (taking a reference, which frames it) and, in synchronous mode, writes it.
    // False when it was not taken (closing, or a body too long for a frame) or, in synchronous mode,
    // not written: the connection failed, or the wait ran out with the packet still queued.
    bool SendPacket(CUPacket* packet);
    // The oldest received packet, or null; only while connected or bound. In synchronous mode, with
    // nothing received yet, first waits for a packet (up to the time-out per wait; a close or failure
    // ends it).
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

    uint32_t GetState() const { return uint32_t(transport_.GetState()); }
    uint32_t GetFlags() const { return transport_.Flags(); }
    uintptr_t GetOwner() const { return owner_; }
    // IPv4 addresses in network order (0 when unknown) and the local port in host order.
    uint32_t GetLocalAddress() { return transport_.GetLocalAddress(); }
    uint32_t GetPeerAddress() { return transport_.GetPeerAddress(); }
    uint16_t GetLocalPort() const { return transport_.GetLocalPort(); }

private:
    bool CanCarry() const;
    Transport transport_;
    const uintptr_t owner_;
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
