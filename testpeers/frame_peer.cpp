/*
 * Plays a scripted peer on a loopback socket in a thread of its own. The builder calls append
 * steps to a list, Start opens the listener and hands the list to the thread, and Run accepts one
 * connection and carries out the steps until one fails. Socket waits go through WaitFor, which
 * also watches the stop event, so Stop can end them early. The mutex guards the frames, the
 * failure text and the finished flag, which the test reads from its own thread.
 */
#include "testpeers/frame_peer.h"

#include <algorithm>
#include <chrono>

#include "infra/smart_stream.h"

namespace qpeer {
namespace {

constexpr std::size_t kHeader = 4;

// Counts down a step's time budget across several waits.
class Budget {
public:
    explicit Budget(uint32_t ms) : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)) {}
    uint32_t Left() const {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end_ - std::chrono::steady_clock::now()).count();
        // A deadline already passed gives 0, since a negative count cast to unsigned would become
        // a very long wait.
        return left > 0 ? uint32_t(left) : 0;
    }

private:
    std::chrono::steady_clock::time_point end_;
};

}  // namespace

// Both header fields are 16 bits, high byte first, and the length counts the body alone. Code
// 0x0102 with a 3-byte body starts 00 03 01 02.
std::vector<uint8_t> FrameBytes(uint16_t code, std::span<const uint8_t> body) {
    std::vector<uint8_t> out(kHeader + body.size());
    out[0] = uint8_t(body.size() >> 8);
    out[1] = uint8_t(body.size());
    out[2] = uint8_t(code >> 8);
    out[3] = uint8_t(code);
    std::copy(body.begin(), body.end(), out.begin() + kHeader);
    return out;
}

// `plain` must be at least 4, because the subtraction is unsigned and would wrap to a huge size.
std::vector<uint8_t> InflatingFrameBytes(uint16_t code, uint32_t plain) {
    const std::vector<uint8_t> zeros(plain - 4);
    COSmartStream out;
    out.WriteBlob(zeros.data(), uint32_t(zeros.size()));
    out.Seal(false, true, true, 0);
    return FrameBytes(code, {out.GetSealedBuffer(), out.GetSealedLength()});
}

FrameScript& FrameScript::Expect(int count) {
    steps.push_back({Step::kExpect, count, {}, 0, 0});
    return *this;
}
FrameScript& FrameScript::Send(std::vector<uint8_t> bytes, std::size_t chunk, uint32_t gapMs) {
    steps.push_back({Step::kSend, 0, std::move(bytes), chunk, gapMs});
    return *this;
}
FrameScript& FrameScript::Pause(uint32_t ms) {
    steps.push_back({Step::kPause, 0, {}, 0, ms});
    return *this;
}
FrameScript& FrameScript::Close() {
    steps.push_back({Step::kClose, 0, {}, 0, 0});
    return *this;
}
FrameScript& FrameScript::Reset() {
    steps.push_back({Step::kReset, 0, {}, 0, 0});
    return *this;
}
FrameScript& FrameScript::AwaitClose() {
    steps.push_back({Step::kAwaitClose, 0, {}, 0, 0});
    return *this;
}

FramePeer::FramePeer() = default;

FramePeer::~FramePeer() { Stop(); }

bool FramePeer::Start(FrameScript script, uint32_t stepTimeoutMs) {
    plat::Ipv4Endpoint ep;
    // Binding to port 0 lets the system choose, so the real port has to be read back with
    // LocalEndpoint.
    if (!listener_.Open() || !listener_.Bind({plat::LoopbackIpv4(), 0}) || !listener_.Listen() ||
        !listener_.LocalEndpoint(ep) || !listener_.Select(&listenEvent_, plat::kNetAccept))
        return false;
    port_ = ep.port;
    // Started last, once the listener and port_ are ready, so the caller can connect as soon as
    // Start returns.
    thread_ = std::thread([this, s = std::move(script), stepTimeoutMs]() mutable { Run(std::move(s), stepTimeoutMs); });
    return true;
}

bool FramePeer::Finish(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mu_);
    // The flag is tested under the lock before any waiting, so a script that ended before this
    // call is still noticed.
    if (!done_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return finished_; })) {
        failure_ = failure_.empty() ? "script did not finish in time" : failure_;
        return false;
    }
    return failure_.empty();
}

void FramePeer::Stop() {
    // The order matters: the event wakes the thread, the join waits until it no longer uses the
    // sockets, and only then are they closed here.
    stop_.Set();
    if (thread_.joinable()) thread_.join();
    conn_.Close();
    listener_.Close();
}

std::vector<ReceivedFrame> FramePeer::Frames() const {
    std::lock_guard<std::mutex> lock(mu_);
    return frames_;
}

std::string FramePeer::Failure() const {
    std::lock_guard<std::mutex> lock(mu_);
    return failure_;
}

void FramePeer::Fail(std::string why) {
    std::lock_guard<std::mutex> lock(mu_);
    // The first reason wins, so a general message added later by a caller, such as "no
    // connection", does not hide the "timed out" that led to it.
    if (failure_.empty()) failure_ = std::move(why);
}

