// CConnectionManager: the service's pool of socket I/O threads. Every registered CPacketConnection
// belongs to one worker, which waits on the event objects of at most 63 connections plus its control
// event, receives and pumps when a socket signals, and files the outcome as a notice. Notices are
// queued per notify event (see the fair turns below): a connection's own event when it has one (the
// local session server's relay thread), else the default event (the service loop's network event).
//
// The owner's loop waits on its event and takes one notice per pass:
//   while (CConnectionNotice n = manager.GetNotice(&event)) handle(n);   // or one per wake-up:
//   GetNotice sets the event again while notices remain.
//
// A worker's list changes only while it is paused in a hand-shake with the owner that changes it, or
// on its own thread between waits (connections it accepted); a connection accepted while its worker is
// full is handed to another worker, which takes it in at its next pass, so no worker ever waits for an
// owner. Workers start when no worker has room; one left with no connection ends, unless it is the
// last; the manager's end waits for every worker to end.
//
// Fair turns: the notices of one event are handed out a connection at a time, round robin over the
// connections that have some, each connection's in the order filed; so a connection that files
// thousands delays another's next notice by one of its own, not by all of them.
//
// Back-pressure: a worker stops reading a connection while its owner has much to take (the transport's
// waiting bounds, or kMaxNoticesPerEvent notices for its event, of which the connection has its fair
// share) and reads on once the owner has taken half; the peer then waits in its socket, not in this
// process's memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "infra/locks.h"
#include "platform/sync.h"
#include "service/net/packet_connection.h"

// Notice kinds.
enum : int32_t {
    kEventOnConnection = 0,  // the connect finished: error 0, or the connect error
    kEventOnReceive = 1,     // one packet was appended to the connection's receive queue
    kEventOnClose = 2,       // the connection closed or failed: the error, 0 for an orderly close
    kEventOnAccept = 3,      // a listener accepted the connection named here
};

struct CConnectionNotice {
    CPacketConnection* connection = nullptr;  // null: there was no notice
    int32_t kind = 0;
    int32_t error = 0;  // the platform's socket error number, 0 when none
    explicit operator bool() const { return connection != nullptr; }
};

class CConnectionManager {
public:
    static constexpr int kConnectionsPerWorker = 63;
    // Notices waiting for one event (one per packet waiting, for the most part): the connections of a
    // loop that has fallen this far behind are not read until it has caught up half of it, so what
    // its peers sent waits in their sockets. Above what the largest server burst files (a 16 MiB
    // friend list is 280 packets).
    static constexpr std::size_t kMaxNoticesPerEvent = 4096;
    // A connection with fewer than this waiting is read on past kMaxNoticesPerEvent: a flood on
    // another connection of its event holds the flood, not it. One read's worth of frames.
    static constexpr std::size_t kFairShareNotices = 64;

    CConnectionManager();
    // Stops every worker, waits for each to end, and drops the notices.
    ~CConnectionManager();
    CConnectionManager(const CConnectionManager&) = delete;
    CConnectionManager& operator=(const CConnectionManager&) = delete;

    // The process's one manager, made at first use.
    static CConnectionManager& GetInstance();

    // Marks the network started for the process (nothing to start here); true.
    bool InitWinsock();
    void SetDefaultNotifyEvent(plat::Event* event) { defaultEvent_.store(event, std::memory_order_release); }
    plat::Event* GetDefaultNotifyEvent() const { return defaultEvent_.load(std::memory_order_acquire); }
    // What received frames become; set before the connections that use it are made.
    void SetPacketFactory(CreateSPacketFn factory) { factory_.store(factory, std::memory_order_release); }
    CreateSPacketFn GetPacketFactory() const { return factory_.load(std::memory_order_acquire); }

    // Owners: register a connecting or listening connection; unregister one and drop its pending
    // notices. Both ignore synchronous connections.
    void AddConnection(CPacketConnection* connection);
    void RemoveConnection(CPacketConnection* connection);
    // Workers: register a connection they accepted, filing its accept notice first.
    void AddAcceptedConnection(CPacketConnection* connection);

    // The next notice filed for `notifyEvent`, or an empty one: the oldest of the connection whose
    // turn it is.
    CConnectionNotice GetNotice(plat::Event* notifyEvent);
    // Files `count` notices; dropped when the connection has no notify event and no default is set.
    void PostNotice(CPacketConnection* connection, int32_t kind, int32_t error, int count = 1);

    // How many notices wait for `notifyEvent`.
    std::size_t PendingNotices(plat::Event* notifyEvent);

    int WorkerCount() const;
    // How many connections worker `index` holds or has on their way to it.
    int WorkerLoad(int index) const;

private:
    struct Worker;
    // A worker with room, its slot taken; `created` when it had to be made (not started yet).
    Worker* ReserveWorker(bool& created);
    void Start(Worker& worker);
    void Pause(Worker& worker);
    void WorkerLoop(Worker& worker);
    // Takes in handed-over connections and serves pause requests; false when the worker is to end.
    bool HandleControl(Worker& worker);
    void Service(CPacketConnection& connection);
    void ReadAll(CPacketConnection& connection);
    // True (the reads held) while the connection's owner has too much waiting to read more.
    bool HoldReads(CPacketConnection& connection);
    plat::Event* NotifyEventOf(const CPacketConnection& connection) const;
    // Ends a worker left with no connection when another remains; under the workers lock, never on
    // the worker's own thread.
    void RetireIfIdle(Worker& worker);
    static void RequestStop(Worker& worker);
    static void StopAndJoin(Worker& worker);

    struct NoticeQueue {
        // Each connection's notices in the order filed; a connection has an entry while it has some.
        std::unordered_map<CPacketConnection*, std::deque<CConnectionNotice>> byConnection;
        std::deque<CPacketConnection*> turns;  // the connections with notices, next turn first
        std::size_t size = 0;                  // notices of all of them
        std::vector<CPacketConnection*> held;  // reading stopped for this queue; woken as it drains
    };
    static std::size_t PendingOf(const NoticeQueue& queue, CPacketConnection* connection);

    std::atomic<plat::Event*> defaultEvent_{nullptr};
    std::atomic<CreateSPacketFn> factory_{nullptr};

    CSLock workersLock_{4000};       // serializes the owners' changes
    mutable CSLock listLock_{4000};  // the worker list itself; never held across a hand-shake
    std::deque<std::unique_ptr<Worker>> workers_;  // records stay in place while workers run

    CSLock noticesLock_{4000};
    std::unordered_map<plat::Event*, NoticeQueue> notices_;
};
