// Test helpers for streams: the payload bytes of a stream, and a stream reading given payload bytes
// through an identity frame.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "infra/stream_cryptor.h"
#include "platform/testing/golden.h"
#include "serial/simple_stream.h"

namespace qtest {

inline std::vector<uint8_t> PayloadOf(const CZTSimpleStream& stream) {
    if (!stream.Data()) return {};
    const uint8_t* begin = stream.Data() + CZTSimpleStream::kFrameHeaderSize;
    return {begin, begin + stream.GetPayloadSize()};
}

inline std::vector<uint8_t> IdentityFrame(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> frame;
    PutU32(frame, CStreamCryptor_v0::kHeadTag);
    PutU32(frame, uint32_t(payload.size()));
    frame.insert(frame.end(), payload.begin(), payload.end());
    PutU32(frame, CStreamCryptor_v0::kTailTag);
    return frame;
}

// The stream reads a copy of `payload` from its first byte.
inline void Attach(CZTSimpleStream& stream, const std::vector<uint8_t>& payload) {
    const std::vector<uint8_t> frame = IdentityFrame(payload);
    ASSERT_EQ(stream.SetFrame(frame.data(), frame.size(), false), 1);
}

}  // namespace qtest
