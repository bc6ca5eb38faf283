// Chat messages between two users, each a host on the real libQuorlink.so with a Quorhost of its
// own, logged in to the loopback servers: the time from alice's send call to bob's window (median and
// 90th percentile) and messages per second one way, beside a small call's round trip through the
// library and one loopback TCP round trip, measured in the same run. The last lines give the ratio
// to the aim (3 call round trips + 1 TCP round trip) and the route the session took.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "bench/call_round_trip.h"
#include "bench/chat_road.h"
#include "bench/two_users.h"
#include "bench/user_host.h"

int main(int argc, char** argv) {
    if (!std::getenv("QUOR_QUORHOST")) ::setenv("QUOR_QUORHOST", QUORHOST_PATH, 1);
    if (argc == 4 && std::strcmp(argv[1], "--bench-user") == 0)
        return bench::RunUserHost(std::atoi(argv[2]), std::atol(argv[3]));
    benchmark::Initialize(&argc, argv);
    bench::RegisterCallRoundTrip();
    bench::RegisterChatRoad();
    bench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::PrintChatSummary(reporter);
    bench::TwoUsers::EndShared();
    benchmark::Shutdown();
    return 0;
}
