// A registry value write (lock, read, decode, encode, atomic replace of the hive) beside a bare
// atomic write of a file of the hive's size; a value read beside a bare read of that file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/file_io.h"
#include "platform/known_folders.h"
#include "platform/registry.h"

namespace {

// A hive of some realistic size: a few keys of a few values each.
std::optional<plat::RegKey> Prepare() {
    static bool done = false;
    if (!done) {
        char pattern[] = "/tmp/quor-bench-XXXXXX";
        if (!::mkdtemp(pattern)) return std::nullopt;
        ::setenv("QUOR_ROOT", pattern, 1);
        for (int k = 0; k < 20; ++k) {
            auto key = plat::RegKey::Create(plat::RegHive::CurrentUser, u"Software\\Bench\\K" + std::u16string(1, u'a' + k));
            for (int v = 0; key && v < 10; ++v) key->WriteString(std::u16string(1, u'a' + v), u"some value text");
        }
        done = true;
    }
    return plat::RegKey::Create(plat::RegHive::CurrentUser, u"Software\\Bench\\Ka");
}

std::string HivePath() { return plat::PlatformRoot() + "/Registry/CurrentUser.hive"; }

void BM_RegistryWriteU32(benchmark::State& state) {
    const auto key = Prepare();
    uint32_t n = 0;
    for (auto _ : state) key->WriteU32(u"Counter", n++);
}
BENCHMARK(BM_RegistryWriteU32);

void BM_BaselineAtomicWriteOfHiveSize(benchmark::State& state) {
    Prepare();
    std::vector<uint8_t> bytes;
    plat::ReadWholeFile(HivePath(), bytes, plat::kMaxRegHiveBytes);
    const std::string path = plat::PlatformRoot() + "/baseline.bin";
    for (auto _ : state) plat::WriteFileAtomic(path, bytes);
}
BENCHMARK(BM_BaselineAtomicWriteOfHiveSize);

void BM_RegistryReadString(benchmark::State& state) {
    const auto key = Prepare();
    std::u16string out;
    for (auto _ : state) benchmark::DoNotOptimize(key->ReadString(u"e", out));
}
BENCHMARK(BM_RegistryReadString);

void BM_BaselineReadHiveFile(benchmark::State& state) {
    Prepare();
    std::vector<uint8_t> bytes;
    for (auto _ : state) benchmark::DoNotOptimize(plat::ReadWholeFile(HivePath(), bytes, plat::kMaxRegHiveBytes));
}
BENCHMARK(BM_BaselineReadHiveFile);

}  // namespace

BENCHMARK_MAIN();
