// Packets through a pair of synchronous packet sockets on loopback, beside raw blocking TCP send/recv
// of the same frame bytes. Small: a 16-byte body, packets per second. Large: a 60000-byte body,
// bytes per second. "Fresh" builds, seals and frames a new packet for every send (as callers do);
// "Prebuilt" sends one framed packet again and again (the transport alone); "CodecOnly" is the body
// codec of the same packets without any socket.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "infra/packet_socket.h"

namespace {

constexpr int kBatch = 1000;

class BlobPacket : public CUPacket {
public:
    static constexpr uint32_t kCode = 40;
    BlobPacket() : CUPacket(kCode) {}
    void Serialize(COSmartStream& out) override { out.WriteBlob(data.data(), uint32_t(data.size())); }
    bool Deserialize(CISmartStream& in) override {
        uint32_t length = 0xFFFFFFFFu;
        view = in.ReadBlob(nullptr, length);
        viewLength = length;
        return in.IsSignatureValid();
    }
    std::vector<uint8_t> data;
    const uint8_t* view = nullptr;
    uint32_t viewLength = 0;
};

CUPacket* CreateBlob(uint32_t code) { return code == BlobPacket::kCode ? new BlobPacket : nullptr; }

BlobPacket* MakePacket(std::size_t size) {
    auto* p = new BlobPacket;
    p->data.assign(size, 0xA5);
    return p;
}

constexpr uint32_t kSync = CPacketSocket::kFlagSynchronous | CPacketSocket::kFlagBindKeepsState;

// A connected pair of packet sockets; a receiver thread pops packets and counts them.
class PacketPair {
public:
    PacketPair() : listener_(kSync, 0, &CreateBlob), client_(kSync, 0, &CreateBlob) {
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

void PacketBench(benchmark::State& state, std::size_t body, bool fresh) {
    PacketPair pair;
    if (!pair.Ok()) {
        state.SkipWithError("no connection");
        return;
    }
    BlobPacket* prebuilt = MakePacket(body);
    prebuilt->AddRef();
    const uint32_t frameLength = prebuilt->GetFrameLength();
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
    prebuilt->Release();
    prebuilt->Release();
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
    state.SetBytesProcessed(int64_t(state.iterations()) * kBatch * frameLength);
}

// Raw blocking TCP between two plain sockets: one send() per frame, the receiver reading all it can.
class RawPair {
public:
    RawPair() {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::listen(listener, 1);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
        sender_ = ::socket(AF_INET, SOCK_STREAM, 0);
        ok_ = ::connect(sender_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
        receiver_ = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        const int one = 1;
        ::setsockopt(sender_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::setsockopt(receiver_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ok_ = ok_ && receiver_ >= 0;
    }
    ~RawPair() {
        ::close(sender_);
        if (thread_.joinable()) thread_.join();
        ::close(receiver_);
    }
    bool Ok() const { return ok_; }
    // Starts the receiver reading `total` bytes per batch for `batches` batches... until the sender
    // closes; Done(total) waits for the bytes of one batch.
    void StartReceiver() {
        thread_ = std::thread([this] {
            std::vector<uint8_t> buf(256 * 1024);
            for (;;) {
                const ssize_t n = ::recv(receiver_, buf.data(), buf.size(), 0);
                if (n <= 0) return;
                got_.fetch_add(n, std::memory_order_release);
                if (got_.load(std::memory_order_relaxed) >= target_.load(std::memory_order_acquire))
                    got_.notify_one();
            }
        });
    }
    void Batch(const std::vector<uint8_t>& frame, int count) {
        const long goal = got_.load() + long(frame.size()) * count;
        target_.store(goal, std::memory_order_release);
        for (int i = 0; i < count; ++i) {
            std::size_t sent = 0;
            while (sent < frame.size()) {
                const ssize_t n = ::send(sender_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) return;
                sent += std::size_t(n);
            }
        }
        for (long now; (now = got_.load(std::memory_order_acquire)) < goal;) got_.wait(now);
    }

private:
    int sender_ = -1, receiver_ = -1;
    bool ok_ = false;
    std::thread thread_;
    std::atomic<long> got_{0};
    std::atomic<long> target_{1L << 62};
};

void RawBench(benchmark::State& state, std::size_t body) {
    BlobPacket* p = MakePacket(body);
    p->AddRef();
    const std::vector<uint8_t> frame(p->GetFrameBuffer(), p->GetFrameBuffer() + p->GetFrameLength());
    p->Release();
    p->Release();
    RawPair pair;
    if (!pair.Ok()) {
        state.SkipWithError("no connection");
        return;
    }
    pair.StartReceiver();
    for (auto _ : state) pair.Batch(frame, kBatch);
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
    state.SetBytesProcessed(int64_t(state.iterations()) * kBatch * int64_t(frame.size()));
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
void BM_LargeCodecOnly(benchmark::State& s) { CodecBench(s, kLarge); }

BENCHMARK(BM_SmallRawTcp)->UseRealTime();
BENCHMARK(BM_SmallPacketsFresh)->UseRealTime();
BENCHMARK(BM_SmallPacketsPrebuilt)->UseRealTime();
BENCHMARK(BM_SmallCodecOnly);
BENCHMARK(BM_LargeRawTcp)->UseRealTime();
BENCHMARK(BM_LargePacketsFresh)->UseRealTime();
BENCHMARK(BM_LargePacketsPrebuilt)->UseRealTime();
BENCHMARK(BM_LargeCodecOnly);

}  // namespace

BENCHMARK_MAIN();
