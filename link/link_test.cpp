// The hand-shakes of the shared block between two processes: this test is the service (through
// ServiceLink) and fake_host processes are the clients.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "calls/settings.h"
#include "link/client_link.h"
#include "link/link_testing.h"
#include "link/service_start_watch.h"
#include "link/service_link.h"
#include "platform/process.h"
#include "platform/testing/helper_process.h"
#include "platform/testing/isolated.h"
#include "serial/events/message_events.h"
#include "serial/simple_stream.h"

namespace {

constexpr char16_t kDomain[] = u"link-test-domain";
constexpr char kDomainArg[] = "link-test-domain";

using qtest::Eventually;
using qtest::Says;

std::vector<uint8_t> Encode(CZTFunc& call, uint32_t direction) {
    CZTSimpleStream stream;
    call.direction = direction;
    call.Encode(stream);
    return std::vector<uint8_t>(stream.GetFrame(), stream.GetFrame() + stream.GetFrameSize());
}

class LinkTest : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        ServiceLink::CreateResult result;
        service_ = ServiceLink::Create(kDomain, result);
        ASSERT_EQ(result, ServiceLink::CreateResult::Created);
    }
    void TearDown() override {
        service_.reset();
        IsolatedTest::TearDown();
    }

    qtest::HelperProcess Client(std::vector<std::string> steps) {
        steps.insert(steps.begin(), kDomainArg);
        return qtest::HelperProcess::Start("fake_host", steps);
    }
    std::optional<ServiceLink::PendingCall> NextCall() {
        if (plat::WaitAny({service_->callTarget()}, 10000) != 0) return std::nullopt;
        return service_->TakeCall();
    }
    // Answers the next call, which must be a 0x8007, with `value`.
    void AnswerGetValue(const char16_t* value) {
        auto call = NextCall();
        ASSERT_TRUE(call);
        ASSERT_EQ(call->code, 0x8007u);
        CZTGetSessionValueFunc request;
        CZTSimpleStream in;
        ASSERT_EQ(in.SetFrame(call->frame, call->length, true), 1);
        request.direction = 1;
        ASSERT_EQ(request.Decode(in), 1);
        EXPECT_EQ(std::u16string(request.key.c_str()), u"colour");
        request.value.Assign(value);
        request.replyResult = 1;
        const auto reply = Encode(request, 0);
        EXPECT_TRUE(service_->Reply(*call, reply.data(), uint32_t(reply.size())));
    }
    // Offers a notice to `receivers` readers, who get the real time to answer unless a test expects
    // them not to.
    ServiceLink::OfferResult Offer(uint32_t receivers, uint32_t serial, int waitMs = 5000) {
        CZTNotifyEvent event;
        event.kind = 2;
        CZTSimpleStream stream;
        event.Encode(stream);
        ServiceLink::EventOffer offer;
        offer.receivers = receivers;
        offer.serial = serial;
        offer.code = 0x1011;
        offer.value = 7;
        offer.frame = stream.GetFrame();
        offer.size = stream.GetFrameSize();
        offer.waitMs = waitMs;
        ServiceLink::OfferResult result = ServiceLink::OfferResult::ReadersBusy;
        for (int round = 0; round < 100 && result == ServiceLink::OfferResult::ReadersBusy; ++round) {
            if (!service_->TryLockCalls()) continue;
            result = service_->OfferEvent(offer);
            service_->UnlockCalls();
        }
        return result;
    }

    // The service's steps of one offer, written into the block directly: `receivers` readers counted,
    // a code without a class (the sink decides).
    void OfferInBlock(plat::NamedEvent& notify, uint32_t receivers, uint32_t serial) {
        CZTSharedInfo& info = service_->block();
        notify.Reset();
        Word(info.receiversLeft).store(receivers);
        Word(info.eventSerial).store(serial);
        Word(info.eventCode).store(0x7FFF);
        Word(info.eventPending).store(1);
        notify.Set();
    }

    std::unique_ptr<ServiceLink> service_;
};

