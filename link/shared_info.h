// CZTSharedInfo: the block through which one service serves every client library of its domain,
// 0x20003C bytes, all words little-endian u32:
//   0x000000 block size (0x20003C)      0x000004 service alive           0x000008 host mode
//   0x00000C service process id         0x000010 attached-process count  0x000014 call in progress
//   0x000018 call code                  0x00001C caller process id       0x000020 call sequence
//   0x000024 call area, 1 MiB: one call frame, the request and then the reply in its place
//   0x100024 call-frame length (the reply's; 0 when no reply was written)
//   0x100028 event pending  0x10002C event serial  0x100030 receivers left  0x100034 event code
//   0x100038 event area, 1 MiB: one event frame   0x200038 event value
// The call sequence word is reserved on the original platform: here the client writes a number
// with each request and the service its complement once the reply stands, so that a stale signal of
// the shared reply event is never taken for the reply (the states: CallSequence below).
//
// Every word is read and written through Word() (std::atomic_ref), as other processes change them;
// the two areas are plain bytes guarded by the domain's locks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kSharedInfoSize = 0x20003C;
inline constexpr uint32_t kCallAreaSize = 0x100000;
inline constexpr uint32_t kEventAreaSize = 0x100000;
// A frame is written into an area only when it is shorter than the area.
inline constexpr uint32_t kMaxAreaFrame = kCallAreaSize - 1;
// Head tag, length word, tail tag.
inline constexpr uint32_t kMinFrame = 12;

struct CZTSharedInfo {
    uint32_t size;
    uint32_t alive;
    uint32_t hostMode;
    uint32_t servicePid;
    uint32_t attachedCount;
    uint32_t callInProgress;
    uint32_t callCode;
    uint32_t callerPid;
    uint32_t callSequence;
    uint8_t callArea[kCallAreaSize];
    uint32_t callLength;
    uint32_t eventPending;
    uint32_t eventSerial;
    uint32_t receiversLeft;
    uint32_t eventCode;
    uint8_t eventArea[kEventAreaSize];
    uint32_t eventValue;
};

static_assert(sizeof(CZTSharedInfo) == kSharedInfoSize);
static_assert(offsetof(CZTSharedInfo, size) == 0x000000);
static_assert(offsetof(CZTSharedInfo, alive) == 0x000004);
static_assert(offsetof(CZTSharedInfo, hostMode) == 0x000008);
static_assert(offsetof(CZTSharedInfo, servicePid) == 0x00000C);
static_assert(offsetof(CZTSharedInfo, attachedCount) == 0x000010);
static_assert(offsetof(CZTSharedInfo, callInProgress) == 0x000014);
static_assert(offsetof(CZTSharedInfo, callCode) == 0x000018);
static_assert(offsetof(CZTSharedInfo, callerPid) == 0x00001C);
static_assert(offsetof(CZTSharedInfo, callSequence) == 0x000020);
static_assert(offsetof(CZTSharedInfo, callArea) == 0x000024);
static_assert(offsetof(CZTSharedInfo, callLength) == 0x100024);
static_assert(offsetof(CZTSharedInfo, eventPending) == 0x100028);
static_assert(offsetof(CZTSharedInfo, eventSerial) == 0x10002C);
static_assert(offsetof(CZTSharedInfo, receiversLeft) == 0x100030);
static_assert(offsetof(CZTSharedInfo, eventCode) == 0x100034);
static_assert(offsetof(CZTSharedInfo, eventArea) == 0x100038);
static_assert(offsetof(CZTSharedInfo, eventValue) == 0x200038);
static_assert(std::atomic_ref<uint32_t>::required_alignment <= alignof(CZTSharedInfo));
static_assert(std::atomic<uint32_t>::is_always_lock_free, "words are shared with other processes");

inline std::atomic_ref<uint32_t> Word(uint32_t& word) { return std::atomic_ref<uint32_t>(word); }

// Host mode while a plug host is attached.
inline constexpr uint32_t kHostModePlug = 2;
// Game code of the plug host, which reads every event last.
inline constexpr uint32_t kPlugHostGameCode = 65537;

// The call sequence word through one call: the client clears it (0) while it writes its request,
// then writes the request's number n (1 to kSequenceNumberMask); the service takes only a request
// whose number stands, claims it (n | kSequenceClaimed) before it writes the reply and leaves the
// complement ~n once the reply stands. A client that stops waiting leaves
// n | kSequenceAbandoned, which no claim matches, so a service that answers late writes nothing over
// the next caller's request. Every client takes the number after the word's, so no two callers in
// a row, of whatever process, share a number.
inline constexpr uint32_t kSequenceNumberMask = 0x3FFFFFFF;
inline constexpr uint32_t kSequenceClaimed = 0x40000000;
inline constexpr uint32_t kSequenceAbandoned = 0x80000000;
inline constexpr uint32_t kSequenceStateBits = kSequenceClaimed | kSequenceAbandoned;

inline uint32_t NextCallSequence(uint32_t word) {
    const uint32_t number = ((word & kSequenceStateBits) == kSequenceStateBits ? ~word : word) & kSequenceNumberMask;
    return number % kSequenceNumberMask + 1;
}
