// The bridge library's contract: the five C exports of "libQuorplay.so" that the game-side API calls.
// A bridge includes this header where it defines them, so its definitions are checked against it.
//
// ZTCO_CallZTFunction(code, frame, cryptorVersion, &reply, &replySize)
//   frame:   the sealed request frame (u32 head tag | u32 payload length n | n bytes | u32 tail tag)
//   reply:   on entry the caller's buffer, replySize its size in bytes; on a return of 1 the reply
//            frame, sealed with cryptorVersion, is in that buffer when it fits, else in a block of the
//            bridge's own whose address replaces the buffer's (freed with ZTCO_MemoryFree); replySize
//            then holds the reply frame's length. Any other return is a failure.
// ZTCO_MemoryFree(block): frees a block the bridge handed out (a reply block, or an event frame that
//   reached a game as a window message); non-zero when the block was one of them.
// ZTCO_SetLocaleAndRegion(locale, region, &error, &error2): non-zero on success; either error
//   pointer may be null.
// ZTCO_SetPatchOption(option), ZTCO_SetVersionFileUrlA(url): non-zero on success.
#pragma once

#include <cstdint>

extern "C" {
int ZTCO_CallZTFunction(uint32_t code, const void* frame, uint8_t cryptorVersion, void** reply, uint32_t* replySize);
int ZTCO_MemoryFree(void* block);
int ZTCO_SetLocaleAndRegion(uint32_t locale, uint32_t region, int* error, int* error2);
int ZTCO_SetPatchOption(uint32_t option);
int ZTCO_SetVersionFileUrlA(const char* url);
}

namespace bridge_contract {

// Found by the dynamic loader's search, so an installation or a test swaps the library by path.
inline constexpr char kLibraryName[] = "libQuorplay.so";

// The caller's reply buffer: every reply up to this size needs no block of the bridge.
inline constexpr uint32_t kReplyBufferSize = 0x100000;

}  // namespace bridge_contract
