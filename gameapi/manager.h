// CZTManager: the game-side call transport. One call at a time per process: the request is encoded
// and sealed with the default stream cryptor, handed to the bridge with the transport's own 1 MiB
// reply buffer, and the reply frame is unsealed and decoded back into the same call object.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "gameapi/singleton.h"
#include <mutex>
#include "serial/func.h"

class CZTManager : public CZTSingleton<CZTManager> {
public:
    CZTManager();
    ~CZTManager() override;
    CZTManager(const CZTManager&) = delete;
    CZTManager& operator=(const CZTManager&) = delete;

    // The call's reply result after the bridge answered, or 0 when nothing was answered: a null call,
    // no bridge, a request that could not be encoded, or a bridge result other than 1. A reply that
    // does not attach or decode leaves the call's reply fields, and so its result, as they were.
    int CallZTFunc(CZTFunc* call);

    uint32_t GetCodePage() const { return codePage_.load(std::memory_order_relaxed); }
    // The transport's code page, 0 when the transport cannot be had.
    static uint32_t CodePage();
    int SetCodePage(uint32_t codePage);  // always 1

    // The bridge's exports; 0 when there is no bridge.
    int MemoryFree(void* block);
    int SetLocale(uint32_t locale);
    int SetLocaleAndRegion(uint32_t locale, uint32_t region, int* error, int* error2);
    int SetPatchOption(uint32_t option);
    int SetVersionFileUrl(const char* url);

private:
    std::unique_ptr<uint8_t[]> replyBuffer_;
    std::recursive_mutex lock_;  // one call at a time; a wrapper may call again inside a call
    std::atomic<uint32_t> codePage_{0};
};

// Decodes the reply frame of `size` bytes at `reply` (read no further) into the call, as the
// transport does after the bridge answered: the frame is copied and unsealed, the call read as a
// reply. 1 when the frame attached and the call's section was read; the call's fields keep what
// they held wherever the frame did not reach.
int DecodeCallReply(CZTFunc& call, const void* reply, uint32_t size, uint32_t codePage);
