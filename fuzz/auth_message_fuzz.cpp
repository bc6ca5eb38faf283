// Auth-message frames from a server: the stream split into whole messages, each parsed as a
// key/value message and as a raw one, and its pairs looked up.
#include <cstddef>
#include <cstdint>

#include "launcher/auth_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t offset = 0;
    uint32_t whole = 0;
    while (CMsge::CheckHeader(data + offset, size - offset, &whole, CMsge::kMaxBodyBytes) &&
           CMsge::IsComplete(data + offset, size - offset, &whole)) {
        CMsge message;
        if (message.ParseFrame(data + offset, whole)) {
            message.Parse();
            message.GetValue(u"chUserID");
        }
        CMsge raw;
        raw.ParseRawFrame(data + offset, whole);
        offset += whole;
    }
    CMsge rest;
    rest.ParseFrame(data + offset, size - offset);
    return 0;
}
