#include "link/service_link.h"

#include <chrono>
#include <cstring>

#include "link/named_locks.h"
#include "platform/process.h"

std::unique_ptr<ServiceLink> ServiceLink::Create(std::u16string_view domain, CreateResult& result,
                                                 const ServiceLinkTimeouts& timeouts) {
    result = CreateResult::Failed;
    const LinkNames names(domain);
    std::unique_ptr<ServiceLink> link(new ServiceLink);
    link->timeouts_ = timeouts;

    plat::InstanceLock::Result lockResult;
    link->serviceLock_ = plat::InstanceLock::TryAcquire(names.serviceLock, &lockResult);
    if (!link->serviceLock_) {
        if (lockResult == plat::InstanceLock::Result::HeldElsewhere) result = CreateResult::OtherInstance;
        return nullptr;
    }
    link->globalLock_ = plat::NamedMutex::CreateOrOpen(names.globalLock).object;
    link->replyEvent_ = plat::NamedEvent::Create(names.replyEvent, false, false).object;
    link->callEvent_ = plat::NamedEvent::Create(names.funcCallEvent, false, false).object;
    link->patchEvent_ = plat::NamedEvent::Create(kPatchEventName, true, false).object;
    link->eventNotifyLock_ = plat::NamedMutex::CreateOrOpen(names.eventNotifyLock).object;
    link->mapping_ = plat::SharedBlock::CreateOrOpen(names.sharedInfo, kSharedInfoSize).object;
    if (!link->globalLock_ || !link->replyEvent_ || !link->callEvent_ || !link->patchEvent_ ||
        !link->eventNotifyLock_ || !link->mapping_)
        return nullptr;
    link->patchEvent_->Reset();
    // A request the killed service never took leaves its call event signalled: the wake-up it would
    // give belongs to no request of this service's clients.
    link->callEvent_->Reset();

    // Objects of a service that was killed may still be held by its clients: what they hold of
    // the old service's state is written afresh.
    CZTSharedInfo& info = *reinterpret_cast<CZTSharedInfo*>(link->mapping_->data());
    link->info_ = &info;
    Word(info.attachedCount).store(0);
    Word(info.hostMode).store(0);
    Word(info.eventPending).store(0);
    Word(info.receiversLeft).store(0);
    Word(info.size).store(kSharedInfoSize);
    Word(info.servicePid).store(plat::CurrentProcessId());
    Word(info.alive).store(1);

    auto notify = plat::NamedEvent::Create(names.eventNotifyEvent, true, false);
    link->eventNotifyEvent_ = std::move(notify.object);
    if (!link->eventNotifyEvent_) return nullptr;
    if (notify.alreadyExisted()) link->eventNotifyEvent_->Reset();
    // A library that started this service waits on its ready event: the service runs from here.
    if (const auto ready = plat::NamedEvent::Open(names.serviceReadyEvent)) ready->Set();
    result = CreateResult::Created;
    return link;
}

ServiceLink::~ServiceLink() {
    serviceLock_.reset();
    eventNotifyEvent_.reset();
    replyEvent_.reset();
    info_ = nullptr;
    mapping_.reset();
}

// ---- calls ----

namespace {

// The number of the request that stands in the call area, else 0. A request stands once its client
// has written its number, last, and until the service claims it: the word holds 0 while the client
// writes, a state once the call is answered or given up. The in-progress word is read first, as the
// client clears the number before it sets that word.
uint32_t PlacedRequest(CZTSharedInfo& info) {
    if (Word(info.callInProgress).load() == 0) return 0;
    const uint32_t sequence = Word(info.callSequence).load();
    return (sequence & kSequenceStateBits) == 0 ? sequence : 0;
}

}  // namespace

