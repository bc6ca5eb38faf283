// Installs the crash-dump writer for the folder of its first argument, then faults writing to
// address 0x1000 a few calls deep. Second argument: "fault" (the default), "abort" (aborts
// instead) or "no-fds" (faults with every descriptor taken); a third moves the writer to that
// folder before the crash.
#include <fcntl.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

// Opens files until no descriptor is left (under a low limit, so it ends soon).
void TakeEveryDescriptor() {
    const rlimit low{64, 64};
    setrlimit(RLIMIT_NOFILE, &low);
    while (open("/dev/null", O_RDONLY) >= 0) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string mode = argc > 2 ? argv[2] : "fault";
    plat::CrashSystemFacts facts;
    facts.osMajor = 6;
    facts.osMinor = 1;
    facts.osBuild = 7601;
    facts.osPlatform = 2;
    facts.processorArchitecture = plat::ThisProcessorArchitecture();
    if (!plat::InstallCrashDumpWriter(argv[1], "BQD2_1_0000000000000001_", facts)) return 3;
    if (argc > 3 && !plat::InstallCrashDumpWriter(argv[3], "BQD2_1_0000000000000002_", facts)) return 4;
    std::puts("installed");
    std::fflush(stdout);
    if (mode == "no-fds") TakeEveryDescriptor();
    return Fault(3, mode == "abort");
}
