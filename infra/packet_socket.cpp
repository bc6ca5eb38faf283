#include "infra/packet_socket.h"

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "infra/constants.h"
#include "platform/random.h"
#include "platform/text.h"

namespace {

constexpr std::size_t kMaxHostText = 255;
constexpr std::size_t kMaxPickedAddresses = 100;
constexpr uint32_t kConnectedNotices = plat::kNetRead | plat::kNetWrite | plat::kNetClose;

// Milliseconds left of a bound that started at `start`.
uint32_t Left(std::chrono::steady_clock::time_point start, uint32_t bound) {
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start).count();
    return spent >= int64_t(bound) ? 0 : uint32_t(int64_t(bound) - spent);
}

// Waits for one of `bits` on `event`; false on time-out, a failed wait or enumeration.
bool WaitForNotice(plat::NetSocket& socket, plat::NetEvent& event, uint32_t bits, uint32_t timeoutMs,
                   plat::NetworkEvents& out) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (event.Wait(Left(start, timeoutMs)) != 0) return false;
        if (!socket.EnumNetworkEvents(&event, out)) return false;
        if (out.events & bits) return true;
    }
}

}  // namespace

CPacketSocket::CPacketSocket(uint32_t flags, uintptr_t owner, CreateUPacketFn createPacket)
    : flags_(flags), owner_(owner), createPacket_(createPacket) {}

CPacketSocket::~CPacketSocket() { Close(); }

int CPacketSocket::SetAddress(std::u16string_view host, uint16_t port) {
    const std::string name = plat::Narrow(host);
    if (name.empty() || name.size() > kMaxHostText) return 0;
    uint32_t address = 0;
    if (!plat::ParseDottedIpv4(name, address)) {
        std::vector<uint32_t> found;
        plat::ResolveStatus st = plat::ResolveStatus::Transient;
        for (int attempt = 0; attempt <= quor::constants::kResolveTransientRetries; ++attempt) {
            found.clear();
            st = plat::CurrentResolver().Resolve(name, found);
            if (st != plat::ResolveStatus::Transient) break;
        }
        if (st != plat::ResolveStatus::Ok || found.empty()) return 0;
        const std::size_t n = found.size() < kMaxPickedAddresses ? found.size() : kMaxPickedAddresses;
        address = found[std::size_t(plat::CrtRand()) % n];
    }
    peer_ = {address, port};
    hasPeer_ = true;
    return 1;
}

bool CPacketSocket::SelectConnected() {
    if (!socket_.Select(&event_, kConnectedNotices)) {
        socket_.Close();
        state_ = kClosed;
        return false;
    }
    state_ = kConnected;
    return true;
}

int CPacketSocket::Connect(int wait) {
    if (!hasPeer_ || (flags_ & kFlagDatagram) || !event_.IsValid()) return 0;
    if (!socket_.IsOpen() && !socket_.Open()) return 0;
    if (!socket_.Select(&event_, plat::kNetConnect | plat::kNetClose)) {
        socket_.Close();
        return 0;
    }
    state_ = kConnecting;
    peerClosed_ = false;
    switch (socket_.Connect(peer_)) {
    case plat::ConnectStatus::Connected:
        return SelectConnected() ? 1 : 0;
    case plat::ConnectStatus::Pending: {
        if (!wait) return 1;
        plat::NetworkEvents ne;
        if (WaitForNotice(socket_, event_, plat::kNetConnect | plat::kNetClose, connectTimeout_, ne) &&
            ne.Has(plat::kNetConnect) && ne.Error(plat::kNetConnect) == 0 && !ne.Has(plat::kNetClose))
            return SelectConnected() ? 1 : 0;
        break;
    }
    case plat::ConnectStatus::Failed:
        break;
    }
    state_ = kClosed;
    socket_.Close();
    return 0;
}

int CPacketSocket::CompleteConnect(int error) {
    if (state_ != kConnecting) return 0;
    if (error != 0) {
        state_ = kClosing;
        return 0;
    }
    return SelectConnected() ? 1 : 0;
}