TEST_F(LinkTest, ASecondServiceOfTheDomainTouchesNothing) {
    EXPECT_TRUE(ClientLink::ServiceRuns(kDomain));
    CZTSharedInfo& info = service_->block();
    EXPECT_EQ(info.size, kSharedInfoSize);
    EXPECT_EQ(info.servicePid, plat::CurrentProcessId());
    EXPECT_EQ(info.alive, 1u);
    Word(info.alive).store(7);
    Word(info.servicePid).store(12345);

    ServiceLink::CreateResult result;
    EXPECT_FALSE(ServiceLink::Create(kDomain, result));
    EXPECT_EQ(result, ServiceLink::CreateResult::OtherInstance);
    EXPECT_EQ(info.alive, 7u);
    EXPECT_EQ(info.servicePid, 12345u);
    EXPECT_FALSE(ClientLink::ServiceRuns(u"another-domain"));
}

TEST_F(LinkTest, AStoppedServiceIsNotTakenForARunningOne) {
    // A client still holds the objects; the service lock alone tells that nobody serves them.
    auto client = Client({"open", "hold"});
    ASSERT_TRUE(Says(client, "open ok"));
    service_.reset();
    EXPECT_FALSE(ClientLink::ServiceRuns(kDomain));
    auto late = Client({"open=100"});
    EXPECT_EQ(late.Wait(10000), 2);
    EXPECT_NE(late.Output().find("open failed OpenEventNotifyEvent"), std::string::npos);
}

// A service that has just taken the lock of a killed one's domain, whose objects its clients still
// hold, runs only once it has written the block: a client that took it for running before used up
// its attach attempts on the dead service's process id.
TEST_F(LinkTest, AServiceRunsOnceTheBlockNamesItsLiveProcess) {
    auto ended = qtest::HelperProcess::Start("fake_host", {});
    const uint32_t deadPid = uint32_t(ended.pid());
    ASSERT_TRUE(ended.Wait(10000).has_value());
    CZTSharedInfo& info = service_->block();
    Word(info.servicePid).store(deadPid);
    EXPECT_FALSE(ClientLink::ServiceRuns(kDomain));
    Word(info.servicePid).store(plat::CurrentProcessId());
    EXPECT_TRUE(ClientLink::ServiceRuns(kDomain));
}

// A library that starts a service wakes at its ready signal; a signal whose service has ended since
// does not pass for a running service.
TEST_F(LinkTest, AStartWatchSeesTheServiceAtItsReadySignalAndNotAfterItEnds) {
    constexpr char16_t kStarted[] = u"link-test-started";
    ServiceStartWatch watch(kStarted);
    std::unique_ptr<ServiceLink> started;
    std::thread start([&] {
        ServiceLink::CreateResult result;
        started = ServiceLink::Create(kStarted, result);
    });
    EXPECT_TRUE(watch.WaitUntilRuns(30000, 5));
    start.join();
    ASSERT_TRUE(started);
    started.reset();
    EXPECT_FALSE(watch.WaitUntilRuns(300, 5));
}

// A killed service leaves the call event signalled when it dies before it takes a request. A
// service made over its objects, woken by that signal while its first client was still writing a
// request, served that request twice (an attach counted twice) or wrote the answer's number over
// the client's (a call answered never).
TEST_F(LinkTest, AServiceMadeOverAKilledOnesObjectsDropsTheCallSignalItLeft) {
    auto callEvent = plat::NamedEvent::Open(LinkNames(kDomain).funcCallEvent);  // held as a client holds it
    ASSERT_TRUE(callEvent);
    callEvent->Set();
    service_.reset();
    ServiceLink::CreateResult result;
    service_ = ServiceLink::Create(kDomain, result);
    ASSERT_EQ(result, ServiceLink::CreateResult::Created);
    EXPECT_EQ(plat::WaitAny({service_->callTarget()}, 0), plat::kWaitTimeout);
}

TEST_F(LinkTest, AWakeUpTakesOnlyARequestWhoseNumberStands) {
    constexpr uint32_t n = 5;
    const struct Case {
        const char* state;
        uint32_t inProgress, sequence;
        bool taken;
    } cases[] = {
        {"placed", 1, n, true},
        {"no call in progress", 0, n, false},
        {"being written (the number cleared)", 1, 0, false},
        {"answered", 1, ~n, false},
        {"claimed", 1, n | kSequenceClaimed, false},
        {"given up", 1, n | kSequenceAbandoned, false},
    };
    CZTSharedInfo& info = service_->block();
    for (const Case& c : cases) {
        Word(info.callInProgress).store(c.inProgress);
        Word(info.callSequence).store(c.sequence);
        Word(info.callCode).store(0x8007);
        const auto call = service_->TakeCall();
        EXPECT_EQ(call.has_value(), c.taken) << c.state;
        if (call) {
            EXPECT_EQ(call->sequence, n) << c.state;
        }
        EXPECT_EQ(service_->RequestWaits(), c.taken) << c.state;
    }
    Word(info.callInProgress).store(0);
}

