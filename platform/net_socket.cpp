/*
 * Gives non-blocking Linux sockets one-shot notices of readiness, gathered with poll and handed
 * out through events backed by an eventfd. A socket is tied to an event with a mask; a waiter
 * polls both the event's eventfd and its socket, turns what poll reports into pending notices and
 * signals the event. The owner then collects the notices, which resets the event, and does the I/O
 * that arms them again: a notice stays disarmed after it is recorded until then. The socket's
 * mutex guards the mask, the armed and pending bits and the errors, and is released before poll
 * blocks. Name lookup sits beside this behind a replaceable resolver.
 */
#include "platform/net_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace plat {
namespace {

// Takes exactly one bit: 4 gives slot 2, while 3, being two bits, gives -1. RecordNoticeLocked
// indexes errors_ with the result unchecked, so it must be passed a single notice bit.
int SlotOf(uint32_t bit) {
    for (int i = 0; i < kNetEventSlots; ++i)
        if (bit == (1u << i)) return i;
    return -1;
}

// Only the port changes byte order here. An endpoint's address is kept in network order
// throughout, its port in host order.
sockaddr_in ToSockaddr(const Ipv4Endpoint& ep) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(ep.port);
    sa.sin_addr.s_addr = ep.address;
    return sa;
}

Ipv4Endpoint FromSockaddr(const sockaddr_in& sa) {
    return Ipv4Endpoint{sa.sin_addr.s_addr, ntohs(sa.sin_port)};
}

// Reading SO_ERROR also clears it, so the value must be kept by whoever reads it first; a second
// call would report 0 for the same failure.
int SocketError(int fd) {
    int err = 0;
    socklen_t len = sizeof(err);
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
    return err;
}

// A failed query counts as nothing waiting, which lets RecordLocked report the close of a peer
// that is gone.
int BytesWaiting(int fd) {
    int n = 0;
    if (ioctl(fd, FIONREAD, &n) != 0) return 0;
    return n;
}

void SignalEventFd(int fd) {
    const uint64_t one = 1;
    // A full counter still reads as signalled, so a failed write loses nothing.
    [[maybe_unused]] const ssize_t r = ::write(fd, &one, sizeof(one));
}

class SystemResolver final : public Resolver {
public:
    // Addresses are appended in network order, in the order the lookup lists them. The SOCK_STREAM
    // hint keeps an address from being listed once per socket type.
    ResolveStatus Resolve(const std::string& host, std::vector<uint32_t>& addresses) override {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
        if (rc != 0) {
            // These may succeed if tried again, so they are kept apart from a name that does not
            // exist.
            if (rc == EAI_AGAIN || (rc == EAI_SYSTEM && errno == EINTR)) return ResolveStatus::Transient;
            if (rc == EAI_NONAME || rc == EAI_FAIL
#ifdef EAI_NODATA
                || rc == EAI_NODATA
#endif
            )
                return ResolveStatus::NotFound;
            return ResolveStatus::Failed;
        }
        for (addrinfo* ai = list; ai; ai = ai->ai_next) {
            if (ai->ai_family != AF_INET || ai->ai_addrlen < sizeof(sockaddr_in)) continue;
            addresses.push_back(reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr);
        }
        freeaddrinfo(list);
        return addresses.empty() ? ResolveStatus::NotFound : ResolveStatus::Ok;
    }
};

SystemResolver g_systemResolver;
std::atomic<Resolver*> g_resolver{nullptr};
std::atomic<int> g_failingAccepts{0};

// Takes one of the accepts that tests asked to fail.
bool TakeFailingAccept() {
    // A failed exchange reloads `left`, so the loop ends either with one unit taken or with none
    // left. With a count of 1, the first caller swaps 1 for 0 and returns true, since `left` still
    // holds 1; the next loads 0 and returns false.
    int left = g_failingAccepts.load(std::memory_order_relaxed);
    while (left > 0 && !g_failingAccepts.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
    }
    return left > 0;
}

}  // namespace

const int kNetErrorWouldBlock = EAGAIN;
const int kNetErrorConnectionRefused = ECONNREFUSED;
const int kNetErrorConnectionReset = ECONNRESET;
const int kNetErrorNoResources = EMFILE;
const int kNetErrorTimedOut = ETIMEDOUT;

