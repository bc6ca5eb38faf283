// Cross-process helper of the platform tests:
//   parent-exe                          prints the parent's program path
//   reg-write <key> <prefix> <count> [go]  writes u32 values <prefix>0.. into an HKCU key; with
//                                       `go`, sets the event <prefix>!ready and first waits for `go`
//   ini-write <path> <prefix> <count> <go>  sets <prefix>!ready, waits for `go`, then writes the keys
//                                       <prefix>0.. of section [S], one write each
//   known-folder                        prints the Temp folder (0) or why it was refused (1)
//   lock-hold <path>                    takes the file lock, prints "held", keeps it for up to 30 s
//   command-line ...                    prints its own command line as the platform reads it
//   http-unload <url>                   with the HTTP library unloaded when idle, prints whether
//                                       libcurl is mapped before, during and after two fetches of <url>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <unistd.h>

#include "platform/file_lock.h"
#include "platform/http.h"
#include "platform/ini_file.h"
#include "platform/known_folders.h"
#include "platform/named.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace {

bool CurlMapped() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("libcurl") != std::string::npos) return true;
    return false;
}

// "before=0 open=1 body=<bytes> after=0 again=<bytes> end=0" when the library comes and goes with
// each transfer.
int HttpUnload(const char* url) {
    plat::UnloadHttpLibraryWhenIdle();
    std::printf("before=%d", CurlMapped());
    plat::HttpRequest get;
    get.url = url;
    plat::HttpError error;
    {
        auto transfer = plat::HttpTransfer::Open(get, error);
        if (!transfer) return 3;
        std::printf(" open=%d", CurlMapped());
        char body[256];
        int64_t total = 0;
        for (int64_t n; (n = transfer->Read(body, sizeof body)) > 0;) total += n;
        std::printf(" body=%lld", static_cast<long long>(total));
    }
    std::printf(" after=%d", CurlMapped());
    const plat::HttpResponse again = plat::HttpFetch(get, 1 << 20);
    std::printf(" again=%zu", again.completed ? again.body.size() : std::size_t(0));
    plat::UrlParts parts;
    std::printf(" split=%d end=%d\n", plat::ParseUrl(url, parts), CurlMapped());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "http-unload") == 0) return HttpUnload(argv[2]);
    if (argc >= 2 && std::strcmp(argv[1], "parent-exe") == 0) {
        std::printf("%s\n", plat::ParentProcessExecutablePath().c_str());
        return 0;
    }
    if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "reg-write") == 0) {
        const auto key = plat::RegKey::Create(plat::RegHive::CurrentUser, plat::Widen(argv[2]));
        if (!key) return 3;
        if (argc == 6) {
            auto go = plat::NamedEvent::Create(plat::Widen(argv[5]), true, false).object;
            auto ready = plat::NamedEvent::Create(plat::Widen(std::string(argv[3]) + "!ready"), true, false).object;
            if (!go || !ready) return 5;
            ready->Set();
            if (!go->Wait(30000)) return 6;
        }
        const int count = std::atoi(argv[4]);
        for (int i = 0; i < count; ++i) {
            const std::string name = argv[3] + std::to_string(i);
            if (key->WriteU32(plat::Widen(name), static_cast<uint32_t>(i)) != plat::RegResult::Ok) return 4;
        }
        return 0;
    }
    if (argc == 6 && std::strcmp(argv[1], "ini-write") == 0) {
        auto go = plat::NamedEvent::Create(plat::Widen(argv[5]), true, false).object;
        auto ready = plat::NamedEvent::Create(plat::Widen(std::string(argv[3]) + "!ready"), true, false).object;
        if (!go || !ready) return 5;
        ready->Set();
        if (!go->Wait(30000)) return 6;
        for (int i = 0; i < std::atoi(argv[4]); ++i) {
            const std::string key = argv[3] + std::to_string(i);
            if (!plat::WritePrivateProfileString("S", key, "v", argv[2])) return 4;
        }
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "known-folder") == 0) {
        std::string error;
        const std::string folder = plat::PlatformFolder("Temp", &error);
        std::printf("%s\n", folder.empty() ? error.c_str() : folder.c_str());
        return folder.empty() ? 1 : 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "lock-hold") == 0) {
        plat::FileLock lock(argv[2], 10000);
        if (!lock.held()) return 3;
        std::printf("held\n");
        std::fflush(stdout);
        ::sleep(30);  // the test kills us long before
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "command-line") == 0) {
        std::printf("%s\n", plat::Narrow(plat::CurrentCommandLine()).c_str());
        return 0;
    }
    std::fprintf(stderr, "unknown command\n");
    return 2;
}
