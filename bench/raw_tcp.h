// The baseline of the transport benchmarks: raw blocking TCP between two plain sockets on loopback,
// one send() per frame, the receiver reading all it can into a 256 KiB buffer.
#pragma once

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "bench/process_cpu.h"

namespace qbench {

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