// Replaces the count rather than adding to it, and returns how many were still unused. A negative
// count is taken as 0, which turns the failures off.
int FailNextAccepts(int count) { return g_failingAccepts.exchange(count > 0 ? count : 0, std::memory_order_relaxed); }

// A bit that is not a single known notice reads as no error.
int NetworkEvents::Error(uint32_t bit) const {
    const int slot = SlotOf(bit);
    return slot < 0 ? 0 : errors[slot];
}

// ---- NetEvent ----

NetEvent::NetEvent() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

// Detaches the socket first, so that it does not keep a pointer to an event that is gone.
NetEvent::~NetEvent() {
    if (NetSocket* s = socket_.load()) s->Select(nullptr, 0);
    if (fd_ >= 0) ::close(fd_);
}

// Makes a poll on this event return without signalling the event. The flag folds repeated wake-ups
// into one write until DrainWake clears it.
void NetEvent::Wake() {
    if (!woken_.exchange(true, std::memory_order_acq_rel)) SignalEventFd(fd_);
}

void NetEvent::DrainWake() {
    if (woken_.exchange(false, std::memory_order_acq_rel)) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t r = ::read(fd_, &count, sizeof(count));
    }
}

// The flag is set before the wake-up, so a waiter that wakes finds it. `wake` is false when the
// caller is itself the one looking at poll's results and will check the flag or reset it; notices
// recorded during other socket calls pass true.
void NetEvent::Signal(bool wake) {
    signalled_.store(true, std::memory_order_release);
    if (wake) Wake();
}

bool NetEvent::Set() {
    if (fd_ < 0) return false;
    Signal(true);
    return true;
}

// The event stays signalled until this is called: a wait that returns it does not reset it.
bool NetEvent::Reset() {
    if (fd_ < 0) return false;
    signalled_.store(false, std::memory_order_release);
    DrainWake();
    return true;
}

// Success is 0, the index of the only event in the span.
int NetEvent::Wait(uint32_t timeoutMs) {
    NetEvent* self = this;
    return WaitForNetEvents(std::span<NetEvent* const>(&self, 1), timeoutMs);
}

// Returns the index of a signalled event, kWaitTimeout or kWaitFailed. Each round checks the
// flags, polls every eventfd and socket, records what the sockets report and goes round again; the
// event is left signalled for the caller.
int WaitForNetEvents(std::span<NetEvent* const> events, uint32_t timeoutMs) {
    const std::size_t n = events.size();
    if (n == 0 || n > kMaxWaitEvents) return kWaitFailed;
    for (NetEvent* e : events)
        if (!e || !e->IsValid()) return kWaitFailed;

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // Two entries for each event: its eventfd at 2i and its socket, if it has something to ask
    // for, at 2i + 1.
    pollfd fds[2 * kMaxWaitEvents];
    bool polled = false;
    for (;;) {
        // The lowest signalled index wins. A lone event that is signalled needs no poll; with several,
        // one look at every socket comes first, so that a busy one cannot hide the others' notices.
        int first = -1;
        for (std::size_t i = 0; i < n && first < 0; ++i)
            if (events[i]->signalled_.load(std::memory_order_acquire)) first = int(i);
        if (first >= 0 && (n == 1 || polled)) return first;
        int timeout = -1;
        // An event is signalled already, so this poll only looks at the others and must not block.
        if (first >= 0) {
            timeout = 0;
        } else if (timeoutMs != kInfiniteWait) {
            const auto spent =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            // Taken from the start of the call, so wake-ups that signal nothing do not lengthen
            // the wait: of 100 ms, 30 already spent leave 70. Once all is spent, one last poll
            // with 0 still takes what has arrived.
            timeout = spent >= int64_t(timeoutMs) ? 0 : int(int64_t(timeoutMs) - spent);
        }
        polled = true;
        for (std::size_t i = 0; i < n; ++i) {
            fds[2 * i] = pollfd{events[i]->fd_, POLLIN, 0};
            // poll skips a negative descriptor and leaves its revents 0, so an event without a
            // socket needs no special case below.
            fds[2 * i + 1] = pollfd{-1, 0, 0};
            if (NetSocket* s = events[i]->socket_.load()) {
                // Held only while the interest is read, not during poll, so other threads can use
                // the socket meanwhile. That is why Select and Connect wake the event after
                // changing what should be polled.
                std::lock_guard<std::mutex> lock(s->mu_);
                const short interest = s->PollInterestLocked();
                if (interest) fds[2 * i + 1] = pollfd{s->fd_, interest, 0};
            }
        }
        const int rc = ::poll(fds, nfds_t(2 * n), timeout);
        if (rc < 0) {
            if (errno == EINTR) continue;
            return kWaitFailed;
        }
        bool any = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (fds[2 * i].revents & (POLLNVAL | POLLERR)) return kWaitFailed;
            // The wake-up has done its work; whether the event is signalled is in its flag.
            if (fds[2 * i].revents & POLLIN) events[i]->DrainWake();
            if (fds[2 * i + 1].revents) {
                // Read again because the socket may have been detached while poll was blocked.
                if (NetSocket* s = events[i]->socket_.load()) {
                    std::lock_guard<std::mutex> lock(s->mu_);
                    s->RecordLocked(fds[2 * i + 1].revents);
                }
            }
            any = any || events[i]->signalled_.load(std::memory_order_acquire);
        }
        // Only a poll that could not block ends the wait. After a longer one that ran out, the
        // next round finds no time left and polls once more with 0.
        if (!any && timeout == 0) return kWaitTimeout;
    }
}

