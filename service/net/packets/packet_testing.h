// Helpers for tests and the fuzz target over the server packets, free of the test framework: a
// packet's body as the plain sealed container a receiver opens, the same container cut short, and
// filling and comparing that also serve the body-less classes of infra/packet.h (no fields declared).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "infra/smart_stream.h"
#include "serial/sealed_body_testing.h"
#include "serial/wire.h"

namespace qnet {

template <class P>
inline constexpr bool kDeclaresFields = requires { P::fields; };

// The packet's body as the plain container a receiver opens; empty when the stream failed.
using qtest::SealedBody;

// The container with only the first `keep` plain bytes, its lengths made to match and the writer's
// signature kept: the body of a sender that was cut off.
inline std::vector<uint8_t> CutShort(const std::vector<uint8_t>& sealed, size_t keep) {
    std::vector<uint8_t> cut(sealed.begin(), sealed.begin() + kSealedHeaderSize + keep);
    const uint32_t rest = uint32_t(12 + keep);
    cut[1] = uint8_t(rest >> 16), cut[2] = uint8_t(rest >> 8), cut[3] = uint8_t(rest);
    cut[5] = uint8_t(keep >> 16), cut[6] = uint8_t(keep >> 8), cut[7] = uint8_t(keep);
    return cut;
}

template <class P, class G>
void FillFields(P& packet, G& random) {
    if constexpr (kDeclaresFields<P>) wire::FillValue(packet, random);
}

template <class P>
bool SameFields(const P& a, const P& b) {
    if constexpr (kDeclaresFields<P>) return a == b;
    else return true;
}

}  // namespace qnet
