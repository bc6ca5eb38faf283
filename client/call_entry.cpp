#include "client/call_entry.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "calls/call_factory.h"
#include "client/client_object.h"
#include "platform/sanitizers.h"
#include "serial/simple_stream.h"

namespace {

// One host thread at a time in the call path; recursive, so a handler may re-enter an export.
std::recursive_timed_mutex& CallLock() {
    static std::recursive_timed_mutex lock;
    return lock;
}
constexpr auto kCallLockWait = std::chrono::milliseconds(300000);

// Takes the call lock within kCallLockWait. The race detector does not see the clock-based wait of
// a timed lock (it would then take our unlock for one of an unlocked mutex), so its build polls.
bool TakeCallLock(std::unique_lock<std::recursive_timed_mutex>& hold) {
#if QUOR_TSAN
    const auto until = std::chrono::steady_clock::now() + kCallLockWait;
    auto pause = std::chrono::microseconds(50);
    while (!hold.try_lock()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(2000));
    }
    return true;
#else
    return hold.try_lock_for(kCallLockWait);
#endif
}

uint32_t PayloadLengthOf(const void* frame) {
    uint8_t word[4];
    std::memcpy(word, static_cast<const uint8_t*>(frame) + 4, 4);
    return uint32_t(word[0]) | uint32_t(word[1]) << 8 | uint32_t(word[2]) << 16 | uint32_t(word[3]) << 24;
}

}  // namespace

int RunCall(CZTClientObject& client, uint32_t code, const void* frame, uint32_t replyCryptor, void** buffer,
            uint32_t* length) {
    if (!frame || !buffer || !length) return 0;
    const uint8_t cryptor = uint8_t(replyCryptor);
    if (cryptor > 1) return 0;
    std::unique_lock hold(CallLock(), std::defer_lock);
    if (!TakeCallLock(hold)) return 0;
    if (!CreateFuncByCode(CallCode(code))) return 0;
    const uint32_t payload = PayloadLengthOf(frame);
    if (payload > kMaxRequestPayload) return 0;
    DecodedCall decoded = DecodeCallFrame(CallCode(code), CallDirection::kRequest, frame, payload + 12);
    // A request that does not decode would run with default values, logouts and removals included.
    if (!decoded.call || !decoded.accepted) return 0;
    CZTFunc& call = *decoded.call;
    if (client.CallZTFunc(call) == 0) return 0;

    CZTSimpleStream out;
    call.direction = uint32_t(CallDirection::kReply);
    if (call.Encode(out) != 1 || (cryptor != 0 && out.Encrypt(cryptor) != 1)) return 0;
    const uint8_t* reply = out.GetFrame();
    const uint32_t size = out.GetFrameSize();
    if (!reply) return 0;
    if (*buffer && size <= *length) {
        std::memcpy(*buffer, reply, size);
    } else {
        uint8_t* block = client.handedOut().Copy(reply, size);
        if (!block) return 0;
        *buffer = block;
    }
    *length = size;
    return 1;
}

void FreeHandedOut(CZTClientObject& client, void* block) {
    const std::lock_guard hold(CallLock());
    client.handedOut().Free(block);
    client.AfterHandedOutFreed();
}
