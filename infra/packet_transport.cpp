#include "infra/packet_transport.h"

#include <algorithm>
#include <chrono>

#include "infra/constants.h"
#include "platform/clock.h"
#include "platform/random.h"
#include "platform/text.h"

namespace {

constexpr std::size_t kMaxHostText = 255;
constexpr std::size_t kMaxPickedAddresses = 100;
constexpr uint32_t kConnectedNotices = plat::kNetRead | plat::kNetWrite | plat::kNetClose;
// One gathered write carries at most this much, so a pass does not hold the lock over a huge copy.
constexpr std::size_t kMaxGatherBytes = 256 * 1024;
// The body buffer a connection keeps between packets: every uncompressed body fits, so only an
// inflated one is given back after its packet.
constexpr std::size_t kKeptBodyBuffer = kMaxUncompressedPlainBody;
// Frames one Receive decodes before it returns, the rest left in the buffer for the next call: so
// the servicing thread looks at the owner's backlog every so many packets, not every 64 KiB of them.
constexpr int kFramesPerReceive = 64;

// Milliseconds left of a bound that started at tick `start` (the tick count wraps, so does this).
uint32_t Left(uint32_t start, uint32_t bound) {
    const uint32_t spent = plat::GetTickCount() - start;
    return spent >= bound ? 0 : bound - spent;
}

}  // namespace

template <class Packet>
PacketTransport<Packet>::PacketTransport(uint32_t flags, CreatePacketFn<Packet> create, Malformed malformed)
    : flags_(flags), create_(create), malformed_(malformed) {}

template <class Packet>
PacketTransport<Packet>::~PacketTransport() {
    DropQueues();
    DropInFlight();
    for (const Arrived& a : arrived_) a.packet->Release();
}

template <class Packet>
bool PacketTransport<Packet>::SetAddress(std::u16string_view host, uint16_t port) {
    const std::string name = plat::Narrow(host);
    if (name.empty() || name.size() > kMaxHostText) return false;
    uint32_t address = 0;
    if (!plat::ParseDottedIpv4(name, address)) {
        std::vector<uint32_t> found;
        plat::ResolveStatus st = plat::ResolveStatus::Transient;
        for (int attempt = 0; attempt <= quor::constants::kResolveTransientRetries; ++attempt) {
            found.clear();
            st = plat::CurrentResolver().Resolve(name, found);
            if (st != plat::ResolveStatus::Transient) break;
        }
        if (st != plat::ResolveStatus::Ok || found.empty()) return false;
        const std::size_t n = found.size() < kMaxPickedAddresses ? found.size() : kMaxPickedAddresses;
        address = found[std::size_t(plat::CrtRand()) % n];
    }
    peer_ = {address, port};
    hasPeer_ = true;
    return true;
}

template <class Packet>
bool PacketTransport<Packet>::OpenAndSelect(uint32_t notices) {
    if (!event_.IsValid()) return false;
    const auto kind = Has(kFlagDatagram) ? plat::SocketKind::Datagram : plat::SocketKind::Stream;
    if (!socket_.IsOpen() && !socket_.Open(kind)) return false;
    if (!socket_.Select(&event_, notices)) {
        socket_.Close();
        return false;
    }
    shutDown_ = false;
    peerClosed_ = moreMayWait_ = false;
    return true;
}

template <class Packet>
plat::ConnectStatus PacketTransport<Packet>::StartConnect() {
    SetState(kConnecting);
    const plat::ConnectStatus st = socket_.Connect(peer_);
    if (st == plat::ConnectStatus::Failed) {
        socket_.Close();
        SetState(kIdle);
    }
    return st;
}

template <class Packet>
bool PacketTransport<Packet>::WaitForNotice(uint32_t notices, plat::NetworkEvents& out) {
    const uint32_t start = plat::GetTickCount();
    for (;;) {
        if (event_.Wait(Left(start, waitTimeout_)) != 0) return false;
        if (!socket_.EnumNetworkEvents(&event_, out)) return false;
        if (out.events & notices) return true;
    }
}

template <class Packet>
bool PacketTransport<Packet>::WaitForConnect() {
    plat::NetworkEvents ne;
    return WaitForNotice(plat::kNetConnect | plat::kNetClose, ne) &&
           ne.Has(plat::kNetConnect) && ne.Error(plat::kNetConnect) == 0 && !ne.Has(plat::kNetClose);
}

