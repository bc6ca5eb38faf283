// The process's one table of host facilities: windows and their queues, host callbacks by id, the
// foreground window and the blocks a library handed to the program. Each module of a process (the program, libQuorlink.so, a bridge library)
// carries its own copy of platform/, yet a window that the program made must take the posts of a
// library, and an id that a game registered must name its function in the library.
//
// So one module serves the table through plain C entry points and every copy calls through them:
// the program, which exports QuorProcessHostTable2 (every program that links platform does, see
// platform/CMakeLists.txt), else the calling module itself (a library whose host does not link
// platform, or a program's own tests). The entry points take only fixed-width values, so modules
// of other builds agree on them; the suffix names this version of the list.
#pragma once

#include <cstdint>

#include "platform/host_callback.h"
#include "platform/host_window.h"

extern "C" {

struct QuorHostTable {
    uint32_t version;  // kHostTableVersion
    // Windows: a new handle; no more posts; the oldest message (1) or none (0) within the wait;
    // the number queued; the handle forgotten with whatever is left in its queue.
    uint32_t (*openWindow)();
    void (*closeWindow)(uint32_t window);
    int (*takeMessage)(uint32_t window, uint32_t timeoutMs, plat::HostMessage* out);
    uint32_t (*queuedMessages)(uint32_t window);
    void (*releaseWindow)(uint32_t window);
    int (*postMessage)(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    int (*isWindow)(uint32_t window);
    void (*setForegroundWindow)(uint32_t window);
    uint32_t (*foregroundWindow)();
    // Host callbacks.
    uint32_t (*registerCallback)(plat::HostCallback callback);
    plat::HostCallback (*findCallback)(uint32_t id);
    // Handed-out blocks: recorded (1) or not for want of memory (0); forgotten (1 when it was
    // recorded, so of two callers only one hears 1); the number recorded.
    int (*recordBlock)(const void* block);
    int (*forgetBlock)(const void* block);
    uint32_t (*recordedBlocks)();
};

__attribute__((visibility("default"))) const QuorHostTable* QuorProcessHostTable2();
}

namespace plat::detail {

inline constexpr uint32_t kHostTableVersion = 2;

// The table this module calls through (resolved once).
const QuorHostTable& HostTable();

}  // namespace plat::detail
