/*
 * Plays the bridge inside the process: a test sets a script through the setters, the exported C
 * functions act on it, and the getters tell what happened. All of them share one State behind one
 * lock. A call copies the script under that lock, records its request, and then answers without
 * holding it, so calls may overlap. Reply buffers that the caller does not supply are allocated
 * through Recorded and have to come back through ZTCO_MemoryFree.
 */
#include "testpeers/fake_bridge/fake_bridge.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <mutex>
#include <set>
#include <thread>

#include "calls/call_factory.h"
#include "calls/process.h"
#include "gameapi/bridge_contract.h"
#include "serial/simple_stream.h"

namespace fake_bridge {
namespace {

struct State {
    std::mutex lock;  // everything below but the counters of calls inside
    Handler handler;
    std::vector<uint8_t> rawReply;
    bool hasRawReply = false;
    bool alwaysOwnBlock = false;
    bool withoutReply = false;
    std::chrono::microseconds delay{0};
    std::vector<Request> requests;
    std::set<void*> blocks;
    size_t handedOut = 0;
    size_t freed = 0;
    size_t foreign = 0;
    int localeResult = 1;
    int localeError = 0;
    int localeError2 = 0;
    std::vector<LocaleCall> localeCalls;
    std::vector<uint32_t> patchOptions;
    // Atomic because Inside changes them without the lock, from several calls at once.
    std::atomic<size_t> inside{0};
    std::atomic<size_t> maxInside{0};
};

State& TheState() {
    // Built on first use, and C++ makes that initialisation thread-safe, so an export may be the
    // first thing called.
    static State state;
    return state;
}

void* Recorded(const void* bytes, size_t size) {
    // malloc(0) may return null, which would look like a failure here; asking for one byte gives
    // an empty block an address of its own.
    void* block = std::malloc(size ? size : 1);
    if (!block) return nullptr;
    // The data pointer of an empty vector may be null, which memcpy must not be given even for
    // zero bytes.
    if (size) std::memcpy(block, bytes, size);
    State& s = TheState();
    const std::lock_guard<std::mutex> hold(s.lock);
    s.blocks.insert(block);
    // This count never falls on a free, while the set shrinks: after two blocks and one free,
    // handedOut is 2 and the set holds 1.
    ++s.handedOut;
    return block;
}

// The reply frame into the caller's buffer or a recorded block.
int Answer(const uint8_t* frame, uint32_t size, void** reply, uint32_t* replySize, bool ownBlock) {
    // On entry *reply and *replySize describe the caller's buffer. With 64 bytes of room a frame
    // of 64 is copied in, while one of 65 gets a block and *reply then points to that.
    if (!ownBlock && *reply && size <= *replySize) {
        std::memcpy(*reply, frame, size);
    } else {
        void* block = Recorded(frame, size);
        if (!block) return 0;
        *reply = block;
    }
    *replySize = size;
    return 1;
}

struct Inside {
    Inside() {
        State& s = TheState();
        const size_t now = ++s.inside;
        size_t seen = s.maxInside.load();
        // A failed exchange reloads seen, so the loop ends once another thread has stored a
        // maximum at least as high: with now 3, finding 4 stops it.
        while (now > seen && !s.maxInside.compare_exchange_weak(seen, now)) {
        }
    }
    // Counting out in the destructor covers each return path of the call.
    ~Inside() { --TheState().inside; }
};

// The environment's part of the script (see the header).
void LogLine(const std::string& line) {
    const char* path = std::getenv("QUOR_FAKE_BRIDGE_LOG");
    if (!path || !*path) return;
    // Opened and closed for each line, so the line has reached the file before the call goes on,
    // and later runs add to the same log.
    std::ofstream out(path, std::ios::app);
    out << line << '\n';
}

int EnvironmentHandler(uint32_t, CZTFunc* call) {
    const char* succeed = std::getenv("QUOR_FAKE_BRIDGE_SUCCEED");
    if (call && succeed && std::strcmp(succeed, "1") == 0) call->replyResult = 1;
    const char* installed = std::getenv("QUOR_FAKE_BRIDGE_TPV_INSTALLED");
    // The cast gives null both for a null call and for a call of another type, so neither is
    // touched.
    if (auto* check = dynamic_cast<CZTIsTPVInstalledFunc*>(call); check && installed)
        check->installed = uint32_t(std::strtoul(installed, nullptr, 10));
    return 1;
}

}  // namespace

void Reset() {
    State& s = TheState();
    const std::lock_guard<std::mutex> hold(s.lock);
    s.handler = nullptr;
    s.rawReply.clear();
    s.hasRawReply = false;
    s.alwaysOwnBlock = false;
    s.withoutReply = false;
    s.delay = std::chrono::microseconds(0);
    s.requests.clear();
    // Pointers a test still holds are dead after this; handing one to ZTCO_MemoryFree then counts
    // as foreign.
    for (void* block : s.blocks) std::free(block);
    s.blocks.clear();
    s.handedOut = s.freed = s.foreign = 0;
    s.localeResult = 1;
    s.localeError = s.localeError2 = 0;
    s.localeCalls.clear();
    s.patchOptions.clear();
    // The count of calls inside is left alone: a call still running will decrement it, and from
    // zero that would wrap round.
    s.maxInside = 0;
}

void SetHandler(Handler handler) {
    State& s = TheState();
    const std::lock_guard<std::mutex> hold(s.lock);
    s.handler = std::move(handler);
}

void SetRawReply(std::vector<uint8_t> frame) {
    State& s = TheState();
    const std::lock_guard<std::mutex> hold(s.lock);
    s.rawReply = std::move(frame);
    // A flag of its own, so that an empty frame also counts as a raw reply.
    s.hasRawReply = true;
}

void SetAlwaysOwnBlock(bool ownBlock) {
    State& s = TheState();
    const std::lock_guard<std::mutex> hold(s.lock);
    s.alwaysOwnBlock = ownBlock;
}

void SetAnswerWithoutReply(bool withoutReply) {
    State& s = TheState();
    const std::lock_guard<std::mutex> hold(s.lock);
    s.withoutReply = withoutReply;
}

void SetCallDelay(std::chrono::microseconds delay) {
    State& s = TheState();
    const std::lock_guard<std::mutex> hold(s.lock);
    s.delay = delay;
}

std::vector<Request> Requests() {
    State& s = TheState();
    const std::lock_guard<std::mutex> hold(s.lock);
    // The list is a copy, but each call pointer is shared with the bridge: once answered, the
    // object also holds the reply fields and has direction 0.
    return s.requests;
}

size_t CallCount() {
    State& s = TheState();
    const std::lock_guard<std::mutex> hold(s.lock);
    return s.requests.size();
}

size_t MaxCallsInside() { return TheState().maxInside.load(); }

size_t BlocksHandedOut() {
    State& s = TheState();
    const std::lock_guard<std::mutex> hold(s.lock);
    return s.handedOut;
}

size_t BlocksOutstanding() {
    State& s = TheState();
    const std::lock_guard<std::mutex> hold(s.lock);
    return s.blocks.size();
}

size_t FreedBlocks() {
    State& s = TheState();
    const std::lock_guard<std::mutex> hold(s.lock);
    return s.freed;
}

size_t ForeignFrees() {
    State& s = TheState();
    const std::lock_guard<std::mutex> hold(s.lock);
    return s.foreign;
}

std::unique_ptr<CZTFunc> NewCall(uint32_t code) { return CreateFuncByCode(CallCode(code)); }

void* NewEventFrame(const CZTEvent& event) {
    CZTSimpleStream stream;
    if (event.Encode(stream) != 1) return nullptr;
    const uint8_t* frame = stream.GetFrame();
    // The frame is copied into a recorded block because the local stream ends with this function.
    return frame ? Recorded(frame, stream.GetFrameSize()) : nullptr;
}

void* NewBlock(const std::vector<uint8_t>& bytes) { return Recorded(bytes.data(), bytes.size()); }

void SetLocaleAnswer(int result, int error, int error2) {
    State& s = TheState();
    const std::lock_guard<std::mutex> hold(s.lock);
    s.localeResult = result;
    s.localeError = error;
    s.localeError2 = error2;
}

std::vector<LocaleCall> LocaleCalls() {
    State& s = TheState();
    const std::lock_guard<std::mutex> hold(s.lock);
    return s.localeCalls;
}

std::vector<uint32_t> PatchOptions() {
    State& s = TheState();
    const std::lock_guard<std::mutex> hold(s.lock);
    return s.patchOptions;
}

}  // namespace fake_bridge