template <class Packet>
bool PacketTransport<Packet>::SelectConnected() {
    // The state first: a servicing thread may read as soon as the reads are selected.
    SetState(kConnected);
    if (socket_.Select(&event_, kConnectedNotices)) return true;
    socket_.Close();
    SetState(kIdle);
    return false;
}

template <class Packet>
bool PacketTransport<Packet>::Listen(uint32_t address) {
    if (Has(kFlagDatagram) || !event_.IsValid()) return false;
    peer_.address = address;
    if (!socket_.Open() || !socket_.Bind({address, hasPeer_ ? peer_.port : uint16_t(0)}) || !socket_.Listen() ||
        !socket_.Select(&event_, plat::kNetAccept)) {
        socket_.Close();
        return false;
    }
    hasPeer_ = true;
    SetState(kListening);
    return true;
}

template <class Packet>
bool PacketTransport<Packet>::AcceptInto(PacketTransport& into) {
    if (GetState() != kListening || !into.event_.IsValid()) return false;
    if (!socket_.Accept(into.socket_, &into.peer_)) return false;
    into.hasPeer_ = true;
    return into.SelectConnected();
}

template <class Packet>
bool PacketTransport<Packet>::BindDatagram(uint16_t port) {
    if (!Has(kFlagDatagram) || !event_.IsValid()) return false;
    if (!socket_.Open(plat::SocketKind::Datagram) || !socket_.Bind({0, port}) ||
        !socket_.Select(&event_, plat::kNetRead | plat::kNetWrite)) {
        socket_.Close();
        return false;
    }
    if (!Has(kFlagBindKeepsState)) SetState(kBound);
    return true;
}

template <class Packet>
bool PacketTransport<Packet>::Enqueue(Packet* packet) {
    if (!packet || GetState() == kClosing) return false;
    packet->AddRef();
    if (!packet->IsFramed()) {
        packet->Release();
        return false;
    }
    const std::size_t cost = packet->GetFrameLength() + kPacketCost;
    std::deque<Packet*> dropped;
    {
        CSLockGuard guard(lock_);
        if (queuedSendBytes_ + cost <= kMaxQueuedSendBytes) {
            (packet->sendDeadline ? deadline_ : normal_).push_back(packet);
            queuedSendBytes_ += cost;
            return true;
        }
        // The peer is not taking what it is sent: what waits for it will not go out either.
        dropped.swap(normal_);
        dropped.insert(dropped.end(), deadline_.begin(), deadline_.end());
        deadline_.clear();
        queuedSendBytes_ = 0;
    }
    dropped.push_back(packet);
    for (Packet* p : dropped) p->Release();
    SetState(kClosing);
    sendOverflow_.store(true, std::memory_order_release);
    event_.Set();
    return false;
}

// Moves what is to be written next into the flight list: the normal queue first; the deadline queue
// only when it is empty, dropping what is overdue, one packet at a time. Behind the first, whole
// images of the normal queue, so that one write carries many small frames.
template <class Packet>
void PacketTransport<Packet>::RefillLocked() {
    std::size_t bytes = 0;
    for (const Packet* p : flight_) bytes += p->GetFrameLength();
    if (flight_.empty() && normal_.empty()) {
        const uint32_t now = plat::GetTickCount();
        while (!deadline_.empty() && int32_t(now - deadline_.front()->sendDeadlineTick) > 0) {
            queuedSendBytes_ -= deadline_.front()->GetFrameLength() + kPacketCost;
            deadline_.front()->Release();
            deadline_.pop_front();
        }
        if (deadline_.empty()) return;
        queuedSendBytes_ -= deadline_.front()->GetFrameLength() + kPacketCost;
        flight_.push_back(deadline_.front());
        deadline_.pop_front();
        sent_ = 0;
        return;
    }
    if (flight_.empty()) sent_ = 0;
    const std::size_t pieces = Has(kFlagDatagram) ? 1 : plat::kMaxSendPieces;
    while (!normal_.empty() && flight_.size() < pieces && bytes < kMaxGatherBytes) {
        bytes += normal_.front()->GetFrameLength();
        queuedSendBytes_ -= normal_.front()->GetFrameLength() + kPacketCost;
        flight_.push_back(normal_.front());
        normal_.pop_front();
    }
}