TEST_F(LinkTest, CallRoundTripsAndAStaleReplySignalIsNotTheReply) {
    auto client = Client({"open", "kv-get=colour", "kv-get=colour"});
    AnswerGetValue(u"blue");
    ASSERT_TRUE(Says(client, "call 0x8007 replied result=1 value=blue"));

    // A late acknowledgement wakes the waiting client before the reply stands.
    auto call = NextCall();
    ASSERT_TRUE(call);
    auto replyEvent = plat::NamedEvent::Open(LinkNames(kDomain).replyEvent);
    replyEvent->Set();
    ASSERT_TRUE(Eventually([&] { return replyEvent->target().word->load() == 0; }));  // the client took it
    CZTGetSessionValueFunc answer;
    answer.value.Assign(u"green");
    answer.replyResult = 1;
    const auto bytes = Encode(answer, 0);
    service_->Reply(*call, bytes.data(), uint32_t(bytes.size()));
    ASSERT_TRUE(Says(client, "call 0x8007 replied result=1 value=green"));
    EXPECT_EQ(client.Wait(10000), 0) << client.Output();
}

TEST_F(LinkTest, AReplyWhoseSignalWentAstrayIsTakenAfterASilentSlice) {
    auto client = Client({"open", "kv-get=colour"});
    auto call = NextCall();
    ASSERT_TRUE(call);
    CZTGetSessionValueFunc answer;
    answer.value.Assign(u"blue");
    answer.replyResult = 1;
    const auto bytes = Encode(answer, 0);
    // The reply as the service writes it, with its signal taken by another waiter.
    CZTSharedInfo& info = service_->block();
    std::memcpy(info.callArea, bytes.data(), bytes.size());
    Word(info.callLength).store(uint32_t(bytes.size()));
    Word(info.callSequence).store(~call->sequence);
    ASSERT_TRUE(Says(client, "call 0x8007 replied result=1 value=blue", 20000)) << client.Output();
    EXPECT_EQ(client.Wait(10000), 0) << client.Output();
}

TEST_F(LinkTest, ReplySizeLimitAndLengthWordChecks) {
    struct Case {
        uint32_t replySize;
        const char* expect;
    } cases[] = {{0xFFFFF, "raw 0x8007 replied reply=1048575"}, {0x100000, "raw 0x8007 no reply reply=0"}};
    for (const Case& c : cases) {
        auto client = Client({"open", "raw=0x8007=40=40"});
        auto call = NextCall();
        ASSERT_TRUE(call);
        EXPECT_EQ(call->length, 40u);
        std::vector<uint8_t> request(call->frame, call->frame + call->length);
        std::vector<uint8_t> frame(c.replySize, 0x3C);
        const bool written = service_->Reply(*call, frame.data(), c.replySize);
        EXPECT_EQ(written, c.replySize < 0x100000);
        ASSERT_TRUE(Says(client, c.expect)) << client.Output();
        if (!written) {  // the call area keeps the request
            EXPECT_EQ(0, std::memcmp(service_->block().callArea, request.data(), request.size()));
        }
    }
    // A length word outside the call area, or shorter than a frame, is not believed.
    for (const char* length : {"0x100001", "0xFFFFFFFF", "11", "0"}) {
        auto client = Client({"open", std::string("raw=0x8007=40=") + length});
        auto call = NextCall();
        ASSERT_TRUE(call);
        EXPECT_EQ(call->length, 0u) << length;
        service_->ReplyNothing(*call);
        ASSERT_TRUE(Says(client, "raw 0x8007 no reply reply=0")) << length;
    }
}

TEST_F(LinkTest, AReplyReadOnlyInPartLeavesTheCallItsPreset) {
    auto client = Client({"open", "kv-get=colour"});
    auto call = NextCall();
    ASSERT_TRUE(call);
    CZTGetSessionValueFunc answer;
    answer.value.Assign(u"a value long enough to be cut");
    answer.replyResult = 9;
    std::vector<uint8_t> bytes = Encode(answer, 0);
    // The same frame, its tags and length word whole, with the last units of its section missing.
    constexpr uint32_t kCut = 8;
    const uint32_t payload = uint32_t(bytes.size()) - 12 - kCut;
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 8 + payload);
    cut.insert(cut.end(), bytes.end() - 4, bytes.end());
    std::memcpy(cut.data() + 4, &payload, 4);
    service_->Reply(*call, cut.data(), uint32_t(cut.size()));
    ASSERT_TRUE(Says(client, "call 0x8007 bad reply result=0")) << client.Output();
    EXPECT_EQ(client.Wait(10000), 0) << client.Output();
}

