// A packet body as the plain sealed container a receiver opens, without the test framework, so that
// tests and fuzz targets alike can use it: unscrambled, uncompressed and under a fixed key (0 would
// pick a fresh one), so equal bodies give equal bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "infra/smart_stream.h"

namespace qtest {

// The container of what `out` holds; empty when sealing failed.
inline std::vector<uint8_t> SealedPlainBytes(COSmartStream& out) {
    if (!out.Seal(false, false, false, 0x11223344)) return {};
    return {out.GetSealedBuffer(), out.GetSealedBuffer() + out.GetSealedLength()};
}

template <class P>
std::vector<uint8_t> SealedBody(P& packet) {
    COSmartStream out;
    packet.Serialize(out);
    return SealedPlainBytes(out);
}

}  // namespace qtest
