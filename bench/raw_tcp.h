// The baselines of the transport benchmarks, raw blocking TCP between two plain sockets on loopback:
// one send() per frame with the receiver reading all it can into a 256 KiB buffer, a round trip to
// an echoing thread, and a file copied through a connection.
#pragma once

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_cpu.h"

namespace qbench {

// Two plain blocking sockets connected through 127.0.0.1, Nagle off; false when it failed.
inline bool ConnectLoopback(int& client, int& server) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
    client = ::socket(AF_INET, SOCK_STREAM, 0);
    const bool connected = ::connect(client, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    server = connected ? ::accept(listener, nullptr, nullptr) : -1;
    ::close(listener);
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return connected && server >= 0;
}

inline bool SendAll(int fd, const uint8_t* data, std::size_t size) {
    for (std::size_t sent = 0; sent < size;) {
        const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += std::size_t(n);
    }
    return true;
}

inline bool ReceiveAll(int fd, uint8_t* data, std::size_t size) {
    for (std::size_t got = 0; got < size;) {
        const ssize_t n = ::recv(fd, data + got, size - got, 0);
        if (n <= 0) return false;
        got += std::size_t(n);
    }
    return true;
}

// One loopback TCP round trip: `bytes` to a thread that echoes them, and back.
inline void LoopbackTcpRoundTrip(benchmark::State& state, std::size_t bytes) {
    int client = -1, server = -1;
    if (!ConnectLoopback(client, server)) {
        ::close(client);
        ::close(server);
        return state.SkipWithError("no connection");
    }
    std::thread echo([server, bytes] {
        std::vector<uint8_t> buf(bytes);
        while (ReceiveAll(server, buf.data(), bytes) && SendAll(server, buf.data(), bytes)) {
        }
    });
    std::vector<uint8_t> message(bytes, 0x5a);
    for (auto _ : state) {
        if (!SendAll(client, message.data(), bytes) || !ReceiveAll(client, message.data(), bytes)) {
            state.SkipWithError("the echo failed");
            break;
        }
    }
    ::shutdown(client, SHUT_RDWR);
    echo.join();
    ::close(client);
    ::close(server);
}

// The file at `source` copied to `target` through loopback TCP: one thread reads it in pieces of
// 64 KiB and sends them, another receives and writes them. The bytes copied, or -1 on a failure.
inline int64_t CopyFileThroughTcp(const std::string& source, const std::string& target) {
    constexpr std::size_t kPiece = 64 * 1024;
    int client = -1, server = -1;
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int64_t written = -1;
    if (in >= 0 && out >= 0 && ConnectLoopback(client, server)) {
        std::thread receiver([&] {
            std::vector<uint8_t> buf(kPiece);
            int64_t total = 0;
            for (ssize_t n; (n = ::recv(server, buf.data(), buf.size(), 0)) > 0; total += n) {
                if (::write(out, buf.data(), std::size_t(n)) != n) {
                    ::shutdown(server, SHUT_RDWR);  // the sender's next send fails
                    return;
                }
            }
            written = total;
        });
        std::vector<uint8_t> buf(kPiece);
        for (ssize_t n; (n = ::read(in, buf.data(), buf.size())) > 0;)
            if (!SendAll(client, buf.data(), std::size_t(n))) break;
        ::shutdown(client, SHUT_WR);
        receiver.join();
    }
    for (const int fd : {in, out, client, server})
        if (fd >= 0) ::close(fd);
    return written;
}

// Raw blocking TCP between two plain sockets: one send() per frame, the receiver reading all it can.
class RawPair {
public:
    RawPair() { ok_ = ConnectLoopback(sender_, receiver_); }
    ~RawPair() {
        ::close(sender_);
        if (thread_.joinable()) thread_.join();
        ::close(receiver_);
    }
    bool Ok() const { return ok_; }
    // Starts the receiver, which reads until the sender closes.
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
    // Sends `frame` `count` times and waits until the receiver has all of it.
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

// Frames of `frame`'s bytes in batches of `batch`: frames and bytes per second.
inline void RawTcpBench(benchmark::State& state, const std::vector<uint8_t>& frame, int batch) {
    RawPair pair;
    if (!pair.Ok()) {
        state.SkipWithError("no connection");
        return;
    }
    pair.StartReceiver();
    const ProcessCpu cpu;
    for (auto _ : state) pair.Batch(frame, batch);
    cpu.Report(state, int64_t(state.iterations()) * batch);
    state.SetItemsProcessed(int64_t(state.iterations()) * batch);
    state.SetBytesProcessed(int64_t(state.iterations()) * batch * int64_t(frame.size()));
}

}  // namespace qbench
