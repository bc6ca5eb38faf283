// Two hosts of one user on one service, and one of them killed while it holds an event it has not
// read: the service stops waiting for the dead reader, and the other host still gets every event
// that comes later, in order, and its calls are still answered.
//
// The events are friend requests (0x1005), which carol, a raw client of the login server, sends to
// alice; a game whose hosts are shown friend requests is named at initialize. Such an event is
// shown once, by the last reader: with both hosts alive either may show it.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>

#include "testpeers/host/host_test_fixture.h"
#include "testpeers/messenger/messenger_testing.h"

namespace {

constexpr const char* kShowsFriendRequests = "init=73739";  // game 0x1200B
constexpr uint32_t kFriendRequestEvent = 0x1005;

class HostKilledInAnEventTest : public qtest::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        manager_.SetPacketFactory(&CreateServerPacket);
    }

    // Carol logs in to the login server, as the sender of the friend requests.
    void CarolLogsIn() {
        carol_ = std::make_unique<qmsg::RawClient>(manager_);
        ASSERT_TRUE(carol_->Connect(server_->Port()));
        carol_->Send(qmsg::LoginPacket("carol", "pw-c"));
        auto reply = carol_->Expect<CLoginReplyPacket>();
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->result, 0u);
    }

    void AskAlice(int number) {
        auto* request = new CRequestNewFriendPacket;
        request->loginID.Assign(u"alice");
        request->message.Assign(plat::Widen("ask#" + std::to_string(number)));
        carol_->Send(request);
    }

    // How a host tells the request of `number`.
    static std::string Request(int number) { return ": ask#" + std::to_string(number) + " (event 0x1005)"; }

    CConnectionManager manager_;
    std::unique_ptr<qmsg::RawClient> carol_;
};

TEST_F(HostKilledInAnEventTest, TheOtherHostGetsEveryLaterEventInOrderAndItsCallsAreAnswered) {
    const std::string done = root() + "/done";
    auto& keeper = Host({kShowsFriendRequests, "window", Servers(), Passport(), "wait=online", "wait-file=" + done,
                         "me", "logout"},
                        "keeper");
    ASSERT_TRUE(qtest::Says(keeper, "logged in", 20000)) << keeper.Output();
    // The second host's login finds the user online and is answered at once.
    auto& victim = Host({kShowsFriendRequests, "window", Servers(), Passport(), "wait=online",
                         "wait-file=" + root() + "/never=60000"},
                        "victim");
    ASSERT_TRUE(qtest::Says(victim, "logged in", 20000)) << victim.Output();
    auto service = Open();
    ASSERT_TRUE(service);
    CZTSharedInfo& block = service->block();
    ASSERT_TRUE(qtest::Eventually([&] { return Word(block.attachedCount).load() == 2; })) << keeper.Output();

    CarolLogsIn();
    // With both alive, the first request is shown by one of them.
    AskAlice(1);
    ASSERT_TRUE(qtest::Eventually(
        [&] { return qtest::CountOf(keeper, Request(1)) + qtest::CountOf(victim, Request(1)) == 1; }, 20000))
        << keeper.Output() << victim.Output();

    // A host shows an event from its window while its event thread may still hold the readers' lock:
    // the victim must not stop holding it. The lock taken once with no event offered means both
    // readers are done with the first request, and nobody takes it again before the next one.
    ASSERT_TRUE(qtest::Eventually([&] {
        return Word(block.eventPending).load() == 0 &&
               service->ReadEvent(false, nullptr, 50) == ClientLink::ReadOutcome::NoEvent;
    }, 20000));
    // The victim stops before the next request: the keeper reads it and the service waits for the victim.
    stopped_.push_back(uint32_t(victim.pid()));
    ASSERT_TRUE(qtest::StopProcess(victim.pid()));
    AskAlice(2);
    ASSERT_TRUE(qtest::Eventually(
        [&] {
            return Word(block.eventPending).load() == 1 && Word(block.eventCode).load() == kFriendRequestEvent &&
                   Word(block.receiversLeft).load() == 1;
        },
        20000))
        << keeper.Output();
    ASSERT_EQ(::kill(victim.pid(), SIGKILL), 0);
    ASSERT_EQ(victim.Wait(10000), 128 + SIGKILL);

    constexpr int kLast = 12;
    for (int n = 3; n <= kLast; ++n) AskAlice(n);
    ASSERT_TRUE(qtest::Says(keeper, Request(kLast), 30000)) << keeper.Output();
    EXPECT_FALSE(service->ServiceEnded(0));
    { std::ofstream(done).put('\n'); }
    ASSERT_EQ(keeper.Wait(30000), 0) << keeper.Output();

    const std::string out = keeper.Output();
    std::size_t previous = 0;
    for (int n = 3; n <= kLast; ++n) {
        const std::size_t at = out.find(Request(n));
        ASSERT_NE(at, std::string::npos) << "request " << n << " lost\n" << out;
        EXPECT_GT(at, previous) << "request " << n << " out of order\n" << out;
        EXPECT_EQ(qtest::CountOf(keeper, Request(n)), 1) << out;
        previous = at;
    }
    // The service that lived through it answered the keeper's later call.
    EXPECT_NE(out.find("keeper: own record (0x2001): login id alice, online", previous), std::string::npos) << out;
}

}  // namespace
