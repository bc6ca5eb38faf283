// The library against fake_quorhost, a scripted stand-in for the service in a process of its own:
// host programs load libQuorlink.so with dlopen, and the stand-in answers late, not at all, with
// nothing, or dies in the middle of a call, as the real service does not on demand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "client/client_call_testing.h"
#include "client/client_object.h"
#include "link/link_testing.h"
#include "platform/testing/helper_process.h"
#include "platform/testing/isolated.h"
#include "platform/testing/temp_root.h"
#include "platform/text.h"

namespace {

using qtest::CountOf;
using qtest::Says;

class QuorlinkFakeServiceTest : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        // A service the library starts itself is the stand-in too (with its default script).
        ::setenv("QUOR_QUORHOST", qtest::HelperPath("fake_quorhost").c_str(), 1);
        ::setenv("QUOR_CLIENT_SLICE_MS", "50", 1);
    }
    void TearDown() override {
        hosts_.clear();
        services_.clear();
        ::unsetenv("QUOR_QUORHOST");
        ::unsetenv("QUOR_CLIENT_SLICE_MS");
        IsolatedTest::TearDown();
    }

    // The stand-in for the hosts' on-demand domain, once its objects stand.
    qtest::HelperProcess& Service(std::vector<std::string> steps) {
        steps.insert(steps.begin(), "-domain:" + plat::Narrow(qtest::TestHostDomain()));
        services_.push_back(qtest::HelperProcess::Start("fake_quorhost", steps));
        EXPECT_TRUE(Says(services_.back(), "ready")) << services_.back().Output();
        return services_.back();
    }
    qtest::HelperProcess& Host(std::vector<std::string> steps) {
        steps.insert(steps.begin(), QUORLINK_PATH);
        hosts_.push_back(qtest::HelperProcess::StartProgram(QUORLINK_HOST_PATH, steps));
        return hosts_.back();
    }

    std::deque<qtest::HelperProcess> services_;  // references stay valid as processes are added
    std::deque<qtest::HelperProcess> hosts_;
};

TEST_F(QuorlinkFakeServiceTest, RepliesReachTheHostWhetherTheyComeAtOnceOrAfterSeveralSlices) {
    // 170 ms is more than three of the host's 50 ms wait slices.
    auto& service = Service({"reply=0x8007=1=0=blue", "reply=0x8007=1=170=green", "serve"});
    auto& host = Host({"init=1", "passport", "get=colour", "get=colour"});
    ASSERT_TRUE(Says(host, "done")) << host.Output();
    EXPECT_TRUE(Says(host, "call 0x8007 ret=1 result=1 value=blue\n")) << host.Output();
    EXPECT_TRUE(Says(host, "call 0x8007 ret=1 result=1 value=green\n")) << host.Output();
    EXPECT_TRUE(Says(service, "replied 0x8007 result=1 after=170")) << service.Output();
    // The host detaches as it ends, which ends the stand-in's serving.
    EXPECT_TRUE(Says(service, "call 0x1005")) << service.Output();
    EXPECT_EQ(service.Wait(10000), 0) << service.Output();
}

TEST_F(QuorlinkFakeServiceTest, AZeroLengthReplyIsNotTakenForTheReply) {
    auto& service = Service({"empty=0x8007", "serve"});
    auto& host = Host({"init=1", "passport", "get=colour", "get=colour"});
    ASSERT_TRUE(Says(host, "done")) << host.Output();
    EXPECT_TRUE(Says(service, "empty 0x8007")) << service.Output();
    const std::string out = host.Output();
    // The first get keeps its preset; its own request in the call area is not read as a reply.
    EXPECT_NE(out.find("call 0x8007 ret=1 result=0 value=\n"), std::string::npos) << out;
    EXPECT_EQ(CountOf(host, "value=colour@"), 1) << out;
}

TEST_F(QuorlinkFakeServiceTest, AServiceKilledInACallFailsTheCallAndTheNextLoginStartsAFreshOne) {
    auto& service = Service({"die-in=0x8007"});
    auto& host = Host({"init=1", "passport", "set=k=v", "get=k", "get=k", "passport", "get=k"});
    ASSERT_TRUE(Says(service, "dying in 0x8007")) << service.Output();
    EXPECT_EQ(service.Wait(10000), 128 + 9);
    ASSERT_TRUE(Says(host, "done")) << host.Output();
    const std::string out = host.Output();
    EXPECT_NE(out.find("call 0x8006 ret=1 result=1"), std::string::npos) << out;
    // The call the service died in ends with the preset result once the process watch sees it gone,
    // and so does the next one, which has no service to go to.
    const std::size_t failed = out.find("call 0x8007 ret=1 result=0 value=\n");
    ASSERT_NE(failed, std::string::npos) << out;
    const std::size_t unsent = out.find("call 0x8007 ret=1 result=0 value=\n", failed + 1);
    ASSERT_NE(unsent, std::string::npos) << out;
    EXPECT_EQ(out.find("ready pid=", failed), out.find("ready pid=", unsent)) << out;  // none started between
    // The login started the stand-in afresh (its default script serves), attached, and the call got its reply.
    const std::size_t restarted = out.find("ready pid=", unsent);
    ASSERT_NE(restarted, std::string::npos) << out;
    EXPECT_NE(out.find("call 0x8007 ret=1 result=1 value=k@" + std::to_string(host.pid()), restarted),
              std::string::npos)
        << out;
}

