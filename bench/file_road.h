// A 64 MiB file from alice to bob through the real programs (bench/two_users.h): alice's Quorhost
// reads and sends it on the session route the services chose, bob's writes it into his download
// folder. Beside it, the same bytes copied through one raw loopback TCP connection (file to socket
// to file) in the same run; the CPU each end's Quorhost spent per MiB, from /proc. The aim: at least
// half the raw copy's throughput.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/process_cpu.h"
#include "bench/raw_tcp.h"
#include "bench/summary_reporter.h"
#include "bench/two_users.h"

namespace bench {

inline constexpr const char* kRawFileCopy = "BM_RawTcpFileCopy64MiB";
inline constexpr const char* kFileTransfer = "BM_FileTransfer64MiB";
inline constexpr int64_t kFileBytes = int64_t(64) << 20;
inline constexpr double kMiB = 1024.0 * 1024.0;

// The run's file of kFileBytes pseudo-random bytes (nothing to gain from compression), made once;
// "" when it cannot be written.
inline std::string SourceFile(const TwoUsers& users) {
    const std::string path = users.folder() + "/source.bin";
    if (std::ifstream(path).good()) return path;
    std::vector<uint64_t> bytes(kFileBytes / sizeof(uint64_t));
    std::mt19937_64 random(64);
    for (uint64_t& word : bytes) word = random();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(kFileBytes));
    return out.good() ? path : "";
}

inline bool SameFiles(const std::string& a, const std::string& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> p(1 << 20), q(1 << 20);
    while (x && y) {
        x.read(p.data(), std::streamsize(p.size()));
        y.read(q.data(), std::streamsize(q.size()));
        if (x.gcount() != y.gcount() || std::memcmp(p.data(), q.data(), std::size_t(x.gcount())) != 0) return false;
    }
    return x.eof() && y.eof();
}

// The users and the source file, or null with the benchmark skipped.
inline TwoUsers* FileUsers(benchmark::State& state, std::string& source) {
    std::string why;
    TwoUsers* users = TwoUsers::Shared(&why);
    if (!users) {
        state.SkipWithError(why.c_str());
        return nullptr;
    }
    source = SourceFile(*users);
    if (source.empty()) {
        state.SkipWithError("cannot write the file to send");
        return nullptr;
    }
    return users;
}

// Each iteration a new name for the same bytes (a link to the source), offered by alice and
// accepted by bob; timed from alice's send call to bob's window told the file complete. Every copy is
// compared with the source, then removed.
inline void BM_FileTransfer64MiB(benchmark::State& state) {
    std::string source;
    TwoUsers* users = FileUsers(state, source);
    if (!users) return;
    static int sent = 0;
    const int64_t cpuStart[2] = {users->ServiceCpuNs(0), users->ServiceCpuNs(1)};
    int64_t ownNs = 0;
    for (auto _ : state) {
        const std::string name = "file-" + std::to_string(++sent) + ".bin";
        const std::string path = users->folder() + "/" + name, copy = users->folder() + "/inbox/" + name;
        std::remove(path.c_str());
        if (::link(source.c_str(), path.c_str()) != 0) {
            state.SkipWithError("cannot link the file to send");
            break;
        }
        int64_t ns = 0;
        std::string why;
        const int64_t ownBefore = qbench::ProcessCpuNs();
        const bool arrived = users->SendFile(path, &ns, &why);
        ownNs += qbench::ProcessCpuNs() - ownBefore;
        const bool same = arrived && SameFiles(source, copy);
        std::remove(path.c_str());
        std::remove(copy.c_str());
        if (!arrived || !same) {
            state.SkipWithError(arrived ? "the copy differs from the file sent" : why.c_str());
            break;
        }
        state.SetIterationTime(double(ns) / 1e9);
    }
    const double mib = double(state.iterations()) * double(kFileBytes) / kMiB;
    if (mib <= 0) return;
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
    state.counters["sender_service_ms_per_MiB"] = double(users->ServiceCpuNs(0) - cpuStart[0]) / 1e6 / mib;
    state.counters["receiver_service_ms_per_MiB"] = double(users->ServiceCpuNs(1) - cpuStart[1]) / 1e6 / mib;
    // The session server's relay (when it carries the session) runs in this process.
    state.counters["servers_ms_per_MiB"] = double(ownNs) / 1e6 / mib;
    state.SetLabel(users->fileRoute());
}

inline void BM_RawTcpFileCopy64MiB(benchmark::State& state) {
    std::string source;
    TwoUsers* users = FileUsers(state, source);
    if (!users) return;
    const std::string copy = users->folder() + "/inbox/raw-copy.bin";
    const int64_t cpuStart = qbench::ProcessCpuNs();
    for (auto _ : state) {
        if (qbench::CopyFileThroughTcp(source, copy) != kFileBytes) {
            state.SkipWithError("the copy failed");
            break;
        }
    }
    std::remove(copy.c_str());
    const double mib = double(state.iterations()) * double(kFileBytes) / kMiB;
    if (mib <= 0) return;
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
    state.counters["both_ends_ms_per_MiB"] = double(qbench::ProcessCpuNs() - cpuStart) / 1e6 / mib;
}

inline void RegisterFileRoad() {
    benchmark::RegisterBenchmark(kRawFileCopy, BM_RawTcpFileCopy64MiB)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(kFileTransfer, BM_FileTransfer64MiB)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
}

inline void PrintFileSummary(const SummaryReporter& times) {
    const double raw = times.Seconds(kRawFileCopy);
    const double transfer = times.Seconds(kFileTransfer);
    if (raw <= 0 || transfer <= 0) return;
    const double mib = double(kFileBytes) / kMiB;
    const TwoUsers* users = TwoUsers::Running();
    std::printf("file: 64 MiB in %.0f ms = %.1f MiB/s = %.2fx the raw loopback TCP copy (%.1f MiB/s); aim at least "
                "0.5x; route: %s\n",
                transfer * 1e3, mib / transfer, raw / transfer, mib / raw, users ? users->fileRoute().c_str() : "");
    std::printf("file: CPU per MiB: sender's Quorhost %.2f ms, receiver's Quorhost %.2f ms, the servers' process "
                "%.2f ms; the raw copy's two ends %.2f ms\n",
                times.Counter(kFileTransfer, "sender_service_ms_per_MiB"),
                times.Counter(kFileTransfer, "receiver_service_ms_per_MiB"),
                times.Counter(kFileTransfer, "servers_ms_per_MiB"), times.Counter(kRawFileCopy, "both_ends_ms_per_MiB"));
}

}  // namespace bench
