// Auth-server packets from arbitrary bodies: the first byte picks a code of the auth factory (as the
// packet socket would make its object), the rest is the sealed body handed to Deserialize. An
// accepted packet must be a fixed point: written again under the same code, it reads back equal and
// writes the same bytes; and what decoding allocates stays bounded by the input (fuzz/alloc_bound.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "client/auth/auth_packets.h"
#include "fuzz/alloc_bound.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// The plain container (a fixed key, so equal bodies seal equal) and the code the frame would carry.
std::vector<uint8_t> SealedBody(CUPacket& packet, uint32_t& code) {
    COSmartStream out;
    packet.Serialize(out);
    Check(out.Seal(false, false, false, 1));
    code = packet.code;
    return {out.GetSealedBuffer(), out.GetSealedBuffer() + out.GetSealedLength()};
}

template <class P>
void DecodeOne(const std::vector<uint8_t>& body, size_t inputBytes) {
    P first;
    const bool accepted = fuzz_alloc::Decode(inputBytes, [&] {
        CISmartStream in;
        return in.Open(body.data(), body.size()) && first.Deserialize(in);
    });
    if (!accepted) return;

    uint32_t code = 0;
    const std::vector<uint8_t> once = SealedBody(first, code);
    Check(code == uint32_t(P::kCode));
    CISmartStream in;
    Check(in.Open(once.data(), once.size()));
    P second;
    Check(second.Deserialize(in));
    Check(in.IsAtEnd());
    Check(second == first);
    uint32_t again = 0;
    Check(SealedBody(second, again) == once);
    Check(again == code);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_alloc::Install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::vector<uint8_t> body(data + 1, data + size);  // exact size, so an overread is caught
    const auto& table = CUPacketFactory::Table();
    const auto code = table[data[0] % table.size()].code;
    Check(CUPacketFactory::Visit(code, [&]<class P>() { DecodeOne<P>(body, size); }));
    return 0;
}
