#include "link/client_link.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <vector>

#include "calls/call_scramble.h"
#include "link/named_locks.h"
#include "platform/instance_lock.h"
#include "platform/spin_wait.h"
#include "serial/func.h"
#include "serial/simple_stream.h"

namespace {

// How long a reader watches for its turn at the lock before it sleeps on it: several readers take
// their turns in the time of one wake-up from sleep. A reader that has read the offer does not
// spin for the next one: on a busy machine that only takes the processor from the readers whose
// turn it is.
constexpr auto kTurnSpin = std::chrono::microseconds(50);
// A reader that has read the offer sleeps on the event-notify event while it stays signalled in
// slices this short: the service's reset and next signal may both fall before the sleep begins.
constexpr int kReadOfferSliceMs = 2;

// Whether the payload's outer section lies wholly within the payload.
bool SectionIsWhole(const CZTSimpleStream& in) {
    const uint32_t size = in.GetPayloadSize();
    if (size < 8) return false;
    const uint8_t* length = in.Data() + CZTSimpleStream::kFrameHeaderSize + 4;
    const uint32_t body = uint32_t(length[0]) | uint32_t(length[1]) << 8 | uint32_t(length[2]) << 16 |
                          uint32_t(length[3]) << 24;
    return 8 + uint64_t(body) <= size;
}

}  // namespace

const char16_t* ClientLink::OpenStepName(OpenStep step) {
    switch (step) {
        case OpenStep::Done: return u"Done";
        case OpenStep::NoService: return u"OpenEventNotifyEvent";
        case OpenStep::CreateLocks: return u"Unknown";
        case OpenStep::OpenFunctionCallEvent: return u"OpenFunctionCallEvent";
        case OpenStep::OpenReplyEvent: return u"OpenReplyEvent";
        case OpenStep::OpenFileMapping: return u"OpenFileMapping";
        case OpenStep::CheckSharedInfoValidity: return u"CheckSharedInfoValidity";
        case OpenStep::CheckSharedInfoSize: return u"CheckSharedInfoSize";
        case OpenStep::CheckSharedValueServerProcessId: return u"CheckSharedValue - ServerProcessId";
        case OpenStep::OpenProcess: return u"OpenProcess";
    }
    return u"Unknown";
}

const char* ClientLink::CallOutcomeText(CallOutcome outcome) {
    switch (outcome) {
        case CallOutcome::Replied: return "replied";
        case CallOutcome::NoReply: return "no reply";
        case CallOutcome::BadReply: return "bad reply";
        case CallOutcome::ServiceEnded: return "service ended";
        case CallOutcome::NoAnswer: return "no answer";
        case CallOutcome::LockFailed: return "lock failed";
        case CallOutcome::TooLarge: return "too large";
        case CallOutcome::EncodeFailed: return "encode failed";
    }
    return "unknown";
}

bool ClientLink::ServiceRuns(std::u16string_view domain) {
    const LinkNames names(domain);
    if (!plat::InstanceLock::IsHeld(names.serviceLock) || !plat::NamedEvent::Open(names.eventNotifyEvent)) return false;
    // Clients of a killed service keep its event-notify event and block: a service that has just
    // taken the lock runs once the block names it instead of the dead one.
    const auto mapping = plat::SharedBlock::Open(names.sharedInfo, kSharedInfoSize);
    if (!mapping.object) return false;
    return plat::IsProcessAlive(Word(reinterpret_cast<CZTSharedInfo*>(mapping.object->data())->servicePid).load());
}

