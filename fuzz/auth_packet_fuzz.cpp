// Auth-server packets from arbitrary bodies: the first byte picks a code of the auth factory (the
// object the packet socket would make for it, older versions included), the rest is its sealed body.
// Accepted packets are fixed points and decoding stays within the allocation bound
// (fuzz/packet_fixed_point.h).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "client/auth/auth_packets.h"
#include "fuzz/packet_fixed_point.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_alloc::Install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::vector<uint8_t> body(data + 1, data + size);  // exact size, so an overread is caught
    fuzz_packet::DecodeOne<CUPacketFactory>(data[0], body, size);
    return 0;
}
