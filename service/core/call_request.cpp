#include "service/core/call_request.h"

#include <vector>

#include "calls/call_factory.h"
#include "calls/call_scramble.h"
#include "serial/simple_stream.h"

ServiceRequest ReadServiceRequest(uint32_t code, const uint8_t* frame, uint32_t length) {
    ServiceRequest request;
    std::unique_ptr<CZTFunc> call = CreateFuncByCode(CallCode(code));
    if (!call) {
        request.fate = ServiceRequest::Fate::UnknownCode;
        return request;
    }
    if (!frame || length == 0) return request;
    std::vector<uint8_t> unscrambled;
    if (call->scramble) {
        unscrambled.assign(frame, frame + length);
        ScrambleCallBuffer(unscrambled.data(), length);
        frame = unscrambled.data();
    }
    CZTSimpleStream in;
    call->direction = 1;
    // A request that does not decode is not run with whatever default fields it kept.
    if (in.SetFrame(frame, length, true) != 1 || call->Decode(in) != 1) return request;
    request.call = std::move(call);
    request.fate = ServiceRequest::Fate::Decoded;
    return request;
}
