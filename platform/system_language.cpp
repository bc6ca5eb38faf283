/*
 * Turns a locale name into a numeric language identifier by searching a constant table for its
 * two-letter code. SystemDefaultLangID picks one name from the environment and passes it to
 * LangIdFromLocaleName, which drops everything after the language, so a territory does not change
 * the result.
 */
#include "platform/system_language.h"

#include <cstdlib>

namespace plat {
namespace {

struct Language {
    const char* code;  // ISO 639-1
    uint16_t primary;  // the Windows primary language id
};

constexpr Language kLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07},
    {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D}, {"hu", 0x0E},
    {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14},
    {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sv", 0x1D},
    {"th", 0x1E}, {"tr", 0x1F}, {"id", 0x21}, {"uk", 0x22}, {"vi", 0x2A},
};

// Handles ASCII only, so unlike tolower it does not depend on the process's C locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

uint16_t LangIdFromLocaleName(std::string_view locale) {
    // The language is what stands before the territory, the code set and the modifier.
    const std::size_t end = locale.find_first_of("_.@-");
    const std::string_view lang = locale.substr(0, end);
    if (lang.size() != 2) return kLangNeutral;
    for (const Language& l : kLanguages) {
        // 0x400 puts 1 in the sub-language bits: "de" gives 0x400 | 0x07 = 0x0407.
        if (Lower(lang[0]) == l.code[0] && Lower(lang[1]) == l.code[1]) return static_cast<uint16_t>(0x400 | l.primary);
    }
    return kLangNeutral;
}

uint16_t SystemDefaultLangID() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // The first non-empty variable decides alone: LC_ALL=C gives neutral even if LANG names a
        // listed language.
        if (value && *value) return LangIdFromLocaleName(value);
    }
    return kLangNeutral;
}

}  // namespace plat