bool FramePeer::WaitFor(plat::NetSocket& s, plat::NetEvent& e, uint32_t bits, uint32_t timeoutMs) {
    // One budget spans all rounds of the loop, so wake-ups for other events do not extend the
    // wait.
    Budget budget(timeoutMs);
    for (;;) {
        // The position in this list is the wait's result: 0 means stop, 1 means the socket's
        // event.
        plat::NetEvent* list[] = {&stop_, &e};
        const int w = plat::WaitForNetEvents(list, budget.Left());
        if (w == 0) {
            Fail("stopped");
            return false;
        }
        if (w != 1) {
            Fail(w == plat::kWaitTimeout ? "timed out" : "wait failed");
            return false;
        }
        plat::NetworkEvents ne;
        if (!s.EnumNetworkEvents(&e, ne)) {
            Fail("enumeration failed");
            return false;
        }
        if (ne.events & bits) return true;
    }
}

void FramePeer::Run(FrameScript script, uint32_t stepTimeoutMs) {
    bool ok = WaitFor(listener_, listenEvent_, plat::kNetAccept, stepTimeoutMs) && listener_.Accept(conn_, nullptr) &&
              conn_.Select(&connEvent_, plat::kNetRead | plat::kNetWrite | plat::kNetClose);
    if (!ok) Fail("no connection");
    for (const auto& step : script.steps) {
        if (!ok) break;
        ok = RunStep(step, stepTimeoutMs);
    }
    std::lock_guard<std::mutex> lock(mu_);
    // Set after a failed script too, so Finish wakes at once and reports the failure instead of
    // running into its time-out.
    finished_ = true;
    done_.notify_all();
}

bool FramePeer::RunStep(const FrameScript::Step& step, uint32_t stepTimeoutMs) {
    using K = FrameScript::Step;
    switch (step.kind) {
    case K::kExpect:
        return ReadFrames(step.count, false, stepTimeoutMs);
    case K::kAwaitClose:
        return ReadFrames(0, true, stepTimeoutMs);
    case K::kPause:
        if (stop_.Wait(step.ms) == 0) {
            Fail("stopped");
            return false;
        }
        return true;
    case K::kClose:
        conn_.Close();
        return true;
    case K::kReset:
        conn_.Abort();
        return true;
    case K::kSend: {
        std::size_t done = 0;
        // Ten bytes with a chunk of 4 go out as 4, 4 and 2; a chunk of 0 takes them all at once.
        const std::size_t chunk = step.chunk ? step.chunk : step.bytes.size();
        while (done < step.bytes.size()) {
            const std::size_t want = std::min(chunk, step.bytes.size() - done);
            std::size_t sent = 0;
            // Send may accept fewer bytes than asked, so the rest of the chunk is offered again
            // before the gap.
            while (sent < want) {
                const ssize_t n = conn_.Send(step.bytes.data() + done + sent, want - sent);
                if (n == plat::kIoWouldBlock) {
                    // Each wait here gets the full step time-out, so the bound is on one stall and
                    // not on the whole send.
                    if (!WaitFor(conn_, connEvent_, plat::kNetWrite | plat::kNetClose, stepTimeoutMs)) return false;
                    continue;
                }
                if (n < 0) {
                    Fail("send failed");
                    return false;
                }
                sent += std::size_t(n);
            }
            done += want;
            // The gap falls between chunks only; none follows the last.
            if (step.ms && done < step.bytes.size() && stop_.Wait(step.ms) == 0) {
                Fail("stopped");
                return false;
            }
        }
        return true;
    }
    }
    return false;
}

bool FramePeer::ReadFrames(int count, bool untilClosed, uint32_t stepTimeoutMs) {
    // Unlike sending, the whole read step shares this one budget, however many pieces the data
    // arrives in.
    Budget budget(stepTimeoutMs);
    int got = 0;
    uint8_t buf[16384];
    for (;;) {
        // Keep every whole frame received so far.
        while (pending_.size() >= kHeader) {
            // The length is known once four bytes are in. For 00 03 01 02 the frame needs 7 bytes,
            // so with 6 the loop leaves them in pending_ for the next read.
            const std::size_t len = std::size_t(pending_[0]) << 8 | pending_[1];
            if (pending_.size() < kHeader + len) break;
            ReceivedFrame f;
            f.code = uint16_t(pending_[2] << 8 | pending_[3]);
            f.body.assign(pending_.begin() + kHeader, pending_.begin() + long(kHeader + len));
            pending_.erase(pending_.begin(), pending_.begin() + long(kHeader + len));
            {
                // The lock covers only frames_; pending_ is used by the script thread alone.
                std::lock_guard<std::mutex> lock(mu_);
                frames_.push_back(std::move(f));
            }
            ++got;
        }
        // Tested after parsing and before reading, so frames already buffered can satisfy the step
        // without touching the socket.
        if (!untilClosed && got >= count) return true;
        const ssize_t n = conn_.Recv(buf, sizeof buf);
        if (n > 0) {
            pending_.insert(pending_.end(), buf, buf + n);
            continue;
        }
        // An orderly end and a failed read both count as closed: that is the success AwaitClose
        // wants, but a failure for Expect while frames are still due.
        if (n == 0 || n == plat::kIoFailed) {
            if (untilClosed) return true;
            Fail("the other side closed before the frames came");
            return false;
        }
        if (!WaitFor(conn_, connEvent_, plat::kNetRead | plat::kNetClose, budget.Left())) return false;
    }
}

}  // namespace qpeer
