// Non-blocking IPv4 sockets (TCP streams and UDP datagrams) driven by network notices, in the
// event-select model the system was written for. A socket is selected onto a manual-reset NetEvent with a mask of notices; the event is
// signalled when a selected notice is recorded for the socket, or when someone sets it explicitly.
// EnumNetworkEvents hands the recorded notices out (each with its error code) and resets the event.
//
// Notices are edges, as the model defines them:
//  - connect: once, when a pending connect ends; its error is the socket's SO_ERROR (0 = connected).
//             A connect that completes at once records it too, so owners always hear of the connect.
//  - read:    when data (or a datagram) is waiting; not again until Recv or RecvFrom has been called
//             (then again while data remains).
//  - write:   once after the connect completes, then only after a Send that would have blocked, as soon
//             as there is room again.
//  - accept:  when a connection waits on a listening socket; not again until Accept has been called.
//  - close:   once, when the peer has closed (error 0) or reset the connection (its error). A Recv that
//             reads 0 bytes records it at once, so a waiter learns of the close without another round.
//             Datagram sockets have no close; an error queued on one (a port found unreachable) comes
//             as a read notice with that error.
// Error codes are the platform's own numbers (errno here); the kNetError constants name the ones that
// callers tell apart. Waits take up to kMaxWaitEvents events (63 sockets plus a wake-up event).
// Selecting a socket onto an event wakes a thread waiting on it, so the waiter polls for the new mask.
//
// Ownership: the thread that waits on an event must not race with closing or destroying the socket
// selected onto it; owners pause their waiter before they change what it waits on.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "platform/sync.h"  // kWaitTimeout, kWaitFailed

namespace plat {

// Notice bits; the bit index is the slot of the notice's error code in NetworkEvents::errors.
inline constexpr uint32_t kNetRead = 0x01;
inline constexpr uint32_t kNetWrite = 0x02;
inline constexpr uint32_t kNetAccept = 0x08;
inline constexpr uint32_t kNetConnect = 0x10;
inline constexpr uint32_t kNetClose = 0x20;
inline constexpr int kNetEventSlots = 6;

struct NetworkEvents {
    uint32_t events = 0;
    int errors[kNetEventSlots] = {};
    bool Has(uint32_t bit) const { return (events & bit) != 0; }
    int Error(uint32_t bit) const;  // the error recorded with that notice, 0 when none
};

// An IPv4 endpoint: the address in network byte order (as the system keeps and prints it), the port in
// host order.
struct Ipv4Endpoint {
    uint32_t address = 0;
    uint16_t port = 0;
};

inline constexpr uint32_t kInfiniteWait = 0xFFFFFFFFu;
inline constexpr std::size_t kMaxWaitEvents = 64;

// Socket errors that callers tell apart; any other error is just a failure with its number.
extern const int kNetErrorWouldBlock;        // nothing to take or no room now
extern const int kNetErrorConnectionRefused;
extern const int kNetErrorConnectionReset;
extern const int kNetErrorNoResources;       // out of descriptors or buffers
extern const int kNetErrorTimedOut;          // the peer stopped acknowledging (or never answered a connect)

class NetSocket;

// Manual-reset event that a socket can be selected onto; it stays signalled until Reset or an
// enumeration of the socket's notices.
class NetEvent {
public:
    NetEvent();
    ~NetEvent();
    NetEvent(const NetEvent&) = delete;
    NetEvent& operator=(const NetEvent&) = delete;

    bool IsValid() const { return fd_ >= 0; }
    // Signalled now (a recorded notice or Set), without waiting or resetting.
    bool IsSignalled() const { return signalled_.load(std::memory_order_acquire); }
    bool Set();
    bool Reset();
    // 0 when signalled, kWaitTimeout or kWaitFailed.
    int Wait(uint32_t timeoutMs);

private:
    friend class NetSocket;
    friend int WaitForNetEvents(std::span<NetEvent* const>, uint32_t);
    // Marks the event signalled; `wake` also wakes a thread blocked in a wait on it.
    void Signal(bool wake);
    void Wake();
    void DrainWake();

    int fd_ = -1;  // eventfd: readable while a wake-up is outstanding
    std::atomic<bool> signalled_{false};
    std::atomic<bool> woken_{false};
    std::atomic<NetSocket*> socket_{nullptr};
};

// Waits until one of the events is signalled, or a notice is recorded for a socket selected onto one.
// With several events, every socket is looked at before the wait returns, even when an event was
// signalled already, so that IsSignalled then tells each event's news. Returns the lowest signalled index, kWaitTimeout, or kWaitFailed (no events, more than kMaxWaitEvents,
// an invalid event, or a failing poll); it never retries a failure.
int WaitForNetEvents(std::span<NetEvent* const> events, uint32_t timeoutMs);

// Results of Send and Recv besides a byte count.
inline constexpr ssize_t kIoWouldBlock = -1;
inline constexpr ssize_t kIoFailed = -2;

enum class ConnectStatus { Connected, Pending, Failed };
enum class SocketKind { Stream, Datagram };

// One contiguous piece of a gathered send.
struct SendPiece {
    const void* data = nullptr;
    std::size_t size = 0;
};
inline constexpr std::size_t kMaxSendPieces = 64;

class NetSocket {
public:
    NetSocket() = default;
    ~NetSocket();
    NetSocket(const NetSocket&) = delete;
    NetSocket& operator=(const NetSocket&) = delete;