// ---- NetSocket ----

NetSocket::~NetSocket() { Close(); }

// Reopening drops the earlier descriptor, its event and all state, so Select has to be called
// again afterwards.
bool NetSocket::Open(SocketKind kind) {
    Close();
    const bool datagram = kind == SocketKind::Datagram;
    fd_ = ::socket(AF_INET, (datagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        Fail(errno);
        return false;
    }
    datagram_ = datagram;
    if (!datagram) {
        const int one = 1;
        // Frames are small and written whole; waiting to coalesce them only adds latency.
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    }
    return true;
}

// The caller holds mu_. The event's pointer is cleared only if it still names this socket, since
// another may have been selected on the event in the meantime.
void NetSocket::DetachEventLocked() {
    if (event_) {
        NetSocket* self = this;
        event_->socket_.compare_exchange_strong(self, nullptr);
        event_ = nullptr;
    }
    mask_ = enabled_ = pending_ = 0;
    for (int& e : errors_) e = 0;
}

// Can be called on a socket that is already closed. Pending notices are dropped and the event is
// not signalled.
void NetSocket::Close() {
    std::lock_guard<std::mutex> lock(mu_);
    DetachEventLocked();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    datagram_ = connecting_ = listening_ = established_ = stale_ = false;
}

// Lingering for zero seconds makes close reset a TCP connection and discard unsent data instead of
// finishing it in order.
void NetSocket::Abort() {
    if (fd_ >= 0) {
        const linger lg{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg));
    }
    Close();
}

// Replaces the earlier selection and drops its pending notices. The connect notice is not armed
// until a connect is under way; while one is, only connect and close can be. False means that the
// socket is not open.
bool NetSocket::Select(NetEvent* event, uint32_t mask) {
    std::lock_guard<std::mutex> lock(mu_);
    if (event != event_) {
        DetachEventLocked();
        if (event) {
            NetSocket* previous = event->socket_.exchange(this);
            // One socket per event: a socket selected there before loses the event.
            if (previous && previous != this) {
                std::lock_guard<std::mutex> other(previous->mu_);
                previous->event_ = nullptr;
                previous->mask_ = previous->enabled_ = previous->pending_ = 0;
            }
        }
    }
    event_ = event;
    // event_ is already set at this point, so that detaching also undoes the registration made
    // above when a new event comes with an empty mask.
    if (!event || mask == 0) {
        DetachEventLocked();
        return fd_ >= 0;
    }
    mask_ = mask;
    pending_ = 0;
    for (int& e : errors_) e = 0;
    enabled_ = mask & ~kNetConnect;
    if (connecting_) enabled_ = mask & (kNetConnect | kNetClose);
    stale_ = false;
    if (fd_ < 0) {
        Fail(EBADF);
        return false;
    }
    // A thread already waiting polls with the old mask: make it look again.
    event->Wake();
    return true;
}

