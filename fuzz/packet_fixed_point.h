// Packet bodies from arbitrary bytes, for the packet targets: a selector byte picks a code of a
// packet factory, the rest is the sealed body a transport would hand to Deserialize. An accepted
// packet must be a fixed point: written again it frames under the same code, reads back equal and
// writes the same bytes. Decoding runs under the allocation bound (counted where the target
// installed the hooks of fuzz/alloc_bound.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/alloc_bound.h"
#include "infra/smart_stream.h"

namespace fuzz_packet {

inline void Check(bool ok) {
    if (!ok) std::abort();
}

// The plain container of the packet's body (a fixed key, so equal bodies seal equal).
template <class P>
std::vector<uint8_t> SealedBody(P& packet) {
    COSmartStream out;
    packet.Serialize(out);
    Check(out.Seal(false, false, false, 1));
    return {out.GetSealedBuffer(), out.GetSealedBuffer() + out.GetSealedLength()};
}

template <class P>
void CheckFixedPoint(P& first) {
    const std::vector<uint8_t> once = SealedBody(first);
    Check(first.code == uint32_t(P::kCode));
    CISmartStream in;
    Check(in.Open(once.data(), once.size()));
    P second;
    Check(second.Deserialize(in));
    Check(in.IsAtEnd());
    Check(second == first);
    Check(SealedBody(second) == once);
    Check(second.code == first.code);
}

template <class Factory>
void DecodeOne(uint8_t selector, const std::vector<uint8_t>& body, size_t inputBytes) {
    const auto code = Factory::Table()[selector % Factory::Table().size()].code;
    Check(Factory::Visit(code, [&]<class P>() {
        P packet;
        const bool accepted = fuzz_alloc::Decode(inputBytes, [&] {
            CISmartStream in;
            return in.Open(body.data(), body.size()) && packet.Deserialize(in);
        });
        if (accepted) CheckFixedPoint(packet);
    }));
}

}  // namespace fuzz_packet
