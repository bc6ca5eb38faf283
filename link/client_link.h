// The client library's half of the shared block and its hand-shakes (the service's half and the
// protocol: link/service_link.h).
//
// A service runs for a domain when its event-notify event exists, its service lock is held and the
// block names a live process: the event and the block alone may be kept alive by clients of a
// service that was killed or has stopped, and a new service takes the lock before it writes the block.
//
// Call: under the global lock (held for the whole exchange) the client clears the sequence word,
// writes the header, the request frame, its length and then a fresh sequence number, drops any
// stale signal of the reply event and signals the call event. It then waits on the reply event and on the service's end together,
// up to the call's deadline, and takes the reply only once the sequence word holds the complement of
// its number and the length word is a frame length within the call area. A service that ends fails
// the call at once; one that stays silent past the deadline (stopped, hung) is given up: the client
// marks its number abandoned, so a reply the service writes later never lands on the next caller's
// request (link/shared_info.h), and lets the lock go.
//
// Event: the reader holds the event-notify lock while it reads one event, skips a serial it has
// read already (without acknowledging it again), and the last reader (receivers-left reaching 0)
// clears event-pending and signals the reply event. A plug host reads only as the last receiver.
// The offer stays signalled until the service has heard from every reader, so a reader that is
// done waits for an offer of another serial asleep on the event-notify event, which the service's
// next signal wakes. Waiting for the lock of its turn, it spins a little before it sleeps.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "link/link_names.h"
#include "link/shared_info.h"
#include "platform/exit_watch.h"
#include "platform/named.h"
#include "platform/process.h"

class CZTFunc;

class ClientLink {
public:
    // The steps of opening, named as the attach error texts name them.
    enum class OpenStep {
        Done,
        NoService,  // no live event-notify event or no service lock: the service must be started
        CreateLocks,
        OpenFunctionCallEvent,
        OpenReplyEvent,
        OpenFileMapping,
        CheckSharedInfoValidity,  // alive word 0
        CheckSharedInfoSize,
        CheckSharedValueServerProcessId,
        OpenProcess,
    };
    static const char16_t* OpenStepName(OpenStep step);

    struct Opened {
        std::unique_ptr<ClientLink> link;  // null unless step is Done
        OpenStep step = OpenStep::NoService;
        // At CheckSharedInfoValidity: the process of a service that has cleared its alive word and
        // is on its way out (it holds the domain's objects until it has ended), else 0.
        uint32_t endingPid = 0;
    };
    static Opened Open(std::u16string_view domain);
    static bool ServiceRuns(std::u16string_view domain);

    ~ClientLink();
    ClientLink(const ClientLink&) = delete;
    ClientLink& operator=(const ClientLink&) = delete;

    uint32_t servicePid() const { return servicePid_; }
    const std::u16string& domain() const { return domain_; }
    // True once the service process has ended; waits up to `timeoutMs` (0: just look).
    bool ServiceEnded(int timeoutMs = 0);
    // True once a call gave the service up at its deadline (the process may still live).
    bool ServiceGivenUp() const { return givenUp_.load(); }
    CZTSharedInfo& block() const { return *info_; }

    // ---- calls ----
    enum class CallOutcome {
        Replied,       // the reply was decoded into the call
        NoReply,       // the service wrote no reply (unknown code, a reply too large, a refused request)
        BadReply,      // the length word or the frame of the reply was not acceptable
        ServiceEnded,  // the service process ended while the call waited
        NoAnswer,      // the service gave no answer within the call's deadline: given up
        LockFailed,    // the global lock was not obtained
        TooLarge,      // the request does not fit the call area; nothing was sent
        EncodeFailed,
    };
    static const char* CallOutcomeText(CallOutcome outcome);
    // No service call waits longer than a minute for its reply: six times the longest wait for an
    // answer that any exchange of the system knows (10000 ms, the auth server's sign-in reply and the
    // service's wait for the readers of a messenger reply), so only a stopped or hung service meets it.
    static constexpr int kCallDeadlineMs = 60000;
    struct CallOptions {
        int sliceMs = 5000;  // 3000 for the two login calls
        int lockWaitMs = 300000;
        // Bounds the wait for the reply, and the wait for the lock too, which another caller holds
        // for at most its own deadline.
        int deadlineMs = kCallDeadlineMs;
    };
    // Sends `call` as a request (scrambled when its class asks for it) and decodes the reply into it.
    CallOutcome Call(CZTFunc& call, const CallOptions& options);

