// Server packet bodies from outside: any code of the catalogue with arbitrary body bytes. The first
// two bytes are the code (little-endian; one without a class stands for the class at its remainder
// in the factory's table), the rest is the sealed body as a connection hands it to Deserialize.
// What the open and the decode allocate is counted, so a forged plain length, count or length cannot
// make them allocate more than the class can carry and the input justifies. An accepted packet must be a fixed point: written again, it reads back
// equal and writes the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz/alloc_bound.h"
#include "service/net/packets/packet_testing.h"
#include "service/net/packets/server_packets.h"

namespace {

// zlib's inflate state and window.
constexpr size_t kInflaterAllowance = 64 * 1024;

void Check(bool ok) {
    if (!ok) std::abort();
}

template <class P>
void CheckFixedPoint(P& first) {
    const std::vector<uint8_t> once = qnet::SealedBody(first);
    Check(!once.empty());
    CISmartStream in;
    Check(in.Open(once.data(), once.size()));
    P second;
    Check(second.Deserialize(in));
    Check(in.IsAtEnd());
    Check(qnet::SameFields(second, first));
    Check(qnet::SealedBody(second) == once);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_alloc::Install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const auto& table = ServerPacketFactory::Table();
    auto code = ServerPacketCode(data[0] | data[1] << 8);
    if (!ServerPacketFactory::Visit(code, [] <class P>() {})) code = table[uint32_t(code) % table.size()].code;
    const std::vector<uint8_t> body(data + 2, data + size);  // exact size, so an overread is caught
    Check(ServerPacketFactory::Visit(code, [&]<class P>() {
        // Made by the factory, as a connection makes it.
        std::unique_ptr<CSPacket> made(CreateServerPacket(uint32_t(code)));
        P* packet = dynamic_cast<P*>(made.get());
        Check(packet != nullptr);
        // Opened as a connection opens it: what the open holds is the plain body the class may carry,
        // a copy of the payload while it is unscrambled, and the inflater's own state.
        CISmartStream in;
        const size_t openBound = size_t{packet->MaxPlainBody()} + body.size() + kInflaterAllowance;
        if (fuzz_alloc::Within(openBound, [&] { return in.OpenBody(body, packet->MaxPlainBody()); }) !=
            CISmartStream::BodyOpen::Opened)
            return;
        const bool accepted = fuzz_alloc::Decode(body.size(), [&] { return packet->Deserialize(in); });
        if (accepted) CheckFixedPoint(*packet);
        made.release()->Release();
    }));
    return 0;
}
