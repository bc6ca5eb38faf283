// libQuorlink.so loaded with dlopen and entered through its call export, as a host does; for the
// benchmarks of the library. The path comes from the build (QUORLINK_PATH).
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "calls/login.h"
#include "serial/func.h"
#include "serial/simple_stream.h"

namespace bench {

using CallFn = int (*)(uint32_t, const void*, void**, uint32_t*);
using FreeFn = void (*)(void*);

struct Library {
    Library() : handle(::dlopen(QUORLINK_PATH, RTLD_NOW | RTLD_LOCAL)) {
        if (handle) {
            call = reinterpret_cast<CallFn>(::dlsym(handle, "ZTCO_CallZTFunc"));
            free = reinterpret_cast<FreeFn>(::dlsym(handle, "ZTCO_MemoryFree"));
        }
    }
    ~Library() {
        if (handle) ::dlclose(handle);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    // The reply result, or -1 when the export refused the call.
    int64_t Call(CZTFunc& request) {
        CZTSimpleStream out;
        request.direction = 1;
        request.Encode(out);
        void* reply = buffer;
        uint32_t length = sizeof buffer;
        if (call(request.code, out.GetFrame(), &reply, &length) != 1) return -1;
        CZTSimpleStream in;
        in.SetFrame(reply, length, true);
        request.direction = 0;
        request.Decode(in);
        if (reply != buffer && free) free(reply);
        return request.replyResult;
    }
    void* handle;
    CallFn call = nullptr;
    FreeFn free = nullptr;
    uint8_t buffer[8192];
};

inline constexpr char16_t kBenchPassport[] = u"QS12:bench:0:1:t";

// The bench user's passport login: only a host's own login attaches its library to the user's
// service (starting it when none runs). Its reply result.
inline int64_t LogInWithBenchPassport(Library& library) {
    CZTLoginBrastelPassportFunc login(kBenchPassport, 0);
    login.uGameCode = 1;
    return library.Call(login);
}

// A named-object namespace of this run's own, so the library finds no service of another run.
inline void UseFreshNamespace(const char* what, int64_t n) {
    const std::string ns = std::string("bench") + what + std::to_string(::getpid()) + "_" + std::to_string(n);
    ::setenv("QUOR_NAMESPACE", ns.c_str(), 1);
}

}  // namespace bench
