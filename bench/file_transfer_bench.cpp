// A 64 MiB file from one user to the other through two real Quorhost processes and the session route
// their services choose, beside a raw loopback TCP copy of the same bytes in the same run, with the
// CPU time per MiB of each end's Quorhost. The last lines give the ratio to the aim (at least 0.5x
// the raw copy), the route and the CPU.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "bench/file_road.h"
#include "bench/two_users.h"
#include "bench/user_host.h"

int main(int argc, char** argv) {
    if (!std::getenv("QUOR_QUORHOST")) ::setenv("QUOR_QUORHOST", QUORHOST_PATH, 1);
    if (argc == 4 && std::strcmp(argv[1], "--bench-user") == 0)
        return bench::RunUserHost(std::atoi(argv[2]), std::atol(argv[3]));
    benchmark::Initialize(&argc, argv);
    bench::RegisterFileRoad();
    bench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::PrintFileSummary(reporter);
    bench::TwoUsers::EndShared();
    benchmark::Shutdown();
    return 0;
}
