#include "service/core/call_request.h"

#include <vector>

#include "calls/call_factory.h"
#include "calls/call_scramble.h"

ServiceRequest ReadServiceRequest(uint32_t code, const uint8_t* frame, uint32_t length) {
    ServiceRequest request;
    DecodedCall decoded = DecodeCallFrame(CallCode(code), CallDirection::kRequest, frame, frame ? length : 0);
    if (!decoded.call) {
        request.fate = ServiceRequest::Fate::UnknownCode;
        return request;
    }
    // The class, now known, tells whether the area holds its frame scrambled: then only a decode of
    // the unscrambled copy counts, whatever the scrambled bytes read as.
    if (decoded.call->scramble && frame && length != 0) {
        std::vector<uint8_t> unscrambled(frame, frame + length);
        ScrambleCallBuffer(unscrambled.data(), length);
        decoded = DecodeCallFrame(CallCode(code), CallDirection::kRequest, unscrambled.data(), length);
    }
    // A request that does not decode is not run with whatever default fields it kept.
    if (!decoded.accepted) return request;
    request.call = std::move(decoded.call);
    request.fate = ServiceRequest::Fate::Decoded;
    return request;
}
