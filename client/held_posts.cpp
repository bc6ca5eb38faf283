#include "client/held_posts.h"

namespace {

// A plain pointer: nothing for the thread's exit to run after the library is unloaded.
thread_local HeldPosts* t_holder = nullptr;

}  // namespace

HeldPosts::HeldPosts() : outer_(t_holder) {
    if (!outer_) t_holder = this;
}

HeldPosts::~HeldPosts() {
    if (outer_) return;  // the outer one holds this one's posts, in order
    t_holder = nullptr;
    for (const plat::HostMessage& m : posts_) plat::PostMessage(m.window, m.message, m.wParam, m.lParam);
}

bool HeldPosts::Post(plat::HostWindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (!t_holder) return plat::PostMessage(window, message, wParam, lParam);
    try {
        t_holder->posts_.push_back({window, message, wParam, lParam});
    } catch (...) {
        return plat::PostMessage(window, message, wParam, lParam);
    }
    return true;
}