CPacketSocket::Pass CPacketSocket::SendPass() {
    CSLockGuard guard(lock_);
    for (;;) {
        if (!sending_) {
            if (sendQueue_.empty()) {
                if (state_ == kClosing) {
                    if (flags_ & kFlagFailWhenDrainedClosing) return Pass::Failed;
                    socket_.ShutdownSend();
                }
                return Pass::Drained;
            }
            sending_ = sendQueue_.front();
            sendQueue_.pop_front();
            sent_ = 0;
        }
        const uint32_t length = sending_->GetFrameLength();
        const ssize_t n = socket_.Send(sending_->GetFrameBuffer() + sent_, length - sent_);
        if (n == plat::kIoWouldBlock) return Pass::WouldBlock;
        if (n < 0) return Pass::Failed;
        sent_ += uint32_t(n);
        if (sent_ == length) {
            sending_->Release();
            sending_ = nullptr;
        }
    }
}

bool CPacketSocket::Deliver(const FrameView& frame) {
    if (state_ != kConnected) return true;  // a frame that completes outside state 2 is dropped
    CUPacket* packet = createPacket_ ? createPacket_(frame.code) : nullptr;
    if (!packet) return false;
    if (!frame.body.empty()) {
        // The body is the frame's bytes and nothing past them.
        const bool valid = body_.Open(frame.body.data(), frame.body.size()) && packet->Deserialize(body_);
        packet->SetBodyValid(valid);
    }
    arrived_.push_back(packet);
    return true;
}

void CPacketSocket::QueueArrived() {
    if (arrived_.empty()) return;
    CSLockGuard guard(lock_);
    receiveQueue_.insert(receiveQueue_.end(), arrived_.begin(), arrived_.end());
    arrived_.clear();
}

int CPacketSocket::Receive() {
    const int r = ReceiveFrames();
    QueueArrived();  // one lock for all the packets of this read
    return r;
}

int CPacketSocket::ReceiveFrames() {
    bool delivered = false;
    for (;;) {
        FrameView frame;
        CFrameAssembler::Status st;
        while ((st = receive_.Peek(frame)) == CFrameAssembler::Status::Frame) {
            if (!Deliver(frame)) return -1;
            receive_.Pop();
            delivered = true;
        }
        // Longer than the buffer can hold: the connection cannot go on without losing its framing.
        if (st == CFrameAssembler::Status::Oversize) return -1;
        if (delivered) return 1;
        const auto space = receive_.FreeSpace();
        const ssize_t n = socket_.Recv(space.data(), space.size());
        if (n > 0) {
            receive_.Commit(std::size_t(n));
            continue;
        }
        if (n == 0) {
            peerClosed_ = true;
            return 0;
        }
        return n == plat::kIoWouldBlock ? 0 : -1;
    }
}

void CPacketSocket::CloseOnError() {
    if (state_ != kClosing) {
        state_ = kClosing;
        event_.Set();
        return;
    }
    socket_.Close();
    event_.Reset();
    localAddress_ = peerAddress_ = 0;
    state_ = kClosed;
}

int CPacketSocket::Pump() {
    for (;;) {
        if (peerClosed_) {
            CloseOnError();
            return kPumpClosed;
        }
        const int w = event_.Wait(connectTimeout_);
        if (w == plat::kWaitTimeout) return kPumpTimeout;
        plat::NetworkEvents ne;
        if (w != 0 || !socket_.EnumNetworkEvents(&event_, ne)) {
            // A wait or enumeration that fails will fail again: give up rather than spin.
            event_.Reset();
            CloseOnError();
            return kPumpFailed;
        }
        // Every notice of this wake-up is handled, reads first, so a close that came with the last
        // reply neither hides the reply nor is lost behind it.
        bool gotPacket = false, drained = false;
        if (ne.Has(plat::kNetRead)) {
            if (ne.Error(plat::kNetRead) != 0) {
                CloseOnError();
                return kPumpFailed;
            }
            const int r = Receive();
            if (r < 0) {
                CloseOnError();
                return kPumpClosed;
            }
            gotPacket = r > 0;
        }
        if (ne.Has(plat::kNetWrite)) {
            if (ne.Error(plat::kNetWrite) != 0) {
                CloseOnError();
                return kPumpFailed;
            }
            const Pass p = SendPass();
            if (p == Pass::Failed) {
                CloseOnError();
                return kPumpFailed;
            }
            drained = p == Pass::Drained;
        }
        if (ne.Has(plat::kNetClose)) peerClosed_ = true;
        if (gotPacket) return kPumpPacket;
        if (peerClosed_) continue;  // reported at the top, before any further wait
        if (drained) return kPumpDrained;
    }
}

