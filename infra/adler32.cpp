#include "infra/adler32.h"

#include <zlib.h>

#include <algorithm>

uint32_t Adler32Seed0(const uint8_t* data, std::size_t size, uint32_t running) {
    // zlib takes uInt lengths; inputs stay far below that, but do not rely on it.
    uLong sum = running;
    while (size > 0) {
        const auto chunk = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        sum = adler32(sum, data, chunk);
        data += chunk;
        size -= chunk;
    }
    return static_cast<uint32_t>(sum);
}
