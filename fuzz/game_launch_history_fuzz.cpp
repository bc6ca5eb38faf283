// The game manager's "history.dat" as the library reads it: any bytes, the last whole 24-byte record
// or nothing, and the record's fields taken only from inside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "client/game_launch_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto record = LastGameLaunch(data, size);
    if (record.has_value() != (size != 0 && size % 24 == 0)) std::abort();
    if (record) {
        const uint8_t* last = data + size - 24;
        if (record->gameCode != (uint32_t(last[16]) | uint32_t(last[17]) << 8 | uint32_t(last[18]) << 16 |
                                 uint32_t(last[19]) << 24))
            std::abort();
    }
    return 0;
}
