// Test helpers for call bytes: the body a call encodes, wire texts and sections built by hand, and
// decoding hand-made bytes into a call.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/golden.h"
#include "serial/func.h"
#include "serial/section.h"
#include "serial/stream_testing.h"

namespace qtest {

using Bytes = std::vector<uint8_t>;

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A compact length as the format states it, written out here rather than taken from the encoder
// under test: below 0x40 one byte v << 2; below 0x4000 a u16 v << 2 | 1; below 0x40000000 a u32
// v << 2 | 2; otherwise the byte 3 and a u32 v. Every expected text and blob of the byte tables is
// built on it.
inline Bytes WireLength(uint32_t v) {
    Bytes out;
    if (v < 0x40) {
        PutU8(out, uint8_t(v << 2));
    } else if (v < 0x4000) {
        PutU16(out, uint16_t(v << 2 | 1));
    } else if (v < 0x40000000) {
        PutU32(out, v << 2 | 2);
    } else {
        PutU8(out, 3);
        PutU32(out, v);
    }
    return out;
}

// A wide text as it travels: compact length in units, then the units.
inline Bytes WireText(const std::u16string& text) {
    Bytes out = WireLength(uint32_t(text.size()));
    for (char16_t unit : text) PutU16(out, unit);
    return out;
}

// Bytes as a blob travels: compact length, then the bytes.
inline Bytes WireBlob(const Bytes& bytes) {
    Bytes out = WireLength(uint32_t(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

inline Bytes TaggedSection(uint16_t tag, const Bytes& body, uint8_t version = 1) {
    Bytes out;
    PutU32(out, SectionHeader{tag, version, 1}.Pack());
    PutU32(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline Bytes CallSection(const Bytes& body) { return TaggedSection(SectionTag('f', 'o'), body); }

// The complete section an object (a record, or a call with its direction set) encodes.
template <class T>
Bytes SectionOf(const T& object) {
    CZTSimpleStream stream;
    EXPECT_EQ(object.Encode(stream), 1);
    return PayloadOf(stream);
}

// A call's section body in one direction, from the base u32 on.
inline Bytes BodyOf(CZTFunc& call, uint32_t direction) {
    call.direction = direction;
    const Bytes section = SectionOf(call);
    return section.size() >= 8 ? Bytes(section.begin() + 8, section.end()) : Bytes();
}

// Decodes a call section of `body` into `call` in the given direction; it must be accepted and read
// to its end.
template <class T>
void DecodeBody(T& call, uint32_t direction, const Bytes& body) {
    CZTSimpleStream stream;
    const Bytes section = CallSection(body);
    Attach(stream, section);
    call.direction = direction;
    ASSERT_EQ(call.Decode(stream), 1);
    EXPECT_EQ(stream.GetPosition(), CZTSimpleStream::kFrameHeaderSize + section.size());
}

inline const Bytes kZero = Hex("00 00 00 00");
inline const Bytes kOne = Hex("01 00 00 00");

// n units of letters, for the texts that must be cut.
inline std::u16string Units(size_t n) {
    std::u16string text;
    for (size_t i = 0; i < n; ++i) text.push_back(char16_t(u'a' + i % 26));
    return text;
}

// One call made by `make`, and the body it must encode in `direction`.
struct BodyCase {
    const char* name;
    std::function<std::unique_ptr<CZTFunc>()> make;
    uint32_t direction;
    Bytes body;  // from the base u32 on
};

template <class T, class... A>
std::function<std::unique_ptr<CZTFunc>()> Make(A... args) {
    return [=] { return std::unique_ptr<CZTFunc>(new T(args...)); };
}

inline void ExpectBodies(const std::vector<BodyCase>& cases) {
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<CZTFunc> call = c.make();
        EXPECT_BYTES(BodyOf(*call, c.direction), c.body);
    }
}

}  // namespace qtest
