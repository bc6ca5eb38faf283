// The system's default language identifier, as the Windows call reports it, taken here from the
// locale the environment names (LC_ALL, then LC_MESSAGES, then LANG; "de_DE.UTF-8" is German). The
// identifier's low 10 bits are the primary language, the bits above them the sub-language; locales
// give no sub-language here, so it is always 1 ("default"), or 0 with the neutral language.
#pragma once

#include <cstdint>
#include <string_view>

namespace plat {

inline constexpr uint16_t kLangNeutral = 0x00;

// The identifier of a POSIX locale name ("tr_TR.UTF-8", "pl", "C"); neutral (0) when the language is
// not one of those known here.
uint16_t LangIdFromLocaleName(std::string_view locale);

uint16_t SystemDefaultLangID();

constexpr uint16_t PrimaryLangId(uint16_t langId) { return langId & 0x3FF; }

}  // namespace plat
