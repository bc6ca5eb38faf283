// A login server that takes the service's connection and then says nothing, or sends part of a frame
// and stops: through quor-host on the real libQuorlink.so and Quorhost, the login ends as a failed
// one (0x1001 with -99) well inside the host's own wait, Quorhost's line names the cause, and the
// server sees the connection dropped. Both servers are waited out at once, one user each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/net/messenger_login.h"
#include "testpeers/frame_peer.h"
#include "testpeers/host/host_test_fixture.h"

namespace {

using LoginReplyLimitTest = qtest::HostTest;

TEST_F(LoginReplyLimitTest, ASilentAndAStallingLoginServerEachEndTheLoginAsAFailedOne) {
    const std::vector<uint8_t> reply = qpeer::FrameBytes(11, std::vector<uint8_t>(40, 0));
    const struct Case {
        const char* name;
        const char* user;
        const char* passport;
        qpeer::FrameScript script;
    } cases[] = {
        {"silent", "alice", qtest::kAlicePassport, qpeer::FrameScript().Expect().AwaitClose()},
        {"stalled inside a frame", "bob", qtest::kBobPassport,
         qpeer::FrameScript().Expect().Send(std::vector<uint8_t>(reply.begin(), reply.begin() + 10)).AwaitClose()},
    };
    // The host waits well past the service's limit, and less than the library's own waits.
    const std::string wait = "wait=refused=" + std::to_string(MessengerLogin::kLoginReplyLimitMs + 20000);
    std::vector<std::unique_ptr<qpeer::FramePeer>> peers;
    std::vector<qtest::HelperProcess*> hosts;
    for (const Case& c : cases) {
        peers.push_back(std::make_unique<qpeer::FramePeer>());
        ASSERT_TRUE(peers.back()->Start(c.script, 120000));
        hosts.push_back(&Host({"init=2", "window", "servers=1:127.0.0.1:" + std::to_string(peers.back()->Port()),
                               std::string("passport=") + c.passport, wait},
                              c.user));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        qtest::HelperProcess& host = *hosts[i];
        ASSERT_EQ(host.Wait(120000), 0) << host.Output();
        const std::string out = host.Output();
        const std::size_t called = out.find(std::string(c.user) + ": log in with a passport (0x110C): result 1");
        ASSERT_NE(called, std::string::npos) << out;
        EXPECT_NE(out.find(std::string(c.user) + ": login refused (event 0x1001, result -99)", called), std::string::npos)
            << out;
        const std::string cause = "Quorhost: login failed: no answer from 127.0.0.1:" +
                                  std::to_string(peers[i]->Port()) + " within " +
                                  std::to_string(MessengerLogin::kLoginReplyLimitMs / 1000) + " s";
        EXPECT_NE(out.find(cause), std::string::npos) << cause << "\n" << out;
        EXPECT_EQ(out.find("logged in (event 0x1001"), std::string::npos) << out;
        EXPECT_TRUE(peers[i]->Finish(20000)) << peers[i]->Failure();
        ASSERT_EQ(peers[i]->Frames().size(), 1u);
        EXPECT_EQ(peers[i]->Frames()[0].code, 212u);  // the login it never answered
    }
}

}  // namespace
