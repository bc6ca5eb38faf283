#include "service/net/connection_manager.h"

#include <algorithm>
#include <vector>

#include "infra/packet_socket.h"  // CNetworkFunc
#include "platform/net_socket.h"
#include "platform/thread.h"

namespace {

// A worker with nothing to do looks up this often; the control event is what ends its wait.
constexpr uint32_t kIdleWaitMs = 60000;
// Slices of the hand-shake waits, between which each side sees whether the other still runs.
constexpr int kHandshakeSliceMs = 1000;
// Receive calls for one connection in one pass (each up to 64 frames or a buffer of bytes), so that a
// flooding peer keeps the others of its worker waiting a few hundred frames, not thousands; the rest
// is read at the next pass, after every other connection has had its turn.
constexpr int kReceiveCallsPerPass = 4;
// A worker sees its stop at every wait, each at most a hand-shake slice: this is only how often the
// wait for it looks again.
constexpr int kStopWaitMs = 1000;

}  // namespace

struct CConnectionManager::Worker {
    plat::NetEvent control;
    plat::Event paused;  // auto-reset: set by the worker when it has stopped for a change
    plat::Event resume;  // auto-reset: set by the changer when the change is done
    std::atomic<int> pauseRequests{0};
    std::atomic<int> load{0};  // connections held or handed over, at most 63
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
    // Set once Start has returned: until then the thread that made the worker is still starting it
    // (an accept takes no workers lock), so it may not be retired under that thread.
    std::atomic<bool> started{false};
    // The worker's own list; a changer touches it only while the worker is paused.
    std::vector<CPacketConnection*> connections;
    // Accepted on another worker, waiting to be taken in.
    CSLock inboxLock{4000};
    std::vector<CPacketConnection*> inbox;
    plat::Thread thread;
};

namespace {
thread_local const void* t_currentWorker = nullptr;
}

CConnectionManager::CConnectionManager() = default;

CConnectionManager::~CConnectionManager() {
    CSLockGuard guard(workersLock_);
    // Each worker is waited for to its end: one that outlived the manager would use its lists and
    // locks. A worker that accepts meanwhile may start another, so the list is read until none is new.
    for (std::size_t stopped = 0;;) {
        std::vector<Worker*> added;
        {
            CSLockGuard list(listLock_);
            for (std::size_t i = stopped; i < workers_.size(); ++i) added.push_back(workers_[i].get());
        }
        if (added.empty()) break;
        for (Worker* w : added) RequestStop(*w);  // all at once, so their ends overlap
        for (Worker* w : added) StopAndJoin(*w);
        stopped += added.size();
    }
    // Connections still registered are let go, so that deleting them later does not reach back here.
    for (auto& w : workers_) {
        for (auto* list : {&w->connections, &w->inbox})
            for (CPacketConnection* c : *list) {
                c->registered_.store(false, std::memory_order_release);
                c->worker_ = nullptr;
            }
    }
}

void CConnectionManager::RequestStop(Worker& w) {
    w.stop.store(true, std::memory_order_release);
    w.control.Set();
    w.resume.Set();
}

void CConnectionManager::StopAndJoin(Worker& w) {
    RequestStop(w);
    while (!w.thread.Join(kStopWaitMs)) {
    }
}

void CConnectionManager::RetireIfIdle(Worker& worker) {
    std::unique_ptr<Worker> retired;
    {
        // Under the list lock no slot of it can be reserved, so a load of 0 stays 0.
        CSLockGuard guard(listLock_);
        if (workers_.size() <= 1 || worker.load.load() != 0 || !worker.started.load(std::memory_order_acquire)) return;
        const auto it = std::find_if(workers_.begin(), workers_.end(), [&](const auto& w) { return w.get() == &worker; });
        if (it == workers_.end()) return;
        retired = std::move(*it);
        workers_.erase(it);
    }
    StopAndJoin(*retired);
}

CConnectionManager& CConnectionManager::GetInstance() {
    static CConnectionManager instance;
    return instance;
}

