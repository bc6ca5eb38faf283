/*
 * Runs the core of a test server: one thread accepts connections, hands their packets to the
 * derived role through OnPacket and closes clients whose packets do not decode or make the role
 * throw. Each round of Run carries out posted steps, sends delayed packets that are due, sweeps
 * stalled connections and handles one notice, sleeping only when there is none. The client maps
 * belong to that thread until Stop has joined it; other threads hand work in through Post, and the
 * fault has a lock of its own. A client goes in two stages: Drop tells the role and closes, Forget
 * frees the connection.
 */
#include "testpeers/messenger/messenger_server.h"

#include <algorithm>

#include "platform/net_socket.h"
#include "platform/system_error.h"
#include "platform/text.h"
#include "serial/packet.h"
#include "service/net/packets/server_packets.h"

namespace qmsg {
namespace {

// A packet cut after its first dword, under the code of the one it stands for.
class CCutPacket : public Packet<CCutPacket, ServerPacketCode(0)> {
public:
    uint32_t wireCode = 0;
    // Send sets only wireCode, so this dword goes out as 0 whatever the replaced packet held.
    uint32_t firstDword = 0;
    uint32_t WireCode() const { return wireCode; }

    using S = CCutPacket;
    static constexpr auto fields = wire::fields(&S::firstDword);
};

}  // namespace

MessengerServer::MessengerServer() { manager_.SetPacketFactory(&CreateServerPacket); }

MessengerServer::~MessengerServer() { Stop(); }

void MessengerServer::SetLog(std::string role, std::function<void(const std::string&)> log) {
    role_ = std::move(role);
    log_ = std::move(log);
}

bool MessengerServer::Start(uint16_t port) { return Start(port, plat::LoopbackIpv4()); }

bool MessengerServer::Start(uint16_t port, uint32_t address) {
    if (listener_) return false;
    startError_ = 0;
    listener_ = std::make_unique<CPacketConnection>(CPacketConnection::kAcceptedFlags, &events_, &manager_);
    listener_->SetAdmission([this](uint32_t peer) { return flood_.Admit(peer); });
    if (!listener_->SetAddress(plat::Widen(plat::FormatIpv4(address)), port) || !listener_->Listen(address)) {
        // Read before the listener is reset, whose cleanup could overwrite the system's last
        // error.
        startError_ = plat::LastSystemError();
        listener_.reset();
        return false;
    }
    port_ = listener_->GetLocalPort();
    if (!thread_.Start([this](const plat::StopToken& token) { Run(token); })) {
        listener_.reset();
        return false;
    }
    return true;
}

// False means the thread outlived kStopBoundMs: nothing is torn down then, and the call may be
// repeated. The cleanup below touches the thread's own maps without a lock, which only the
// finished join permits.
bool MessengerServer::Stop() {
    thread_.RequestStop();
    const bool ended = thread_.Join(kStopBoundMs);
    if (!ended) return false;  // the thread still owns the connections; leave them to it
    listener_.reset();
    // Connections accepted while the thread was ending were never seen by it.
    while (const CConnectionNotice notice = manager_.GetNotice(&events_))
        if (notice.kind == kEventOnAccept && !clients_.count(notice.connection)) delete notice.connection;
    DropDelayed(nullptr);
    {
        CSLockGuard guard(postLock_);
        posted_.clear();
    }
    for (CPacketConnection* c : clients_) delete c;
    clients_.clear();
    numbers_.clear();
    dropped_.clear();
    peerOf_.clear();
    flood_.Clear();
    clientCount_.store(0);
    return true;
}

void MessengerServer::SetFault(ServerFault fault) {
    CSLockGuard guard(faultLock_);
    fault_ = fault;
}

bool MessengerServer::TakeFault(ServerFault::Kind kind, uint32_t* delayMs) {
    CSLockGuard guard(faultLock_);
    if (fault_.kind != kind) return false;
    if (delayMs) *delayMs = fault_.delayMs;
    // A fault set with uses 0 never runs out. With uses 2, the first take leaves 1 and the second
    // resets the fault to the default one.
    if (fault_.uses != 0 && --fault_.uses == 0) fault_ = ServerFault{};
    return true;
}

// Uses up one reference of the caller's, also when the packet is cut or delayed. A packet sent
// without a delay goes out at once, ahead of delayed ones still queued for the same client.
void MessengerServer::Send(CPacketConnection& to, CSPacket* packet) {
    uint32_t delayMs = 0;
    if (TakeFault(ServerFault::kTruncate)) {
        auto* cut = new CCutPacket;
        cut->wireCode = packet->code;
        packet->Release();
        packet = cut;
    }
    if (TakeFault(ServerFault::kDelay, &delayMs)) {
        delayed_.push_back({&to, packet, Clock::now() + std::chrono::milliseconds(delayMs)});
        return;
    }
    to.Send(packet);
    packet->Release();
}

void MessengerServer::SendToAll(const std::vector<CPacketConnection*>& to, CSPacket* packet) {
    for (CPacketConnection* c : to) {
        // Send gives up one reference per recipient; the caller's own is released after the loop,
        // so an empty list still frees the packet.
        packet->AddRef();
        Send(*c, packet);
    }
    packet->Release();
}

// Unlike SendToAll, this leaves the caller's reference alone, so a packet just received can be
// passed on while its connection still holds it.
void MessengerServer::Relay(const std::vector<CPacketConnection*>& to, CSPacket& packet) {
    for (CPacketConnection* c : to) {
        packet.AddRef();
        Send(*c, &packet);
    }
}

void MessengerServer::Post(std::function<void()> step) {
    {
        CSLockGuard guard(postLock_);
        posted_.push_back(std::move(step));
    }
    events_.Set();
}

void MessengerServer::RunPosted() {
    std::vector<std::function<void()>> steps;
    {
        CSLockGuard guard(postLock_);
        // Swapped out so that the steps run without the lock; a step posted by a running step
        // waits for the next round.
        steps.swap(posted_);
    }
    for (auto& step : steps) {
        try {
            step();
        } catch (...) {
        }
    }
}

// Returns the milliseconds until the next delayed packet is due, or -1 when none waits. Only the
// front is looked at, so packets leave in the order they were queued: one delayed by 100 ms behind
// one delayed by 500 ms waits for the first.
int MessengerServer::SendDue() {
    const auto now = Clock::now();
    while (!delayed_.empty() && delayed_.front().due <= now) {
        const Delayed d = delayed_.front();
        delayed_.pop_front();
        d.to->Send(d.packet);
        d.packet->Release();
    }
    if (delayed_.empty()) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(delayed_.front().due - now).count();
    // Less than a millisecond left is cut to 0 by the cast; returning 1 keeps Run from spinning
    // until the packet is due.
    return int(std::max<int64_t>(1, left));
}

// Null drops the packets of every client. Each queued entry owns a reference, released here as it
// is removed.
void MessengerServer::DropDelayed(const CPacketConnection* to) {
    std::erase_if(delayed_, [&](const Delayed& d) {
        if (to && d.to != to) return false;
        d.packet->Release();
        return true;
    });
}

void MessengerServer::Drop(CPacketConnection& client) {
    // Being in dropped_ marks that the role was already told, so a repeated drop does nothing. The
    // client stays in clients_ until Forget.
    if (!dropped_.insert(&client).second) return;
    // The role lets go of the client at once, so that its user may come back before the close is done.
    Leave(client);
    client.Close();
}

void MessengerServer::DropEveryClient() {
    // A drop takes the client out of the set at once: walk a copy.
    const std::set<CPacketConnection*> clients = clients_;
    for (CPacketConnection* client : clients) Drop(*client);
}

void MessengerServer::DropUnserved(CPacketConnection& client, const CSPacket& packet) {
    LogClient(client, "sent packet " + std::to_string(packet.code) + ", which this server does not serve: closed");
    Drop(client);
}

void MessengerServer::LogClient(CPacketConnection& client, const std::string& what) {
    if (!log_) return;
    const auto number = numbers_.find(&client);
    try {
        log_(role_ + " #" + (number == numbers_.end() ? std::string("?") : std::to_string(number->second)) + " " + what);
    } catch (...) {
    }
}

void MessengerServer::Leave(CPacketConnection& client) {
    try {
        OnClosed(client);
    } catch (...) {
    }
}

void MessengerServer::Run(const plat::StopToken& token) {
    while (!token.StopRequested()) {
        RunPosted();
        const int nextDue = SendDue();
        const int nextSweep = SweepStalled();
        const CConnectionNotice notice = manager_.GetNotice(&events_);
        if (!notice) {
            // The shortest of 1000 ms, the next delayed packet and the next sweep: with a packet
            // due in 250 ms and a sweep in 400 ms, the wait is 250 ms. A Post or a stop request
            // ends it sooner.
            const int wait = std::min(nextDue < 0 ? 1000 : std::min(nextDue, 1000), nextSweep);
            plat::WaitAny({events_.target(), token.target()}, wait);
            continue;
        }
        try {
            Handle(notice);
        } catch (...) {
            // Handle may have freed the connection before throwing, so the pointer is looked up
            // before it is used.
            if (clients_.count(notice.connection)) Drop(*notice.connection);
        }
    }
}

void MessengerServer::Handle(const CConnectionNotice& notice) {
    CPacketConnection* c = notice.connection;
    switch (notice.kind) {
        case kEventOnAccept: {
            const uint32_t address = c->GetAcceptedPeerAddress();  // counted by the admission
            if (TakeFault(ServerFault::kRefuse)) {
                refusedCount_.fetch_add(1);
                // Gives back the place the admission counted; this client never enters peerOf_, so
                // Forget will not do it.
                flood_.Leave(address);
                delete c;  // before anything is read: the client sees its connection close
            } else if (clients_.insert(c).second) {
                peerOf_[c] = address;
                clientCount_.fetch_add(1);
                numbers_[c] = ++clientsSeen_;
                LogClient(*c, "from " + plat::FormatIpv4(c->GetPeerAddress()));
            }
            break;
        }
        case kEventOnReceive: {
            if (!clients_.count(c)) break;
            CSPacket* packet = c->PeekReceived();
            if (!packet) break;
            // Packets still queued from a dropped client are only popped. The body check comes
            // before the close fault, so a malformed packet does not use that fault up.
            if (IsDropped(*c)) {
            } else if (!packet->IsBodyValid()) {
                LogClient(*c, "sent packet " + std::to_string(packet->code) + ", which does not decode: closed");
                Drop(*c);
            } else if (TakeFault(ServerFault::kClose)) {
                Drop(*c);
            } else {
                try {
                    OnPacket(*c, *packet);
                } catch (...) {
                    Drop(*c);
                }
            }
            // Popped only after OnPacket is done, since the role works on the packet by reference.
            c->PopReceived();
            break;
        }
        case kEventOnClose:
            if (clients_.count(c)) Forget(c);
            break;
        default:
            break;
    }
}

// Returns the milliseconds until the next sweep, rounded up so that Run does not wake just short
// of it.
int MessengerServer::SweepStalled() {
    const auto now = Clock::now();
    const int every = flood_.SweepEveryMs();
    if (now < nextSweep_) return int(std::chrono::ceil<std::chrono::milliseconds>(nextSweep_ - now).count());
    nextSweep_ = now + std::chrono::milliseconds(every);
    const int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // Collected first, because Forget erases from clients_ and would break the loop over it.
    std::vector<CPacketConnection*> stalled;
    for (CPacketConnection* c : clients_)
        if (flood_.Stalled(c->PartialFrameSinceMs(), nowMs)) stalled.push_back(c);
    // At once, not by a close that would wait for a peer that may never read or close.
    for (CPacketConnection* c : stalled) Forget(c);
    return every;
}

// Frees the connection, so the caller must not use the pointer afterwards. The role is told here
// only if Drop has not done so, which gives it one OnClosed per client.
void MessengerServer::Forget(CPacketConnection* client) {
    if (!IsDropped(*client)) Leave(*client);
    LogClient(*client, "closed");
    numbers_.erase(client);
    if (const auto it = peerOf_.find(client); it != peerOf_.end()) {
        flood_.Leave(it->second);
        peerOf_.erase(it);
    }
    // Must come before the delete: queued packets hold a bare pointer to the client, which SendDue
    // would follow.
    DropDelayed(client);
    clients_.erase(client);
    dropped_.erase(client);
    clientCount_.fetch_sub(1);
    delete client;
}

}  // namespace qmsg
