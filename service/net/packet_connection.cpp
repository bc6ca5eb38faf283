#include "service/net/packet_connection.h"

#include "service/net/connection_manager.h"

namespace {

constexpr uint32_t kConnectedNotices = plat::kNetRead | plat::kNetWrite | plat::kNetClose;

CConnectionManager& ManagerOr(CConnectionManager* manager) {
    return manager ? *manager : CConnectionManager::GetInstance();
}

}  // namespace

CPacketConnection::CPacketConnection(uint32_t flags, plat::Event* notifyEvent, CConnectionManager* manager)
    : transport_(flags, ManagerOr(manager).GetPacketFactory(), Transport::Malformed::Refuse),
      notifyEvent_(notifyEvent),
      manager_(&ManagerOr(manager)) {}

CPacketConnection::~CPacketConnection() {
    // Unregistering first: until the worker has let go, the frame buffer and the socket are its own.
    Unregister();
    Clear();
}

void DeletePacketConnection(CPacketConnection* connection) { delete connection; }

void CPacketConnection::Unregister() {
    // A connection that was never registered (an accept that failed on the worker) must not reach
    // the manager, which may be waiting for that very worker.
    if (IsRegistered()) manager_->RemoveConnection(this);
}

bool CPacketConnection::SetAddress(std::u16string_view host, uint16_t port) {
    return transport_.SetAddress(host, port);
}

bool CPacketConnection::Connect() {
    if (!transport_.HasPeer() || !transport_.OpenAndSelect(plat::kNetConnect | plat::kNetClose)) return false;
    // Registered before the connect starts, so the worker already waits when its notice comes.
    transport_.SetState(kConnecting);
    if (!IsSynchronous()) manager_->AddConnection(this);
    const plat::ConnectStatus st = transport_.StartConnect();
    if (st == plat::ConnectStatus::Failed) {
        Unregister();
        return false;
    }
    if (IsSynchronous()) {
        // No worker reports the connect: wait for it here, up to the wait time-out.
        if (!transport_.WaitForConnect()) {
            transport_.CloseSocket();
            return false;
        }
        return CompleteConnect(0);
    }
    // Also a connect that completed at once stays in state 1: its notice is on the way.
    return true;
}

bool CPacketConnection::CompleteConnect(int error) {
    if (GetState() != kConnecting) return false;
    if (error != 0) {
        transport_.SetState(kClosing);
        return false;
    }
    // Connected before the reads are selected: the worker may read as soon as they are, and frames
    // that complete outside state 2 are dropped.
    transport_.SetState(kConnected);
    if (transport_.Socket().Select(&transport_.Event(), kConnectedNotices)) return true;
    transport_.SetState(kConnecting);
    return false;
}

bool CPacketConnection::Listen(uint32_t address) {
    if (!transport_.Listen(address)) return false;
    if (!IsSynchronous()) manager_->AddConnection(this);
    return true;
}

CPacketConnection* CPacketConnection::Accept(int acceptError, plat::Event* notifyEvent) {
    if (GetState() != kListening || acceptError != 0) return nullptr;
    // Bounded, so a flood of refused peers cannot keep the worker here; the accept notice comes again.
    for (int refused = 0; refused <= kRefusalsPerAccept; ++refused) {
        auto* accepted = new CPacketConnection(kAcceptedFlags, notifyEvent, manager_);
        // Never registered, when it fails or is refused: its deletion stays on this thread.
        if (!transport_.AcceptInto(accepted->transport_)) {
            delete accepted;
            return nullptr;
        }
        if (admission_ && !admission_(accepted->GetAcceptedPeerAddress())) {
            delete accepted;
            continue;
        }
        manager_->AddAcceptedConnection(accepted);
        return accepted;
    }
    return nullptr;
}

void CPacketConnection::Send(CSPacket* packet) {
    if (!transport_.Enqueue(packet)) return;
    if (!IsSynchronous()) {
        transport_.Event().Set();
        return;
    }
    for (;;) {
        const int r = Pump();
        if (r != 0) return;  // all out, or failed (state 3)
        const int w = transport_.WaitAndService();
        if (w != Transport::kServicePacket) return;  // drained, timed out, or closed by the service
    }
}

CSPacket* CPacketConnection::PeekReceived() {
    for (;;) {
        if (CSPacket* p = transport_.Peek()) return p;
        if (!IsSynchronous() || GetState() != kConnected || transport_.WaitAndService() <= 0) return nullptr;
    }
}

bool CPacketConnection::PopReceived() { return transport_.Pop(); }

int CPacketConnection::Receive() {
    const int r = transport_.Receive();
    if (r == Transport::kReceiveEnded) return kReceiveEnded;
    return r < 0 ? kReceiveFailed : r;
}

int CPacketConnection::Pump() {
    const int32_t state = GetState();
    // Packets queued while connecting wait for the connection rather than fail on it.
    if (state == kConnecting) return 0;
    if (state != kConnected && state != kClosing) return 1;
    switch (transport_.SendPass()) {
    case Transport::Pass::Drained: return 1;
    case Transport::Pass::WouldBlock: return 0;
    case Transport::Pass::Failed: break;
    }
    transport_.SetState(kClosing);
    return -1;
}

int CPacketConnection::Close() {
    if (GetState() != kClosing) {
        transport_.SetState(kClosing);
        transport_.Event().Set();  // the worker pumps what is queued, then half-closes
        return 0;
    }
    Unregister();
    transport_.CloseSocket();
    return 1;
}

void CPacketConnection::Clear() {
    transport_.DropQueues();
    if (IsRegistered()) return;  // the packets in flight and the frame buffer are the worker's
    transport_.DropInFlight();
    transport_.ClearReceiveBuffer();
}