using namespace fake_bridge;

extern "C" FAKE_BRIDGE_API int ZTCO_CallZTFunction(uint32_t code, const void* frame, uint8_t cryptorVersion,
                                                   void** reply, uint32_t* replySize) {
    // Calls turned away here are neither logged nor recorded.
    if (!frame || !reply || !replySize) return 0;
    char line[32];
    std::snprintf(line, sizeof line, "Call 0x%04x", code);
    LogLine(line);
    const Inside inside;
    State& s = TheState();
    Handler handler;
    std::vector<uint8_t> rawReply;
    bool hasRawReply = false;
    bool ownBlock = false;
    bool withoutReply = false;
    std::chrono::microseconds delay{0};
    {
        // The script is copied so that the lock is free during the delay and the handler. A
        // handler may therefore use the setters and getters itself, and a change made meanwhile
        // applies from the next call.
        const std::lock_guard<std::mutex> hold(s.lock);
        handler = s.handler;
        rawReply = s.rawReply;
        hasRawReply = s.hasRawReply;
        ownBlock = s.alwaysOwnBlock;
        withoutReply = s.withoutReply;
        delay = s.delay;
    }
    // The caller's frame is well formed: its length is read from its own header.
    uint32_t payloadSize = 0;
    // The payload length is the four bytes at offset 4; memcpy reads them whatever the frame's
    // alignment.
    std::memcpy(&payloadSize, static_cast<const uint8_t*>(frame) + 4, 4);
    CZTSimpleStream stream;
    Request request;
    request.code = code;
    request.cryptorVersion = cryptorVersion;
    // A frame that is not accepted leaves the payload empty, yet the request is still recorded.
    if (stream.SetFrame(frame, size_t(payloadSize) + CZTSimpleStream::kFrameOverhead, false) == 1) {
        request.payload.assign(stream.Data() + CZTSimpleStream::kFrameHeaderSize,
                               stream.Data() + stream.PayloadEnd());
    }
    std::unique_ptr<CZTFunc> call = CreateFuncByCode(CallCode(code));
    if (call) {
        // Direction 1 makes the object read its fields as a request. Decode's result is not kept,
        // so a non-null call shows only that the factory knows the code.
        call->direction = 1;
        call->Decode(stream);
        request.call = std::shared_ptr<CZTFunc>(call.release());
    }
    {
        const std::lock_guard<std::mutex> hold(s.lock);
        // Recorded before the delay and the answer, so another thread can see the request while
        // the call is still inside, and calls that end in failure count too.
        s.requests.push_back(request);
    }
    if (delay.count() > 0) std::this_thread::sleep_for(delay);  // a slow bridge, not a wait for anything

    // The order sets the precedence: no reply at all, then the raw reply, then the handler, which
    // does not run in the first two cases.
    if (withoutReply) {
        *reply = nullptr;
        return 1;
    }
    if (hasRawReply) return Answer(rawReply.data(), uint32_t(rawReply.size()), reply, replySize, ownBlock);
    CZTFunc* answered = request.call.get();
    const int result = handler ? handler(code, answered) : EnvironmentHandler(code, answered);
    // Any other result goes back as it is, with the caller's buffer and size untouched.
    if (result != 1) return result;
    if (!answered) return 0;  // nothing to encode a reply from
    CZTSimpleStream out;
    // The same object now encodes its reply side; it has to be sealed before GetFrame takes the
    // bytes to send.
    answered->direction = 0;
    if (answered->Encode(out) != 1 || out.Encrypt(cryptorVersion) != 1) return 0;
    const uint8_t* replyFrame = out.GetFrame();
    if (!replyFrame) return 0;
    return Answer(replyFrame, out.GetFrameSize(), reply, replySize, ownBlock);
}

