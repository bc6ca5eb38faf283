// A host's request through the library's call entry (client/call_entry.h): any call code and frame,
// decoded, dispatched by a client that is never initialized (so nothing leaves the process; the few
// calls answered before initialization that reach outside are left out), and the
// reply sealed as the input asks. The frame is the host's memory, which ends where its length word
// says; the word is kept within the input so that only the library's own reads are judged.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "calls/call_factory.h"
#include "client/call_entry.h"
#include "client/client_object.h"
#include "fuzz/fuzz_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CZTClientObject client;
    if (size < 1) return 0;
    const uint32_t cryptor = data[0] & 3;
    CallCode code{};
    std::vector<uint8_t> frame;
    if (!TakeCodeAndFrame<CallFactory>(data + 1, size - 1, code, frame) || frame.size() < 12) return 0;
    // Initializing would let later inputs start a service.
    if (uint32_t(code) == 0x1111) return 0;
    // These pass the gate and act outside: they start the game manager, or fetch and write and
    // upload files at the paths and addresses the input names.
    for (uint32_t outside : {0x8001u, 0x8002u, 0x8015u, 0x8016u, 0x8020u, 0x800Au, 0x800Bu, 0x801Du})
        if (uint32_t(code) == outside) return 0;
    uint32_t n = 0;
    std::memcpy(&n, frame.data() + 4, 4);
    if (n > frame.size() - 12 && n <= kMaxRequestPayload) {
        n = uint32_t(frame.size() - 12);
        std::memcpy(frame.data() + 4, &n, 4);
    }
    uint8_t buffer[256];
    void* reply = buffer;
    uint32_t length = sizeof buffer;
    if (RunCall(client, uint32_t(code), frame.data(), cryptor, &reply, &length) == 1 && reply != buffer)
        FreeHandedOut(client, reply);
    return 0;
}
