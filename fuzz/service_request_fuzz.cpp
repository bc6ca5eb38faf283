// The call area as the service reads it: any code and length word over arbitrary bytes (split as
// TakeCodeAndFrame says). Whatever decodes must encode again as a reply, as the service answers it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "calls/call_factory.h"
#include "fuzz/fuzz_frame.h"
#include "link/shared_info.h"
#include "serial/simple_stream.h"
#include "service/core/call_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CallCode code{};
    std::vector<uint8_t> frame;
    if (!TakeCodeAndFrame<CallFactory>(data, size, code, frame)) return 0;
    // The service reads at most the call area; a longer input stands for a length word it refuses.
    if (frame.size() > kCallAreaSize) return 0;
    ServiceRequest request = ReadServiceRequest(uint32_t(code), frame.data(), uint32_t(frame.size()));
    if (request.fate == ServiceRequest::Fate::Decoded) {
        request.call->direction = 0;
        CZTSimpleStream out;
        if (request.call->Encode(out) != 1) std::abort();
    } else if (request.call) {
        std::abort();  // a call that did not decode is never handed on
    }
    return 0;
}
