/*
 * Wraps a handle of the shared host table in an owning object, and offers posting, liveness and
 * foreground queries as plain functions. The object holds no messages itself: they stay in the
 * table's queue, so a poster needs just the handle.
 */
#include "platform/host_window.h"

#include "platform/host_table.h"
#include "platform/process.h"

namespace plat {

using detail::HostTable;

HostWindow::HostWindow(Handler discard) : handle_(HostTable().openWindow()), discard_(std::move(discard)) {}

HostWindow::~HostWindow() {
    const QuorHostTable& table = HostTable();
    // Closing comes first so that no post slips in after the drain has found the queue empty; the
    // handle is released last because takeMessage finds nothing under a released one.
    table.closeWindow(handle_);
    HostMessage m;
    while (table.takeMessage(handle_, 0, &m)) {
        if (discard_) discard_(m);
    }
    table.releaseWindow(handle_);
}

std::optional<HostMessage> HostWindow::GetMessage(uint32_t timeoutMs) {
    HostMessage m;
    if (!HostTable().takeMessage(handle_, timeoutMs, &m)) return std::nullopt;
    return m;
}

std::size_t HostWindow::Pump(uint32_t timeoutMs, const Handler& handler) {
    const QuorHostTable& table = HostTable();
    HostMessage m;
    if (!table.takeMessage(handle_, timeoutMs, &m)) return 0;
    // Only what was queued when the wait ended, so a steady stream of posts cannot hold the pump;
    // taken one at a time, so a handler that throws leaves the rest queued.
    const std::size_t waiting = 1 + table.queuedMessages(handle_);
    handler(m);
    for (std::size_t i = 1; i < waiting; ++i) {
        // Another thread may have taken messages meanwhile; i is the number handled so far.
        if (!table.takeMessage(handle_, 0, &m)) return i;
        handler(m);
    }
    return waiting;
}

bool PostMessage(HostWindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return HostTable().postMessage(window, message, wParam, lParam) != 0;
}

bool IsWindow(HostWindowHandle window) { return HostTable().isWindow(window) != 0; }

void SetForegroundWindow(HostWindowHandle window) { HostTable().setForegroundWindow(window); }

HostWindowHandle GetForegroundWindow() { return HostTable().foregroundWindow(); }

uint32_t GetWindowProcessId(HostWindowHandle window) { return IsWindow(window) ? CurrentProcessId() : 0; }

bool ForegroundWindowIsOurs() {
    const HostWindowHandle front = GetForegroundWindow();
    return front != 0 && GetWindowProcessId(front) == CurrentProcessId();
}

}  // namespace plat
