// Golden-bytes checks: EXPECT_BYTES(actual, expected) compares two byte sequences and, on a
// mismatch, prints both as hex rows with the differing bytes marked. Hex("01 0a ff") writes
// expected bytes readably (white space and ':' between bytes are ignored).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace qtest {

std::vector<uint8_t> Hex(std::string_view text);

// Little-endian builders for golden vectors assembled field by field.
void PutU8(std::vector<uint8_t>& out, uint8_t v);
void PutU16(std::vector<uint8_t>& out, uint16_t v);
void PutU32(std::vector<uint8_t>& out, uint32_t v);
void PutU64(std::vector<uint8_t>& out, uint64_t v);

std::string HexDump(std::span<const uint8_t> bytes);

::testing::AssertionResult BytesEqual(const char* actualExpr, const char* expectedExpr,
                                      std::span<const uint8_t> actual, std::span<const uint8_t> expected);

template <class A, class E>
::testing::AssertionResult BytesEqualAny(const char* ae, const char* ee, const A& actual, const E& expected) {
    const auto* a = reinterpret_cast<const uint8_t*>(std::data(actual));
    const auto* e = reinterpret_cast<const uint8_t*>(std::data(expected));
    return BytesEqual(ae, ee, {a, std::size(actual) * sizeof(*std::data(actual))},
                      {e, std::size(expected) * sizeof(*std::data(expected))});
}

}  // namespace qtest

#define EXPECT_BYTES(actual, expected) EXPECT_PRED_FORMAT2(::qtest::BytesEqualAny, actual, expected)
#define ASSERT_BYTES(actual, expected) ASSERT_PRED_FORMAT2(::qtest::BytesEqualAny, actual, expected)
