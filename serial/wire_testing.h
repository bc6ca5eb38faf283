// Test helpers for wire classes: random non-default filling from a class's declaration, the round
// trip encode -> decode into a fresh object -> equal, which every class must survive, an object's
// frame, and a visitor that records the class it was called for.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "serial/serializable.h"
#include "serial/simple_stream.h"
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

// The whole frame (identity cryptor) the object encodes.
inline std::vector<uint8_t> FrameOf(const CZTSerializable& object) {
    CZTSimpleStream stream;
    EXPECT_EQ(object.Encode(stream), 1);
    const uint8_t* frame = stream.GetFrame();
    return frame ? std::vector<uint8_t>(frame, frame + stream.GetFrameSize()) : std::vector<uint8_t>();
}

// For Visit: one visitor type serves every class, so a test over a list adds one jump table, not
// one per class.
struct TypeSeen {
    const std::type_info* type = nullptr;
    int visits = 0;
    template <class T>
    void operator()() {
        type = &typeid(T);
        ++visits;
    }
};

}  // namespace qtest
