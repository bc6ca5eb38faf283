// libQuorlink.so as a game holds it: loaded with dlopen, reached through its exports only. Calls go
// as encoded request frames; a reply is decoded back into the call. Posted events are the frames the
// library copied into the heap, which go back through ZTCO_MemoryFree.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/host_window.h"
#include "serial/func.h"
#include "serial/simple_stream.h"

namespace qtest {

class LoadedQuorlink {
public:
    LoadedQuorlink() = default;
    LoadedQuorlink(const LoadedQuorlink&) = delete;
    LoadedQuorlink& operator=(const LoadedQuorlink&) = delete;

    // False (with `error`) when the library does not load or lacks an export.
    bool Load(const char* path, std::string* error) {
        handle_ = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            *error = std::string("dlopen ") + ::dlerror();
            return false;
        }
        call_ = reinterpret_cast<CallFn>(::dlsym(handle_, "ZTCO_CallZTFunc"));
        free_ = reinterpret_cast<FreeFn>(::dlsym(handle_, "ZTCO_MemoryFree"));
        if (call_ && free_) return true;
        *error = "the library lacks its exports";
        return false;
    }

    // The export's own result (1: a reply came and was decoded into `call`); -1 when the request
    // does not encode.
    int Call(CZTFunc& call) {
        CZTSimpleStream out;
        call.direction = 1;
        if (call.Encode(out) != 1) return -1;
        uint8_t buffer[4096];
        void* reply = buffer;
        uint32_t length = sizeof buffer;
        const int ret = call_(call.code, out.GetFrame(), &reply, &length);
        if (ret == 1) {
            CZTSimpleStream in;
            if (in.SetFrame(reply, length, true) == 1) {
                call.direction = 0;
                call.Decode(in);
            }
            if (reply != buffer) free_(reply);
        }
        return ret;
    }

    void Free(void* block) { free_(block); }

    bool Unload() {
        const bool ok = ::dlclose(handle_) == 0;
        handle_ = nullptr;
        return ok;
    }

private:
    using CallFn = int (*)(uint32_t, const void*, void**, uint32_t*);
    using FreeFn = void (*)(void*);

    void* handle_ = nullptr;
    CallFn call_ = nullptr;
    FreeFn free_ = nullptr;
};

// One event the library posted to a window: its code (wParam) and its frame (lParam), whose length
// word (the second) plus the 12-byte frame header is the frame's size.
struct PostedEvent {
    std::size_t window = 0;  // index into the host's windows
    uint32_t message = 0;
    uint32_t code = 0;
    const uint8_t* frame = nullptr;
    uint32_t bytes = 0;
};

// Waits up to `timeoutMs` on each window in turn, hands each post to `seen` and frees its frame;
// the number of posts handled.
template <class Seen>
std::size_t PumpPosts(LoadedQuorlink& library, const std::vector<std::unique_ptr<plat::HostWindow>>& windows,
                      uint32_t timeoutMs, Seen&& seen) {
    std::size_t handled = 0;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        handled += windows[i]->Pump(timeoutMs, [&](const plat::HostMessage& m) {
            PostedEvent event;
            event.window = i;
            event.message = m.message;
            event.code = uint32_t(m.wParam);
            event.frame = reinterpret_cast<const uint8_t*>(m.lParam);
            uint32_t payload = 0;
            std::memcpy(&payload, event.frame + 4, 4);
            event.bytes = payload + 12;
            seen(event);
            library.Free(reinterpret_cast<void*>(m.lParam));
        });
    }
    return handled;
}

}  // namespace qtest
