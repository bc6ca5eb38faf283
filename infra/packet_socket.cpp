/*
 * Puts an int, bool or pointer result over a packet transport, which does the socket work.
 * Connect, SendPacket, PeekPacket and Accept add their own steps: they check state and flags, then
 * wait on the caller's thread where that was asked for. A peer address has to be set before
 * Connect, and a connect left pending is finished by CompleteConnect. The second class holds a
 * start-up flag and turns addresses into text.
 */
#include "infra/packet_socket.h"

#include <cstdio>

#include "platform/text.h"

CPacketSocket::CPacketSocket(uint32_t flags, uintptr_t owner, CreateUPacketFn createPacket)
    : transport_(flags, createPacket, Transport::Malformed::Deliver), owner_(owner) {}

CPacketSocket::~CPacketSocket() { Close(); }

int CPacketSocket::SetAddress(std::u16string_view host, uint16_t port) {
    return transport_.SetAddress(host, port) ? 1 : 0;
}

int CPacketSocket::Connect(int wait) {
    if (!transport_.HasPeer() || !transport_.OpenAndSelect(plat::kNetConnect | plat::kNetClose)) return 0;
    switch (transport_.StartConnect()) {
    case plat::ConnectStatus::Connected:
        return transport_.SelectConnected() ? 1 : 0;
    case plat::ConnectStatus::Pending:
        if (!wait) return 1;
        if (transport_.WaitForConnect()) return transport_.SelectConnected() ? 1 : 0;
        // Without this the failed wait would leave the socket open and still connecting.
        transport_.CloseSocket();
        return 0;
    case plat::ConnectStatus::Failed:
        break;
    }
    return 0;
}

int CPacketSocket::CompleteConnect(int error) {
    // A late or repeated notice finds the state moved on and changes nothing, so 0 does not always
    // mean that the connect failed.
    if (transport_.GetState() != kConnecting) return 0;
    if (error != 0) {
        transport_.SetState(kClosing);
        return 0;
    }
    return transport_.SelectConnected() ? 1 : 0;
}

int CPacketSocket::BindDatagram(uint16_t port) { return transport_.BindDatagram(port) ? 1 : 0; }

// A bound datagram socket carries packets without connecting. A closing socket does not count, so
// PeekPacket then returns null even if packets are still queued.
bool CPacketSocket::CanCarry() const {
    const uint32_t state = GetState();
    return state == kConnected || state == kBound;
}

bool CPacketSocket::SendPacket(CUPacket* packet) {
    // Written at once or not at all: without a connection there is nothing to write to.
    if (!packet || ((GetFlags() & kFlagSynchronous) && !CanCarry())) return false;
    if (!transport_.Enqueue(packet)) return false;
    if (!(GetFlags() & kFlagSynchronous)) {
        // True here means queued, not written; the event wakes whoever does the writing.
        transport_.Event().Set();
        return true;
    }
    // Each turn writes what the socket takes and then waits for it. The bound applies to each
    // wait, so a slow peer can hold the caller longer than one time-out.
    for (;;) {
        const auto p = transport_.SendPass();
        if (p == Transport::Pass::Failed) {
            transport_.CloseOnError();
            return false;
        }
        if (p == Transport::Pass::Drained) return true;
        const int r = transport_.WaitAndService();  // a failed service has closed the connection itself
        if (r == Transport::kServiceDrained) return true;
        if (r == Transport::kServiceTimeout || r < 0) return false;
    }
}

CUPacket* CPacketSocket::PeekPacket() {
    if (!CanCarry()) return nullptr;
    for (;;) {
        if (CUPacket* p = transport_.Peek()) return p;
        // A positive result may stand for part of a frame, so the queue is looked at again.
        if (!(GetFlags() & kFlagSynchronous) || transport_.WaitAndService() <= 0) return nullptr;
    }
}

int CPacketSocket::PopPacket() { return transport_.Pop() ? 1 : 0; }

void CPacketSocket::Close() {
    transport_.DropQueues();
    transport_.DropInFlight();
    transport_.CloseSocket();
}

int CPacketSocket::Listen(uint32_t address) { return transport_.Listen(address) ? 1 : 0; }

CPacketSocket* CPacketSocket::Accept() {
    if (GetState() != kListening) return nullptr;
    // Of the listener's flags the new socket inherits just the synchronous one; its owner is 0.
    auto* accepted = new CPacketSocket(kFlagFailWhenDrainedClosing | kFlagBindKeepsState | (GetFlags() & kFlagSynchronous),
                                       0, transport_.Factory());
    bool ok = transport_.AcceptInto(accepted->transport_);
    // The first try takes a connection that is already there. If there was none, a synchronous
    // listener waits for one notice and tries once more; other errors give null at once.
    if (!ok && (GetFlags() & kFlagSynchronous) && transport_.Socket().LastError() == plat::kNetErrorWouldBlock) {
        plat::NetworkEvents ne;
        ok = transport_.WaitForNotice(plat::kNetAccept, ne) && transport_.AcceptInto(accepted->transport_);
    }
    if (!ok) {
        delete accepted;
        return nullptr;
    }
    accepted->transport_.SetWaitTimeout(transport_.WaitTimeout());
    return accepted;
}

CNetworkFunc& CNetworkFunc::GetInstance() {
    static CNetworkFunc instance;
    return instance;
}

int CNetworkFunc::Startup() {
    // Sockets need no start-up here; the flag is what callers look at.
    started_ = true;
    return 1;
}

void CNetworkFunc::FormatAddress(uint32_t address, char* out, std::size_t size) {
    if (!out || size == 0) return;
    std::snprintf(out, size, "%s", plat::FormatIpv4(address).c_str());
}

const char* CNetworkFunc::FormatAddress(uint32_t address) {
    thread_local char buffer[16];
    FormatAddress(address, buffer, sizeof buffer);
    return buffer;
}
