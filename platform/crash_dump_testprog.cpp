// Installs the crash-dump writer for the folder of its first argument, then faults writing to
// address 0x1000 a few calls deep (second argument "abort": aborts instead).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/crash_dump.h"

namespace {

[[gnu::noinline]] int Fault(int depth, bool abortInstead) {
    // Asking for the frame keeps a frame pointer in optimized builds too, so the chain can be walked.
    [[maybe_unused]] void* volatile frame = __builtin_frame_address(0);
    if (depth > 0) return Fault(depth - 1, abortInstead) + 1;
    if (abortInstead) std::abort();
    *reinterpret_cast<volatile int*>(0x1000) = 1;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    plat::CrashSystemFacts facts;
    facts.osMajor = 6;
    facts.osMinor = 1;
    facts.osBuild = 7601;
    facts.osPlatform = 2;
    facts.processorArchitecture = plat::ThisProcessorArchitecture();
    if (!plat::InstallCrashDumpWriter(argv[1], "BQD2_1_0000000000000001_", facts)) return 3;
    std::puts("installed");
    std::fflush(stdout);
    return Fault(3, argc > 2 && std::strcmp(argv[2], "abort") == 0);
}