    // A new non-blocking TCP or UDP socket (any previous one is closed first).
    bool Open(SocketKind kind = SocketKind::Stream);
    bool IsOpen() const { return fd_ >= 0; }
    bool IsDatagram() const { return datagram_; }
    // Closes the socket and drops its selection; safe to repeat.
    void Close();
    // Closes with a reset instead of an orderly close (the peer's next read fails).
    void Abort();
    // errno of the last call that failed.
    int LastError() const { return lastError_; }

    // Selects `mask` notices onto `event` (replacing any earlier selection and clearing the recorded
    // notices); a null event or mask 0 drops the selection.
    bool Select(NetEvent* event, uint32_t mask);
    // Takes the recorded notices and resets `event` (when given). False when the socket is not open.
    bool EnumNetworkEvents(NetEvent* event, NetworkEvents& out);

    // A datagram socket connects at once (it only fixes the peer); the connect notice still comes.
    ConnectStatus Connect(const Ipv4Endpoint& peer);
    // Bytes sent, kIoWouldBlock or kIoFailed. Never raises SIGPIPE.
    ssize_t Send(const void* data, std::size_t size);
    // The pieces in order as one stream write (at most kMaxSendPieces); bytes sent as for Send.
    ssize_t SendGather(std::span<const SendPiece> pieces);
    // Bytes read, 0 when the peer has closed, kIoWouldBlock or kIoFailed.
    ssize_t Recv(void* data, std::size_t size);
    bool ShutdownSend();

    // Datagram sockets: one datagram to `to`, whole or not at all (bytes sent, kIoWouldBlock or
    // kIoFailed); one datagram into `data`, its sender in `from` (bytes, which may be 0 for an empty
    // datagram, kIoWouldBlock or kIoFailed; a datagram longer than `size` is cut to it).
    ssize_t SendTo(const void* data, std::size_t size, const Ipv4Endpoint& to);
    ssize_t RecvFrom(void* data, std::size_t size, Ipv4Endpoint* from);

    bool Bind(const Ipv4Endpoint& local);
    bool Listen();  // with the system's maximum backlog
    // Accepts one waiting connection into `into` (non-blocking, unselected). False when none waits
    // (LastError kNetErrorWouldBlock) or on failure.
    bool Accept(NetSocket& into, Ipv4Endpoint* peer);

    // Streams: how long sent data may stay unacknowledged (or unsent for a peer's closed window)
    // before the system gives the connection up, which then fails as a reset would (close notice
    // with kNetErrorTimedOut); 0 is the system's own retrying, which takes many minutes. A peer that
    // acknowledges and sends nothing is not affected.
    bool SetUnacknowledgedLimit(uint32_t ms);
    // The limit in force, in ms; false when it cannot be read.
    bool UnacknowledgedLimit(uint32_t& ms) const;

    bool LocalEndpoint(Ipv4Endpoint& out) const;
    bool PeerEndpoint(Ipv4Endpoint& out) const;
    int Handle() const { return fd_; }

private:
    friend int WaitForNetEvents(std::span<NetEvent* const>, uint32_t);
    short PollInterestLocked() const;
    // Turns poll readiness into recorded notices; true when something new was recorded.
    bool RecordLocked(short revents);
    // `wake`: recorded outside a wait, so a thread blocked in one must be woken.
    void RecordNoticeLocked(uint32_t bit, int error, bool wake);
    void Fail(int error) { lastError_ = error; }
    // Runs a send call (retried when interrupted): bytes, kIoWouldBlock with the write notice armed,
    // or kIoFailed.
    template <class Call>
    ssize_t Write(Call&& call);
    void DetachEventLocked();

    int fd_ = -1;
    int lastError_ = 0;
    mutable std::mutex mu_;  // guards the selection state below, shared with waiting threads
    NetEvent* event_ = nullptr;
    uint32_t mask_ = 0;
    uint32_t enabled_ = 0;   // notices that may be recorded now
    uint32_t pending_ = 0;   // recorded, not yet enumerated
    int errors_[kNetEventSlots] = {};
    bool datagram_ = false;
    bool connecting_ = false;
    bool listening_ = false;
    bool established_ = false;  // a stream that has connected (or was accepted)
    // Readiness was seen that could not become a notice (say, data behind a peer's close while reads
    // wait for Recv): the socket is left out of polls until the next call that changes that.
    bool stale_ = false;
};

// Tests: the next `count` Accept calls of the process fail with kNetErrorNoResources and leave the
// connection waiting, as a shortage of descriptors does.
// Returns how many of an earlier request were still unused.
int FailNextAccepts(int count);

// Name resolution, replaceable in tests so that no test queries a real resolver.
enum class ResolveStatus { Ok, NotFound, Transient, Failed };

class Resolver {
public:
    virtual ~Resolver() = default;
    // IPv4 addresses (network order) of `host`, in the resolver's order.
    virtual ResolveStatus Resolve(const std::string& host, std::vector<uint32_t>& addresses) = 0;
};

Resolver& CurrentResolver();
// Installs `resolver` process-wide (nullptr restores the system's); the caller keeps it alive.
void SetResolver(Resolver* resolver);

// A dotted-quad IPv4 text ("127.0.0.1") to an address in network order, without any look-up.
bool ParseDottedIpv4(std::string_view text, uint32_t& address);
// "%d.%d.%d.%d" of the four bytes of an address in network order.
std::string FormatIpv4(uint32_t address);
// 127.0.0.1 in network order.
uint32_t LoopbackIpv4();

}  // namespace plat