ClientLink::Opened ClientLink::Open(std::u16string_view domain) {
    const LinkNames names(domain);
    Opened r;
    std::unique_ptr<ClientLink> link(new ClientLink);
    link->domain_ = domain;
    auto fail = [&](OpenStep step) {
        r.step = step;
        return std::move(r);
    };
    link->eventNotifyEvent_ = plat::NamedEvent::Open(names.eventNotifyEvent);
    if (!link->eventNotifyEvent_ || !plat::InstanceLock::IsHeld(names.serviceLock)) return fail(OpenStep::NoService);
    link->eventNotifyTarget_ = link->eventNotifyEvent_->target();
    link->globalLock_ = plat::NamedMutex::CreateOrOpen(names.globalLock).object;
    link->eventNotifyLock_ = plat::NamedMutex::CreateOrOpen(names.eventNotifyLock).object;
    if (!link->globalLock_ || !link->eventNotifyLock_) return fail(OpenStep::CreateLocks);
    link->callEvent_ = plat::NamedEvent::Open(names.funcCallEvent);
    if (!link->callEvent_) return fail(OpenStep::OpenFunctionCallEvent);
    link->replyEvent_ = plat::NamedEvent::Open(names.replyEvent);
    if (!link->replyEvent_) return fail(OpenStep::OpenReplyEvent);
    auto mapping = plat::SharedBlock::Open(names.sharedInfo, kSharedInfoSize);
    if (mapping.how == plat::OpenResult::TooSmall) return fail(OpenStep::CheckSharedInfoSize);
    if (!mapping.object) return fail(OpenStep::OpenFileMapping);
    link->mapping_ = std::move(mapping.object);
    link->info_ = reinterpret_cast<CZTSharedInfo*>(link->mapping_->data());
    CZTSharedInfo& info = *link->info_;
    if (Word(info.alive).load() == 0) {
        // A service clears the word when it stops and keeps its lock until its process ends; a
        // starting one sets it before its event-notify event exists.
        if (const uint32_t pid = Word(info.servicePid).load(); pid != 0 && plat::IsProcessAlive(pid)) r.endingPid = pid;
        return fail(OpenStep::CheckSharedInfoValidity);
    }
    if (Word(info.size).load() != kSharedInfoSize) return fail(OpenStep::CheckSharedInfoSize);
    const uint32_t pid = Word(info.servicePid).load();
    if (pid == 0) return fail(OpenStep::CheckSharedValueServerProcessId);
    link->service_ = plat::Process::Open(pid);
    // The pid may have been reused after the service ended: a live service still holds its lock and
    // has not been replaced by another since.
    if (!link->service_.valid() || link->service_.WaitForExit(0) || !plat::InstanceLock::IsHeld(names.serviceLock) ||
        Word(info.servicePid).load() != pid)
        return fail(OpenStep::OpenProcess);
    link->servicePid_ = pid;
    link->serviceWatch_ = std::make_unique<plat::ExitWatch>(link->service_);
    link->ownPid_ = plat::CurrentProcessId();
    r.link = std::move(link);
    r.step = OpenStep::Done;
    return r;
}

ClientLink::~ClientLink() = default;

bool ClientLink::ServiceEnded(int timeoutMs) {
    if (serviceEnded_.load()) return true;
    if ((serviceWatch_ && serviceWatch_->ended()) || service_.WaitForExit(timeoutMs)) serviceEnded_.store(true);
    return serviceEnded_.load();
}

// ---- calls ----

ClientLink::CallOutcome ClientLink::Call(CZTFunc& call, const CallOptions& options) {
    CZTSimpleStream stream;
    call.direction = 1;
    if (call.Encode(stream) != 1) return CallOutcome::EncodeFailed;
    const uint8_t* frame = stream.GetFrame();
    const uint32_t size = stream.GetFrameSize();
    if (!frame) return CallOutcome::EncodeFailed;
    if (size > kCallAreaSize) return CallOutcome::TooLarge;
    std::vector<uint8_t> scrambled;
    if (call.scramble) {
        scrambled.assign(frame, frame + size);
        ScrambleCallBuffer(scrambled.data(), size);
        frame = scrambled.data();
    }
    bool decoded = false;
    const uint32_t preset = call.replyResult;
    const CallOutcome outcome = RawCall({uint32_t(call.code), frame, size, size}, options,
                                        [&](const uint8_t* reply, uint32_t replySize) {
                                            CZTSimpleStream in;
                                            // A reply cut short would read as defaults past the cut:
                                            // the call keeps its request values instead.
                                            if (in.SetFrame(reply, replySize, true) != 1 || !SectionIsWhole(in)) return;
                                            call.direction = 0;
                                            decoded = call.Decode(in) == 1;
                                            if (!decoded) call.replyResult = preset;
                                        });
    if (outcome == CallOutcome::Replied && !decoded) return CallOutcome::BadReply;
    return outcome;
}

bool ClientLink::WaitReplyUntil(uint32_t sequence, int sliceMs, std::chrono::steady_clock::time_point until,
                                CallOutcome& failure) {
    using Clock = std::chrono::steady_clock;
    std::array<plat::WaitTarget, 2> targets = {replyEvent_->target()};
    int count = 1;
    if (serviceWatch_ && serviceWatch_->running()) targets[count++] = serviceWatch_->target();
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return Word(info_->callSequence).load() == ~sequence;
        const int woke =
            plat::WaitAny(targets.data(), count, int(std::min<int64_t>(sliceMs, left)), plat::kAnswerWaitSpin);
        // Only the service's answer to this request carries the complement of its number. It is
        // looked for after a silent slice too: the reply event is shared with the acknowledgements of
        // events, and a wake that went to another waiter must not hold up the call (and the global
        // lock with it).
        if (Word(info_->callSequence).load() == ~sequence) return true;
        // The watch wakes the wait the moment the service ends; after a silent slice the process is
        // looked at too, for a watch that could not start.
        if ((woke == 1 || woke == plat::kWaitTimeout) && ServiceEnded(0)) {
            failure = CallOutcome::ServiceEnded;
            return false;
        }
    }
}