TEST_F(LinkTest, AReplyLeavesNothingOfALongerRequestBehindIt) {
    auto client = Client({"open", "raw=0x8007=4096=4096"});
    auto call = NextCall();
    ASSERT_TRUE(call);
    CZTGetSessionValueFunc answer;
    const auto bytes = Encode(answer, 0);
    service_->Reply(*call, bytes.data(), uint32_t(bytes.size()));
    const uint8_t* area = service_->block().callArea;
    EXPECT_TRUE(std::all_of(area + bytes.size(), area + 4096, [](uint8_t b) { return b == 0; }));
    ASSERT_TRUE(Says(client, "raw 0x8007 replied"));
}

TEST_F(LinkTest, EveryReaderGetsEachEventOnceAndThePlugHostReadsLast) {
    auto a = Client({"open", "read=2"});
    auto b = Client({"open", "read=2"});
    auto plug = Client({"open", "read-plug=2"});
    for (auto* peer : {&a, &b, &plug}) ASSERT_TRUE(Says(*peer, "open ok"));
    EXPECT_EQ(Offer(3, 10), ServiceLink::OfferResult::Consumed);
    EXPECT_EQ(Offer(3, 11), ServiceLink::OfferResult::Consumed);
    for (auto* peer : {&a, &b, &plug}) {
        EXPECT_EQ(peer->Wait(10000), 0);
        const std::string out = peer->Output();
        for (const char* serial : {"serial=10 ", "serial=11 "}) {
            const auto first = out.find(serial);
            ASSERT_NE(first, std::string::npos) << out;
            EXPECT_EQ(out.find(serial, first + 1), std::string::npos) << out;  // once each
        }
        EXPECT_NE(out.find("code=0x1011 value=7"), std::string::npos) << out;
        EXPECT_NE(out.find("accepted=1"), std::string::npos) << out;
    }
    EXPECT_EQ(plug.Output().find("left=2"), std::string::npos);
    EXPECT_EQ(plug.Output().find("left=3"), std::string::npos);
    EXPECT_EQ(service_->block().eventPending, 0u);
}

// Each of two plug hosts waits for the other to read first: neither may leave the event unread.
TEST_F(LinkTest, TwoPlugHostsBothReadEachEventAndNoneIsLeftToTimeOut) {
    auto first = Client({"open", "read-plug=2"});
    auto second = Client({"open", "read-plug=2"});
    for (auto* peer : {&first, &second}) ASSERT_TRUE(Says(*peer, "open ok"));
    EXPECT_EQ(Offer(2, 20), ServiceLink::OfferResult::Consumed);
    EXPECT_EQ(Offer(2, 21), ServiceLink::OfferResult::Consumed);
    for (auto* peer : {&first, &second}) {
        EXPECT_EQ(peer->Wait(10000), 0);
        for (const char* serial : {"serial=20 ", "serial=21 "})
            EXPECT_NE(peer->Output().find(serial), std::string::npos) << peer->Output();
    }
}

TEST_F(LinkTest, AReaderThatStopsTheEventEndsItForTheOthers) {
    auto stopper = Client({"open", "stop-pass", "read=1"});
    auto plug = Client({"open", "read-plug=1=1500"});
    for (auto* peer : {&stopper, &plug}) ASSERT_TRUE(Says(*peer, "open ok"));
    EXPECT_EQ(Offer(2, 1), ServiceLink::OfferResult::Consumed);
    EXPECT_EQ(stopper.Wait(10000), 0);
    plug.Wait(10000);
    EXPECT_NE(plug.Output().find("read 0"), std::string::npos) << plug.Output();
}

