// Machine key files as found on disk: any bytes give a key or 0 without reading past them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "infra/machine_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so a read past the end is caught.
    const std::vector<uint8_t> file(data, data + size);
    const uint32_t key = MachineKeyOfFile(file.data(), file.size());
    if (size < kMachineKeyFileSize && key != 0) std::abort();
    return 0;
}
