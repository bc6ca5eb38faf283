// The service's half of the shared block and its hand-shakes (the client's half: link/client_link.h).
//
// Creation, in this order: the domain's service lock (a second service stops here, before it has
// touched anything), the global lock, the reply and call events (the call event reset: a request a
// killed service never took is no request of this one), the patch event (reset, so a signal of an
// earlier stop does not stop this service), the block and its header, and the event-notify event
// last, so a client that finds it finds a complete header.
//
// Call: the client holds the global lock, writes the request and then its sequence number and
// signals the call event; the service takes only a request whose number stands. The service writes the reply over the request only when it is shorter than the area
// (else length 0), clears what is left of the request behind it, writes the sequence's complement
// and signals the reply event. A call it cannot answer gets length 0 the same way.
//
// Event: with the global lock held, the service takes the event-notify lock (so no reader is
// between reading and acknowledging), drops any stale acknowledgement, writes the event, lets the
// readers in and waits until receivers-left reads 0; a wake-up with readers left is stale and
// waited through.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "link/link_names.h"
#include "link/shared_info.h"
#include "platform/instance_lock.h"
#include "platform/named.h"
#include "platform/sync.h"

struct ServiceLinkTimeouts {
    int tryLockTries = 4000;  // of the non-waiting lock attempts
};

class ServiceLink {
public:
    enum class CreateResult { Created, OtherInstance, Failed };

    // The service's objects for `domain`; null unless the result is Created.
    static std::unique_ptr<ServiceLink> Create(std::u16string_view domain, CreateResult& result,
                                               const ServiceLinkTimeouts& timeouts = {});
    // Lets go of the service lock first (a new service may start at once), then of the objects,
    // event-notify first. The alive word is left as the stop rules set it.
    ~ServiceLink();
    ServiceLink(const ServiceLink&) = delete;
    ServiceLink& operator=(const ServiceLink&) = delete;

    plat::WaitTarget callTarget() const { return callEvent_->target(); }
    plat::WaitTarget patchTarget() const { return patchEvent_->target(); }

    // ---- calls ----
    struct PendingCall {
        uint32_t code = 0;
        uint32_t callerPid = 0;
        uint32_t sequence = 0;
        const uint8_t* frame = nullptr;  // the call area
        uint32_t length = 0;             // the client's length word, checked: kMinFrame..kCallAreaSize
    };
    // The call the client placed; nothing for a signal that finds no request whose number stands
    // (none in progress, one still being written, or one answered or given up). A call whose length
    // word lies outside kMinFrame..kCallAreaSize comes with length 0.
    std::optional<PendingCall> TakeCall();
    // Writes the reply when it is shorter than the call area; true when written. Either way the
    // client is released, unless it gave the call up before: then nothing is written (false).
    bool Reply(const PendingCall& call, const uint8_t* frame, uint32_t size);
    // Releases the client with length 0 and the request left in place.
    void ReplyNothing(const PendingCall& call);

    // ---- events ----
    // A caller's request stands in the call area, not yet taken: its caller holds the global lock
    // until this service answers it.
    bool RequestWaits() const;
    // The global lock without blocking, for the event flush; it gives up at once while a request
    // waits.
    bool TryLockCalls();
    void UnlockCalls();
    enum class OfferResult { Consumed, NotConsumed, ReadersBusy };
    struct EventOffer {
        uint32_t receivers = 0;
        uint32_t serial = 0;
        uint32_t code = 0;
        uint32_t value = 0;
        const uint8_t* frame = nullptr;
        uint32_t size = 0;  // below kEventAreaSize
        int waits = 1;      // how often the readers are signalled and waited for
        int waitMs = 5000;  // each time
    };
    // With the global lock held: offers one event to its readers. ReadersBusy: a reader held the
    // event-notify lock; nothing was written.
    OfferResult OfferEvent(const EventOffer& offer);

    // ---- header ----
    uint32_t AttachedCount() const;
    void SetAttachedCount(uint32_t count);
    void SetHostMode(uint32_t mode);
    void ClearAlive();
    CZTSharedInfo& block() const { return *info_; }

private:
    ServiceLink() = default;
    bool WaitConsumed(int timeoutMs);

    ServiceLinkTimeouts timeouts_;
    // Declared in creation order; destroyed the other way round, with the service lock released
    // first by the destructor.
    std::unique_ptr<plat::InstanceLock> serviceLock_;
    std::unique_ptr<plat::NamedMutex> globalLock_;
    std::unique_ptr<plat::NamedEvent> replyEvent_;
    std::unique_ptr<plat::NamedEvent> callEvent_;
    std::unique_ptr<plat::NamedEvent> patchEvent_;
    std::unique_ptr<plat::NamedMutex> eventNotifyLock_;
    std::unique_ptr<plat::SharedBlock> mapping_;
    CZTSharedInfo* info_ = nullptr;
    std::unique_ptr<plat::NamedEvent> eventNotifyEvent_;
};
