// What hostile peers cost a service's connections: resident memory before, at the peak and after,
// and the slowest of a user's round trips through the same manager meanwhile (one every 50 ms).
// "Inflating": 250 connections, each sending one 16 KiB frame of a hello whose body declares 16 MiB
// of zeros. "HelloFlood": 4 connections writing hello frames as fast as they can for 10 s. The
// baseline is the same user's round trips with no hostile peer. The service side is one connection
// manager with the service's packet factory and one owner loop, as Quorhost's loop takes them; the
// process keeps freed heap memory as Quorhost does (--default_heap: the C library's default).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "bench/program_heap.h"
#include "bench/raw_tcp.h"
#include "service/net/connection_manager.h"
#include "service/net/packets/server_packets.h"

namespace {

using Clock = std::chrono::steady_clock;

double ResidentMiB() {
    std::FILE* in = std::fopen("/proc/self/statm", "r");
    long size = 0, resident = 0;
    if (in) {
        if (std::fscanf(in, "%ld %ld", &size, &resident) != 2) resident = 0;
        std::fclose(in);
    }
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A frame of `code` whose sealed body is `plain` zero bytes, compressed.
std::vector<uint8_t> InflatingFrame(uint16_t code, uint32_t plain) {
    const std::vector<uint8_t> zeros(plain - 4);
    COSmartStream out;
    out.WriteBlob(zeros.data(), uint32_t(zeros.size()));
    out.Seal(false, true, true, 0);
    std::vector<uint8_t> frame{uint8_t(out.GetSealedLength() >> 8), uint8_t(out.GetSealedLength()), uint8_t(code >> 8),
                               uint8_t(code)};
    frame.insert(frame.end(), out.GetSealedBuffer(), out.GetSealedBuffer() + out.GetSealedLength());
    return frame;
}

std::vector<uint8_t> HelloFrame() {
    auto* hello = new CHelloPacket;
    hello->AddRef();
    std::vector<uint8_t> frame(hello->GetFrameBuffer(), hello->GetFrameBuffer() + hello->GetFrameLength());
    hello->Release();
    hello->Release();
    return frame;
}

int ConnectTo(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The service side: a listener, its owner loop (takes every notice, answers the user's connection,
// the first one accepted, with a hello, deletes what closed) and a sampler of the resident memory.
class Service {
public:
    Service() {
        manager_.SetPacketFactory(&CreateServerPacket);
        listener_ = std::make_unique<CPacketConnection>(CPacketConnection::kAcceptedFlags, &events_, &manager_);
        listener_->Listen(plat::LoopbackIpv4());
        loop_ = std::thread([this] { Loop(); });
        sampler_ = std::thread([this] {
            while (!stop_) {
                const double now = ResidentMiB();
                double peak = peak_.load();
                while (now > peak && !peak_.compare_exchange_weak(peak, now)) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~Service() {
        stop_ = true;
        events_.Set();
        loop_.join();
        sampler_.join();
        for (CPacketConnection* c : connections_) delete c;
    }
    uint16_t Port() const { return listener_->GetLocalPort(); }
    int Closed() const { return closed_.load(); }
    void ResetPeak() { peak_.store(ResidentMiB()); }
    double Peak() const { return peak_.load(); }

private:
    void Loop() {
        while (!stop_) {
            events_.Wait(100);
            while (CConnectionNotice n = manager_.GetNotice(&events_)) {
                if (n.kind == kEventOnAccept) {
                    if (!user_) user_ = n.connection;
                    connections_.insert(n.connection);
                } else if (!connections_.contains(n.connection)) {
                } else if (n.kind == kEventOnClose) {
                    connections_.erase(n.connection);
                    delete n.connection;
                    closed_.fetch_add(1);
                } else if (n.kind == kEventOnReceive && n.connection->PeekReceived()) {
                    if (n.connection == user_) {
                        auto* hello = new CHelloPacket;
                        n.connection->Send(hello);
                        hello->Release();
                    }
                    n.connection->PopReceived();
                }
            }
        }
    }

    CConnectionManager manager_;
    plat::Event events_;
    std::unique_ptr<CPacketConnection> listener_;
    std::set<CPacketConnection*> connections_;
    CPacketConnection* user_ = nullptr;
    std::atomic<bool> stop_{false};
    std::atomic<int> closed_{0};
    std::atomic<double> peak_{0};
    std::thread loop_, sampler_;
};

// The user: a connection of its own manager that sends a hello and waits for the answer.
class User {
public:
    explicit User(uint16_t port) {
        manager_.SetPacketFactory(&CreateServerPacket);
        connection_ = std::make_unique<CPacketConnection>(CPacketConnection::kFlagOutgoing, &events_, &manager_);
        connection_->SetAddress(u"127.0.0.1", port);
        connection_->Connect();
        const CConnectionNotice n = Next(10000);
        if (n.kind == kEventOnConnection) connection_->CompleteConnect(n.error);
    }
    // One round trip in milliseconds, 10000 when the answer did not come in 10 s.
    double RoundTripMs() {
        const auto start = Clock::now();
        auto* hello = new CHelloPacket;
        connection_->Send(hello);
        hello->Release();
        for (;;) {
            const CConnectionNotice n = Next(10000);
            if (!n) return 10000;
            if (n.kind == kEventOnReceive && connection_->PopReceived()) break;
        }
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }

private:
    CConnectionNotice Next(int boundMs) {
        const auto end = Clock::now() + std::chrono::milliseconds(boundMs);
        for (;;) {
            if (CConnectionNotice n = manager_.GetNotice(&events_)) return n;
            if (Clock::now() > end) return {};
            events_.Wait(50);
        }
    }
    CConnectionManager manager_;
    plat::Event events_;
    std::unique_ptr<CPacketConnection> connection_;
};

// Runs `hostile` on a thread of its own while the user's round trips go every 50 ms, until it has
// ended and the service has closed `closes` connections.
template <class Hostile>
void Measure(benchmark::State& state, int closes, Hostile&& hostile) {
    for (auto _ : state) {
        Service service;
        User user(service.Port());
        user.RoundTripMs();
        const double before = ResidentMiB();
        service.ResetPeak();
        std::atomic<bool> ended{false};
        std::thread attack([&] {
            hostile(service);
            ended = true;
        });
        double slowest = 0;
        const auto end = Clock::now() + std::chrono::seconds(120);
        while ((!ended || service.Closed() < closes) && Clock::now() < end) {
            slowest = std::max(slowest, user.RoundTripMs());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        attack.join();
        slowest = std::max(slowest, user.RoundTripMs());
        state.counters["rss_before_MiB"] = before;
        state.counters["rss_peak_MiB"] = service.Peak();
        state.counters["rss_after_MiB"] = ResidentMiB();
        state.counters["slowest_user_round_trip_ms"] = slowest;
        state.counters["closed"] = service.Closed();
    }
}

void Baseline(benchmark::State& state) {
    Measure(state, 0, [](Service&) { std::this_thread::sleep_for(std::chrono::seconds(2)); });
}

constexpr int kInflatingPeers = 250;

void Inflating(benchmark::State& state) {
    const std::vector<uint8_t> frame = InflatingFrame(1, kMaxSmartPlainLength);
    state.counters["frame_bytes"] = double(frame.size());
    Measure(state, kInflatingPeers, [&](Service& service) {
        std::vector<int> peers;
        for (int i = 0; i < kInflatingPeers; ++i) {
            const int fd = ConnectTo(service.Port());
            if (fd < 0) continue;
            qbench::SendAll(fd, frame.data(), frame.size());
            peers.push_back(fd);
        }
        // Open until the service has closed them (or a minute has passed).
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (service.Closed() < kInflatingPeers && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (int fd : peers) ::close(fd);
    });
}

constexpr int kFloodPeers = 4;
constexpr auto kFloodTime = std::chrono::seconds(10);

void HelloFlood(benchmark::State& state) {
    const std::vector<uint8_t> hello = HelloFrame();
    std::vector<uint8_t> burst;
    while (burst.size() + hello.size() <= 65536) burst.insert(burst.end(), hello.begin(), hello.end());
    std::atomic<long long> written{0};
    Measure(state, kFloodPeers, [&](Service& service) {
        std::vector<std::thread> peers;
        const auto end = Clock::now() + kFloodTime;
        for (int i = 0; i < kFloodPeers; ++i)
            peers.emplace_back([&] {
                const int fd = ConnectTo(service.Port());
                if (fd < 0) return;
                // Writes block while the service does not read: the flood waits in the sockets.
                timeval timeout{0, 100000};
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
                while (Clock::now() < end) {
                    const ssize_t n = ::send(fd, burst.data(), burst.size(), MSG_NOSIGNAL);
                    if (n > 0) written.fetch_add(n);
                }
                ::close(fd);
            });
        for (auto& p : peers) p.join();
    });
    state.counters["flood_MB"] = double(written.load()) / 1e6;
}

BENCHMARK(Baseline)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Inflating)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HelloFlood)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

QBENCH_MAIN_WITH_PROGRAM_HEAP()
