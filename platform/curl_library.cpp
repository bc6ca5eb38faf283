#include "platform/curl_library.h"

#include <openssl/crypto.h>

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

bool Load(CurlLibrary& c) {
    void* lib = LoadSharedLibrary(kCurlSoname);
    if (!lib) return false;
    const bool bound =
        Bind(lib, "curl_global_init", c.global_init) && Bind(lib, "curl_easy_init", c.easy_init) &&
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
    if (!bound) return false;
    // A transfer may still run on a worker when the program exits; the TLS library's own clean-up at
    // exit would pull its state from under that thread. Its state goes with the process instead.
    decltype(&::OPENSSL_init_crypto) tlsInit = nullptr;
    if (Bind(lib, "OPENSSL_init_crypto", tlsInit)) tlsInit(OPENSSL_INIT_NO_ATEXIT, nullptr);
    return c.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

}  // namespace

const CurlLibrary* Curl() {
    static CurlLibrary library;
    static bool loaded = false;
    static std::once_flag once;
    std::call_once(once, [] { loaded = Load(library); });
    return loaded ? &library : nullptr;
}

}  // namespace plat