// A service that stops answering used to hold the host's call for as long as the service lived.
TEST_F(QuorlinkFakeServiceTest, AServiceSilentPastTheCallDeadlineFailsTheCallWithItsPreset) {
    ::setenv("QUOR_CLIENT_CALL_DEADLINE_MS", "300", 1);
    auto& service = Service({"reply=0x8007=1=1000=late", "serve"});
    auto& host = Host({"init=1", "passport", "set=k=v", "get=k"});
    ::unsetenv("QUOR_CLIENT_CALL_DEADLINE_MS");
    ASSERT_TRUE(Says(host, "done")) << host.Output();
    const std::string out = host.Output();
    EXPECT_NE(out.find("call 0x8006 ret=1 result=1"), std::string::npos) << out;
    EXPECT_NE(out.find("call 0x8007 ret=1 result=0 value=\n"), std::string::npos) << out;
    // The late answer finds the call given up and writes nothing.
    EXPECT_TRUE(Says(service, "reply dropped 0x8007")) << service.Output();
}

TEST_F(QuorlinkFakeServiceTest, TheLoginRequestAloneIsScrambledInTheCallAreaAndReadsBackWhole) {
    // The login starts a service of a fresh domain itself: the stand-in, whose lines come out with
    // the host's (it inherits the host's output). A call before it has no service to go to and
    // keeps its preset; one after it reaches the login's service.
    for (const bool callFirst : {false, true}) {
        SCOPED_TRACE(callFirst);
        auto& host = callFirst ? Host({"init=3", "set=k=v", "login=someone=s3cret-Pw"})
                               : Host({"init=3", "login=someone=s3cret-Pw", "set=k=v"});
        ASSERT_EQ(host.Wait(20000), 0) << host.Output();  // a stand-in of the call says "done" too
        const std::string out = host.Output();
        EXPECT_NE(out.find("call 0x110A ret=1 result=1"), std::string::npos) << out;
        EXPECT_NE(out.find("wire=scrambled id=someone password=s3cret-Pw\n"), std::string::npos) << out;
        EXPECT_EQ(CountOf(host, "wire=scrambled"), 1) << out;
        EXPECT_NE(out.find("call 0x1004 pid=" + std::to_string(host.pid())), std::string::npos) << out;
        EXPECT_EQ(out.find("call 0x8006 pid=" + std::to_string(host.pid())) != std::string::npos, !callFirst) << out;
        EXPECT_EQ(out.find("call 0x8006 ret=1 result=0") != std::string::npos, callFirst) << out;
        EXPECT_EQ(CountOf(host, "wire=undecoded"), 0) << out;
    }
}

TEST_F(QuorlinkFakeServiceTest, TwoHostsCallingAtOnceEachGetTheirOwnReplies) {
    Service({"serve"});
    constexpr int kCalls = 40;
    std::vector<std::string> a = {"init=1", "passport"}, b = {"init=2", "passport"};
    for (int i = 0; i < kCalls; ++i) {
        a.push_back("get=alpha");
        b.push_back("get=beta");
    }
    auto& first = Host(a);
    auto& second = Host(b);
    ASSERT_TRUE(Says(first, "done", 30000)) << first.Output();
    ASSERT_TRUE(Says(second, "done", 30000)) << second.Output();
    // The stand-in answers each get with its key and the caller's pid from the block's header.
    EXPECT_EQ(CountOf(first, "result=1 value=alpha@" + std::to_string(first.pid()) + "\n"), kCalls) << first.Output();
    EXPECT_EQ(CountOf(second, "result=1 value=beta@" + std::to_string(second.pid()) + "\n"), kCalls)
        << second.Output();
}