extern "C" FAKE_BRIDGE_API int ZTCO_MemoryFree(void* block) {
    State& s = TheState();
    const std::lock_guard<std::mutex> hold(s.lock);
    // Erasing decides who owns the block: a first free finds it and releases it, a second finds
    // nothing and only raises the foreign count, so the heap never sees a double free.
    if (s.blocks.erase(block) == 0) {
        ++s.foreign;
        return 0;
    }
    std::free(block);
    ++s.freed;
    return 1;
}

extern "C" FAKE_BRIDGE_API int ZTCO_SetLocaleAndRegion(uint32_t locale, uint32_t region, int* error, int* error2) {
    LogLine("SetLocaleAndRegion " + std::to_string(locale) + " " + std::to_string(region));
    State& s = TheState();
    const std::lock_guard<std::mutex> hold(s.lock);
    // Only whether the error pointers were given is kept, as what they point to may be gone when a
    // test looks.
    s.localeCalls.push_back({locale, region, error != nullptr, error2 != nullptr});
    if (error) *error = s.localeError;
    if (error2) *error2 = s.localeError2;
    return s.localeResult;
}

extern "C" FAKE_BRIDGE_API int ZTCO_SetPatchOption(uint32_t option) {
    LogLine("SetPatchOption " + std::to_string(option));
    State& s = TheState();
    const std::lock_guard<std::mutex> hold(s.lock);
    s.patchOptions.push_back(option);
    return 1;
}

extern "C" FAKE_BRIDGE_API int ZTCO_SetVersionFileUrlA(const char*) { return 1; }