// The poll bits that could still lead to an armed notice; 0 keeps the socket out of the poll. The
// stale_ mark is set when poll reported something that gave no new notice, and without it the wait
// would spin on that same condition. The next I/O call or Select clears it.
short NetSocket::PollInterestLocked() const {
    if (fd_ < 0 || stale_ || !event_) return 0;
    // A stream socket that has not connected yet polls as hung up: nothing to report until it does.
    if (!datagram_ && !connecting_ && !listening_ && !established_) return 0;
    // Errors and hang-ups need no bit of their own, as poll reports them unasked.
    if (connecting_) return (enabled_ & kNetConnect) ? POLLOUT : 0;
    if (listening_) return (enabled_ & kNetAccept) ? POLLIN : 0;
    short interest = 0;
    if (datagram_) {
        if (enabled_ & kNetRead) interest |= POLLIN;
        if (enabled_ & kNetWrite) interest |= POLLOUT;
        return interest;
    }
    // Read interest includes the peer's close, since data left before that close still has to be
    // announced as readable.
    if (enabled_ & kNetRead) interest |= POLLIN | POLLRDHUP;
    else if (enabled_ & kNetClose) interest |= POLLRDHUP;
    if (enabled_ & kNetWrite) interest |= POLLOUT;
    return interest;
}

// Recording disarms the bit, so a condition that lasts is announced once. Receiving arms read
// again, accepting arms accept, and a write that finds the buffer full arms write. An unarmed bit
// is ignored, which keeps Recv from announcing a close twice.
void NetSocket::RecordNoticeLocked(uint32_t bit, int error, bool wake) {
    if (!(enabled_ & bit)) return;
    enabled_ &= ~bit;
    pending_ |= bit;
    errors_[SlotOf(bit)] = error;
    if (event_) event_->Signal(wake);
}

// Turns poll's result into notices, according to the state the socket is in, and tells whether a
// new one became pending. The caller holds mu_.
bool NetSocket::RecordLocked(short revents) {
    const uint32_t before = pending_;
    if (connecting_) {
        if (revents & (POLLOUT | POLLERR | POLLHUP)) {
            // A finished connect shows as writable whether it succeeded or not; SO_ERROR tells
            // which, 0 meaning connected.
            const int err = SocketError(fd_);
            connecting_ = false;
            established_ = err == 0;
            RecordNoticeLocked(kNetConnect, err, false);
            // A connected socket is reported writable once; a failed one reports nothing more.
            enabled_ = err == 0 ? (mask_ & ~kNetConnect) : 0;
        }
    } else if (listening_) {
        if (revents & POLLIN) RecordNoticeLocked(kNetAccept, 0, false);
    } else if (datagram_) {
        // The error travels with the read notice, as a datagram socket has no connection to close.
        if (revents & POLLERR) RecordNoticeLocked(kNetRead, SocketError(fd_), false);
        else if (revents & POLLIN) RecordNoticeLocked(kNetRead, 0, false);
        if (revents & POLLOUT) RecordNoticeLocked(kNetWrite, 0, false);
    } else {
        if (revents & POLLERR) {
            // A failed connection, such as one past its limit of unacknowledged data, ends here,
            // with the error in the close notice.
            RecordNoticeLocked(kNetClose, SocketError(fd_), false);
        } else {
            // Readable without the peer gone means data; after the peer's close, only the count
            // tells data from the end.
            const bool peerGone = (revents & (POLLRDHUP | POLLHUP)) != 0;
            // If the peer sends 10 bytes and closes, the count is 10 and a read notice is
            // recorded. Once the owner has read them the count is 0 and the close follows.
            const bool data = peerGone ? BytesWaiting(fd_) > 0 : (revents & POLLIN) != 0;
            if (data) RecordNoticeLocked(kNetRead, 0, false);
            // The close waits until the data before it has been read.
            if (peerGone && !data) RecordNoticeLocked(kNetClose, 0, false);
        }
        if (revents & POLLOUT) RecordNoticeLocked(kNetWrite, 0, false);
    }
    const bool recorded = pending_ != before;
    // For example, the peer has closed but unread data holds the close back, and the read notice
    // was already given: polling again would return at once with the same answer until Recv is
    // called.
    if (!recorded) stale_ = true;
    return recorded;
}