bool CConnectionManager::InitWinsock() { return CNetworkFunc::GetInstance().Startup() == 1; }

int CConnectionManager::WorkerCount() const {
    CSLockGuard guard(listLock_);
    return int(workers_.size());
}

int CConnectionManager::WorkerLoad(int index) const {
    CSLockGuard guard(listLock_);
    return index >= 0 && std::size_t(index) < workers_.size() ? workers_[std::size_t(index)]->load.load() : 0;
}

CConnectionManager::Worker* CConnectionManager::ReserveWorker(bool& created) {
    CSLockGuard guard(listLock_);
    created = false;
    for (auto& w : workers_) {
        int load = w->load.load();
        while (load < kConnectionsPerWorker && !w->load.compare_exchange_weak(load, load + 1)) {
        }
        if (load < kConnectionsPerWorker) return w.get();
    }
    workers_.push_back(std::make_unique<Worker>());
    workers_.back()->load.store(1);
    created = true;
    return workers_.back().get();
}

void CConnectionManager::Start(Worker& worker) {
    // A worker that cannot start holds its connections without serving them, but nobody waits for it.
    if (!worker.thread.Start([this, &worker](const plat::StopToken&) { WorkerLoop(worker); }))
        worker.ended.store(true, std::memory_order_release);
    worker.started.store(true, std::memory_order_release);  // an idle one left now is reused or retired later
}

void CConnectionManager::Pause(Worker& worker) {
    worker.pauseRequests.fetch_add(1);
    worker.control.Set();
    while (!worker.paused.Wait(kHandshakeSliceMs))
        if (worker.ended.load(std::memory_order_acquire)) return;  // nothing runs there any more
}

void CConnectionManager::AddConnection(CPacketConnection* connection) {
    if (!connection || (connection->GetFlags() & CPacketConnection::kFlagSynchronous) || connection->IsRegistered())
        return;
    CSLockGuard guard(workersLock_);
    bool created = false;
    Worker* w = ReserveWorker(created);
    connection->worker_ = w;
    connection->registered_.store(true, std::memory_order_release);
    if (created) {
        w->connections.push_back(connection);
        Start(*w);
        return;
    }
    Pause(*w);
    w->connections.push_back(connection);
    w->resume.Set();
}

void CConnectionManager::AddAcceptedConnection(CPacketConnection* connection) {
    if (!connection || (connection->GetFlags() & CPacketConnection::kFlagSynchronous) || connection->IsRegistered())
        return;
    // No workers lock here: an owner holding it may be waiting for this very worker to pause.
    bool created = false;
    Worker* w = ReserveWorker(created);
    connection->worker_ = w;
    connection->registered_.store(true, std::memory_order_release);
    // The accept notice is filed before any worker may serve the connection, so that its owner hears
    // of it before any notice of its own.
    if (created || w == t_currentWorker) {
        // Not running yet, or this thread between its waits: the list is ours to change.
        w->connections.push_back(connection);
        PostNotice(connection, kEventOnAccept, 0);
        if (created) Start(*w);
        return;
    }
    {
        // Under the inbox lock, so the worker cannot take it in, nor an owner remove it, before it is there.
        CSLockGuard inbox(w->inboxLock);
        PostNotice(connection, kEventOnAccept, 0);
        w->inbox.push_back(connection);
    }
    w->control.Set();
}

void CConnectionManager::RemoveConnection(CPacketConnection* connection) {
    if (!connection) return;
    if (connection->IsRegistered()) {
        CSLockGuard guard(workersLock_);
        auto* w = static_cast<Worker*>(connection->worker_);
        const bool own = w == t_currentWorker;
        if (!own) Pause(*w);
        std::erase(w->connections, connection);
        {
            CSLockGuard inbox(w->inboxLock);
            std::erase(w->inbox, connection);
        }
        w->load.fetch_sub(1);
        connection->registered_.store(false, std::memory_order_release);
        connection->worker_ = nullptr;
        if (!own) {
            w->resume.Set();
            RetireIfIdle(*w);
        }
    }
    // Never under the workers lock: the two locks are not held together. Every queue, as the default
    // event may have changed since the connection was held for one.
    CSLockGuard guard(noticesLock_);
    for (auto& [event, queue] : notices_) {
        if (const auto it = queue.byConnection.find(connection); it != queue.byConnection.end()) {
            queue.size -= it->second.size();
            queue.byConnection.erase(it);
            std::erase(queue.turns, connection);
        }
        std::erase(queue.held, connection);
    }
}