bool ClientLink::WaitReply(uint32_t sequence, const CallOptions& options, CallOutcome& failure) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(options.deadlineMs);
    if (WaitReplyUntil(sequence, options.sliceMs, deadline, failure)) return true;
    if (failure == CallOutcome::ServiceEnded) return false;
    // The deadline passed: the request is taken back, unless the service is writing its reply now,
    // which it finishes within microseconds unless it was stopped right there.
    uint32_t expected = sequence;
    CZTSharedInfo& info = *info_;
    if (!Word(info.callSequence).compare_exchange_strong(expected, sequence | kSequenceAbandoned)) {
        if (expected == ~sequence) return true;
        if (WaitReplyUntil(sequence, options.sliceMs, Clock::now() + std::chrono::milliseconds(options.sliceMs),
                           failure))
            return true;
        if (failure == CallOutcome::ServiceEnded) return false;
    }
    givenUp_.store(true);
    failure = CallOutcome::NoAnswer;
    return false;
}

ClientLink::CallOutcome ClientLink::RawCall(const RawRequest& request, const CallOptions& options,
                                            const std::function<void(const uint8_t*, uint32_t)>& onReply) {
    if (request.size > kCallAreaSize || (request.size && !request.frame)) return CallOutcome::TooLarge;
    if (givenUp_.load()) return CallOutcome::NoAnswer;  // nothing more is asked of a service given up
    if (!LockWithin(*globalLock_, std::min(options.lockWaitMs, options.deadlineMs))) return CallOutcome::LockFailed;
    MutexRelease release(*globalLock_);
    // The flag only: the process is looked at while the call waits.
    if (serviceEnded_.load()) return CallOutcome::ServiceEnded;

    CZTSharedInfo& info = *info_;
    // No number stands while the request is written: a service woken early (by a signal a killed
    // service left) would take the number of a call that was never answered for this request's.
    const uint32_t sequence = NextCallSequence(Word(info.callSequence).load());
    Word(info.callSequence).store(0);
    Word(info.callInProgress).store(1);
    Word(info.callCode).store(request.code);
    Word(info.callerPid).store(ownPid_);
    if (request.size) std::memcpy(info.callArea, request.frame, request.size);
    Word(info.callLength).store(request.lengthWord);
    Word(info.callSequence).store(sequence);
    replyEvent_->Reset();  // an acknowledgement that came too late for its event
    callEvent_->Set();

    CallOutcome outcome = CallOutcome::Replied;
    if (WaitReply(sequence, options, outcome)) {
        const uint32_t length = Word(info.callLength).load();
        if (length == 0) outcome = CallOutcome::NoReply;
        else if (length < kMinFrame || length > kCallAreaSize) outcome = CallOutcome::BadReply;
        else if (onReply) onReply(info.callArea, length);
    }
    Word(info.callInProgress).store(0);
    return outcome;
}

// ---- events ----

bool ClientLink::OfferUnread() const {
    if (eventNotifyTarget_.word->load() == 0 || Word(info_->eventPending).load() == 0) return false;
    return !lastSerial_ || Word(info_->eventSerial).load() != *lastSerial_;
}

bool ClientLink::WaitForEvent(int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    NoteMissedReadersBack();
    if (OfferUnread()) return true;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The offer read last ends while this waits (its signal goes): how it ended is seen here.
        NoteMissedReadersBack();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return OfferUnread();
        // Not signalled: the service's signal wakes the sleep. Still signalled for an offer read
        // already: only the next signal after the service's reset wakes it, so the sleep is short.
        if (eventNotifyTarget_.word->load() == 0) eventNotifyEvent_->Wait(int(left), plat::kAnswerWaitSpin);
        else plat::SleepWhileWord(eventNotifyTarget_, 1, [this] { return !OfferUnread(); },
                                  std::min(int(left), kReadOfferSliceMs));
        if (OfferUnread()) return true;
    }
}

