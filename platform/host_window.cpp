#include "platform/host_window.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace plat {

struct HostWindow::Queue {
    HostWindowHandle handle = 0;
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<HostMessage> messages;
    bool closed = false;
};

namespace {

// The process-wide handle table. Handles count up and skip 0 and live ones, so a destroyed
// window's handle is not handed out again until the 32-bit count wraps.
struct HandleTable {
    std::mutex mutex;
    std::unordered_map<HostWindowHandle, std::shared_ptr<HostWindow::Queue>> windows;
    HostWindowHandle next = 1;
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable;  // never destroyed: posts may come during exit
    return *table;
}

std::shared_ptr<HostWindow::Queue> Find(HostWindowHandle handle) {
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    const auto it = table.windows.find(handle);
    return it == table.windows.end() ? nullptr : it->second;
}

}  // namespace

HostWindow::HostWindow(Handler discard) : queue_(std::make_shared<Queue>()), discard_(std::move(discard)) {
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    while (table.next == 0 || table.windows.count(table.next) != 0) ++table.next;
    queue_->handle = table.next++;
    table.windows.emplace(queue_->handle, queue_);
}

HostWindow::~HostWindow() {
    {
        HandleTable& table = Table();
        std::lock_guard lock(table.mutex);
        table.windows.erase(queue_->handle);
    }
    std::deque<HostMessage> left;
    {
        // A poster that found the queue before it left the table sees it closed and fails.
        std::lock_guard lock(queue_->mutex);
        queue_->closed = true;
        left.swap(queue_->messages);
    }
    if (discard_) {
        for (const HostMessage& m : left) discard_(m);
    }
}

HostWindowHandle HostWindow::handle() const { return queue_->handle; }

std::optional<HostMessage> HostWindow::GetMessage(uint32_t timeoutMs) {
    std::unique_lock lock(queue_->mutex);
    if (!queue_->ready.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [this] { return !queue_->messages.empty(); })) {
        return std::nullopt;
    }
    HostMessage m = queue_->messages.front();
    queue_->messages.pop_front();
    return m;
}

std::size_t HostWindow::Pump(uint32_t timeoutMs, const Handler& handler) {
    std::size_t waiting = 0;
    {
        std::unique_lock lock(queue_->mutex);
        queue_->ready.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !queue_->messages.empty(); });
        waiting = queue_->messages.size();
    }
    // Only what was queued when the wait ended, so a steady stream of posts cannot hold the pump;
    // taken one at a time, so a handler that throws leaves the rest queued.
    for (std::size_t i = 0; i < waiting; ++i) {
        HostMessage m;
        {
            std::lock_guard lock(queue_->mutex);
            m = queue_->messages.front();
            queue_->messages.pop_front();
        }
        handler(m);
    }
    return waiting;
}

bool PostMessage(HostWindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    const auto queue = Find(window);
    if (!queue) return false;
    {
        std::lock_guard lock(queue->mutex);
        if (queue->closed || queue->messages.size() >= kMaxQueuedHostMessages) return false;
        queue->messages.push_back({window, message, wParam, lParam});
    }
    queue->ready.notify_one();
    return true;
}

bool IsWindow(HostWindowHandle window) { return Find(window) != nullptr; }

}  // namespace plat