TEST_F(LinkTest, AReaderKilledInAnEventCostsOneTimeOutAndTheNextEventReachesTheOthers) {
    auto hung = Client({"open", "hang-in-event", "read=1"});
    auto other = Client({"open", "read=2=20000"});
    for (auto* peer : {&hung, &other}) ASSERT_TRUE(Says(*peer, "open ok"));
    // `other` may get in first; either way the hung reader keeps the event from completing.
    EXPECT_EQ(Offer(2, 1, 300), ServiceLink::OfferResult::NotConsumed);
    EXPECT_EQ(service_->block().eventPending, 0u);
    ASSERT_TRUE(Says(hung, "event serial=1"));
    hung.Kill();
    ASSERT_TRUE(hung.Wait(10000));
    EXPECT_EQ(Offer(1, 2), ServiceLink::OfferResult::Consumed);
    ASSERT_TRUE(Says(other, "serial=2 "));
}

TEST_F(LinkTest, AStaleAcknowledgementDoesNotCompleteAnEvent) {
    auto replyEvent = plat::NamedEvent::Open(LinkNames(kDomain).replyEvent);
    replyEvent->Set();  // left from an earlier event
    std::thread late([&] {
        // ... and one more while the service waits, with the reader still to come.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        replyEvent->Set();
    });
    EXPECT_EQ(Offer(1, 5, 300), ServiceLink::OfferResult::NotConsumed);
    late.join();
}

TEST_F(LinkTest, AReaderWaitsForAnOfferItHasNotReadAndLeavesTheGlobalLockToTheOffer) {
    auto opened = ClientLink::Open(kDomain);
    ASSERT_TRUE(opened.link) << int(opened.step);
    ClientLink& reader = *opened.link;
    auto notify = plat::NamedEvent::Open(LinkNames(kDomain).eventNotifyEvent);
    ASSERT_TRUE(notify);
    CZTSharedInfo& info = service_->block();
    // Two readers counted: this one and another still to come.
    auto offer = [&](uint32_t serial) { OfferInBlock(*notify, 2, serial); };
    const auto sink = [](uint32_t, const uint8_t*, uint32_t, uint32_t&, uint32_t) { return 1; };

    EXPECT_FALSE(reader.WaitForEvent(20));
    EXPECT_TRUE(reader.TryHoldGlobalLock());
    reader.ReleaseGlobalLock();
    offer(4);
    EXPECT_TRUE(reader.WaitForEvent(0));
    EXPECT_FALSE(reader.TryHoldGlobalLock());  // the service's for as long as the offer stands
    EXPECT_EQ(reader.ReadEvent(false, sink), ClientLink::ReadOutcome::Delivered);
    // Still offered, to the other reader: not this one's to wait for again.
    EXPECT_EQ(Word(info.eventPending).load(), 1u);
    EXPECT_FALSE(reader.WaitForEvent(20));

    std::thread next([&] { offer(5); });
    EXPECT_TRUE(reader.WaitForEvent(10000));
    next.join();
    EXPECT_EQ(reader.ReadEvent(false, sink), ClientLink::ReadOutcome::Delivered);
    EXPECT_EQ(Word(info.receiversLeft).load(), 1u);
    Word(info.eventPending).store(0);
    notify->Reset();
}

// A plug host waits its turn behind a reader that does not move (stopped) once; the offers after
// that come to it at once, until one is seen read to its end (the reader reads again).
TEST_F(LinkTest, APlugHostWaitsOnceForAReaderThatMissedItsTurnUntilThatReaderReadsAgain) {
    auto opened = ClientLink::Open(kDomain);
    ASSERT_TRUE(opened.link) << int(opened.step);
    ClientLink& plug = *opened.link;
    auto notify = plat::NamedEvent::Open(LinkNames(kDomain).eventNotifyEvent);
    ASSERT_TRUE(notify);
    CZTSharedInfo& info = service_->block();
    // Offers to the plug host and a reader that stopped.
    const auto offer = [&](uint32_t serial) { OfferInBlock(*notify, 2, serial); };
    // ... and of its end: unread by the stopped reader (a time-out) or read by it after all.
    const auto end = [&](bool readByAll) {
        if (readByAll) Word(info.receiversLeft).store(0);
        Word(info.eventPending).store(0);
        notify->Reset();
        EXPECT_FALSE(plug.WaitForEvent(0));  // where the plug host sees how it ended
    };
    const auto read = [&] {
        return plug.ReadEvent(true, [](uint32_t, const uint8_t*, uint32_t, uint32_t&, uint32_t) { return 1; });
    };
    using Outcome = ClientLink::ReadOutcome;

    offer(1);
    ASSERT_TRUE(plug.WaitForEvent(0));
    EXPECT_EQ(read(), Outcome::NotYourTurn);
    ASSERT_TRUE(Eventually([&] { return read() == Outcome::Delivered; }, 10000));  // after the turn wait
    EXPECT_EQ(Word(info.receiversLeft).load(), 1u);  // the stopped reader's
    end(false);
    for (uint32_t serial : {2u, 3u}) {
        SCOPED_TRACE(serial);
        offer(serial);
        ASSERT_TRUE(plug.WaitForEvent(0));
        EXPECT_EQ(read(), Outcome::Delivered);  // no turn wait for the reader that missed one
        end(false);
    }
    offer(4);
    EXPECT_EQ(read(), Outcome::Delivered);
    end(true);
    offer(5);
    EXPECT_EQ(read(), Outcome::NotYourTurn);  // every reader counts again
    Word(info.eventPending).store(0);
    notify->Reset();
}

