// Version notes are read from any file a caller names: the ELF walk stays inside the image.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/version_note.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::FindVersionNote(size, [data, size](uint64_t offset, void* out, std::size_t n) {
        if (offset > size || n > size - offset) return false;
        std::memcpy(out, data + offset, n);
        return true;
    });
    return 0;
}