plat::Event* CConnectionManager::NotifyEventOf(const CPacketConnection& connection) const {
    return connection.GetNotifyEvent() ? connection.GetNotifyEvent() : GetDefaultNotifyEvent();
}

void CConnectionManager::PostNotice(CPacketConnection* connection, int32_t kind, int32_t error, int count) {
    plat::Event* event = NotifyEventOf(*connection);
    if (!event || count <= 0) return;
    {
        CSLockGuard guard(noticesLock_);
        NoticeQueue& queue = notices_[event];
        auto& own = queue.byConnection[connection];
        if (own.empty()) queue.turns.push_back(connection);
        for (int i = 0; i < count; ++i) own.push_back({connection, kind, error});
        queue.size += std::size_t(count);
    }
    event->Set();
}

CConnectionNotice CConnectionManager::GetNotice(plat::Event* notifyEvent) {
    CSLockGuard guard(noticesLock_);
    auto it = notices_.find(notifyEvent);
    if (it == notices_.end() || it->second.turns.empty()) return {};
    NoticeQueue& queue = it->second;
    CPacketConnection* const turn = queue.turns.front();
    queue.turns.pop_front();
    const auto own = queue.byConnection.find(turn);
    const CConnectionNotice notice = own->second.front();
    own->second.pop_front();
    --queue.size;
    // Its next notice waits until every other connection with notices has had one taken.
    if (own->second.empty()) queue.byConnection.erase(own);
    else queue.turns.push_back(turn);
    // An owner that takes one notice per wake-up comes back for the next.
    if (queue.size != 0) notifyEvent->Set();
    // Held connections are alive while they are listed: their removal takes this lock to unlist them.
    if (!queue.held.empty() && queue.size <= kMaxNoticesPerEvent / 2) {
        for (CPacketConnection* c : queue.held) c->transport_.Event().Set();
        queue.held.clear();
    }
    return notice;
}

std::size_t CConnectionManager::PendingNotices(plat::Event* notifyEvent) {
    CSLockGuard guard(noticesLock_);
    const auto it = notices_.find(notifyEvent);
    return it == notices_.end() ? 0 : it->second.size;
}

std::size_t CConnectionManager::PendingOf(const NoticeQueue& queue, CPacketConnection* connection) {
    const auto it = queue.byConnection.find(connection);
    return it == queue.byConnection.end() ? 0 : it->second.size();
}

bool CConnectionManager::HoldReads(CPacketConnection& c) {
    // Marked first: a packet taken while the bounds are looked at then wakes the worker.
    c.transport_.HoldReads(true);
    if (c.transport_.ReceiveBacklogged()) return true;
    if (plat::Event* event = NotifyEventOf(c)) {
        CSLockGuard guard(noticesLock_);
        NoticeQueue& queue = notices_[event];
        if (queue.size >= kMaxNoticesPerEvent && PendingOf(queue, &c) >= kFairShareNotices) {
            if (std::find(queue.held.begin(), queue.held.end(), &c) == queue.held.end()) queue.held.push_back(&c);
            return true;
        }
    }
    c.transport_.HoldReads(false);
    return false;
}

bool CConnectionManager::HandleControl(Worker& w) {
    {
        CSLockGuard inbox(w.inboxLock);
        w.connections.insert(w.connections.end(), w.inbox.begin(), w.inbox.end());
        w.inbox.clear();
    }
    while (w.pauseRequests.load() > 0) {
        w.paused.Set();
        while (!w.resume.Wait(kHandshakeSliceMs))
            if (w.stop.load(std::memory_order_acquire)) return false;
        w.pauseRequests.fetch_sub(1);
    }
    return !w.stop.load(std::memory_order_acquire);
}

