/*
 * Turns a user's serial into a fixed 64-bit value and writes that as the last part of a path under
 * the data folder.
 */
#include "service/core/user_data_path.h"

#include <cinttypes>
#include <cstdio>

#include "infra/constants.h"

uint64_t UserDataValue(uint32_t serial) {
    using namespace quor::constants;
    if (serial == 0) return kUserDataNoSerialValue;
    const uint32_t low = serial ^ kUserDataLowMask;
    const uint32_t high = (low & 0x80000000u) ? 0xFFFFFFFFu : serial ^ kUserDataHighMask;
    return (uint64_t(high) << 32) | low;
}

std::u16string UserDataPath(std::u16string_view dataFolder, uint32_t serial) {
    // Sixteen digits and the terminating zero; the zero padding keeps names equally long.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016" PRIX64, UserDataValue(serial));
    std::u16string path(dataFolder);
    if (!path.empty() && path.back() != u'/') path += u'/';
    for (const char* c = hex; *c; ++c) path += char16_t(*c);
    return path;
}
