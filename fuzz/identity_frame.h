// Fuzz input as a section stream: the bytes become the payload of an identity frame that a stream
// borrows, so every read is bounded by exactly the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "infra/stream_cryptor.h"
#include "serial/simple_stream.h"

// `frame` holds the frame bytes and must outlive the stream's use of them; false when the stream
// refused the frame.
inline bool AttachIdentityFrame(CZTSimpleStream& stream, std::vector<uint8_t>& frame, const uint8_t* payload,
                                size_t size) {
    const uint32_t n = uint32_t(size);
    frame.assign(size + 12, 0);
    const uint32_t head = CStreamCryptor_v0::kHeadTag, tail = CStreamCryptor_v0::kTailTag;
    std::memcpy(frame.data(), &head, 4);
    std::memcpy(frame.data() + 4, &n, 4);
    if (n) std::memcpy(frame.data() + 8, payload, n);
    std::memcpy(frame.data() + 8 + n, &tail, 4);
    return stream.SetFrame(frame.data(), frame.size(), true) == 1;
}