    // The same exchange on bytes: `frame` goes to the call area as it is and `lengthWord` to the
    // length word (normally `size`). `onReply` sees the reply frame in the call area while the
    // lock is still held.
    struct RawRequest {
        uint32_t code = 0;
        const uint8_t* frame = nullptr;
        uint32_t size = 0;
        uint32_t lengthWord = 0;
    };
    CallOutcome RawCall(const RawRequest& request, const CallOptions& options,
                        const std::function<void(const uint8_t* frame, uint32_t size)>& onReply);

    // Holds the domain's global lock across several calls, which take it again (it is recursive):
    // up to kGlobalLockPolls tries that never wait. False when another holder keeps it, and at once
    // while an event stands offered, as the service holds the lock until it has been read.
    static constexpr int kGlobalLockPolls = 4000;
    bool TryHoldGlobalLock();
    void ReleaseGlobalLock();

    // ---- events ----
    // Waits up to `timeoutMs` until an event is offered that this reader has not read.
    bool WaitForEvent(int timeoutMs);
    enum class ReadOutcome { NoEvent, NotYourTurn, AlreadyRead, Delivered, LockFailed };
    // Given the event's code, its frame (at most `available` bytes), its value (to change) and the
    // number of readers left counting this one; returns the pass-on flag (0 keeps the event from
    // the readers after this one).
    using EventSink = std::function<int(uint32_t code, const uint8_t* frame, uint32_t available, uint32_t& value,
                                        uint32_t receiversLeft)>;
    // Reads the offered event once. A plug host gets NotYourTurn until it is the last receiver; the
    // caller waits a little and asks again. When the readers before it have not moved for
    // kPlugHostTurnWaitMs (another plug host waits just as it does, or a reader is stuck), it reads
    // all the same rather than let the offer time out unread. Those readers have missed their turn:
    // the later offers do not wait for them until an offer is seen read to its end again.
    static constexpr int kPlugHostTurnWaitMs = 500;
    ReadOutcome ReadEvent(bool plugHost, const EventSink& sink, int lockWaitMs = 300000);

private:
    ClientLink() = default;
    bool WaitReply(uint32_t sequence, const CallOptions& options, CallOutcome& failure);
    bool WaitReplyUntil(uint32_t sequence, int sliceMs, std::chrono::steady_clock::time_point until,
                        CallOutcome& failure);
    bool OfferUnread() const;
    bool LockForReading(int lockWaitMs);
    // Whether a plug host waiting for `serial` has seen `receiversLeft` stand for its whole wait.
    bool PlugHostTurnCame(uint32_t serial, uint32_t receiversLeft);
    // Whether a plug host may read the offer of `serial` now, `receiversLeft` counting itself.
    bool PlugHostMayRead(uint32_t serial, uint32_t receiversLeft);
    // Forgets the readers that missed their turn once the offer read past them ended with every
    // reader done (then they read again).
    void NoteMissedReadersBack();

    std::unique_ptr<plat::NamedEvent> eventNotifyEvent_;
    plat::WaitTarget eventNotifyTarget_;
    std::unique_ptr<plat::NamedMutex> globalLock_;
    std::unique_ptr<plat::NamedMutex> eventNotifyLock_;
    std::unique_ptr<plat::NamedEvent> callEvent_;
    std::unique_ptr<plat::NamedEvent> replyEvent_;
    std::unique_ptr<plat::SharedBlock> mapping_;
    CZTSharedInfo* info_ = nullptr;
    plat::Process service_;
    std::unique_ptr<plat::ExitWatch> serviceWatch_;
    uint32_t servicePid_ = 0;
    std::u16string domain_;
    uint32_t ownPid_ = 0;
    std::atomic<bool> serviceEnded_{false};
    std::atomic<bool> givenUp_{false};
    std::optional<uint32_t> lastSerial_;
    // The offer a plug host waits its turn for: its serial, the readers then left and since when.
    struct PlugHostTurn {
        uint32_t serial = 0, receiversLeft = 0;
        std::chrono::steady_clock::time_point since;
    };
    std::optional<PlugHostTurn> plugHostTurn_;
    // The readers ahead of this plug host that missed their turn, and the offer it last read past
    // them; the event thread's only.
    uint32_t missedReaders_ = 0;
    std::optional<uint32_t> readPastSerial_;
};
