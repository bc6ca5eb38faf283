// Machine key files as found on disk: any bytes give a key or 0 without reading past them. Beyond
// that:
// - fixed point: a file that reads with a key keeps it when its header is made afresh from its body
//   and offset (magic 0x4D4B, version 1, checksum of the body, offset: u16 u16 u32 u16, little-endian);
// - round trip: the body and offset the input supplies, sealed with such a header, read back as the
//   checksum of the 64 bytes at the offset, and one damaged body byte makes the file read as damaged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "infra/machine_info.h"

namespace {

constexpr std::size_t kHeaderSize = 10, kBodySize = kMachineKeyFileSize - kHeaderSize;
constexpr uint16_t kOffsetLimit = 950;

void Check(bool ok) {
    if (!ok) std::abort();
}

void PutLe(std::vector<uint8_t>& out, std::size_t at, uint32_t v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void Seal(std::vector<uint8_t>& file, uint16_t offset) {
    PutLe(file, 0, 0x4D4B, 2);
    PutLe(file, 2, 1, 2);
    PutLe(file, 4, MachineKeyChecksum32(file.data() + kHeaderSize, kBodySize), 4);
    PutLe(file, 8, offset, 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so a read past the end is caught.
    const std::vector<uint8_t> file(data, data + size);
    const uint32_t key = MachineKeyOfFile(file.data(), file.size());
    if (size < kMachineKeyFileSize) Check(key == 0);
    if (key != 0) {
        std::vector<uint8_t> resealed(file.begin(), file.begin() + kMachineKeyFileSize);
        Seal(resealed, static_cast<uint16_t>(file[8] | file[9] << 8));
        Check(std::equal(resealed.begin(), resealed.end(), file.begin()));
    }

    if (size < 3) return 0;
    const uint16_t offset = static_cast<uint16_t>((data[0] | data[1] << 8) % kOffsetLimit);
    std::vector<uint8_t> made(kMachineKeyFileSize, 0);
    for (std::size_t i = 0; i < kBodySize && 2 + i < size; ++i) made[kHeaderSize + i] = data[2 + i];
    Seal(made, offset);
    Check(MachineKeyOfFile(made.data(), made.size()) == MachineKeyChecksum32(made.data() + kHeaderSize + offset, 64));
    const std::size_t damaged = kHeaderSize + data[size - 1] * kBodySize / 256;
    made[damaged] ^= 0x5A;
    Check(MachineKeyOfFile(made.data(), made.size()) == 0);
    return 0;
}
