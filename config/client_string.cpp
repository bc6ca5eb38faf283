#include "config/client_string.h"

#include <initializer_list>
#include <span>

#include "config/locale_manager.h"

namespace ClientString {
namespace {

// clang-format off
constexpr TextRow kKorean[] = {
#include "config/strings/korean.inc"
};
constexpr TextRow kJapanese[] = {
#include "config/strings/japanese.inc"
};
constexpr TextRow kChineseTraditional[] = {
#include "config/strings/chinese_traditional.inc"
};
constexpr TextRow kChineseSimplified[] = {
#include "config/strings/chinese_simplified.inc"
};
constexpr TextRow kThai[] = {
#include "config/strings/thai.inc"
};
constexpr TextRow kVietnamese[] = {
#include "config/strings/vietnamese.inc"
};
constexpr TextRow kEnglish[] = {
#include "config/strings/english.inc"
};
constexpr TextRow kPortuguese[] = {
#include "config/strings/portuguese.inc"
};
constexpr TextRow kRussian[] = {
#include "config/strings/russian.inc"
};
// Locale 0x105 speaks English with a few texts of its own; the rest are the English rows.
constexpr TextRow kEnglishVariantOwn[] = {
#include "config/strings/english_variant.inc"
};
constexpr TextRow kIndonesian[] = {
#include "config/strings/indonesian.inc"
};
constexpr TextRow kTurkish[] = {
#include "config/strings/turkish.inc"
};
// clang-format on

// Each table is a static of its own, built at its first use and destroyed at exit after the
// manager, which is built later. Inserts never replace, so a rebuild after a failed one only adds
// what is missing.
void Fill(LanguageTable& table, std::initializer_list<std::span<const TextRow>> parts) {
    for (std::span<const TextRow> rows : parts) {
        for (const TextRow& row : rows) table.emplace(row.id, row.text);
    }
}

template <int N>
const LanguageTable* Table(std::initializer_list<std::span<const TextRow>> parts) {
    static LanguageTable table;
    Fill(table, parts);
    return &table;
}

}  // namespace

CStringManagerImpl::CStringManagerImpl() {
    struct Entry {
        const LanguageTable* table;
        std::initializer_list<uint32_t> keys;
    };
    const Entry entries[] = {
        {Table<1>({kKorean}), {0x001}},
        {Table<2>({kJapanese}), {0x100}},
        {Table<3>({kChineseTraditional}), {0x102, 0x10C}},
        {Table<4>({kChineseSimplified}), {0x101, 0x107}},
        {Table<5>({kThai}), {0x103, 0x109, 0x10D}},
        {Table<6>({kVietnamese}), {0x104, 0x10B}},
        {Table<7>({kEnglish}), {0x200}},
        {Table<8>({kPortuguese}), {0x400}},
        {Table<9>({kEnglish}), {0x300}},
        {Table<10>({kRussian}), {0x301, 0x302}},
        {Table<11>({kEnglishVariantOwn, kEnglish}), {0x105}},
        {Table<12>({kIndonesian}), {0x106, 0x108}},
        {Table<13>({kTurkish}), {kTurkishKey}},
    };
    for (const Entry& entry : entries) {
        for (uint32_t key : entry.keys) keys_.emplace(key, entry.table);
    }
}

CStringManagerImpl::~CStringManagerImpl() { keys_.clear(); }

const LanguageTable* CStringManagerImpl::TableOfKey(uint32_t key) const {
    auto it = keys_.find(key);
    return it == keys_.end() ? nullptr : it->second;
}

const char16_t* CStringManagerImpl::GetString(uint32_t id) const {
    const CZTLocaleManager* locales = CZTLocaleManager::GetInstance();
    if (locales == nullptr) return nullptr;
    const LanguageTable* table = TableOfKey(KeyOf(locales->GetCurrentLocale(), locales->GetCurrentRegion()));
    if (table == nullptr) return nullptr;
    auto it = table->find(id);
    return it == table->end() ? nullptr : it->second;
}

}  // namespace ClientString
