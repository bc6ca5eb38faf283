// Test helpers for wire classes: random non-default filling from a class's declaration, the round
// trip encode -> decode into a fresh object -> equal, which every class must survive, and the
// payload bytes of one object.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testing/golden.h"
#include "serial/serializable.h"
#include "serial/simple_stream.h"
#include "serial/stream_testing.h"
#include "serial/type_name.h"
#include "serial/wire.h"

namespace qtest {

class WireRandom {
public:
    explicit WireRandom(uint64_t seed) : engine_(seed) {}
    uint64_t operator()() { return engine_(); }

private:
    std::mt19937_64 engine_;
};

template <class T>
void FillRandomly(T& value, uint64_t seed) {
    WireRandom random(seed);
    wire::FillValue(value, random);
}

// `source` is encoded; a fresh T given the same direction (calls) decodes it, reads the whole
// section and equals the source on every wire field.
template <class T>
void ExpectRoundTrip(const T& source) {
    SCOPED_TRACE(std::string(wire_detail::RawTypeName<T>()));
    CZTSimpleStream stream;
    ASSERT_EQ(source.Encode(stream), 1);
    stream.Rewind(false);
    T target;
    if constexpr (requires { target.direction; }) target.direction = source.direction;
    ASSERT_EQ(target.Decode(stream), 1);
    EXPECT_EQ(stream.GetPosition(), stream.PayloadEnd());
    EXPECT_TRUE(source == target);
}

// The object's section, as payload bytes.
inline std::vector<uint8_t> Encoded(const CZTSerializable& object) {
    CZTSimpleStream stream;
    EXPECT_EQ(object.Encode(stream), 1);
    return PayloadOf(stream);
}

// The object's Decode result on a stream holding `payload`.
template <class T>
int DecodeFrom(T& object, const std::vector<uint8_t>& payload) {
    CZTSimpleStream stream;
    Attach(stream, payload);
    return object.Decode(stream);
}

// A section from its four header bytes and its body, with the body's length between them.
inline std::vector<uint8_t> WithBody(std::string_view headerHex, std::string_view bodyHex) {
    std::vector<uint8_t> section = Hex(headerHex);
    const std::vector<uint8_t> body = Hex(bodyHex);
    PutU32(section, uint32_t(body.size()));
    section.insert(section.end(), body.begin(), body.end());
    return section;
}

}  // namespace qtest