template <class Packet>
typename PacketTransport<Packet>::Pass PacketTransport<Packet>::SendPass() {
    // The lock only while packets move between the queues and the flight list: writing runs without
    // it, so an owner queueing more never waits for the socket.
    for (;;) {
        {
            CSLockGuard guard(lock_);
            RefillLocked();
        }
        if (flight_.empty()) {
            if (GetState() == kClosing && !Has(kFlagDatagram)) {
                if (Has(kFlagFailWhenDrained)) return Pass::Failed;
                if (!shutDown_) socket_.ShutdownSend();
                shutDown_ = true;
            }
            return Pass::Drained;
        }
        ssize_t n;
        if (Has(kFlagDatagram)) {
            // One datagram per packet, whole or not at all.
            n = socket_.SendTo(flight_.front()->GetFrameBuffer(), flight_.front()->GetFrameLength(), peer_);
        } else {
            plat::SendPiece pieces[plat::kMaxSendPieces];
            std::size_t count = 0;
            for (const Packet* p : flight_) pieces[count++] = {p->GetFrameBuffer(), p->GetFrameLength()};
            pieces[0] = {flight_.front()->GetFrameBuffer() + sent_, flight_.front()->GetFrameLength() - sent_};
            n = count == 1 ? socket_.Send(pieces[0].data, pieces[0].size) : socket_.SendGather({pieces, count});
        }
        if (n == plat::kIoWouldBlock) return Pass::WouldBlock;
        if (n < 0) {
            SetState(kClosing);
            return Pass::Failed;
        }
        if (Has(kFlagDatagram)) {
            flight_.front()->Release();
            flight_.pop_front();
            continue;
        }
        // Release every image written whole; a partly written one stays at the front.
        std::size_t left = std::size_t(n) + sent_;
        sent_ = 0;
        while (!flight_.empty() && left >= flight_.front()->GetFrameLength()) {
            left -= flight_.front()->GetFrameLength();
            flight_.front()->Release();
            flight_.pop_front();
        }
        if (!flight_.empty()) sent_ = uint32_t(left);
    }
}

template <class Packet>
bool PacketTransport<Packet>::Deliver(uint16_t code, std::span<const uint8_t> body) {
    Packet* packet = create_ ? create_(code) : nullptr;
    if (!packet) return false;
    std::size_t plainLength = 0;
    if (!body.empty()) {
        const CISmartStream::BodyOpen opened = body_.OpenBody(body, packet->MaxPlainBody());
        plainLength = body_.RemainingLength();
        const bool valid = opened == CISmartStream::BodyOpen::Opened && packet->Deserialize(body_);
        // The packet holds what it read: a buffer left by a large body goes now, not with the connection.
        body_.ReleaseLargeBuffer(kKeptBodyBuffer);
        // More than the class can carry is refused whatever the owner would judge: no peer sends it.
        if (opened == CISmartStream::BodyOpen::TooLarge || (!valid && malformed_ == Malformed::Refuse)) {
            packet->Release();
            return false;
        }
        packet->SetBodyValid(valid);
    }
    arrived_.push_back({packet, kFrameHeaderSize + std::max(body.size(), plainLength) + kPacketCost});
    return true;
}

template <class Packet>
void PacketTransport<Packet>::QueueArrived() {
    if (arrived_.empty()) return;
    std::size_t bytes = 0;
    for (const Arrived& a : arrived_) bytes += a.cost;
    CSLockGuard guard(lock_);
    received_.insert(received_.end(), arrived_.begin(), arrived_.end());
    waitingPackets_.fetch_add(arrived_.size());
    waitingBytes_.fetch_add(bytes);
    arrived_.clear();
}

template <class Packet>
int PacketTransport<Packet>::Receive() {
    const int r = Has(kFlagDatagram) ? ReceiveDatagrams() : ReceiveStream();
    QueueArrived();  // one lock for all the packets of this read
    if (!Has(kFlagDatagram)) NotePartialFrame(r > 0);
    return r;
}

template <class Packet>
void PacketTransport<Packet>::NotePartialFrame(bool completedOne) {
    if (frames_.Buffered() == 0) {
        partialSince_.store(0, std::memory_order_relaxed);
    } else if (completedOne || partialSince_.load(std::memory_order_relaxed) == 0) {
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        partialSince_.store(std::max<int64_t>(1, now.count()), std::memory_order_relaxed);
    }
}

