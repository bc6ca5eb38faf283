// Test helpers for call bytes: the body a call encodes, wire texts and sections built by hand, and
// decoding hand-made bytes into a call.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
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

// A wide text as it travels: compact length in units, then the units.
inline Bytes WireText(const std::u16string& text) {
    uint8_t length[kMaxCompactLengthSize];
    Bytes out(length, length + EncodeCompactLength(uint32_t(text.size()), length));
    for (char16_t unit : text) PutU16(out, unit);
    return out;
}

inline Bytes TaggedSection(uint16_t tag, const Bytes& body) {
    Bytes out;
    PutU32(out, SectionHeader{tag, 1, 1}.Pack());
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

}  // namespace qtest