// Moves the pending notices and their errors to `out` and clears them, so each is handed out once.
// Success with no events is possible.
bool NetSocket::EnumNetworkEvents(NetEvent* event, NetworkEvents& out) {
    out = NetworkEvents{};
    std::lock_guard<std::mutex> lock(mu_);
    if (fd_ < 0) {
        Fail(EBADF);
        return false;
    }
    // With nothing recorded yet, take what the stack knows now.
    if (const short interest = pending_ ? 0 : PollInterestLocked()) {
        pollfd p{fd_, interest, 0};
        if (::poll(&p, 1, 0) > 0 && p.revents) RecordLocked(p.revents);
    }
    out.events = pending_;
    for (int i = 0; i < kNetEventSlots; ++i) out.errors[i] = errors_[i];
    pending_ = 0;
    for (int& e : errors_) e = 0;
    // Done under the lock that notices are recorded under, so one recorded just after this signals
    // the event anew instead of being wiped out by the reset.
    if (event) event->Reset();
    return true;
}

// Pending means that the result comes later as a connect notice, with its error if it failed.
// Connected records that notice too, so an owner waiting for it needs no separate path; Failed
// gives none.
ConnectStatus NetSocket::Connect(const Ipv4Endpoint& peer) {
    if (fd_ < 0) {
        Fail(EBADF);
        return ConnectStatus::Failed;
    }
    const sockaddr_in sa = ToSockaddr(peer);
    const int rc = ::connect(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa));
    std::lock_guard<std::mutex> lock(mu_);
    stale_ = false;
    if (rc == 0) {
        connecting_ = false;
        established_ = true;
        // Select keeps the connect bit unarmed, so it is armed here for the one notice recorded
        // next and taken out again after it.
        enabled_ = mask_;
        RecordNoticeLocked(kNetConnect, 0, true);
        enabled_ = mask_ & ~kNetConnect;
        return ConnectStatus::Connected;
    }
    // An interrupted connect goes on in the background, so it is awaited like any other and not
    // called again.
    if (errno == EINPROGRESS || errno == EINTR) {
        connecting_ = true;
        enabled_ = mask_ & (kNetConnect | kNetClose);
        // A thread already waiting polls for what the socket was before: make it look again.
        if (event_) event_->Wake();
        return ConnectStatus::Pending;
    }
    Fail(errno);
    return ConnectStatus::Failed;
}

// Runs one system call, repeating it when a signal interrupts it, and maps its result. A short
// count is returned as it is: if 60 of 100 bytes were taken, the caller sends the other 40. Only a
// full buffer arms the write notice, so a caller that stops before kIoWouldBlock should not wait
// for one.
template <class Call>
ssize_t NetSocket::Write(Call&& call) {
    for (;;) {
        const ssize_t n = call();
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Full: the write notice comes once there is room again.
            std::lock_guard<std::mutex> lock(mu_);
            enabled_ |= mask_ & kNetWrite;
            stale_ = false;
            return kIoWouldBlock;
        }
        Fail(errno);
        return kIoFailed;
    }
}

ssize_t NetSocket::Send(const void* data, std::size_t size) {
    if (fd_ < 0) {
        Fail(EBADF);
        return kIoFailed;
    }
    // MSG_NOSIGNAL makes a send to a closed connection fail with an error instead of raising
    // SIGPIPE, which by default ends the process.
    return Write([&] { return ::send(fd_, data, size, MSG_NOSIGNAL); });
}