// The event flush tries for the lock the caller holds while it waits for this very service: a
// standing request ends the tries, so the call is answered first.
TEST_F(LinkTest, AStandingRequestEndsTheEventFlushsTriesForTheLock) {
    EXPECT_FALSE(service_->RequestWaits());
    auto client = Client({"open", "kv-get=colour"});
    CZTSharedInfo& info = service_->block();
    ASSERT_TRUE(Eventually([&] { return Word(info.callInProgress).load() != 0; }, 10000)) << client.Output();
    ASSERT_TRUE(Eventually([&] { return service_->RequestWaits(); }, 10000)) << client.Output();
    EXPECT_FALSE(service_->TryLockCalls());
    AnswerGetValue(u"blue");
    EXPECT_FALSE(service_->RequestWaits());  // taken and answered
    EXPECT_EQ(client.Wait(10000), 0) << client.Output();
    ASSERT_TRUE(service_->TryLockCalls());
    service_->UnlockCalls();
}

TEST_F(LinkTest, ClientOpenChecksTheHeader) {
    CZTSharedInfo& info = service_->block();
    struct Case {
        uint32_t CZTSharedInfo::*word;
        uint32_t value;
        const char* step;
    } cases[] = {{&CZTSharedInfo::alive, 0, "CheckSharedInfoValidity"},
                 {&CZTSharedInfo::size, 0x20003B, "CheckSharedInfoSize"},
                 {&CZTSharedInfo::servicePid, 0, "CheckSharedValue - ServerProcessId"},
                 {&CZTSharedInfo::servicePid, 0x7FFFFFF0, "OpenProcess"}};
    for (const Case& c : cases) {
        const uint32_t kept = info.*c.word;
        Word(info.*c.word).store(c.value);
        auto client = Client({"open=0"});
        EXPECT_EQ(client.Wait(10000), 2);
        EXPECT_NE(client.Output().find(std::string("open failed ") + c.step), std::string::npos) << client.Output();
        Word(info.*c.word).store(kept);
    }
}

// The client's side against a service in a process of its own (fake_quorhost), which can be
// stopped, killed or made to answer late.
class CallDeadlineTest : public qtest::IsolatedTest {
protected:
    using Clock = std::chrono::steady_clock;

    qtest::HelperProcess& Service(std::vector<std::string> steps) {
        steps.insert(steps.begin(), std::string("-domain:") + kDomainArg);
        service_.emplace(qtest::HelperProcess::Start("fake_quorhost", steps));
        EXPECT_TRUE(Says(*service_, "ready")) << service_->Output();
        return *service_;
    }
    std::unique_ptr<ClientLink> OpenLink() {
        ClientLink::Opened opened = ClientLink::Open(kDomain);
        EXPECT_EQ(opened.step, ClientLink::OpenStep::Done);
        return std::move(opened.link);
    }
    static CZTGetSessionValueFunc Get(const char16_t* key) {
        CZTGetSessionValueFunc get;
        get.key.Assign(key);
        return get;
    }

    std::optional<qtest::HelperProcess> service_;
};

