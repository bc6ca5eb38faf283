/*
 * XORs a buffer in place with a table built at compile time, first in whole 256-byte blocks, then
 * over the remainder.
 */
#include "calls/call_scramble.h"

#include <array>
#include <cstddef>

#include "infra/constants.h"

namespace {

// The XOR pattern repeats every 256 bytes; whole blocks of it vectorize.
constexpr std::array<uint8_t, 256> kPattern = [] {
    std::array<uint8_t, 256> pattern{};
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint8_t(i + quor::constants::kCallScrambleAddend);
    return pattern;
}();

}  // namespace

uint32_t ScrambleCallBuffer(uint8_t* bytes, uint32_t length) {
    uint32_t done = 0;
    // done never passes length, so the unsigned subtraction cannot wrap; 257 bytes give one block
    // and a tail of one.
    for (; length - done >= kPattern.size(); done += kPattern.size()) {
        for (size_t i = 0; i < kPattern.size(); ++i) bytes[done + i] ^= kPattern[i];
    }
    for (uint32_t i = 0; done + i < length; ++i) bytes[done + i] ^= kPattern[i];
    return length;
}
