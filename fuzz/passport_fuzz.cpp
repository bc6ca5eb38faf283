// Passport texts from the login calls of any client: the parse stays inside the text, a text that
// does not parse leaves every field at its default, and what parses came from the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/passport_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2) text += static_cast<char16_t>(data[i] | data[i + 1] << 8);
    PassportInfo info;
    info.Parse(text);
    if (!info.valid) {
        const PassportInfo fresh;
        if (info.version != fresh.version || info.userOid != fresh.userOid || !info.userPrefix.empty() ||
            !info.tail.empty() || info.tokenLevel != fresh.tokenLevel)
            std::abort();
        return 0;
    }
    if (info.userPrefix.empty() || info.tail.empty() || text.find(info.userPrefix) == std::u16string::npos ||
        text.find(info.tail) == std::u16string::npos || info.tail.find(u':') != std::u16string::npos)
        std::abort();
    return 0;
}
