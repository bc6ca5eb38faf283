// A scriptable stand-in for the bridge library, built as "libQuorplay.so": it exports the five
// functions of gameapi/bridge_contract.h and lets a test see each request and give each reply.
//
// ZTCO_CallZTFunction unseals the request, records its payload and decodes it into a new call of
// its code (CreateFuncByCode) read as a request. The test's handler fills that object's reply fields
// and returns the bridge's result; with 1 the object is encoded as the reply, sealed with the
// request's cryptor version, and put into the caller's buffer when it fits (and no own block is
// asked for), else into a block of the bridge's own that ZTCO_MemoryFree takes back. A raw reply,
// when set, is answered as it stands instead (for replies no call encodes: damaged, oversized).
//
// A program under test, which no test can script in-process, is scripted by its environment:
// QUOR_FAKE_BRIDGE_LOG names a file to which every export appends a line ("SetPatchOption 0",
// "SetLocaleAndRegion 768 600", "Call 0x8017"); while no handler is set, QUOR_FAKE_BRIDGE_SUCCEED=1
// answers every call with the reply result 1 and QUOR_FAKE_BRIDGE_TPV_INSTALLED is the installed
// flag of the game-manager check's reply.
//
// Every block the bridge hands out is recorded; ZTCO_MemoryFree counts the frees of recorded blocks
// and of anything else apart, so a test sees a block freed twice or never.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "serial/event.h"
#include "serial/func.h"

#define FAKE_BRIDGE_API __attribute__((visibility("default")))

namespace fake_bridge {

struct Request {
    uint32_t code = 0;
    uint8_t cryptorVersion = 0;
    std::vector<uint8_t> payload;  // unsealed
    std::shared_ptr<CZTFunc> call;  // null for a code the factory does not make
};

// Fills the call's reply fields (replyResult included); the bridge's result (1: answered).
using Handler = std::function<int(uint32_t code, CZTFunc* call)>;

// Back to the start: no handler (every call answered 1 with the call's defaults), no raw reply, no
// delay, every record and counter cleared, outstanding blocks freed.
FAKE_BRIDGE_API void Reset();
FAKE_BRIDGE_API void SetHandler(Handler handler);
FAKE_BRIDGE_API void SetRawReply(std::vector<uint8_t> frame);  // answered with result 1
FAKE_BRIDGE_API void SetAlwaysOwnBlock(bool ownBlock);
// Answers 1 with a null reply pointer: a broken bridge.
FAKE_BRIDGE_API void SetAnswerWithoutReply(bool withoutReply);
// Each call stays in the bridge this long, so that overlapping callers would meet there.
FAKE_BRIDGE_API void SetCallDelay(std::chrono::microseconds delay);

FAKE_BRIDGE_API std::vector<Request> Requests();
FAKE_BRIDGE_API size_t CallCount();
FAKE_BRIDGE_API size_t MaxCallsInside();  // the most calls that were inside the bridge at once
FAKE_BRIDGE_API size_t BlocksHandedOut();
FAKE_BRIDGE_API size_t BlocksOutstanding();
FAKE_BRIDGE_API size_t FreedBlocks();   // ZTCO_MemoryFree of a recorded block
FAKE_BRIDGE_API size_t ForeignFrees();  // ZTCO_MemoryFree of anything else (null included)

// A new call of the code as the bridge's factory makes it (null for a code it does not know), so a
// test can fill one without compiling the whole call list.
FAKE_BRIDGE_API std::unique_ptr<CZTFunc> NewCall(uint32_t code);

// An encoded event in a recorded block, as a notification reaches a game's window.
FAKE_BRIDGE_API void* NewEventFrame(const CZTEvent& event);
// The bytes in a recorded block.
FAKE_BRIDGE_API void* NewBlock(const std::vector<uint8_t>& bytes);

struct LocaleCall {
    uint32_t locale = 0;
    uint32_t region = 0;
    bool errorGiven = false;
    bool error2Given = false;
};
// ZTCO_SetLocaleAndRegion answers `result` and writes the two errors where they are given.
FAKE_BRIDGE_API void SetLocaleAnswer(int result, int error, int error2);
FAKE_BRIDGE_API std::vector<LocaleCall> LocaleCalls();
FAKE_BRIDGE_API std::vector<uint32_t> PatchOptions();

}  // namespace fake_bridge
