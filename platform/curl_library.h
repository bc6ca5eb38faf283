// libcurl, loaded at the first URL or transfer that needs it rather than with the program: a program
// that makes none (the service until its first report, a host until its first download) does not pay
// at start-up for libcurl and the thirty-odd libraries it brings, which is most of the service's
// start-up time. Only platform/http.cpp uses it.
//
// A program may also ask for it to go again once nothing uses it (plat::UnloadHttpLibraryWhenIdle):
// the service fetches one small document at its first attach and then idles for hours, holding the
// pages of libcurl and of the libraries it brought. The TLS library pins itself in memory and stays.
// A library never asks: a host that unloads it joins our threads while it holds the loader's lock,
// so our threads must not load anything again then.
#pragma once

#include <curl/curl.h>

namespace plat {

// The entry points the HTTP layer uses.
struct CurlLibrary {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_global_cleanup) global_cleanup;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_pause) easy_pause;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_poll) multi_poll;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_url) url;
    decltype(&::curl_url_set) url_set;
    decltype(&::curl_url_get) url_get;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_free) free;
    decltype(&::curl_getdate) getdate;
};

// Keeps libcurl loaded for as long as it lives, loading it (and running its global initialization)
// when no hold stands. Every use of the entry points happens under a hold.
class CurlHold {
public:
    CurlHold();
    ~CurlHold();
    CurlHold(const CurlHold&) = delete;
    CurlHold& operator=(const CurlHold&) = delete;
    // Null when the library or one of its entry points is missing (every later hold answers the same).
    const CurlLibrary* library() const { return library_; }

private:
    const CurlLibrary* library_;
};

// The library of the holds that stand; null when it could not be loaded. Only under a hold.
const CurlLibrary* Curl();

}  // namespace plat
