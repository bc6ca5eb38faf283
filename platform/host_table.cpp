/*
 * Keeps window queues, callback ids, the foreground handle and recorded blocks behind a table of
 * function pointers, and picks which module's table this one calls through. Three separately
 * locked stores hold the state; a window's queue has a lock of its own, so a thread waiting on it
 * does not hold up other windows. A window is opened, closed, drained and released in that order:
 * closing stops posts but leaves messages to be taken, and releasing drops the handle.
 */
#include "platform/host_table.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace plat {
namespace {

// Held by shared_ptr, so a waiter or poster that has looked it up can go on using it after
// ReleaseWindow erased the handle.
struct Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<HostMessage> messages;
    bool closed = false;
};

// Handles count up and skip 0 and live ones, so a destroyed window's handle is not handed out again
// until the 32-bit count wraps.
struct Windows {
    std::mutex mutex;
    std::unordered_map<HostWindowHandle, std::shared_ptr<Queue>> queues;
    HostWindowHandle next = 1;
    HostWindowHandle foreground = 0;
};

// A host registers a handful of functions; the bound keeps a misbehaving one from growing the table.
constexpr std::size_t kMaxHostCallbacks = 4096;

struct Callbacks {
    std::mutex mutex;
    // Entries are only appended, so an id once given keeps naming the same function.
    std::vector<HostCallback> functions;  // id i + 1 at index i
};

struct Blocks {
    std::mutex mutex;
    std::unordered_set<const void*> recorded;
};

// Never destroyed: posts may come from other modules' threads during exit.
Windows& TheWindows() {
    static Windows* windows = new Windows;
    return *windows;
}

Callbacks& TheCallbacks() {
    static Callbacks* callbacks = new Callbacks;
    return *callbacks;
}

Blocks& TheBlocks() {
    static Blocks* blocks = new Blocks;
    return *blocks;
}

// The store's lock is let go on return. Callers lock the queue after that, so the two locks are
// not held together.
std::shared_ptr<Queue> Find(HostWindowHandle handle) {
    Windows& w = TheWindows();
    std::lock_guard lock(w.mutex);
    const auto it = w.queues.find(handle);
    return it == w.queues.end() ? nullptr : it->second;
}

uint32_t OpenWindow() {
    Windows& w = TheWindows();
    auto queue = std::make_shared<Queue>();
    std::lock_guard lock(w.mutex);
    while (w.next == 0 || w.queues.count(w.next) != 0) ++w.next;
    // When next is 0xFFFFFFFF, that handle is given out and next wraps to 0, which the loop skips
    // on the following call.
    const HostWindowHandle handle = w.next++;
    w.queues.emplace(handle, std::move(queue));
    return handle;
}

void CloseWindow(uint32_t handle) {
    std::shared_ptr<Queue> queue;
    {
        Windows& w = TheWindows();
        std::lock_guard lock(w.mutex);
        const auto it = w.queues.find(handle);
        if (it == w.queues.end()) return;
        queue = it->second;
        if (w.foreground == handle) w.foreground = 0;
    }
    // A poster that found the queue before it was closed sees it closed and fails.
    std::lock_guard lock(queue->mutex);
    queue->closed = true;
}

int TakeMessage(uint32_t handle, uint32_t timeoutMs, HostMessage* out) {
    const auto queue = Find(handle);
    if (!queue || !out) return 0;
    std::unique_lock lock(queue->mutex);
    // The predicate is tested before sleeping, so a zero time-out still takes a message that is
    // already queued. Once the window is closed the predicate holds for an empty queue too, so a
    // drain gets the leftovers and then 0 without waiting.
    if (!queue->ready.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [&] { return !queue->messages.empty() || queue->closed; }) ||
        queue->messages.empty()) {
        return 0;
    }
    *out = queue->messages.front();
    queue->messages.pop_front();
    return 1;
}

uint32_t QueuedMessages(uint32_t handle) {
    const auto queue = Find(handle);
    if (!queue) return 0;
    std::lock_guard lock(queue->mutex);
    return uint32_t(queue->messages.size());
}

void ReleaseWindow(uint32_t handle) {
    Windows& w = TheWindows();
    std::lock_guard lock(w.mutex);
    w.queues.erase(handle);
    // Cleared here as well as on close, since SetForeground accepts a handle that is closed but
    // not yet released.
    if (w.foreground == handle) w.foreground = 0;
}