void CConnectionManager::WorkerLoop(Worker& w) {
    t_currentWorker = &w;
    std::vector<plat::NetEvent*> events;
    while (!w.stop.load(std::memory_order_acquire)) {
        // Re-read at every pass: a change may have replaced the list.
        events.clear();
        events.push_back(&w.control);
        for (CPacketConnection* c : w.connections) events.push_back(&c->transport_.Event());
        if (plat::WaitForNetEvents(events, kIdleWaitMs) == plat::kWaitFailed) break;
        if (w.control.IsSignalled()) {
            w.control.Reset();
            if (!HandleControl(w)) break;
            continue;  // the list may differ now; the wait returns at once for what is signalled
        }
        // Every connection that has news, not only the first: a busy one must not starve the rest.
        // Accepting may append to the list while it is walked.
        for (std::size_t i = 0; i < w.connections.size(); ++i) {
            CPacketConnection* c = w.connections[i];
            if (c->transport_.Event().IsSignalled()) Service(*c);
        }
    }
    w.ended.store(true, std::memory_order_release);
}

void CConnectionManager::ReadAll(CPacketConnection& c) {
    for (int calls = 0; calls < kReceiveCallsPerPass; ++calls) {
        // Held, the socket is left alone; its next read notice comes only after a read.
        if (HoldReads(c)) return;
        const int r = c.Receive();
        if (r == 0) return;
        if (r < 0) {
            PostNotice(&c, kEventOnClose, c.transport_.Socket().LastError());
            return;
        }
        PostNotice(&c, kEventOnReceive, 0, r);
    }
    // More may be there: come back at the next pass, read notice or not (frames left in the buffer
    // make none).
    c.transport_.HoldReads(true);
    c.transport_.Event().Set();
}

void CConnectionManager::Service(CPacketConnection& c) {
    plat::NetEvent& event = c.transport_.Event();
    plat::NetworkEvents ne;
    if (!c.transport_.Socket().EnumNetworkEvents(&event, ne)) {
        event.Reset();
        c.transport_.SetState(CPacketConnection::kClosing);
        PostNotice(&c, kEventOnClose, c.transport_.Socket().LastError());
        return;
    }
    // A peer that let its send queue fill fails as a failed send does.
    if (c.transport_.TakeSendOverflow()) PostNotice(&c, kEventOnClose, plat::kNetErrorNoResources);
    if (ne.Has(plat::kNetRead)) {
        if (const int error = ne.Error(plat::kNetRead)) {
            c.transport_.SetState(CPacketConnection::kClosing);
            PostNotice(&c, kEventOnClose, error);
        } else {
            ReadAll(c);
        }
    } else if (c.transport_.ReadsHeld() && c.GetState() == CPacketConnection::kConnected) {
        ReadAll(c);  // woken because the owner has taken enough
    }
    if (ne.Has(plat::kNetWrite) && ne.Error(plat::kNetWrite) != 0) {
        c.transport_.SetState(CPacketConnection::kClosing);
        PostNotice(&c, kEventOnClose, ne.Error(plat::kNetWrite));
    }
    if (ne.Has(plat::kNetAccept)) {
        // Each connection accepted files its own accept notice as it is registered.
        const int error = ne.Error(plat::kNetAccept);
        while (c.Accept(error, c.GetNotifyEvent())) {
        }
    }
    // The state is the owner's to move, with CompleteConnect.
    if (ne.Has(plat::kNetConnect)) PostNotice(&c, kEventOnConnection, ne.Error(plat::kNetConnect));
    if (ne.Has(plat::kNetClose)) PostNotice(&c, kEventOnClose, ne.Error(plat::kNetClose));
    if (c.Pump() == -1) PostNotice(&c, kEventOnClose, c.transport_.Socket().LastError());
}
