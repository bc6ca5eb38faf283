// Crash dumps are read back from files a later service run finds: a record read from any input is
// one well-formed record, and encoding it again gives the input's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/crash_dump.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const auto dump = plat::DecodeCrashDump(data, size);
    if (!dump) return 0;
    if (dump->returnCount > plat::kCrashReturnAddresses) std::abort();
    const auto again = plat::EncodeCrashDump(*dump);
    if (again.size() != size || std::memcmp(again.data(), data, size) != 0) std::abort();
    return 0;
}
