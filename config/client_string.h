// The fixed texts the messenger components show in the user's language: presence words, the system
// lines of chat rooms and sessions, note and invitation results and the note service's errors.
//
// Thirteen language tables (config/strings/<language>.inc, one data file each) are built into the
// program; twenty language keys index them. The key is the current locale id, except in region 603,
// whose key is 0xF000025B and whose table is Turkish. Texts are format strings for their callers:
// an id's placeholders are always the leading placeholders of its English text.
#pragma once

#include <cstdint>
#include <map>

#include "config/text_rows.h"
#include "serial/singleton.h"

namespace ClientString {

using LanguageTable = std::map<uint32_t, const char16_t*>;

class CStringManagerImpl : public Singleton<CStringManagerImpl> {
public:
    static constexpr uint32_t kTurkishRegion = 603;
    static constexpr uint32_t kTurkishKey = 0xF0000000u | kTurkishRegion;

    ~CStringManagerImpl() override;

    // The text of an id in the language of the current locale and region, or null when the key has
    // no table or the table lacks the id (no fallback). The text lives until process exit.
    const char16_t* GetString(uint32_t id) const;

    // Null when the key has no table.
    const LanguageTable* TableOfKey(uint32_t key) const;
    static uint32_t KeyOf(uint32_t locale, uint32_t region) {
        return region == kTurkishRegion ? kTurkishKey : locale;
    }

private:
    friend class Singleton<CStringManagerImpl>;
    CStringManagerImpl();

    std::map<uint32_t, const LanguageTable*> keys_;
};

}  // namespace ClientString