int Post(uint32_t handle, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    const auto queue = Find(handle);
    if (!queue) return 0;
    {
        std::lock_guard lock(queue->mutex);
        // Read under the lock that CloseWindow sets the flag with, so no post succeeds after a
        // close has returned, and the queue can then only shrink.
        if (queue->closed || queue->messages.size() >= kMaxQueuedHostMessages) return 0;
        queue->messages.push_back({handle, message, wParam, lParam});
    }
    queue->ready.notify_one();
    return 1;
}

int Alive(uint32_t handle) {
    const auto queue = Find(handle);
    if (!queue) return 0;
    std::lock_guard lock(queue->mutex);
    // A closed window keeps its handle in the store until it is released, so the flag decides.
    return queue->closed ? 0 : 1;
}

void SetForeground(uint32_t handle) {
    Windows& w = TheWindows();
    std::lock_guard lock(w.mutex);
    // An unknown handle clears the foreground; it does not keep the former one.
    w.foreground = handle == 0 || w.queues.count(handle) != 0 ? handle : 0;
}

uint32_t Foreground() {
    Windows& w = TheWindows();
    std::lock_guard lock(w.mutex);
    return w.foreground;
}

uint32_t RegisterCallback(HostCallback callback) {
    if (!callback) return 0;
    Callbacks& table = TheCallbacks();
    std::lock_guard lock(table.mutex);
    for (std::size_t i = 0; i < table.functions.size(); ++i)
        if (table.functions[i] == callback) return uint32_t(i + 1);
    if (table.functions.size() >= kMaxHostCallbacks) return 0;
    // A failed allocation becomes the answer 0, so no exception crosses into the calling module.
    try {
        table.functions.push_back(callback);
    } catch (...) {
        return 0;
    }
    return uint32_t(table.functions.size());
}

HostCallback FindCallback(uint32_t id) {
    Callbacks& table = TheCallbacks();
    std::lock_guard lock(table.mutex);
    // Without the lower bound, id 0 would wrap to a huge index.
    return id >= 1 && id <= table.functions.size() ? table.functions[id - 1] : nullptr;
}

int RecordBlock(const void* block) {
    if (!block) return 0;
    Blocks& blocks = TheBlocks();
    std::lock_guard lock(blocks.mutex);
    try {
        // A block recorded twice is held once and answers 1 both times; a single ForgetBlock
        // removes it.
        blocks.recorded.insert(block);
    } catch (...) {
        return 0;
    }
    return 1;
}

int ForgetBlock(const void* block) {
    Blocks& blocks = TheBlocks();
    std::lock_guard lock(blocks.mutex);
    return blocks.recorded.erase(block) != 0 ? 1 : 0;
}

uint32_t RecordedBlocks() {
    Blocks& blocks = TheBlocks();
    std::lock_guard lock(blocks.mutex);
    return uint32_t(blocks.recorded.size());
}

// Filled by position, so the order here must follow the fields of QuorHostTable.
const QuorHostTable kOwnTable = {
    detail::kHostTableVersion, OpenWindow,  CloseWindow,    TakeMessage, QueuedMessages, ReleaseWindow,
    Post,                      Alive,       SetForeground,  Foreground,  RegisterCallback, FindCallback,
    RecordBlock,               ForgetBlock, RecordedBlocks,
};

const QuorHostTable* Resolve() {
    // The program's table when it exports one of this version; this module's own otherwise.
    using Entry = const QuorHostTable* (*)();
    if (void* symbol = ::dlsym(RTLD_DEFAULT, "QuorProcessHostTable2")) {
        const QuorHostTable* table = reinterpret_cast<Entry>(symbol)();
        if (table && table->version == detail::kHostTableVersion) return table;
    }
    return &kOwnTable;
}

}  // namespace

namespace detail {

const QuorHostTable& HostTable() {
    // Resolved once, so handles and ids given out earlier keep referring to the same table.
    static const QuorHostTable* const table = Resolve();
    return *table;
}

}  // namespace detail

bool WindowReachable(HostWindowHandle window) {
    // Alive looks in this module's own store, so its answer counts only when that store is the one
    // in use.
    if (&detail::HostTable() != &kOwnTable || Alive(window)) return true;
    static std::atomic<bool> told{false};
    if (!told.exchange(true)) {
        std::fprintf(stderr,
                     "quorlink: window %u can take no events: this program exports no host table "
                     "(QuorProcessHostTable2 of version %u); define it with QUORLINK_DEFINE_HOST_TABLE and link with "
                     "pkg-config's flags (-Wl,--export-dynamic-symbol=QuorProcessHostTable2)\n",
                     window, unsigned(detail::kHostTableVersion));
    }
    return false;
}

}  // namespace plat

// Unmangled, so that Resolve in another module can find it by name.
extern "C" const QuorHostTable* QuorProcessHostTable2() { return &plat::kOwnTable; }
