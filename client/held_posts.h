// Posts to host windows that the event thread makes while it holds the domain's event-notify lock
// wait here and go out once the lock is released: waking a host's window thread is a system call,
// and every other library of the domain waits for its turn at that lock meanwhile.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host_window.h"

class HeldPosts {
public:
    // From now until this object ends, the thread's posts through Post wait in it (in the outer
    // one, when the thread holds posts already).
    HeldPosts();
    // Posts what waits, in order; a post that fails leaves its block with the poster's list, as a
    // failed direct post does.
    ~HeldPosts();
    HeldPosts(const HeldPosts&) = delete;
    HeldPosts& operator=(const HeldPosts&) = delete;

    // Posts now, or holds the post when this thread holds posts; false when a direct post failed or
    // a held one could not be kept (no memory).
    static bool Post(plat::HostWindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

private:
    std::vector<plat::HostMessage> posts_;
    HeldPosts* outer_;
};
