#include "platform/curl_library.h"

#include <openssl/crypto.h>

#include <atomic>
#include <mutex>

#include "platform/shared_library.h"

namespace plat {

namespace {

// The soname of the libcurl the headers describe.
constexpr char kCurlSoname[] = "libcurl.so.4";

template <class Fn>
bool Bind(void* library, const char* name, Fn& into) {
    into = reinterpret_cast<Fn>(SharedLibrarySymbol(library, name));
    return into != nullptr;
}

bool Bound(void* lib, CurlLibrary& c) {
    return Bind(lib, "curl_global_init", c.global_init) && Bind(lib, "curl_global_cleanup", c.global_cleanup) &&
        Bind(lib, "curl_easy_init", c.easy_init) &&
        Bind(lib, "curl_easy_setopt", c.easy_setopt) && Bind(lib, "curl_easy_getinfo", c.easy_getinfo) &&
        Bind(lib, "curl_easy_pause", c.easy_pause) && Bind(lib, "curl_easy_cleanup", c.easy_cleanup) &&
        Bind(lib, "curl_multi_init", c.multi_init) && Bind(lib, "curl_multi_add_handle", c.multi_add_handle) &&
        Bind(lib, "curl_multi_remove_handle", c.multi_remove_handle) &&
        Bind(lib, "curl_multi_perform", c.multi_perform) && Bind(lib, "curl_multi_poll", c.multi_poll) &&
        Bind(lib, "curl_multi_info_read", c.multi_info_read) && Bind(lib, "curl_multi_cleanup", c.multi_cleanup) &&
        Bind(lib, "curl_slist_append", c.slist_append) && Bind(lib, "curl_slist_free_all", c.slist_free_all) &&
        Bind(lib, "curl_url", c.url) && Bind(lib, "curl_url_set", c.url_set) && Bind(lib, "curl_url_get", c.url_get) &&
        Bind(lib, "curl_url_cleanup", c.url_cleanup) && Bind(lib, "curl_free", c.free) &&
        Bind(lib, "curl_getdate", c.getdate);
}

struct Loaded {
    std::mutex mutex;  // the fields below, and every load and unload
    CurlLibrary library;
    void* handle = nullptr;
    int holds = 0;
    bool missing = false;            // a load failed: never tried again
    bool unloadWhenIdle = false;     // the program's choice
    std::atomic<const CurlLibrary*> current{nullptr};
};

Loaded& State() {
    static Loaded* state = new Loaded;  // never destroyed: a transfer may run on a worker at exit
    return *state;
}

// Under the mutex.
bool Load(Loaded& s) {
    s.handle = LoadSharedLibrary(kCurlSoname);
    if (!s.handle) return false;
    if (Bound(s.handle, s.library)) {
        // A transfer may still run on a worker when the program exits; the TLS library's own clean-up
        // at exit would pull its state from under that thread. Its state goes with the process instead.
        decltype(&::OPENSSL_init_crypto) tlsInit = nullptr;
        if (Bind(s.handle, "OPENSSL_init_crypto", tlsInit)) tlsInit(OPENSSL_INIT_NO_ATEXIT, nullptr);
        if (s.library.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) return true;
    }
    UnloadSharedLibrary(s.handle);
    s.handle = nullptr;
    return false;
}

}  // namespace

CurlHold::CurlHold() {
    Loaded& s = State();
    const std::lock_guard hold(s.mutex);
    if (!s.handle && !s.missing) s.missing = !Load(s);
    library_ = s.handle ? &s.library : nullptr;
    s.current.store(library_, std::memory_order_release);
    if (library_) ++s.holds;
}

CurlHold::~CurlHold() {
    if (!library_) return;
    Loaded& s = State();
    const std::lock_guard hold(s.mutex);
    if (--s.holds > 0 || !s.unloadWhenIdle) return;
    // The last handle is cleaned up: libcurl has waited for its resolver threads, none of its code runs.
    s.current.store(nullptr, std::memory_order_release);
    s.library.global_cleanup();
    UnloadSharedLibrary(s.handle);
    s.handle = nullptr;
}

const CurlLibrary* Curl() { return State().current.load(std::memory_order_acquire); }

void UnloadHttpLibraryWhenIdle() {
    Loaded& s = State();
    const std::lock_guard hold(s.mutex);
    s.unloadWhenIdle = true;
}

}  // namespace plat
