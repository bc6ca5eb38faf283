// Fuzz input as a stream: the bytes become the payload of an identity frame that the stream reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "infra/stream_cryptor.h"
#include "serial/simple_stream.h"

// The stream borrows `frame`, which holds the frame (exactly its size, so that a read past it is
// seen) and must outlive the stream's reads. 1 when the stream took the frame.
inline int AttachFuzzPayload(CZTSimpleStream& stream, std::vector<uint8_t>& frame, const uint8_t* data, size_t size) {
    const uint32_t n = uint32_t(size);
    frame.assign(size + 12, 0);
    const uint32_t head = CStreamCryptor_v0::kHeadTag, tail = CStreamCryptor_v0::kTailTag;
    std::memcpy(frame.data(), &head, 4);
    std::memcpy(frame.data() + 4, &n, 4);
    if (n) std::memcpy(frame.data() + 8, data, n);
    std::memcpy(frame.data() + 8 + n, &tail, 4);
    return stream.SetFrame(frame.data(), frame.size(), true);
}
