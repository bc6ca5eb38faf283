// libQuorlink.so: the three entry points a host loads (everything else stays inside, by the version
// script quorlink.map). The public header declares them, so the two cannot drift apart.
#include <cstdint>

#include "client/call_entry.h"
#include "client/include/quorlink.h"
#include "client/client_object.h"

namespace {

// No exception leaves the library.
template <class F>
int Guarded(F&& work) noexcept {
    try {
        return work();
    } catch (...) {
        return 0;
    }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int ZTCO_CallZTFunc(uint32_t code, const void* frame, void** buffer,
                                                           uint32_t* length) {
    return Guarded([&] { return RunCall(CZTClientObject::Instance(), code, frame, 0, buffer, length); });
}

__attribute__((visibility("default"))) int ZTCO_CallZTFunc2(uint32_t code, const void* frame, uint32_t cryptor,
                                                            void** buffer, uint32_t* length) {
    return Guarded([&] { return RunCall(CZTClientObject::Instance(), code, frame, cryptor, buffer, length); });
}

__attribute__((visibility("default"))) void ZTCO_MemoryFree(void* block) {
    Guarded([&] {
        FreeHandedOut(CZTClientObject::Instance(), block);
        return 1;
    });
}
}