// A stopped service used to hold the call, and the lock every other caller of the domain waits for,
// for as long as it stayed stopped.
TEST_F(CallDeadlineTest, AStoppedServiceFailsTheCallAtItsDeadlineAndTheNextCallerIsServedWhenItGoesOn) {
    auto& service = Service({"serve"});
    auto link = OpenLink();
    ASSERT_TRUE(link);
    ASSERT_TRUE(qtest::StopProcess(service.pid()));

    auto mine = Get(u"mine");
    const auto start = Clock::now();
    std::thread caller([&] {
        const auto outcome = link->Call(mine, {.sliceMs = 50, .lockWaitMs = 30000, .deadlineMs = 400});
        EXPECT_EQ(outcome, ClientLink::CallOutcome::NoAnswer) << ClientLink::CallOutcomeText(outcome);
    });
    // Another host calls meanwhile, and waits for the lock.
    auto other = qtest::HelperProcess::Start("fake_host", {kDomainArg, "open", "kv-get=theirs"});
    caller.join();
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(400));
    EXPECT_LT(waited, std::chrono::milliseconds(10000));
    EXPECT_TRUE(link->ServiceGivenUp());
    EXPECT_FALSE(link->ServiceEnded(0));
    // The link makes no further call of a service it gave up.
    EXPECT_EQ(link->Call(mine, {.sliceMs = 50, .lockWaitMs = 30000, .deadlineMs = 400}),
              ClientLink::CallOutcome::NoAnswer);
    // The other host has the lock and its request stands in the area while the service is still stopped.
    CZTSharedInfo& info = link->block();
    EXPECT_TRUE(Eventually([&] { return Word(info.callerPid).load() == uint32_t(other.pid()); })) << other.Output();
    EXPECT_TRUE(qtest::ProcessStopped(service.pid()));

    ASSERT_EQ(::kill(service.pid(), SIGCONT), 0);
    EXPECT_TRUE(Says(other, "call 0x8007 replied result=1 value=theirs@" + std::to_string(other.pid()) + "\n"))
        << other.Output() << service.Output();
    EXPECT_EQ(other.Wait(10000), 0) << other.Output();
}

// The service answers a call its caller gave up, after the next caller's request stands in the area.
TEST_F(CallDeadlineTest, AReplyWrittenAfterTheCallerGaveUpNeverLandsOnTheNextRequest) {
    auto& service = Service({"reply=0x8007=1=4000=late", "serve"});  // late enough for a loaded machine
    auto link = OpenLink();
    ASSERT_TRUE(link);
    auto mine = Get(u"mine");
    EXPECT_EQ(link->Call(mine, {.sliceMs = 50, .lockWaitMs = 30000, .deadlineMs = 150}),
              ClientLink::CallOutcome::NoAnswer);
    ASSERT_TRUE(Says(service, "call 0x8007"));

    auto other = qtest::HelperProcess::Start("fake_host", {kDomainArg, "open", "kv-get=theirs"});
    CZTSharedInfo& info = link->block();
    ASSERT_TRUE(Eventually([&] { return Word(info.callerPid).load() == uint32_t(other.pid()); }));
    // Its request was in place before the late answer: what follows shows the answer wrote nothing.
    ASSERT_EQ(service.Output().find("repl"), std::string::npos) << service.Output();
    EXPECT_TRUE(Says(service, "reply dropped 0x8007")) << service.Output();
    EXPECT_TRUE(Says(other, "call 0x8007 replied result=1 value=theirs@" + std::to_string(other.pid()) + "\n"))
        << other.Output() << service.Output();
    EXPECT_EQ(other.Wait(10000), 0) << other.Output();
}

// A killed service used to fail the call in flight only when a whole wait slice had passed.
TEST_F(CallDeadlineTest, AKilledServiceFailsTheCallInFlightAtOnce) {
    auto& service = Service({"reply=0x8007=1=30000"});
    auto link = OpenLink();
    ASSERT_TRUE(link);
    auto mine = Get(u"mine");
    Clock::time_point returned;
    std::thread caller([&] {
        const auto outcome = link->Call(mine, {.sliceMs = 30000, .lockWaitMs = 30000, .deadlineMs = 60000});
        returned = Clock::now();
        EXPECT_EQ(outcome, ClientLink::CallOutcome::ServiceEnded) << ClientLink::CallOutcomeText(outcome);
    });
    ASSERT_TRUE(Says(service, "call 0x8007"));
    service.Kill();
    // The end as the kernel reports it: what comes after it is the link's own wait.
    ASSERT_EQ(service.Wait(10000), 128 + SIGKILL);
    const auto ended = Clock::now();
    caller.join();
    // Not after a slice (30 s here): the wait watches the process beside the reply event.
    EXPECT_LT(returned - ended, std::chrono::milliseconds(100))
        << std::chrono::duration_cast<std::chrono::milliseconds>(returned - ended).count() << " ms";
    EXPECT_TRUE(link->ServiceEnded(0));
}

}  // namespace
