// Host windows: what the host program registers to receive notifications, and what this system
// posts them to. Every module of the process shares one table of them (platform/host_table.h). A window is a 32-bit handle with its own queue; any thread of the process posts
// (message, wParam, lParam) to it, in order per window, and the thread that owns the window pumps
// its queue with a time-out.
//
// Ownership of what lParam points to: a post that fails leaves it with the poster; a delivered
// message hands it to the window's owner; a message still queued when its window is destroyed goes
// to the window's discard handler, so nothing posted is ever lost track of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace plat {

using HostWindowHandle = uint32_t;  // 0 is never a window

struct HostMessage {
    HostWindowHandle window = 0;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// A queue holds at most this many messages; posts beyond it fail, as a full Windows queue does.
inline constexpr std::size_t kMaxQueuedHostMessages = 10000;

class HostWindow {
public:
    using Handler = std::function<void(const HostMessage&)>;

    // `discard` receives each message still queued when the window is destroyed.
    explicit HostWindow(Handler discard = {});
    ~HostWindow();  // the handle stops accepting posts before the queue is discarded
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HostWindowHandle handle() const { return handle_; }

    // The oldest queued message, waiting up to `timeoutMs` for one.
    std::optional<HostMessage> GetMessage(uint32_t timeoutMs);

    // Waits up to `timeoutMs` for a message, then hands every queued one to `handler` in order;
    // the number handled.
    std::size_t Pump(uint32_t timeoutMs, const Handler& handler);

private:
    HostWindowHandle handle_;
    Handler discard_;
};

// Queues a message for the window; false when the handle names no live window or its queue is full.
bool PostMessage(HostWindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// True while the handle names a live window.
bool IsWindow(HostWindowHandle window);

// Whether posts to the window can reach the program: false when the program serves no host table
// (its handles then mean nothing to the table this module keeps for itself) and the handle names
// none of this module's own windows. The first such answer of the process writes one line on
// standard error saying what the program is missing.
bool WindowReachable(HostWindowHandle window);

// The window the user works in, as far as this process knows: one that the host named, or 0 (none).
// A headless host has no desktop to ask, so the host says which of its windows is in front.
void SetForegroundWindow(HostWindowHandle window);
HostWindowHandle GetForegroundWindow();
// The process that owns the window: this one for a live window of the process, else 0.
uint32_t GetWindowProcessId(HostWindowHandle window);
// Whether the window the user works in belongs to this process.
bool ForegroundWindowIsOurs();

}  // namespace plat