bool CPacketSocket::SendPacket(CUPacket* packet) {
    if (!packet || state_ == kClosing) return false;
    // Written at once or not at all: without a connection there is nothing to write to.
    if ((flags_ & kFlagSynchronous) && state_ != kConnected) return false;
    packet->AddRef();
    if (!packet->IsFramed()) {
        packet->Release();
        return false;
    }
    {
        CSLockGuard guard(lock_);
        sendQueue_.push_back(packet);
    }
    if (!(flags_ & kFlagSynchronous)) {
        event_.Set();
        return true;
    }
    for (;;) {
        const Pass p = SendPass();
        if (p == Pass::Failed) {
            CloseOnError();
            return false;
        }
        if (p == Pass::Drained) return true;
        const int r = Pump();  // a failed pump has closed the connection itself
        if (r == kPumpDrained) return true;
        if (r == kPumpTimeout || r < 0) return false;
    }
}

CUPacket* CPacketSocket::PeekPacket() {
    if (state_ != kConnected) return nullptr;
    for (;;) {
        {
            CSLockGuard guard(lock_);
            if (!receiveQueue_.empty()) return receiveQueue_.front();
        }
        if (!(flags_ & kFlagSynchronous) || Pump() <= 0) return nullptr;
    }
}

int CPacketSocket::PopPacket() {
    CSLockGuard guard(lock_);
    if (receiveQueue_.empty()) return 0;
    CUPacket* packet = receiveQueue_.front();
    receiveQueue_.pop_front();
    if (packet->releaseOnPop) packet->Release();
    return 1;
}

void CPacketSocket::DropQueues() {
    CSLockGuard guard(lock_);
    for (CUPacket* p : sendQueue_) p->Release();
    for (CUPacket* p : receiveQueue_) p->Release();
    sendQueue_.clear();
    receiveQueue_.clear();
    if (sending_) sending_->Release();
    sending_ = nullptr;
    sent_ = 0;
}

void CPacketSocket::Close() {
    DropQueues();
    receive_.Clear();
    socket_.Close();
    event_.Reset();
    localAddress_ = peerAddress_ = 0;
    peerClosed_ = false;
    state_ = kClosed;
}

int CPacketSocket::Listen(uint32_t address) {
    if ((flags_ & kFlagDatagram) || !event_.IsValid()) return 0;
    if (!socket_.Open() || !socket_.Bind({address, hasPeer_ ? peer_.port : uint16_t(0)}) || !socket_.Listen() ||
        !socket_.Select(&event_, plat::kNetAccept)) {
        socket_.Close();
        return 0;
    }
    state_ = kListening;
    return 1;
}

CPacketSocket* CPacketSocket::Accept() {
    if (state_ != kListening) return nullptr;
    auto* accepted = new CPacketSocket(kFlagFailWhenDrainedClosing | kFlagBindKeepsState | (flags_ & kFlagSynchronous),
                                       0, createPacket_);
    bool ok = socket_.Accept(accepted->socket_, &accepted->peer_);
    if (!ok && (flags_ & kFlagSynchronous) && socket_.LastError() == EAGAIN) {
        plat::NetworkEvents ne;
        ok = WaitForNotice(socket_, event_, plat::kNetAccept, connectTimeout_, ne) &&
             socket_.Accept(accepted->socket_, &accepted->peer_);
    }
    if (!ok || !accepted->event_.IsValid() || !accepted->SelectConnected()) {
        delete accepted;
        return nullptr;
    }
    accepted->hasPeer_ = true;
    accepted->connectTimeout_ = connectTimeout_;
    return accepted;
}

uint32_t CPacketSocket::GetLocalAddress() {
    plat::Ipv4Endpoint ep;
    if (localAddress_ == 0 && socket_.LocalEndpoint(ep)) localAddress_ = ep.address;
    return localAddress_;
}

uint32_t CPacketSocket::GetPeerAddress() {
    plat::Ipv4Endpoint ep;
    if (peerAddress_ == 0 && socket_.PeerEndpoint(ep)) peerAddress_ = ep.address;
    return peerAddress_;
}

uint16_t CPacketSocket::GetLocalPort() const {
    plat::Ipv4Endpoint ep;
    return socket_.LocalEndpoint(ep) ? ep.port : 0;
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
