/*
 * Carries a call to the bridge and back: the request is encoded into a frame, encrypted and sent,
 * and the reply is decoded into the same call object, whose replyResult becomes the return value.
 * CallZTFunc holds lock_ from encoding to decoding because calls share one reply buffer. The
 * remaining bridge methods forward to a bridge function without the lock and return 0 if that
 * function is not there.
 */
#include "gameapi/manager.h"

#include <new>

#include "gameapi/bridge.h"
#include "infra/stream_cryptor.h"
#include "serial/simple_stream.h"

CZTManager::CZTManager() : replyBuffer_(new uint8_t[bridge_contract::kReplyBufferSize]) {}

CZTManager::~CZTManager() = default;

uint32_t CZTManager::CodePage() {
    const CZTManager* manager = GetInstance();
    return manager ? manager->GetCodePage() : 0;
}

int CZTManager::SetCodePage(uint32_t codePage) {
    // Relaxed order is enough, as the code page is a single value and no other data is published
    // through it.
    codePage_.store(codePage, std::memory_order_relaxed);
    return 1;
}

int DecodeCallReply(CZTFunc& call, const void* reply, uint32_t size, uint32_t codePage) {
    CZTSimpleStream stream;
    stream.SetCodePage(codePage);
    // The frame's own length word is not trusted beyond the bytes the bridge said it wrote.
    const int attached = stream.SetFrame(reply, size, false);
    // Direction 0 makes the call read its reply fields; CallZTFunc sets 1 before encoding the
    // request.
    call.direction = 0;
    const int decoded = call.Decode(stream);
    return attached == 1 && decoded == 1 ? 1 : 0;
}

int CZTManager::CallZTFunc(CZTFunc* call) {
    if (!call) return 0;
    const CZTBridge& bridge = CZTBridge::Get();
    if (!bridge.callZTFunction) return 0;
    const std::lock_guard hold(lock_);
    try {
        CZTSimpleStream stream;
        stream.SetCodePage(GetCodePage());
        call->direction = 1;
        if (call->Encode(stream) != 1) return 0;
        const uint8_t version = GetStreamCryptorRegistry().GetDefaultVersion();
        if (stream.Encrypt(version) != 1) return 0;
        const uint8_t* frame = stream.GetFrame();
        if (!frame) return 0;

        void* reply = replyBuffer_.get();
        uint32_t replySize = bridge_contract::kReplyBufferSize;
        // Both reply arguments go in and out: the bridge may fill the buffer offered or point
        // reply at a block of its own, and replySize changes from capacity to bytes written.
        if (bridge.callZTFunction(uint32_t(call->code), frame, version, &reply, &replySize) != 1) return 0;
        // A bridge that claims a reply but hands none has failed.
        if (!reply) return 0;
        const bool ownBuffer = reply == replyBuffer_.get();
        // Applies to the own buffer alone, whose capacity is known here; a larger claimed size
        // would make the decode read past its end.
        if (ownBuffer && replySize > bridge_contract::kReplyBufferSize) replySize = bridge_contract::kReplyBufferSize;
        // The bridge's block goes back once, after the decode, however the decode ends.
        struct BlockReturn {
            const CZTBridge& bridge;
            void* block;
            ~BlockReturn() {
                if (block) bridge.memoryFree(block);
            }
        } giveBack{bridge, ownBuffer ? nullptr : reply};
        DecodeCallReply(*call, reply, replySize, GetCodePage());
        return int(call->replyResult);
    } catch (...) {
        return 0;  // no memory for the frame or the reply's lists
    }
}

int CZTManager::MemoryFree(void* block) {
    const CZTBridge& bridge = CZTBridge::Get();
    return bridge.memoryFree ? bridge.memoryFree(block) : 0;
}

int CZTManager::SetLocale(uint32_t locale) { return SetLocaleAndRegion(locale, 0, nullptr, nullptr); }

int CZTManager::SetLocaleAndRegion(uint32_t locale, uint32_t region, int* error, int* error2) {
    const CZTBridge& bridge = CZTBridge::Get();
    return bridge.setLocaleAndRegion ? bridge.setLocaleAndRegion(locale, region, error, error2) : 0;
}

int CZTManager::SetPatchOption(uint32_t option) {
    const CZTBridge& bridge = CZTBridge::Get();
    return bridge.setPatchOption ? bridge.setPatchOption(option) : 0;
}

int CZTManager::SetVersionFileUrl(const char* url) {
    const CZTBridge& bridge = CZTBridge::Get();
    return bridge.setVersionFileUrl ? bridge.setVersionFileUrl(url) : 0;
}
