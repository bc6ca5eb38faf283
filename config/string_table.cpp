/*
 * Picks one of eleven built-in language tables from a locale and region and copies its rows into
 * the fixed slots. LoadForLocale and Message look up the region before they take lock_, then hand
 * the pair to FillLocked, which records it in filledFor_. Message compares that record with the
 * current pair and refills on a difference; Read returns whatever the last fill left.
 */
#include "config/string_table.h"

#include <algorithm>
#include <span>

#include "config/locale_manager.h"
#include "config/text_rows.h"

namespace {

// clang-format off
constexpr TextRow kKorean[] = {
#include "config/messages/korean.inc"
};
constexpr TextRow kJapanese[] = {
#include "config/messages/japanese.inc"
};
constexpr TextRow kChineseSimplified[] = {
#include "config/messages/chinese_simplified.inc"
};
constexpr TextRow kChineseTraditional[] = {
#include "config/messages/chinese_traditional.inc"
};
constexpr TextRow kThai[] = {
#include "config/messages/thai.inc"
};
constexpr TextRow kVietnamese[] = {
#include "config/messages/vietnamese.inc"
};
constexpr TextRow kIndonesian[] = {
#include "config/messages/indonesian.inc"
};
constexpr TextRow kRussian[] = {
#include "config/messages/russian.inc"
};
constexpr TextRow kPortuguese[] = {
#include "config/messages/portuguese.inc"
};
constexpr TextRow kTurkish[] = {
#include "config/messages/turkish.inc"
};
constexpr TextRow kEnglish[] = {
#include "config/messages/english.inc"
};
// clang-format on

constexpr uint32_t kTurkishRegion = 603;

// The region is tested first, so 0x001 with region 603 gives Turkish rather than Korean; an id
// without a case gives English. The span points at a static array and stays valid.
std::span<const TextRow> LanguageOf(uint32_t locale, uint32_t region) {
    if (region == kTurkishRegion) return kTurkish;
    switch (locale) {
        case 0x001: return kKorean;
        case 0x100: return kJapanese;
        case 0x101: case 0x107: return kChineseSimplified;
        case 0x102: case 0x10C: return kChineseTraditional;
        case 0x103: case 0x109: case 0x10D: return kThai;
        case 0x104: return kVietnamese;
        case 0x106: case 0x108: return kIndonesian;
        case 0x301: case 0x302: return kRussian;
        case 0x400: return kPortuguese;
        default: return kEnglish;
    }
}

uint32_t CurrentRegion() {
    const CZTLocaleManager* locales = CZTLocaleManager::GetInstance();
    return locales == nullptr ? 0 : locales->GetCurrentRegion();
}

}  // namespace

CStringTable::CStringTable() = default;
CStringTable::~CStringTable() = default;

// The caller must hold lock_. A slot that no row names keeps its former text, so a language
// lacking a text needs an empty row to clear it.
void CStringTable::FillLocked(Pair pair) {
    for (const TextRow& row : LanguageOf(pair.locale, pair.region)) {
        if (row.id >= kSlotCount) continue;
        char16_t* slot = slots_[row.id];
        const std::u16string_view text(row.text);
        // The rest of the slot is zeros, so a cut text still ends with a NUL.
        const size_t units = std::min(text.size(), kSlotUnits - 1);
        // A text of 30 units is followed by 120 zeros; one of 200 is cut to 149 and gets one.
        std::fill(std::copy_n(text.data(), units, slot), slot + kSlotUnits, u'\0');
    }
    filledFor_ = pair;
}

void CStringTable::LoadForLocale(uint32_t locale) {
    const Pair pair{locale, CurrentRegion()};
    std::lock_guard<std::mutex> hold(lock_);
    FillLocked(pair);
}

std::u16string CStringTable::Message(size_t slot) {
    if (slot >= kSlotCount) return {};
    const CZTLocaleManager* locales = CZTLocaleManager::GetInstance();
    const Pair pair{locales == nullptr ? CZTLocaleManager::kDefaultLocale : locales->GetCurrentLocale(), CurrentRegion()};
    std::lock_guard<std::mutex> hold(lock_);
    // An empty filledFor_ differs from every pair, so the first call fills. Check, fill and copy
    // share one hold of the lock; otherwise another thread could refill in between.
    if (filledFor_ != pair) FillLocked(pair);
    return std::u16string(slots_[slot]);
}

std::u16string CStringTable::Read(size_t slot) const {
    if (slot >= kSlotCount) return {};
    std::lock_guard<std::mutex> hold(lock_);
    return std::u16string(slots_[slot]);
}
