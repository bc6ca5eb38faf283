// A loopback peer that speaks packet frames for tests. It listens on 127.0.0.1 on a port the system
// picks, accepts one connection and runs a script on it: read whole frames (kept for the test to
// inspect), write bytes in chunks of a chosen size (1 = byte by byte; several frames in one write
// coalesce them), pause, close or reset. Every step waits with a bound; Stop ends the script at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/net_socket.h"

namespace qpeer {

struct ReceivedFrame {
    uint16_t code = 0;
    std::vector<uint8_t> body;
};

// One frame's bytes: header for `body` and `code`, then the body.
std::vector<uint8_t> FrameBytes(uint16_t code, std::span<const uint8_t> body = {});
// A frame of `code` whose body is a blob of `plain` - 4 zero bytes, sealed compressed: a few KiB
// on the wire that declare `plain` bytes to whoever opens them.
std::vector<uint8_t> InflatingFrameBytes(uint16_t code, uint32_t plain);

class FrameScript {
public:
    // Reads `count` whole frames.
    FrameScript& Expect(int count = 1);
    // Writes `bytes` in writes of at most `chunk` bytes (0 = one write), pausing `gapMs` between them
    // so that the reader sees the chunks apart.
    FrameScript& Send(std::vector<uint8_t> bytes, std::size_t chunk = 0, uint32_t gapMs = 0);
    FrameScript& Pause(uint32_t ms);
    FrameScript& Close();  // orderly close
    FrameScript& Reset();  // abortive close (the reader sees a reset)
    // Waits until the other side closes (reading and keeping whatever frames come before that).
    FrameScript& AwaitClose();

    struct Step {
        enum Kind { kExpect, kSend, kPause, kClose, kReset, kAwaitClose } kind;
        int count = 0;
        std::vector<uint8_t> bytes;
        std::size_t chunk = 0;
        uint32_t ms = 0;
    };
    std::vector<Step> steps;
};

class FramePeer {
public:
    FramePeer();
    ~FramePeer();
    FramePeer(const FramePeer&) = delete;
    FramePeer& operator=(const FramePeer&) = delete;

    // Starts listening and runs `script` on the first connection; false when it cannot listen.
    bool Start(FrameScript script, uint32_t stepTimeoutMs = 10000);
    uint16_t Port() const { return port_; }
    // Waits until the script has ended; true when every step succeeded.
    bool Finish(uint32_t timeoutMs = 10000);
    // Ends the script (at its next wait) and the thread.
    void Stop();

    std::vector<ReceivedFrame> Frames() const;
    // The reason the script failed, empty while it has not.
    std::string Failure() const;

private:
    void Run(FrameScript script, uint32_t stepTimeoutMs);
    bool RunStep(const FrameScript::Step& step, uint32_t stepTimeoutMs);
    bool ReadFrames(int count, bool untilClosed, uint32_t stepTimeoutMs);
    bool WaitFor(plat::NetSocket& s, plat::NetEvent& e, uint32_t bits, uint32_t timeoutMs);
    void Fail(std::string why);

    plat::NetSocket listener_;
    plat::NetEvent listenEvent_;
    plat::NetSocket conn_;
    plat::NetEvent connEvent_;
    plat::NetEvent stop_;
    uint16_t port_ = 0;
    std::thread thread_;
    mutable std::mutex mu_;
    std::condition_variable done_;
    bool finished_ = false;
    std::string failure_;
    std::vector<ReceivedFrame> frames_;
    std::vector<uint8_t> pending_;  // bytes read beyond the frames kept so far
};

}  // namespace qpeer