std::optional<ServiceLink::PendingCall> ServiceLink::TakeCall() {
    CZTSharedInfo& info = *info_;
    // A wake-up with no request placed (a stale signal, or one that came after the answer) takes
    // nothing: taken, a request half written or already answered would be served again, or its
    // answer would overwrite the number of the request that follows.
    const uint32_t sequence = PlacedRequest(info);
    if (sequence == 0) return std::nullopt;
    PendingCall call;
    call.sequence = sequence;
    call.code = Word(info.callCode).load();
    call.callerPid = Word(info.callerPid).load();
    const uint32_t length = Word(info.callLength).load();
    call.frame = info.callArea;
    call.length = length >= kMinFrame && length <= kCallAreaSize ? length : 0;
    return call;
}

bool ServiceLink::Reply(const PendingCall& call, const uint8_t* frame, uint32_t size) {
    CZTSharedInfo& info = *info_;
    // A caller that gave up has let the lock go: the call area may hold another caller's request.
    uint32_t expected = call.sequence;
    if (!Word(info.callSequence).compare_exchange_strong(expected, call.sequence | kSequenceClaimed)) return false;
    const bool fits = frame && size >= kMinFrame && size <= kMaxAreaFrame;
    if (fits) {
        std::memmove(info.callArea, frame, size);
        // Nothing of the request stays behind the reply: it may carry a password.
        if (call.length > size) std::memset(info.callArea + size, 0, call.length - size);
    }
    Word(info.callLength).store(fits ? size : 0);
    Word(info.callSequence).store(~call.sequence);
    replyEvent_->Set();
    return fits;
}

void ServiceLink::ReplyNothing(const PendingCall& call) { Reply(call, nullptr, 0); }

// ---- events ----

bool ServiceLink::RequestWaits() const { return PlacedRequest(*info_) != 0; }

bool ServiceLink::TryLockCalls() {
    // A caller that holds the lock with its request in place waits for this very service: spinning
    // for the lock would only hold back its answer (and the events behind it) until the tries ran out.
    return TryLockYielding(*globalLock_, timeouts_.tryLockTries, [this] { return RequestWaits(); });
}

void ServiceLink::UnlockCalls() { globalLock_->Unlock(); }

bool ServiceLink::WaitConsumed(int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const bool woken = replyEvent_->Wait(left > 0 ? static_cast<int>(left) : 0, plat::kAnswerWaitSpin);
        if (Word(info_->receiversLeft).load() == 0) return true;
        if (!woken || left <= 0) return false;
        // An acknowledgement of an earlier event that came late: the readers of this one are not done.
    }
}

ServiceLink::OfferResult ServiceLink::OfferEvent(const EventOffer& offer) {
    CZTSharedInfo& info = *info_;
    if (!offer.frame || offer.size >= kEventAreaSize || offer.receivers == 0) return OfferResult::NotConsumed;
    if (!TryLockYielding(*eventNotifyLock_, timeouts_.tryLockTries)) return OfferResult::ReadersBusy;
    {
        MutexRelease release(*eventNotifyLock_);
        replyEvent_->Reset();
        Word(info.receiversLeft).store(offer.receivers);
        Word(info.eventSerial).store(offer.serial);
        Word(info.eventCode).store(offer.code);
        Word(info.eventValue).store(offer.value);
        std::memcpy(info.eventArea, offer.frame, offer.size);
        Word(info.eventPending).store(1);
    }
    bool consumed = false;
    for (int round = 0; round < offer.waits && !consumed; ++round) {
        eventNotifyEvent_->Set();
        consumed = WaitConsumed(offer.waitMs);
    }
    Word(info.eventPending).store(0);
    eventNotifyEvent_->Reset();
    return consumed ? OfferResult::Consumed : OfferResult::NotConsumed;
}

// ---- header ----

uint32_t ServiceLink::AttachedCount() const { return Word(info_->attachedCount).load(); }
void ServiceLink::SetAttachedCount(uint32_t count) { Word(info_->attachedCount).store(count); }
void ServiceLink::SetHostMode(uint32_t mode) { Word(info_->hostMode).store(mode); }
void ServiceLink::ClearAlive() { Word(info_->alive).store(0); }
