// Hive files of the registry stand-in are read from disk: decoding stays inside the bytes, and
// whatever decodes encodes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::RegHiveImage image;
    if (!plat::DecodeRegHive(data, size, image)) return 0;
    const std::vector<uint8_t> back = plat::EncodeRegHive(image);
    if (back.size() != size || !std::equal(back.begin(), back.end(), data)) std::abort();
    return 0;
}
