// Fuzz input as a stream: the bytes become the payload of an identity frame that the stream reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

// The split of a code-and-frame input: the first byte picks the code (a class of the factory, or the
// four bytes after it as a raw code) and whether the rest is a whole frame as it stands or the payload
// of an identity frame. False when the input is too short to hold a code.
template <class Factory, class Code>
bool TakeCodeAndFrame(const uint8_t* data, size_t size, Code& code, std::vector<uint8_t>& frame) {
    if (size == 0) return false;
    const uint8_t selector = data[0];
    ++data;
    --size;
    if (selector < 0xF0) {
        code = Factory::Table()[selector % Factory::Table().size()].code;
    } else {
        if (size < 4) return false;
        uint32_t raw;
        std::memcpy(&raw, data, 4);
        code = Code(raw);
        data += 4;
        size -= 4;
    }
    if (selector & 1) {
        frame.assign(data, data + size);  // exactly its size, so that a read past it is seen
    } else {
        CZTSimpleStream scratch;
        if (AttachFuzzPayload(scratch, frame, data, size) != 1) std::abort();
    }
    return true;
}
