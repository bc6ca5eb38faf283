// Packet bodies from the servers: any packet code of the lists with arbitrary body bytes. The first
// byte picks the list (its top bit) and the class, the rest is its sealed body as a transport would hand it to Deserialize. An
// accepted packet must be a fixed point: written again, it reads back equal and writes the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/packet_fixed_point.h"
#include "testpeers/test_packets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::vector<uint8_t> body(data + 1, data + size);  // exact size, so an overread is caught
    if (data[0] & 0x80) fuzz_packet::DecodeOne<qpeer::TestServerPacketFactory>(data[0], body, size);
    else fuzz_packet::DecodeOne<qpeer::TestPacketFactory>(data[0], body, size);
    return 0;
}