// Sends the pieces in order with a single call, without joining them in a buffer first. Too many
// pieces fail with EINVAL before anything is sent; a short count may end in the middle of a piece.
ssize_t NetSocket::SendGather(std::span<const SendPiece> pieces) {
    if (fd_ < 0 || pieces.size() > kMaxSendPieces) {
        Fail(fd_ < 0 ? EBADF : EINVAL);
        return kIoFailed;
    }
    iovec iov[kMaxSendPieces];
    for (std::size_t i = 0; i < pieces.size(); ++i)
        iov[i] = iovec{const_cast<void*>(pieces[i].data), pieces[i].size};
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = pieces.size();
    return Write([&] { return ::sendmsg(fd_, &msg, MSG_NOSIGNAL); });
}

ssize_t NetSocket::SendTo(const void* data, std::size_t size, const Ipv4Endpoint& to) {
    if (fd_ < 0) {
        Fail(EBADF);
        return kIoFailed;
    }
    const sockaddr_in sa = ToSockaddr(to);
    return Write([&] {
        return ::sendto(fd_, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa));
    });
}

// A result of 0 is an empty datagram, not an end as in Recv. The read notice is armed again
// whatever the outcome, and `from` is filled only on success.
ssize_t NetSocket::RecvFrom(void* data, std::size_t size, Ipv4Endpoint* from) {
    if (fd_ < 0) {
        Fail(EBADF);
        return kIoFailed;
    }
    for (;;) {
        sockaddr_in sa{};
        socklen_t len = sizeof(sa);
        const ssize_t n = ::recvfrom(fd_, data, size, 0, reinterpret_cast<sockaddr*>(&sa), &len);
        if (n < 0 && errno == EINTR) continue;
        const int err = n < 0 ? errno : 0;
        std::lock_guard<std::mutex> lock(mu_);
        stale_ = false;
        enabled_ |= mask_ & kNetRead;
        if (n >= 0) {
            if (from) *from = FromSockaddr(sa);
            return n;
        }
        if (err == EAGAIN || err == EWOULDBLOCK) return kIoWouldBlock;
        Fail(err);
        return kIoFailed;
    }
}

// Returns the bytes read, 0 at the peer's end of data, kIoWouldBlock or kIoFailed. Data and an
// empty buffer arm the read notice again; the end and a failure record the close instead.
ssize_t NetSocket::Recv(void* data, std::size_t size) {
    if (fd_ < 0) {
        Fail(EBADF);
        return kIoFailed;
    }
    for (;;) {
        const ssize_t n = ::recv(fd_, data, size, 0);
        if (n < 0 && errno == EINTR) continue;
        // Kept at once, since later calls may overwrite errno.
        const int err = n < 0 ? errno : 0;
        std::lock_guard<std::mutex> lock(mu_);
        stale_ = false;
        if (n > 0) {
            enabled_ |= mask_ & kNetRead;
            return n;
        }
        if (n == 0) {
            // Asking for no bytes also yields 0, which says nothing about the peer.
            if (size == 0) return 0;
            // Wakes the event, because another thread may be blocked in a wait on it.
            RecordNoticeLocked(kNetClose, 0, true);
            return 0;
        }
        if (err == EAGAIN || err == EWOULDBLOCK) {
            enabled_ |= mask_ & kNetRead;
            return kIoWouldBlock;
        }
        Fail(err);
        RecordNoticeLocked(kNetClose, err, true);
        return kIoFailed;
    }
}

// Ends only the sending side; data from the peer can still be received.
bool NetSocket::ShutdownSend() {
    if (fd_ < 0 || ::shutdown(fd_, SHUT_WR) != 0) {
        Fail(fd_ < 0 ? EBADF : errno);
        return false;
    }
    return true;
}

// Port 0 lets the system choose one, which LocalEndpoint then tells. Datagram sockets go without
// SO_REUSEADDR, as on Linux it would let two of them that set it share a port.
bool NetSocket::Bind(const Ipv4Endpoint& local) {
    const sockaddr_in sa = ToSockaddr(local);
    if (fd_ >= 0 && !datagram_) {
        // As on Windows, a restarted server binds the port whose earlier connections still wait out
        // their close; a port that a live socket listens on stays refused.
        const int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    }
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa)) != 0) {
        Fail(fd_ < 0 ? EBADF : errno);
        return false;
    }
    return true;
}

