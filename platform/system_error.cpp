#include "platform/system_error.h"

#include <cerrno>
#include <cstring>
#include <locale.h>

#include "platform/codepage.h"

namespace plat {

int LastSystemError() { return errno; }

std::u16string SystemErrorText(int code) {
    // Only codes the C library knows have a message; the others would read "Unknown error N".
    if (::strerrordesc_np(code) == nullptr) return {};
    const locale_t locale = ::newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
    std::string text = locale != static_cast<locale_t>(nullptr) ? ::strerror_l(code, locale) : ::strerrordesc_np(code);
    if (locale != static_cast<locale_t>(nullptr)) ::freelocale(locale);
    // The message is in the environment's charset, the system ANSI code page.
    return CodePageToUtf16(kCpAcp, text).value_or(std::u16string());
}

}  // namespace plat
