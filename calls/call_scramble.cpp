#include "calls/call_scramble.h"

#include "infra/constants.h"

uint32_t ScrambleCallBuffer(uint8_t* bytes, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) bytes[i] ^= uint8_t(i + quor::constants::kCallScrambleAddend);
    return length;
}
