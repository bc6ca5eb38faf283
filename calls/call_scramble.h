// The scramble of a call frame in the shared call area: byte i of the frame (tags, length word and
// payload alike) is XOR-ed with the low 8 bits of i + kCallScrambleAddend. The client library
// scrambles the request of a call whose scramble flag is set; the service undoes it with the same
// routine, since applying it twice restores the bytes.
#pragma once

#include <cstdint>

// Scrambles, or unscrambles, the `length` bytes at `bytes` in place; returns `length`.
uint32_t ScrambleCallBuffer(uint8_t* bytes, uint32_t length);