// The listening_ mark is what makes the socket polled for incoming connections.
bool NetSocket::Listen() {
    if (fd_ < 0 || ::listen(fd_, SOMAXCONN) != 0) {
        Fail(fd_ < 0 ? EBADF : errno);
        return false;
    }
    std::lock_guard<std::mutex> lock(mu_);
    listening_ = true;
    stale_ = false;
    return true;
}

// `into` is closed and replaced only on success. It comes out with no event, so it needs a Select
// of its own before it gives notices.
bool NetSocket::Accept(NetSocket& into, Ipv4Endpoint* peer) {
    if (fd_ < 0) {
        Fail(EBADF);
        return false;
    }
    sockaddr_in sa{};
    socklen_t len = sizeof(sa);
    int fd;
    int err = 0;
    if (TakeFailingAccept()) {
        fd = -1;
        err = EMFILE;
    } else {
        do {
            // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it
            // is asked for here.
            fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        err = fd < 0 ? errno : 0;
    }
    {
        std::lock_guard<std::mutex> lock(mu_);
        // Armed again after a failure too, so that connections still queued are announced once
        // more.
        enabled_ |= mask_ & kNetAccept;
        stale_ = false;
    }
    if (fd < 0) {
        Fail(err);
        return false;
    }
    into.Close();
    into.fd_ = fd;
    into.established_ = true;
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    if (peer) *peer = FromSockaddr(sa);
    return true;
}

namespace {
// getsockname and getpeername share this signature, so one body serves both. `out` is untouched on
// failure, and LastError is not set.
bool EndpointOf(int fd, int (*query)(int, sockaddr*, socklen_t*), Ipv4Endpoint& out) {
    sockaddr_in sa{};
    socklen_t len = sizeof(sa);
    if (fd < 0 || query(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return false;
    out = FromSockaddr(sa);
    return true;
}
}  // namespace

// Bounds how long sent data may stay unacknowledged before the system drops the connection, which
// then shows as a close with kNetErrorTimedOut. A limit of 0 means the system's default.
bool NetSocket::SetUnacknowledgedLimit(uint32_t ms) {
    const unsigned int limit = ms;
    // No LastError: the owner may set it while another thread does the socket's I/O.
    return fd_ >= 0 && !datagram_ && setsockopt(fd_, IPPROTO_TCP, TCP_USER_TIMEOUT, &limit, sizeof(limit)) == 0;
}

bool NetSocket::UnacknowledgedLimit(uint32_t& ms) const {
    unsigned int limit = 0;
    socklen_t len = sizeof(limit);
    if (fd_ < 0 || getsockopt(fd_, IPPROTO_TCP, TCP_USER_TIMEOUT, &limit, &len) != 0) return false;
    ms = limit;
    return true;
}

bool NetSocket::LocalEndpoint(Ipv4Endpoint& out) const { return EndpointOf(fd_, ::getsockname, out); }
bool NetSocket::PeerEndpoint(Ipv4Endpoint& out) const { return EndpointOf(fd_, ::getpeername, out); }

// ---- names and addresses ----

Resolver& CurrentResolver() {
    Resolver* r = g_resolver.load(std::memory_order_acquire);
    return r ? *r : g_systemResolver;
}

// Only the pointer is kept, so the resolver must outlive its use; null brings back the system's.
void SetResolver(Resolver* resolver) { g_resolver.store(resolver, std::memory_order_release); }

bool ParseDottedIpv4(std::string_view text, uint32_t& address) {
    if (text.empty() || text.size() > 15) return false;
    char buf[16];
    text.copy(buf, text.size());
    buf[text.size()] = '\0';
    in_addr a{};
    if (inet_pton(AF_INET, buf, &a) != 1) return false;
    address = a.s_addr;
    return true;
}

// Network order puts the first number in the lowest byte in memory, so reading byte by byte works
// on any host.
std::string FormatIpv4(uint32_t address) {
    const auto* b = reinterpret_cast<const uint8_t*>(&address);
    char buf[16];
    std::snprintf(buf, sizeof(buf), "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return buf;
}

uint32_t LoopbackIpv4() { return htonl(INADDR_LOOPBACK); }

}  // namespace plat
