// Packets from one packet connection to another on loopback (the owner sends, a worker writes, the
// peer's worker reads, the receiving owner takes one notice per packet), beside raw blocking TCP of
// the same frame bytes. The two ends have managers of their own, as two processes would, so each end
// has its own worker as each raw socket has its own thread. Small: a 16-byte body, packets per second. Bulk: a 60000-byte
// body, bytes per second. "Fresh" builds, seals and frames a packet for every send, its blob written
// once, from the sender's buffer into the frame; "FreshOwnData" first fills a data vector of the
// packet's own, as a packet that keeps its bytes does; "Prebuilt" sends one framed packet again and
// again (as the local session server sends one packet to many members), "Plain" is Prebuilt without
// scrambling (as bulk session data goes). The process keeps freed heap
// memory as Quorhost does (--default_heap: the C library's default); "faults" counts minor page
// faults per packet. The last lines give each row's rate as a ratio of raw TCP's in the same run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "bench/blob_packet.h"
#include "bench/program_heap.h"
#include "bench/raw_tcp.h"
#include "service/net/connection_manager.h"

namespace {

using BlobPacket = qbench::BlobPacket<CSPacket>;

// The next notice for `event`, waiting up to 10 s.
CConnectionNotice Next(CConnectionManager& m, plat::Event& event) {
    for (int i = 0; i < 100; ++i) {
        if (CConnectionNotice n = m.GetNotice(&event)) return n;
        event.Wait(100);
    }
    return {};
}

// A client connection and the server connection it was accepted as; a thread takes the server's
// notices, pops the packets and counts them.
class ConnectionPair {
public:
    ConnectionPair() {
        manager_.SetPacketFactory(&qbench::CreateBlobPacket<CSPacket>);
        clientManager_.SetPacketFactory(&qbench::CreateBlobPacket<CSPacket>);
        listener_ = std::make_unique<CPacketConnection>(CPacketConnection::kAcceptedFlags, &serverEvents_, &manager_);
        client_ = std::make_unique<CPacketConnection>(CPacketConnection::kFlagOutgoing, &clientEvents_, &clientManager_);
        if (!listener_->Listen(plat::LoopbackIpv4()) || !client_->SetAddress(u"127.0.0.1", listener_->GetLocalPort()) ||
            !client_->Connect())
            return;
        const CConnectionNotice connected = Next(clientManager_, clientEvents_);
        if (connected.kind != kEventOnConnection || connected.error != 0 || !client_->CompleteConnect(0)) return;
        const CConnectionNotice accepted = Next(manager_, serverEvents_);
        if (accepted.kind != kEventOnAccept) return;
        server_.reset(accepted.connection);
        receiver_ = std::thread([this] {
            while (!stop_.load(std::memory_order_acquire)) {
                const CConnectionNotice n = manager_.GetNotice(&serverEvents_);
                if (!n) {
                    serverEvents_.Wait(100);
                    continue;
                }
                if (n.kind != kEventOnReceive) continue;
                benchmark::DoNotOptimize(static_cast<BlobPacket*>(server_->PeekReceived())->view);
                server_->PopReceived();
                if (received_.fetch_add(1, std::memory_order_acq_rel) + 1 == target_.load(std::memory_order_acquire))
                    received_.notify_one();
            }
        });
    }
    ~ConnectionPair() {
        stop_.store(true, std::memory_order_release);
        serverEvents_.Set();
        if (receiver_.joinable()) receiver_.join();
    }
    bool Ok() const { return server_ != nullptr; }
    // Sends through `send` `count` times and waits until the receiver has all of them.
    template <class Send>
    void Batch(int count, Send&& send) {
        const long goal = received_.load() + count;
        target_.store(goal, std::memory_order_release);
        for (int i = 0; i < count; ++i) send(*client_);
        for (long now; (now = received_.load(std::memory_order_acquire)) < goal;) received_.wait(now);
    }

private:
    CConnectionManager manager_, clientManager_;
    plat::Event clientEvents_, serverEvents_;
    std::unique_ptr<CPacketConnection> listener_, client_, server_;
    std::thread receiver_;
    std::atomic<bool> stop_{false};
    std::atomic<long> received_{0};
    std::atomic<long> target_{-1};
};

enum class Kind { Fresh, FreshOwnData, Prebuilt, Plain };

void ConnectionBench(benchmark::State& state, std::size_t body, int batch, Kind kind) {
    ConnectionPair pair;
    if (!pair.Ok()) {
        state.SkipWithError("no connection");
        return;
    }
    BlobPacket* prebuilt = qbench::MakeBlobPacket<CSPacket>(body, kind != Kind::Plain);
    const std::vector<uint8_t> source(body, 0xA5);
    prebuilt->AddRef();
    const uint32_t frameLength = prebuilt->GetFrameLength();
    const qbench::ProcessCpu cpu;
    for (auto _ : state) {
        pair.Batch(batch, [&](CPacketConnection& c) {
            if (kind == Kind::Fresh || kind == Kind::FreshOwnData) {
                BlobPacket* p = kind == Kind::Fresh ? qbench::MakeBlobPacketOf<CSPacket>(source)
                                                    : qbench::MakeBlobPacket<CSPacket>(body);
                c.Send(p);
                p->Release();
            } else {
                c.Send(prebuilt);
            }
        });
    }
    cpu.Report(state, int64_t(state.iterations()) * batch);
    prebuilt->Release();
    prebuilt->Release();
    state.SetItemsProcessed(int64_t(state.iterations()) * batch);
    state.SetBytesProcessed(int64_t(state.iterations()) * batch * frameLength);
}

constexpr std::size_t kSmall = 16;
constexpr std::size_t kBulk = 60000;
constexpr int kSmallBatch = 1000;
constexpr int kBulkBatch = 200;

void BM_SmallRawTcp(benchmark::State& s) {
    qbench::RawTcpBench(s, qbench::FrameOf(qbench::MakeBlobPacket<CSPacket>(kSmall)), kSmallBatch);
}
void BM_SmallFresh(benchmark::State& s) { ConnectionBench(s, kSmall, kSmallBatch, Kind::Fresh); }
void BM_SmallPrebuilt(benchmark::State& s) { ConnectionBench(s, kSmall, kSmallBatch, Kind::Prebuilt); }
void BM_BulkRawTcp(benchmark::State& s) {
    qbench::RawTcpBench(s, qbench::FrameOf(qbench::MakeBlobPacket<CSPacket>(kBulk)), kBulkBatch);
}
void BM_BulkFresh(benchmark::State& s) { ConnectionBench(s, kBulk, kBulkBatch, Kind::Fresh); }
void BM_BulkFreshOwnData(benchmark::State& s) { ConnectionBench(s, kBulk, kBulkBatch, Kind::FreshOwnData); }
void BM_BulkPrebuilt(benchmark::State& s) { ConnectionBench(s, kBulk, kBulkBatch, Kind::Prebuilt); }
void BM_BulkPlain(benchmark::State& s) { ConnectionBench(s, kBulk, kBulkBatch, Kind::Plain); }

BENCHMARK(BM_SmallRawTcp)->UseRealTime();
BENCHMARK(BM_SmallFresh)->UseRealTime();
BENCHMARK(BM_SmallPrebuilt)->UseRealTime();
BENCHMARK(BM_BulkRawTcp)->UseRealTime();
BENCHMARK(BM_BulkFresh)->UseRealTime();
BENCHMARK(BM_BulkFreshOwnData)->UseRealTime();
BENCHMARK(BM_BulkPrebuilt)->UseRealTime();
BENCHMARK(BM_BulkPlain)->UseRealTime();

void PrintSummary(const bench::SummaryReporter& runs) {
    const auto line = [&](const char* size, const char* raw, const char* row, const char* what) {
        const double rawSeconds = runs.Seconds(raw), seconds = runs.Seconds(row);
        if (rawSeconds <= 0 || seconds <= 0) return;
        std::printf("packet connection: %s packets %s %.2fx raw TCP (%.1f us of CPU per packet, raw %.1f)\n", size,
                    what, rawSeconds / seconds, runs.Counter(row, "cpu_ns_per_item") / 1e3,
                    runs.Counter(raw, "cpu_ns_per_item") / 1e3);
    };
    line("bulk", "BM_BulkRawTcp", "BM_BulkFresh", "built fresh (aim at least 0.9x)");
    line("bulk", "BM_BulkRawTcp", "BM_BulkFreshOwnData", "built fresh from a data vector of their own");
    line("bulk", "BM_BulkRawTcp", "BM_BulkPrebuilt", "prebuilt");
    line("bulk", "BM_BulkRawTcp", "BM_BulkPlain", "prebuilt, unscrambled");
    line("small", "BM_SmallRawTcp", "BM_SmallFresh", "built fresh");
    line("small", "BM_SmallRawTcp", "BM_SmallPrebuilt", "prebuilt");
}

}  // namespace

QBENCH_MAIN_WITH_PROGRAM_HEAP_AND_SUMMARY(PrintSummary)
