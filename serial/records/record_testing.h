// Test helpers for records: an object's section bytes, a section built from a tag, version and
// body, and decoding an object from given section bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/testing/golden.h"
#include "serial/serializable.h"
#include "serial/stream_testing.h"

namespace qtest {

inline std::vector<uint8_t> Encoded(const CZTSerializable& object) {
    CZTSimpleStream stream;
    EXPECT_EQ(object.Encode(stream), 1);
    return PayloadOf(stream);
}

// The body of the object's section, without its 8-byte header.
inline std::vector<uint8_t> BodyOf(const CZTSerializable& object) {
    std::vector<uint8_t> bytes = Encoded(object);
    return bytes.size() < 8 ? std::vector<uint8_t>() : std::vector<uint8_t>(bytes.begin() + 8, bytes.end());
}

// A layout-1 section of tag "ab" (first letter a) around `body`.
inline std::vector<uint8_t> Section(const char (&tag)[3], uint8_t version, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> bytes = {1, version, uint8_t(tag[1]), uint8_t(tag[0])};
    PutU32(bytes, uint32_t(body.size()));
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

inline std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The object reads `bytes` (its section first); the Decode result.
inline int DecodeFrom(CZTSerializable& object, const std::vector<uint8_t>& bytes) {
    CZTSimpleStream stream;
    Attach(stream, bytes);
    return object.Decode(stream);
}

// A text of `units` units, u'a' + i % 26 at unit i.
inline std::u16string Letters(size_t units) {
    std::u16string text(units, u'a');
    for (size_t i = 0; i < units; ++i) text[i] = char16_t(u'a' + i % 26);
    return text;
}

// The body of a default CZTDefaultUserInfo, the first part of every "ui" record.
inline const std::vector<uint8_t> kDefaultUserZeros = Hex(
    "00  00 00 00 00 00 00 00 00  00 00 00 00  00  00 00 00 00  00 00 00 00  00 00 00 00  00 00");
// A CZTAvatarItemInfo section.
inline const std::vector<uint8_t> kAvatarItem = Section("ai", 1, Hex("00 00 00 00 00"));

// A wstr field: the compact length of `text` in units, then its units.
inline std::vector<uint8_t> WStr(const std::u16string& text) {
    std::vector<uint8_t> bytes;
    const uint32_t units = uint32_t(text.size());
    if (units < 0x40) PutU8(bytes, uint8_t(units << 2));
    else if (units < 0x4000) PutU16(bytes, uint16_t(units << 2 | 1));
    else PutU32(bytes, units << 2 | 2);
    for (char16_t unit : text) PutU16(bytes, unit);
    return bytes;
}

}  // namespace qtest
