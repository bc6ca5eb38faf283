// Packet bodies from the servers: any packet code of the lists with arbitrary body bytes. The first
// byte picks the list (its top bit) and the class, the rest is its sealed body as a transport would hand it to Deserialize. An
// accepted packet must be a fixed point: written again, it reads back equal and writes the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "testpeers/test_packets.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// The plain, unscrambled container of the packet's body (a fixed key, so equal bodies seal equal).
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
    CISmartStream in;
    Check(in.Open(once.data(), once.size()));
    P second;
    Check(second.Deserialize(in));
    Check(in.IsAtEnd());
    Check(second == first);
    Check(SealedBody(second) == once);
}

template <class Factory>
void DecodeOne(uint8_t selector, const std::vector<uint8_t>& body) {
    const auto code = Factory::Table()[selector % Factory::Table().size()].code;
    Check(Factory::Visit(code, [&]<class P>() {
        CISmartStream in;
        if (!in.Open(body.data(), body.size())) return;
        P packet;
        if (packet.Deserialize(in)) CheckFixedPoint(packet);
    }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::vector<uint8_t> body(data + 1, data + size);  // exact size, so an overread is caught
    if (data[0] & 0x80) DecodeOne<qpeer::TestServerPacketFactory>(data[0], body);
    else DecodeOne<qpeer::TestPacketFactory>(data[0], body);
    return 0;
}
