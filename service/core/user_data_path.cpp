#include "service/core/user_data_path.h"

#include <cinttypes>
#include <cstdio>

namespace {

constexpr uint64_t kNoSerialValue = 0x5A17C0DE00F1E2D3ULL;
constexpr uint32_t kLowMask = 0x3E9A5C71u;
constexpr uint32_t kHighMask = 0x7B1D24C9u;

}  // namespace

uint64_t UserDataValue(uint32_t serial) {
    if (serial == 0) return kNoSerialValue;
    const uint32_t low = serial ^ kLowMask;
    const uint32_t high = (low & 0x80000000u) ? 0xFFFFFFFFu : serial ^ kHighMask;
    return (uint64_t(high) << 32) | low;
}

std::u16string UserDataPath(std::u16string_view dataFolder, uint32_t serial) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016" PRIX64, UserDataValue(serial));
    std::u16string path(dataFolder);
    if (!path.empty() && path.back() != u'/') path += u'/';
    for (const char* c = hex; *c; ++c) path += char16_t(*c);
    return path;
}
