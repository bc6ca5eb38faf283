// The library against the real service: host programs load it with dlopen as games do, and the
// library starts Quorhost itself at the host's passport login (0x110C), which no server answers here.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "client/client_call_testing.h"
#include "client/client_object.h"
#include "link/client_link.h"
#include "link/link_testing.h"
#include "platform/net_socket.h"
#include "platform/testing/helper_process.h"
#include "platform/testing/isolated.h"
#include "platform/testing/temp_root.h"
#include "platform/testing/wait_until.h"

namespace {

using Clock = std::chrono::steady_clock;

class QuorlinkServiceTest : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        ::setenv("QUOR_QUORHOST", QUORHOST_PATH, 1);
        ::setenv("QUOR_CLIENT_SLICE_MS", "200", 1);
        ASSERT_TRUE(refusing_.Open());
        ASSERT_TRUE(refusing_.Bind({plat::LoopbackIpv4(), 0}));
        ASSERT_TRUE(refusing_.LocalEndpoint(refusingAt_));
    }
    void TearDown() override {
        hosts_.clear();
        // A service the hosts left behind ends with its last client; one that a test stopped does not.
        for (uint32_t pid : services_) ::kill(pid_t(pid), SIGKILL);
        if (auto link = Open()) ::kill(pid_t(link->servicePid()), SIGKILL);
        ::unsetenv("QUOR_QUORHOST");
        ::unsetenv("QUOR_CLIENT_SLICE_MS");
        IsolatedTest::TearDown();
    }

    qtest::HelperProcess& Host(std::vector<std::string> steps) {
        steps.insert(steps.begin(), QUORLINK_PATH);
        hosts_.push_back(qtest::HelperProcess::StartProgram(QUORLINK_HOST_PATH, steps));
        return hosts_.back();
    }

    // Waits (bounded) until the host has printed `text`.
    static bool Says(qtest::HelperProcess& host, const std::string& text, int timeoutMs = 20000) {
        const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (host.Output().find(text) == std::string::npos) {
            if (Clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    static std::unique_ptr<ClientLink> Open() { return ClientLink::Open(qtest::TestHostDomain()).link; }

    std::string File(const std::string& name) const { return root() + "/" + name; }
    // The login server the service is pointed at before a login: a loopback port that refuses, so
    // the login goes nowhere else.
    std::string Login() const { return "login-server=" + std::to_string(refusingAt_.port); }

    plat::NetSocket refusing_;  // bound, never listening
    plat::Ipv4Endpoint refusingAt_;

    std::deque<qtest::HelperProcess> hosts_;  // references stay valid as hosts are added
    std::vector<uint32_t> services_;
};

TEST_F(QuorlinkServiceTest, TwoHostsShareTheServiceThatTheFirstLoginStarted) {
    EXPECT_FALSE(ClientLink::ServiceRuns(qtest::TestHostDomain()));
    auto& first =
        Host({"init=1", Login(), "passport", "set=colour=blue", "get=colour", "wait-file=" + File("end")});
    ASSERT_TRUE(Says(first, "call 0x8007 ret=1")) << first.Output();
    EXPECT_TRUE(Says(first, "value=blue")) << first.Output();
    auto service = Open();
    ASSERT_TRUE(service);

    auto& second = Host({"init=2", Login(), "passport", "get=colour"});
    ASSERT_TRUE(Says(second, "done")) << second.Output();
    EXPECT_TRUE(Says(second, "value=blue")) << second.Output();
    auto still = Open();
    ASSERT_TRUE(still);
    EXPECT_EQ(still->servicePid(), service->servicePid());
    ASSERT_TRUE(qtest::WriteFile(File("end"), ""));
    EXPECT_EQ(first.Wait(20000), 0);
}

TEST_F(QuorlinkServiceTest, EventsOfTheServiceReachEveryRegisteredWindow) {
    auto& watcher = Host({"init=1", "window", "window", Login(), "passport", "set=a=1", "pump-code=0x1011=2"});
    ASSERT_TRUE(Says(watcher, "call 0x8006 ret=1")) << watcher.Output();
    // Another client's arrival is a notification (0x1011) for every attached client.
    auto& arriving = Host({"init=2", Login(), "passport", "set=b=1"});
    ASSERT_TRUE(Says(arriving, "done")) << arriving.Output();
    ASSERT_TRUE(Says(watcher, "pumped")) << watcher.Output();
    EXPECT_NE(watcher.Output().find("post window=0 message=0x0400 code=0x1011"), std::string::npos) << watcher.Output();
    EXPECT_NE(watcher.Output().find("post window=1 message=0x0401 code=0x1011"), std::string::npos) << watcher.Output();
}

TEST_F(QuorlinkServiceTest, ACallFailsWhenTheServiceIsKilledAndTheNextLoginStartsAFreshOne) {
    auto& host = Host(
        {"init=1", Login(), "passport", "set=k=v", "wait-file=" + File("go"), "get=k", "get=k", "passport", "get=k", "unload"});
    ASSERT_TRUE(Says(host, "call 0x8006 ret=1")) << host.Output();
    auto service = Open();
    ASSERT_TRUE(service);
    const uint32_t pid = service->servicePid();
    services_.push_back(pid);
    // Stopped between two of its exchanges: while it offers an event it holds the domain's lock, and
    // the host's call would then wait for the lock instead of for an answer.
    ASSERT_TRUE(qtest::WaitUntil([&] { return service->TryHoldGlobalLock(); }, 20000));
    ASSERT_TRUE(qtest::StopProcess(pid_t(pid)));  // the call will find nobody answering
    service->ReleaseGlobalLock();
    ASSERT_TRUE(qtest::WriteFile(File("go"), ""));
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (Word(service->block().callInProgress).load() == 0 || Word(service->block().callCode).load() != 0x8007) {
        ASSERT_LT(Clock::now(), until) << host.Output();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    ASSERT_TRUE(Says(host, "call 0x8007 ret=1 result=0 value=\n")) << host.Output();
    // The second get has no service to go to; the login after it starts and attaches a new one, and
    // the old one's value is gone with it.
    ASSERT_TRUE(Says(host, "threads left 0")) << host.Output();
    const std::string out = host.Output();
    EXPECT_EQ(qtest::CountOf(host, "call 0x8007 ret=1"), 3) << out;
    EXPECT_EQ(qtest::CountOf(host, "call 0x110C ret=1"), 2) << out;
    EXPECT_EQ(out.find("value=v"), std::string::npos) << out;
    auto fresh = Open();
    if (fresh) {
        EXPECT_NE(fresh->servicePid(), pid);
    }
}

TEST_F(QuorlinkServiceTest, UnloadingTheLibraryLeavesNoThread) {
    auto& host = Host({"init=1", "window", Login(), "passport", "set=k=v", "unload"});
    ASSERT_TRUE(Says(host, "threads left")) << host.Output();
    EXPECT_NE(host.Output().find("threads left 0"), std::string::npos) << host.Output();
    EXPECT_EQ(host.Wait(10000), 0);
}

// The error reports' start loads the HTTP layer's library: neither the initialization, nor a call
// the library answers alone, nor the login that starts the service pays for it; the next call does.
TEST_F(QuorlinkServiceTest, TheHttpLibraryIsLoadedAtTheCallAfterTheServicesStart) {
    auto& host = Host({"init=1", "window", Login(), "http-library", "passport", "http-library", "set=k=v",
                       "http-library", "unload"});
    ASSERT_EQ(host.Wait(60000), 0) << host.Output();
    const std::string out = host.Output();
    const auto first = out.find("http library loaded=0");
    const auto second = out.find("http library loaded=0", first + 1);
    EXPECT_NE(second, std::string::npos) << out;
    EXPECT_NE(out.find("http library loaded=1", second), std::string::npos) << out;
    EXPECT_LT(out.find("call 0x110C ret=1"), second) << out;
}

// Initialization starts the error reports on a thread of their own, whose first fetch needs the HTTP
// layer's library; an unload holds the loader's lock while it waits for that thread, so the library
// must not be left for that thread to load. Several hosts, as the thread's turn at the loader varies.
TEST_F(QuorlinkServiceTest, AnUnloadRightAfterInitializationEnds) {
    for (int i = 0; i < 6; ++i) Host({"init=2", "unload"});
    for (auto& host : hosts_) {
        EXPECT_EQ(host.Wait(20000), 0) << host.Output();
        EXPECT_NE(host.Output().find("threads left 0"), std::string::npos) << host.Output();
    }
}

}  // namespace