TEST_F(QuorlinkFakeServiceTest, ARequestLargerThanTheCallAreaNeverReachesTheService) {
    // The library keeps the entries (result 1) and hands them to the service at the attach that the
    // login after them makes.
    struct Case {
        uint32_t frameBytes;
        const char* hostSays;
        bool reachesService;
    } cases[] = {
        {0x100000 - 64, "call 0x801C ret=1 result=1", true},
        // Within the exports' payload limit but not within the call area: refused before sending.
        {0x100004, "call 0x801C ret=1 result=1", false},
        {0x100000 + 64, "call 0x801C ret=0", false},  // refused by the export itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frameBytes);
        auto& service = Service({"serve"});
        auto& host = Host({"init=1", "servers-frame=" + std::to_string(c.frameBytes), "passport", "get=after"});
        ASSERT_TRUE(Says(host, "done", 30000)) << host.Output();
        const std::string out = host.Output();
        const std::size_t at = out.find("frame ");
        ASSERT_NE(at, std::string::npos) << out;
        const long frame = std::strtol(out.c_str() + at + 6, nullptr, 10);
        EXPECT_GE(frame, long(c.frameBytes) - 2) << out;
        EXPECT_LE(frame, long(c.frameBytes)) << out;
        EXPECT_NE(out.find(c.hostSays), std::string::npos) << out;
        // The channel stays usable after a refusal.
        EXPECT_NE(out.find("call 0x8007 ret=1 result=1 value=after@"), std::string::npos) << out;
        ASSERT_TRUE(Says(service, "served")) << service.Output();
        EXPECT_EQ(CountOf(service, "call 0x801C"), c.reachesService ? 1 : 0) << service.Output();
        EXPECT_EQ(service.Wait(10000), 0);
    }
}

TEST_F(QuorlinkFakeServiceTest, EventsTheServiceWritesReachTheHostWindowInOrder) {
    auto& service = Service({"reply=0x8006", "notice=3", "serve"});
    // Three notices. The attach of the host's passport login, of a user the service does not have
    // online, fetches no lists, so no refresh is announced.
    auto& host = Host({"init=1", "window", "passport", "set=a=b", "pump=3"});
    ASSERT_TRUE(Says(host, "pumped 3")) << host.Output() << service.Output();
    EXPECT_EQ(CountOf(host, "post window=0 message=0x0400 code=0x1011"), 3) << host.Output();
    EXPECT_EQ(CountOf(host, "code=0x1003"), 0) << host.Output();
    // The host may pump the last post before the stand-in has seen the event acknowledged.
    EXPECT_TRUE(qtest::Eventually([&] { return CountOf(service, "event 0x1011 consumed") == 3; })) << service.Output();
}

TEST_F(QuorlinkFakeServiceTest, AClientReadsWhatIsOfferedRightAfterItsAttach) {
    // The offer holds the calls' lock until its readers are done: a client that made its next call
    // before it started reading would leave the offer unconsumed.
    auto& service = Service({"attach", "notice", "serve"});
    auto& host = Host({"init=3", "window", "passport", "set=a=b", "pump=1"});
    ASSERT_TRUE(Says(service, "event 0x1011")) << service.Output();
    EXPECT_TRUE(Says(service, "event 0x1011 consumed")) << service.Output();
    EXPECT_TRUE(Says(host, "code=0x1011")) << host.Output();
}

TEST_F(QuorlinkFakeServiceTest, EventsOfferedAsAHostLogsOutAreReadBeforeItsDetach) {
    // The notices follow the reply to the host's last call before it logs out, which detaches it: a
    // host that stopped reading first would leave each of them to wait out its readers' time,
    // holding up the detach behind them.
    auto& service = Service({"reply=0x8006", "notice=3", "serve"});
    auto& host = Host({"init=3", "passport", "set=a=b", "call=0x110E"});
    ASSERT_TRUE(Says(host, "call 0x110E ret=1 result=1")) << host.Output();
    ASSERT_TRUE(Says(service, "call 0x1005")) << service.Output();
    // Each read by the host, or left to nobody once it had detached (which ends the notices); none
    // waited for it.
    EXPECT_TRUE(qtest::Eventually([&] {
        return CountOf(service, "event 0x1011 consumed") == 3 || Says(service, "event 0x1011 nobody attached");
    })) << service.Output();
    EXPECT_EQ(CountOf(service, "not consumed"), 0) << service.Output();
}

TEST_F(QuorlinkFakeServiceTest, AnEventOfAnUnknownCodeEndsWithTheFirstReader) {
    // The second client never reads events: an event that went on to it would stay unconsumed.
    auto& service = Service({"reply=0x8006", "reply=0x8006", "unknown-event=0x7777", "serve"});
    const std::string end = root() + "/end";
    // Game 3: a game of locale 1 numbered 1 would be the plug host, which reads after every other client.
    auto& host = Host({"init=3", "window", "passport", "set=a=b", "wait-file=" + end});
    ASSERT_TRUE(qtest::Eventually([&] { return CountOf(service, "call 0x8006") == 1; })) << service.Output();
    auto silent = qtest::HelperProcess::Start(
        "fake_host", {plat::Narrow(qtest::TestHostDomain()), "open", "attach", "kv-set=x=y", "hold"});
    EXPECT_TRUE(Says(service, "event 0x7777 consumed")) << service.Output() << silent.Output();
    ASSERT_TRUE(qtest::WriteFile(end, ""));
    EXPECT_TRUE(Says(host, "done")) << host.Output();
}

}  // namespace