template <class Packet>
int PacketTransport<Packet>::ReceiveStream() {
    int delivered = 0;
    for (;;) {
        FrameView frame;
        CFrameAssembler::Status st;
        while ((st = frames_.Peek(frame)) == CFrameAssembler::Status::Frame) {
            // A frame that completes outside state 2 is dropped.
            if (GetState() == kConnected) {
                // A refused frame stays in front: the packets before it are reported first, and the
                // next call fails on it.
                if (!Deliver(frame.code, frame.body)) {
                    if (delivered > 0) return delivered;
                    SetState(kClosing);
                    return kReceiveFailed;
                }
                ++delivered;
            }
            frames_.Pop();
            if (delivered >= kFramesPerReceive) break;
        }
        if (delivered > 0) {
            moreMayWait_ = true;  // the read stopped at a frame, not because the socket ran dry
            return delivered;
        }
        // Longer than the buffer can hold: the connection cannot go on without losing its framing.
        if (st == CFrameAssembler::Status::Oversize) {
            SetState(kClosing);
            return kReceiveFailed;
        }
        const auto space = frames_.FreeSpace();
        const ssize_t n = socket_.Recv(space.data(), space.size());
        if (n > 0) {
            frames_.Commit(std::size_t(n));
            continue;
        }
        if (n == 0) {
            moreMayWait_ = false;
            peerClosed_ = true;  // the platform has recorded the close notice as well
            return 0;
        }
        if (n == plat::kIoWouldBlock) {
            moreMayWait_ = false;
            return 0;
        }
        SetState(kClosing);
        return kReceiveFailed;
    }
}

template <class Packet>
int PacketTransport<Packet>::ReceiveDatagrams() {
    if (deferred_ != 0) {
        const int r = deferred_;
        deferred_ = 0;
        return r;
    }
    int delivered = 0;
    // Bounded, so one busy sender cannot keep the servicing thread here; the read notice comes again.
    for (int reads = 0; reads < 64; ++reads) {
        frames_.Clear();
        const auto space = frames_.FreeSpace();
        plat::Ipv4Endpoint from;
        const ssize_t n = socket_.RecvFrom(space.data(), space.size(), &from);
        if (n == plat::kIoWouldBlock) break;
        int end = 0;
        if (n < 0) end = kReceiveFailed;
        else if (n == 0) end = kReceiveEnded;
        if (end != 0) {
            SetState(kClosing);
            if (delivered == 0) return end;
            deferred_ = end;
            break;
        }
        frames_.Commit(std::size_t(n));
        FrameView frame;
        // A datagram is one whole frame, or it is skipped.
        const bool whole = frames_.Peek(frame) == CFrameAssembler::Status::Frame &&
                           frames_.Buffered() == kFrameHeaderSize + frame.body.size();
        if (!whole || GetState() == kClosing) continue;
        if (!Deliver(frame.code, frame.body)) {
            SetState(kClosing);
            if (delivered == 0) return kReceiveFailed;
            deferred_ = kReceiveFailed;
            break;
        }
        arrived_.back().packet->peerAddress = from.address;
        arrived_.back().packet->peerPort = from.port;
        ++delivered;
    }
    frames_.Clear();
    return delivered;
}

template <class Packet>
void PacketTransport<Packet>::MarkClosing() {
    if (GetState() != kClosing) SetState(kClosing);
    event_.Set();
}

template <class Packet>
void PacketTransport<Packet>::CloseOnError() {
    if (GetState() != kClosing) {
        MarkClosing();
        return;
    }
    CloseSocket();
}

template <class Packet>
void PacketTransport<Packet>::CloseSocket() {
    socket_.Close();
    event_.Reset();
    frames_.Clear();
    partialSince_.store(0, std::memory_order_relaxed);
    localAddress_ = peerAddress_ = 0;
    peerClosed_ = moreMayWait_ = false;
    deferred_ = 0;
    SetState(kIdle);
}