bool ClientLink::LockForReading(int lockWaitMs) {
    bool failed = false;
    const bool taken = plat::SpinUntil(
        [&] {
            const auto r = eventNotifyLock_->TryLock();
            failed = r == plat::NamedMutex::LockResult::Failed;
            return failed || r == plat::NamedMutex::LockResult::Acquired || r == plat::NamedMutex::LockResult::Abandoned;
        },
        kTurnSpin);
    if (taken) return !failed;
    return LockWithin(*eventNotifyLock_, lockWaitMs);
}

bool ClientLink::TryHoldGlobalLock() {
    // The service holds the lock for as long as an event stands offered: no poll could take it.
    if (Word(info_->eventPending).load() != 0) return false;
    for (int poll = 0; poll < kGlobalLockPolls; ++poll) {
        const auto r = globalLock_->TryLock();
        if (r == plat::NamedMutex::LockResult::Acquired || r == plat::NamedMutex::LockResult::Abandoned) return true;
        if (r == plat::NamedMutex::LockResult::Failed) return false;
    }
    return false;
}

void ClientLink::ReleaseGlobalLock() { globalLock_->Unlock(); }

bool ClientLink::PlugHostTurnCame(uint32_t serial, uint32_t receiversLeft) {
    const auto now = std::chrono::steady_clock::now();
    if (!plugHostTurn_ || plugHostTurn_->serial != serial || plugHostTurn_->receiversLeft != receiversLeft) {
        plugHostTurn_ = PlugHostTurn{serial, receiversLeft, now};
        return false;
    }
    return now - plugHostTurn_->since >= std::chrono::milliseconds(kPlugHostTurnWaitMs);
}

bool ClientLink::PlugHostMayRead(uint32_t serial, uint32_t receiversLeft) {
    const uint32_t ahead = receiversLeft - 1;
    missedReaders_ = std::min(missedReaders_, ahead);
    // Only the readers that missed their turn stand ahead: they are not waited for again.
    if (ahead > missedReaders_ && !PlugHostTurnCame(serial, receiversLeft)) return false;
    missedReaders_ = ahead;
    readPastSerial_ = serial;
    return true;
}

void ClientLink::NoteMissedReadersBack() {
    if (!readPastSerial_ || Word(info_->eventSerial).load() != *readPastSerial_) return;
    if (Word(info_->eventPending).load() != 0) return;  // still offered
    // Ended: with no reader left it was read to its end, so those that missed a turn read again; an
    // offer that timed out leaves its count standing.
    if (Word(info_->receiversLeft).load() == 0) missedReaders_ = 0;
    readPastSerial_.reset();
}

ClientLink::ReadOutcome ClientLink::ReadEvent(bool plugHost, const EventSink& sink, int lockWaitMs) {
    // The offer stays up until its last reader is done: a reader that has had it looks without the
    // lock, which the readers still to come need.
    if (lastSerial_ && Word(info_->eventPending).load() != 0 && Word(info_->eventSerial).load() == *lastSerial_)
        return ReadOutcome::AlreadyRead;
    // The readers of one offer take the lock in turn, each briefly: watching for the turn before
    // sleeping on the lock saves a wake-up per reader.
    if (!LockForReading(lockWaitMs)) return ReadOutcome::LockFailed;
    MutexRelease release(*eventNotifyLock_);
    CZTSharedInfo& info = *info_;
    if (Word(info.eventPending).load() == 0) return ReadOutcome::NoEvent;
    const uint32_t receivers = Word(info.receiversLeft).load();
    const uint32_t serial = Word(info.eventSerial).load();
    if (plugHost && receivers > 1 && lastSerial_ != serial && !PlugHostMayRead(serial, receivers))
        return ReadOutcome::NotYourTurn;
    if (lastSerial_ == serial) return ReadOutcome::AlreadyRead;
    lastSerial_ = serial;

    uint32_t value = Word(info.eventValue).load();
    const int propagate = sink ? sink(Word(info.eventCode).load(), info.eventArea, kEventAreaSize, value, receivers) : 0;
    Word(info.eventValue).store(value);
    if (!propagate) {
        Word(info.eventPending).store(0);
        Word(info.receiversLeft).store(1);
    }
    // Never below 0: a count out of step must not wrap and keep the event open for ever.
    uint32_t left = Word(info.receiversLeft).load();
    while (left != 0 && !Word(info.receiversLeft).compare_exchange_weak(left, left - 1)) {
    }
    if (left <= 1) {
        Word(info.eventPending).store(0);
        replyEvent_->Set();
    }
    return ReadOutcome::Delivered;
}
