// The road to the login server stops carrying packets under a logged-in user, through quor-host on the
// real libQuorlink.so and Quorhost: what the service sends then stays unacknowledged, and the service
// ends the main connection within its limit and tells it as a failed connection to the server.
//
// Loopback can be cut only in a network of the test's own: the test runs itself again inside one
// (the platform's net_namespace helper, which needs no privilege), and is skipped where the system
// does not let it make one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/known_folders.h"
#include "service/net/main_connection.h"
#include "testpeers/host/host_test_fixture.h"

namespace {

using SilentRoadTest = qtest::HostTest;

// Set for the run inside the network of its own.
constexpr const char* kInsideOwnNetwork = "QUOR_TEST_OWN_NETWORK";
constexpr int kNoNamespace = 77;  // the helper's

TEST_F(SilentRoadTest, AMainConnectionWhoseDataGoesUnacknowledgedEndsAsAFailedConnection) {
    if (!std::getenv(kInsideOwnNetwork)) {
        // The run inside is this one test whole: a shard's share of a run that splits the program
        // (scripts/run_suites.sh) would hand it another shard's share of its one test, or none.
        std::vector<std::pair<std::string, std::string>> sharding;
        for (const char* name : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE"}) {
            if (const char* value = std::getenv(name)) sharding.emplace_back(name, value);
            ::unsetenv(name);
        }
        ::setenv(kInsideOwnNetwork, "1", 1);
        auto inside = qtest::HelperProcess::Start(
            "net_namespace", {"run", plat::ExecutablePath(), "--gtest_filter=SilentRoadTest.*"});
        ::unsetenv(kInsideOwnNetwork);
        for (const auto& [name, value] : sharding) ::setenv(name.c_str(), value.c_str(), 1);
        const std::optional<int> exited = inside.Wait(150000);
        ASSERT_TRUE(exited) << inside.Output();
        if (*exited == kNoNamespace) GTEST_SKIP() << inside.Output();
        EXPECT_EQ(*exited, 0) << inside.Output();
        EXPECT_NE(inside.Output().find("[  PASSED  ] 1 test."), std::string::npos) << inside.Output();
        return;
    }
    const std::string in = root() + "/in", go = root() + "/go";
    // Once the road is cut the settings change goes out and is never acknowledged.
    auto& host = Host({"init=1", "window", Servers(), Passport(), "wait=online", "touch=" + in, "wait-file=" + go,
                       "set-settings=1=0=0=0",
                       "wait=offline=" + std::to_string(MainConnection::kUnacknowledgedLimitMs + 30000), "me"});
    ASSERT_TRUE(qtest::Eventually([&] { return std::ifstream(in).good(); }, 30000)) << host.Output();
    auto cut = qtest::HelperProcess::Start("net_namespace", {"loopback-down"});
    ASSERT_EQ(cut.Wait(10000), 0) << cut.Output();
    { std::ofstream(go).put('\n'); }
    ASSERT_EQ(host.Wait(120000), 0) << host.Output();
    const std::string out = host.Output();
    const std::size_t online = out.find("alice: logged in (event 0x1001, result 0)");
    ASSERT_NE(online, std::string::npos) << out;
    EXPECT_NE(out.find("alice: offline, the connection failed (event 0x1002, reason 1)", online), std::string::npos)
        << out;
    const std::string cause = "Quorhost: the connection to the login server 127.0.0.1:" +
                              std::to_string(server_->Port()) + " ended: connection timed out";
    EXPECT_NE(out.find(cause), std::string::npos) << cause << "\n" << out;
}

}  // namespace