template <class Packet>
int PacketTransport<Packet>::WaitAndService() {
    for (;;) {
        if (peerClosed_) {
            CloseOnError();
            return kServiceClosed;
        }
        // While frames keep coming, read on without asking the system whether there is more.
        if (moreMayWait_ && GetState() == kConnected) {
            const int r = Receive();
            if (r > 0) return kServicePacket;
            if (r < 0) {
                MarkClosing();
                return kServiceClosed;
            }
            continue;
        }
        const int w = event_.Wait(waitTimeout_);
        if (w == plat::kWaitTimeout) return kServiceTimeout;
        plat::NetworkEvents ne;
        if (w != 0 || !socket_.EnumNetworkEvents(&event_, ne)) {
            // A wait or enumeration that fails will fail again: give up rather than spin.
            event_.Reset();
            CloseOnError();
            return kServiceFailed;
        }
        // Every notice of this wake-up is handled, reads first, so a close that came with the last
        // reply neither hides the reply nor is lost behind it.
        bool gotPacket = false, drained = false;
        if (ne.Has(plat::kNetRead)) {
            if (ne.Error(plat::kNetRead) != 0) {
                CloseOnError();
                return kServiceFailed;
            }
            const int r = Receive();
            if (r < 0) {
                MarkClosing();  // Receive has moved to state 3 itself
                return kServiceClosed;
            }
            gotPacket = r > 0;
        }
        if (ne.Has(plat::kNetWrite)) {
            if (ne.Error(plat::kNetWrite) != 0) {
                CloseOnError();
                return kServiceFailed;
            }
            const Pass p = SendPass();
            if (p == Pass::Failed) {
                CloseOnError();
                return kServiceFailed;
            }
            drained = p == Pass::Drained;
        }
        if (ne.Has(plat::kNetClose)) peerClosed_ = true;
        if (gotPacket) return kServicePacket;
        if (peerClosed_) continue;  // reported at the top, before any further wait
        if (drained) return kServiceDrained;
    }
}

template <class Packet>
Packet* PacketTransport<Packet>::Peek() {
    CSLockGuard guard(lock_);
    return received_.empty() ? nullptr : received_.front().packet;
}

template <class Packet>
bool PacketTransport<Packet>::Pop() {
    Packet* packet;
    {
        CSLockGuard guard(lock_);
        if (received_.empty()) return false;
        packet = received_.front().packet;
        waitingPackets_.fetch_sub(1);
        waitingBytes_.fetch_sub(received_.front().cost);
        received_.pop_front();
    }
    // Reads that stopped for the backlog go on once half of it is taken.
    if (ReadsHeld() && waitingPackets_.load() <= kMaxWaitingPackets / 2 && waitingBytes_.load() <= kMaxWaitingBytes / 2)
        event_.Set();
    if (packet->releaseOnPop) packet->Release();
    return true;
}

template <class Packet>
bool PacketTransport<Packet>::IsSendQueueEmpty() {
    CSLockGuard guard(lock_);
    return normal_.empty() && deadline_.empty();
}

template <class Packet>
void PacketTransport<Packet>::DropQueues() {
    std::deque<Packet*> drop;
    {
        CSLockGuard guard(lock_);
        for (auto* q : {&normal_, &deadline_}) {
            drop.insert(drop.end(), q->begin(), q->end());
            q->clear();
        }
        for (const Arrived& a : received_) drop.push_back(a.packet);
        received_.clear();
        queuedSendBytes_ = 0;
        waitingPackets_.store(0);
        waitingBytes_.store(0);
    }
    if (ReadsHeld()) event_.Set();
    for (Packet* p : drop) p->Release();
}

template <class Packet>
void PacketTransport<Packet>::DropInFlight() {
    for (Packet* p : flight_) p->Release();
    flight_.clear();
    sent_ = 0;
}

template <class Packet>
uint32_t PacketTransport<Packet>::GetLocalAddress() {
    plat::Ipv4Endpoint ep;
    if (localAddress_ == 0 && socket_.LocalEndpoint(ep)) localAddress_ = ep.address;
    return localAddress_;
}

template <class Packet>
uint32_t PacketTransport<Packet>::GetPeerAddress() {
    plat::Ipv4Endpoint ep;
    if (peerAddress_ == 0 && socket_.PeerEndpoint(ep)) peerAddress_ = ep.address;
    return peerAddress_;
}

template <class Packet>
uint16_t PacketTransport<Packet>::GetLocalPort() const {
    plat::Ipv4Endpoint ep;
    return socket_.LocalEndpoint(ep) ? ep.port : 0;
}

template class PacketTransport<CUPacket>;
template class PacketTransport<CSPacket>;
