// libQuorplay.so: the five exports of gameapi/bridge_contract.h over libQuorlink.so (everything else
// stays inside, by the version script quorplay.map).
//
// Calls go straight to the library's ZTCO_CallZTFunc2 on the caller's thread, with no lock of the
// bridge's own: the library serializes its callers, and its event thread, which posts to the game's
// windows meanwhile, never waits on the bridge. The blocks a game gives back are told apart by the
// process's table of handed-out blocks (platform/host_blocks.h), in which the library records every
// reply block and every event frame it posts; the library frees them.
#include "gameapi/bridge_contract.h"

#include "bridge/quorlink_library.h"
#include "platform/host_blocks.h"

namespace {

// Where the locale call fails: the library could not be loaded (error2 is then 0).
constexpr int kErrorNoLibrary = 1;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int ZTCO_CallZTFunction(uint32_t code, const void* frame,
                                                               uint8_t cryptorVersion, void** reply,
                                                               uint32_t* replySize) {
    if (!frame || !reply || !replySize) return 0;
    const QuorlinkLibrary* library = QuorlinkLibrary::Get();
    if (!library) return 0;
    // The caller's pointer and size change only with a reply in hand.
    void* answer = *reply;
    uint32_t length = *replySize;
    if (library->callZTFunc2(code, frame, cryptorVersion, &answer, &length) != 1 || !answer) return 0;
    *reply = answer;
    *replySize = length;
    return 1;
}

__attribute__((visibility("default"))) int ZTCO_MemoryFree(void* block) {
    if (!block) return 0;
    const QuorlinkLibrary* library = QuorlinkLibrary::Get();
    // Only the caller that takes the block off the record frees it: a second free, or one racing
    // with it, answers 0 and touches nothing.
    if (!library || !plat::ForgetHostBlock(block)) return 0;
    library->memoryFree(block);
    return 1;
}

__attribute__((visibility("default"))) int ZTCO_SetLocaleAndRegion(uint32_t, uint32_t, int* error, int* error2) {
    // The library takes the locale and region itself, once, with the call the game-side API sends
    // next; the bridge only has to stand ready to carry it.
    const bool ready = QuorlinkLibrary::Get() != nullptr;
    if (error) *error = ready ? 0 : kErrorNoLibrary;
    if (error2) *error2 = 0;
    return ready ? 1 : 0;
}

__attribute__((visibility("default"))) int ZTCO_SetPatchOption(uint32_t) {
    return QuorlinkLibrary::Get() ? 1 : 0;
}

__attribute__((visibility("default"))) int ZTCO_SetVersionFileUrlA(const char* url) {
    return url && QuorlinkLibrary::Get() ? 1 : 0;
}
}
