// Test helpers for packet classes: an expected body built value by value (as a hand-written
// Serialize would write it), the check of a packet against one, and the random round trip of every
// class of a list through a sealed container with the class's own sealing options.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "infra/smart_stream.h"
#include "platform/testing/golden.h"
#include "serial/sealed_body_testing.h"
#include "serial/serializable.h"
#include "serial/simple_stream.h"
#include "serial/type_name.h"
#include "serial/wire_factory.h"
#include "serial/wire_testing.h"

namespace qtest {

// The container of what `out` holds (serial/sealed_body_testing.h), its sealing checked.
inline std::vector<uint8_t> SealedPlain(COSmartStream& out) {
    std::vector<uint8_t> sealed = SealedPlainBytes(out);
    EXPECT_FALSE(sealed.empty());
    return sealed;
}

template <class P>
std::vector<uint8_t> SealedBodyOf(P& packet) {
    std::vector<uint8_t> sealed = SealedBody(packet);
    EXPECT_FALSE(sealed.empty());
    return sealed;
}

// The plain body bytes of a container from SealedPlain.
inline std::vector<uint8_t> PlainOf(const std::vector<uint8_t>& sealed) {
    return sealed.size() < kSealedHeaderSize ? std::vector<uint8_t>()
                                             : std::vector<uint8_t>(sealed.begin() + kSealedHeaderSize, sealed.end());
}

template <class P>
bool ReadSealed(P& packet, const std::vector<uint8_t>& sealed) {
    CISmartStream in;
    EXPECT_TRUE(in.Open(sealed.data(), sealed.size()));
    return packet.Deserialize(in) && in.IsAtEnd();
}

// A body as typed writes, one step per value; the first k steps make the body cut short there.
class BodySteps {
public:
    BodySteps& U8(uint8_t v) { return Add([v](COSmartStream& o) { o.WriteByte(v); }); }
    BodySteps& U16(uint16_t v) { return Add([v](COSmartStream& o) { o.WriteWord(v); }); }
    BodySteps& U32(uint32_t v) { return Add([v](COSmartStream& o) { o.WriteDWord(v); }); }
    BodySteps& U64(uint64_t v) { return Add([v](COSmartStream& o) { o.WriteQWord(v); }); }
    BodySteps& Text(std::u16string text) {
        return Add([text](COSmartStream& o) { o.WriteString(std::u16string_view(text)); });
    }
    BodySteps& Blob(std::vector<uint8_t> bytes) {
        return Add([bytes](COSmartStream& o) { o.WriteBlob(bytes.data(), uint32_t(bytes.size())); });
    }
    // One frame holding the records' sections in order (none: an empty frame).
    template <class... Rs>
    BodySteps& Frame(const Rs&... records) {
        CZTSimpleStream stream;
        const CZTSerializable* list[] = {&records..., nullptr};
        for (size_t i = 0; i < sizeof...(Rs); ++i) EXPECT_EQ(list[i]->Encode(stream), 1);
        const uint8_t* frame = stream.GetFrame();
        EXPECT_NE(frame, nullptr);
        return Blob(frame ? std::vector<uint8_t>(frame, frame + stream.GetFrameSize()) : std::vector<uint8_t>());
    }

    size_t Count() const { return steps_.size(); }
    std::vector<uint8_t> Sealed(size_t stepCount = SIZE_MAX) const {
        COSmartStream out;
        for (size_t i = 0; i < steps_.size() && i < stepCount; ++i) steps_[i](out);
        return SealedPlain(out);
    }

private:
    BodySteps& Add(std::function<void(COSmartStream&)> step) {
        steps_.push_back(std::move(step));
        return *this;
    }
    std::vector<std::function<void(COSmartStream&)>> steps_;
};

// A packet set by `set` writes exactly `expected`; a fresh one reads `expected` back to equal values,
// and refuses every body cut short at a value.
template <class P, class Set>
void ExpectBody(const char* name, Set set, const BodySteps& expected) {
    SCOPED_TRACE(name);
    P sample;
    set(sample);
    EXPECT_BYTES(SealedBodyOf(sample), expected.Sealed());
    P back;
    EXPECT_TRUE(ReadSealed(back, expected.Sealed()));
    EXPECT_TRUE(back == sample);
    for (size_t k = 0; k < expected.Count(); ++k) {
        P cut;
        EXPECT_FALSE(ReadSealed(cut, expected.Sealed(k))) << "cut after " << k << " values";
    }
}

// Random values of P sealed as P seals them (scrambled, compressed where it says so) read back into a
// fresh P to equal values, the whole body consumed.
template <class P>
void ExpectRandomRoundTrips(uint64_t seeds) {
    SCOPED_TRACE(std::string(wire_detail::RawTypeName<P>()));
    for (uint64_t seed = 1; seed <= seeds; ++seed) {
        P source;
        FillRandomly(source, seed * 7919 + uint32_t(P::kCode));
        COSmartStream out;
        source.Serialize(out);
        ASSERT_TRUE(out.Seal(source.checksum != 0, source.compress != 0, source.scramble != 0, uint32_t(seed)));
        CISmartStream in;
        ASSERT_TRUE(in.Open(out.GetSealedBuffer(), out.GetSealedLength()));
        P target;
        ASSERT_TRUE(target.Deserialize(in)) << "seed " << seed;
        EXPECT_TRUE(in.IsAtEnd());
        EXPECT_TRUE(target == source) << "seed " << seed;
    }
}

template <class... Ps>
void ExpectRandomRoundTrips(WireList<Ps...>, uint64_t seeds = 8) {
    (ExpectRandomRoundTrips<Ps>(seeds), ...);
}

}  // namespace qtest
