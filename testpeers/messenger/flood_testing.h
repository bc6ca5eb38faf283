// Hostile loopback clients for the flood tests of the messenger test servers: plain sockets from a
// loopback address of the test's choice (127.0.0.N; the servers listen on 127.0.0.1), and a flood
// of them, bounded in threads, connections and time.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace qmsg {

// A connected socket from 127.0.0.`host` to 127.0.0.1:`port`, or -1. The local port is picked at the
// connect, so a flood's closed connections waiting out their time on this side do not use up the
// address's ports (loopback reuses them).
inline int ConnectFrom(uint8_t host, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
    sockaddr_in local{}, peer{};
    local.sin_family = peer.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(0x7F000000u | host);
    peer.sin_addr.s_addr = htonl(0x7F000001u);
    peer.sin_port = htons(port);
    const timeval bound{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool SendBytes(int fd, const std::vector<uint8_t>& bytes) {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

// True once the server has closed `fd` (what it sent before is read and passed over), within `boundMs`.
inline bool ClosedByServer(int fd, int boundMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    uint8_t sink[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) return false;
        const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
    }
}

// A frame header: u16 big-endian body length, u16 big-endian code.
inline std::vector<uint8_t> FrameHeader(uint16_t length, uint16_t code) {
    return {uint8_t(length >> 8), uint8_t(length), uint8_t(code >> 8), uint8_t(code)};
}

// Whether the server has closed `fd`, looking without waiting.
inline bool ClosedNow(int fd) {
    uint8_t byte = 0;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
}

// Threads that each, until they made their count of connections, the time is up or Finish is called,
// connect from their own loopback address and do one hostile thing: random bytes, a frame header that announces
// a long body followed by a part of it and a stall, random frames, 500 empty frames, or nothing at
// all. Stalled and silent connections stay open (up to `keptEach` a thread) until Stop.
class Flood {
public:
    struct Plan {
        uint16_t port = 0;
        int threads = 4;
        uint8_t firstHost = 2;  // thread i floods from 127.0.0.(firstHost + i)
        int connectionsEach = 400;  // 0: no count; the flood lasts until Finish (or durationMs)
        int keptEach = 200;
        int durationMs = 10000;
        int perSecondEach = 0;  // connections a thread makes a second at the most; 0: as fast as it can
    };

    explicit Flood(const Plan& plan) : plan_(plan), kept_(std::size_t(plan.threads)) {
        for (int i = 0; i < plan.threads; ++i) threads_.emplace_back([this, i] { Run(i); });
    }
    ~Flood() { Stop(); }

    // True once every thread has made its connections, within `boundMs`.
    bool WaitDone(int boundMs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        while (done_.load() < plan_.threads) {
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // After WaitDone or Finish: the most connections one flooding address still holds open at the server.
    int MostHeldByOneAddress() {
        int most = 0;
        for (const auto& fds : kept_)
            most = std::max(most, int(std::count_if(fds.begin(), fds.end(), [](int fd) { return !ClosedNow(fd); })));
        return most;
    }
    // Ends the flood; the connections kept stay open (MostHeldByOneAddress looks at them) until Stop.
    void Finish() {
        stop_.store(true);
        for (auto& t : threads_)
            if (t.joinable()) t.join();
    }
    void Stop() {
        Finish();
        for (auto& fds : kept_) {
            for (int fd : fds) ::close(fd);
            fds.clear();
        }
    }
    int connections() const { return connections_.load(); }
    // While a thread has neither made its count nor run out of time (nor been stopped).
    bool going() const { return done_.load() < plan_.threads; }

private:
    void Run(int index) {
        std::mt19937 random(uint32_t(7 + index));
        const auto start = std::chrono::steady_clock::now();
        const auto until = start + std::chrono::milliseconds(plan_.durationMs);
        std::vector<int> kept;
        for (int made = 0; (plan_.connectionsEach == 0 || made < plan_.connectionsEach) && !stop_.load() &&
                          std::chrono::steady_clock::now() < until;
             ++made) {
            if (plan_.perSecondEach > 0) {
                const auto due = start + std::chrono::microseconds(int64_t(made) * 1000000 / plan_.perSecondEach);
                while (!stop_.load() && std::chrono::steady_clock::now() < due)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            const int fd = ConnectFrom(uint8_t(plan_.firstHost + index), plan_.port);
            if (fd < 0) continue;
            connections_.fetch_add(1);
            const auto bytes = [&](std::size_t n) {
                std::vector<uint8_t> b(n);
                for (auto& x : b) x = uint8_t(random());
                return b;
            };
            bool keep = false;
            switch (made % 5) {
                case 0: SendBytes(fd, bytes(64 + random() % 448)); break;
                case 1: {
                    auto stall = FrameHeader(0xFFF0, uint16_t(1 + random() % 200));
                    const auto part = bytes(100);
                    stall.insert(stall.end(), part.begin(), part.end());
                    keep = SendBytes(fd, stall);
                    break;
                }
                case 2:
                    for (int f = 0; f < 8; ++f) {
                        const uint16_t length = uint16_t(random() % 200);
                        auto frame = FrameHeader(length, uint16_t(random() % 256));
                        const auto body = bytes(length);
                        frame.insert(frame.end(), body.begin(), body.end());
                        if (!SendBytes(fd, frame)) break;
                    }
                    break;
                case 3: {
                    std::vector<uint8_t> empties;
                    for (int f = 0; f < 500; ++f) {
                        const auto header = FrameHeader(0, uint16_t(random() % 256));
                        empties.insert(empties.end(), header.begin(), header.end());
                    }
                    SendBytes(fd, empties);
                    break;
                }
                default: keep = true; break;  // connected, and silent
            }
            if (keep && int(kept.size()) < plan_.keptEach) kept.push_back(fd);
            else ::close(fd);
        }
        kept_[std::size_t(index)] = std::move(kept);
        done_.fetch_add(1);
    }

    const Plan plan_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> done_{0};
    std::vector<std::vector<int>> kept_;  // each thread's, until it is done
    std::vector<std::thread> threads_;
};

}  // namespace qmsg
