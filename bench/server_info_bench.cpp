// A server-address query that finds no change (the change scan of the six layers, then a copy of
// the entry under the read lock) beside the bare directory lookups of the three watched files.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "config/path_utils.h"
#include "config/server_info_manager.h"
#include "platform/file_io.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

class BenchPaths : public ProgramPathSource {
public:
    std::u16string OwnProgram() override { return own; }
    std::u16string ParentProgram() override { return u""; }
    std::u16string own;
};

class BenchManager : public CZTServerInfoManager {};

std::string Folder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/quor-bench-XXXXXX";
        if (!::mkdtemp(pattern)) return std::string();
        ::setenv("QUOR_ROOT", pattern, 1);
        const std::string app = std::string(pattern) + "/app";
        const std::string ini = "[Settings]\nServerIp=127.0.0.1\nServerPort=4000\n";
        const std::string cfg =
            "<ServerConfig><ChannelServer><Server PublicIP=\"127.0.0.1\" ClientPort=\"1\"/></ChannelServer></ServerConfig>";
        plat::WriteFileAtomic(app + "/quorlink.ini", ini.data(), ini.size());
        plat::WriteFileAtomic(app + "/Quorhost.ini", ini.data(), ini.size());
        plat::WriteFileAtomic(app + "/quorlink.cfg", cfg.data(), cfg.size());
        static BenchPaths paths;
        paths.own = plat::Widen(app + "/Bench");
        SetProgramPathSource(&paths);
        return app;
    }();
    return folder;
}

void BM_QueryWithoutChange(benchmark::State& state) {
    Folder();
    BenchManager manager;
    manager.GetAuthServer();  // the first query loads and merges
    for (auto _ : state) benchmark::DoNotOptimize(manager.GetAuthServer());
}
BENCHMARK(BM_QueryWithoutChange);

void BM_BaselineThreeDirectoryLookups(benchmark::State& state) {
    const std::string app = Folder();
    const std::string files[] = {app + "/quorlink.ini", app + "/Quorhost.ini", app + "/quorlink.cfg"};
    for (auto _ : state) {
        for (const std::string& f : files) benchmark::DoNotOptimize(plat::GetFileInfo(f));
    }
}
BENCHMARK(BM_BaselineThreeDirectoryLookups);

}  // namespace

BENCHMARK_MAIN();
