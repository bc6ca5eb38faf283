/*
 * Helpers for tests that compare bytes. Expected data is written as hex text or appended field by
 * field, lowest byte first. On a mismatch the comparison prints both sides as dumps, each marked
 * against the other.
 */
#include "platform/testing/golden.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace qtest {

std::vector<uint8_t> Hex(std::string_view text) {
    std::vector<uint8_t> out;
    // The first digit of a pair waiting for its second, or -1 when none waits. Separators do not
    // reset it, so "a b" gives the single byte 0xAB.
    int high = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else if (c == ' ' || c == ':' || c == '\n' || c == '\t') continue;
        else throw std::invalid_argument("Hex: not a hex digit");
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    // A digit still waiting at the end has no partner; throwing shows the typing mistake instead
    // of dropping the digit.
    if (high >= 0) throw std::invalid_argument("Hex: odd number of digits");
    return out;
}

void PutU8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    // 0x1234 is appended as 34 12, whatever the byte order of the host.
    for (int i = 0; i < 2; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutU64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

namespace {

std::string Rows(std::span<const uint8_t> bytes, std::span<const uint8_t> other) {
    std::string out;
    // Has room for the longest piece, a 64-bit offset of 16 hex digits with its colon and the
    // terminator.
    char buf[24];
    for (std::size_t row = 0; row < bytes.size(); row += 16) {
        std::snprintf(buf, sizeof buf, "%04zx:", row);
        out += buf;
        for (std::size_t i = row; i < std::min(row + 16, bytes.size()); ++i) {
            // Bytes past the end of `other` count as differing, so the longer side's tail is
            // starred.
            const bool differs = i >= other.size() || other[i] != bytes[i];
            std::snprintf(buf, sizeof buf, "%c%02x", differs ? '*' : ' ', bytes[i]);
            out += buf;
        }
        out += '\n';
    }
    return out;
}

}  // namespace

// Compared with itself, no byte differs and no star appears.
std::string HexDump(std::span<const uint8_t> bytes) { return Rows(bytes, bytes); }

::testing::AssertionResult BytesEqual(const char* actualExpr, const char* expectedExpr,
                                      std::span<const uint8_t> actual, std::span<const uint8_t> expected) {
    // The sizes must be compared first: std::equal takes its length from `actual` alone and would
    // read past a shorter `expected`.
    if (actual.size() == expected.size() && std::equal(actual.begin(), actual.end(), expected.begin()))
        return ::testing::AssertionSuccess();
    // When one side is a prefix of the other, this stops at the shorter length: sizes 3 and 5 with
    // equal starts report byte 3.
    std::size_t first = 0;
    while (first < actual.size() && first < expected.size() && actual[first] == expected[first]) ++first;
    return ::testing::AssertionFailure()
           << actualExpr << " differs from " << expectedExpr << " first at byte " << first << " (sizes "
           << actual.size() << " and " << expected.size() << "); '*' marks differing bytes\n"
           << "actual:\n" << Rows(actual, expected) << "expected:\n" << Rows(expected, actual);
}

}  // namespace qtest
