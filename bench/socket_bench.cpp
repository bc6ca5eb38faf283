// Packets through a pair of synchronous packet sockets on loopback, beside raw blocking TCP send/recv
// of the same frame bytes. Small: a 16-byte body, packets per second. Large: a 60000-byte body,
// bytes per second. "Fresh" builds, seals and frames a new packet for every send (as callers do);
// "Prebuilt" sends one framed packet again and again (the transport alone), "Plain" the same without
// scrambling (as bulk session data goes); "CodecOnly" is the body codec of the same packets without
// any socket.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "bench/blob_packet.h"
#include "bench/raw_tcp.h"
#include "infra/packet_socket.h"

namespace {

constexpr int kBatch = 1000;

using BlobPacket = qbench::BlobPacket<CUPacket>;
constexpr auto CreateBlob = &qbench::CreateBlobPacket<CUPacket>;

BlobPacket* MakePacket(std::size_t size, bool scrambled = true) {
    return qbench::MakeBlobPacket<CUPacket>(size, scrambled);
}

constexpr uint32_t kSync = CPacketSocket::kFlagSynchronous | CPacketSocket::kFlagBindKeepsState;

// A connected pair of packet sockets; a receiver thread pops packets and counts them.
class PacketPair {
public:
    PacketPair() : listener_(kSync, 0, CreateBlob), client_(kSync, 0, CreateBlob) {
        listener_.SetAddress(u"127.0.0.1", 0);
        listener_.Listen(plat::LoopbackIpv4());
        client_.SetAddress(u"127.0.0.1", listener_.GetLocalPort());
        std::thread t([&] { client_.Connect(1); });
        server_.reset(listener_.Accept());
        t.join();
        receiver_ = std::thread([this] {
            while (CUPacket* p = server_->PeekPacket()) {
                benchmark::DoNotOptimize(static_cast<BlobPacket*>(p)->view);
                server_->PopPacket();
                received_.fetch_add(1, std::memory_order_release);
                if (received_.load(std::memory_order_relaxed) == target_.load(std::memory_order_acquire))
                    received_.notify_one();
            }
        });
    }
    ~PacketPair() {
        client_.Close();
        receiver_.join();
    }
    bool Ok() const { return server_ && client_.GetState() == CPacketSocket::kConnected; }
    CPacketSocket& Client() { return client_; }
    // Sends through `send` `count` times and waits until the receiver has all of them.
    template <class Send>
    void Batch(int count, Send&& send) {
        const long goal = received_.load() + count;
        target_.store(goal, std::memory_order_release);
        for (int i = 0; i < count; ++i) send();
        for (long now; (now = received_.load(std::memory_order_acquire)) < goal;) received_.wait(now);
    }

private:
    CPacketSocket listener_, client_;
    std::unique_ptr<CPacketSocket> server_;
    std::thread receiver_;
    std::atomic<long> received_{0};
    std::atomic<long> target_{-1};
};

void PacketBench(benchmark::State& state, std::size_t body, bool fresh, bool scrambled = true) {
    PacketPair pair;
    if (!pair.Ok()) {
        state.SkipWithError("no connection");
        return;
    }
    BlobPacket* prebuilt = MakePacket(body, scrambled);
    prebuilt->AddRef();
    const uint32_t frameLength = prebuilt->GetFrameLength();
    const qbench::ProcessCpu cpu;
    for (auto _ : state) {
        pair.Batch(kBatch, [&] {
            if (fresh) {
                BlobPacket* p = MakePacket(body);
                pair.Client().SendPacket(p);
                p->Release();
            } else {
                pair.Client().SendPacket(prebuilt);
            }
        });
    }
    cpu.Report(state, int64_t(state.iterations()) * kBatch);
    prebuilt->Release();
    prebuilt->Release();
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
    state.SetBytesProcessed(int64_t(state.iterations()) * kBatch * frameLength);
}

void RawBench(benchmark::State& state, std::size_t body) {
    qbench::RawTcpBench(state, qbench::FrameOf(MakePacket(body)), kBatch);
}

// No sockets: building, framing, opening and decoding the same packets on one thread, to show how
// much of the packet path the body codec takes by itself. Bodies are opened in one stream, as a
// packet socket opens them.
void CodecBench(benchmark::State& state, std::size_t body) {
    int64_t bytes = 0;
    CISmartStream in;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            BlobPacket* p = MakePacket(body);
            p->AddRef();
            BlobPacket received;
            in.Open(p->GetFrameBuffer() + kFrameHeaderSize, p->GetFrameLength() - kFrameHeaderSize);
            benchmark::DoNotOptimize(received.Deserialize(in));
            bytes += p->GetFrameLength();
            p->Release();
            p->Release();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
    state.SetBytesProcessed(bytes);
}

constexpr std::size_t kSmall = 16;
constexpr std::size_t kLarge = 60000;

void BM_SmallRawTcp(benchmark::State& s) { RawBench(s, kSmall); }
void BM_SmallPacketsFresh(benchmark::State& s) { PacketBench(s, kSmall, true); }
void BM_SmallPacketsPrebuilt(benchmark::State& s) { PacketBench(s, kSmall, false); }
void BM_SmallCodecOnly(benchmark::State& s) { CodecBench(s, kSmall); }
void BM_LargeRawTcp(benchmark::State& s) { RawBench(s, kLarge); }
void BM_LargePacketsFresh(benchmark::State& s) { PacketBench(s, kLarge, true); }
void BM_LargePacketsPrebuilt(benchmark::State& s) { PacketBench(s, kLarge, false); }
void BM_LargePlainPacketsPrebuilt(benchmark::State& s) { PacketBench(s, kLarge, false, false); }
void BM_LargeCodecOnly(benchmark::State& s) { CodecBench(s, kLarge); }

BENCHMARK(BM_SmallRawTcp)->UseRealTime();
BENCHMARK(BM_SmallPacketsFresh)->UseRealTime();
BENCHMARK(BM_SmallPacketsPrebuilt)->UseRealTime();
BENCHMARK(BM_SmallCodecOnly);
BENCHMARK(BM_LargeRawTcp)->UseRealTime();
BENCHMARK(BM_LargePacketsFresh)->UseRealTime();
BENCHMARK(BM_LargePacketsPrebuilt)->UseRealTime();
BENCHMARK(BM_LargePlainPacketsPrebuilt)->UseRealTime();
BENCHMARK(BM_LargeCodecOnly);

}  // namespace

BENCHMARK_MAIN();
