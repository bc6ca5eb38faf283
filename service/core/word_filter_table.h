// The filtered-word table: word lists by category, loaded from the messenger server's data list as
// cached in "rwdata2.bin". Stream layout (a sealed typed stream):
//   u32 format (2), u32 id count, the ids (u32 each), u32 list count, then per list a u32 word
//   count and the words (strings, each cut to 1023 units).
// List i belongs to id i. A category finds the first id equal to itself or to its family: 0x10001
// for the categories whose high half is 1, else the category with its low half cleared.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CISmartStream;

class CWordFilterTable {
public:
    static constexpr uint32_t kFormat = 2;
    static constexpr std::size_t kMaxWordUnits = 1023;
    static constexpr std::size_t kMaxCachedCategories = 256;

    // Replaces the table with the stream's: false, the table as it was, for another format or a
    // stream too short for the table it announces. Empty words are left out, as they would match
    // everywhere.
    bool Load(CISmartStream& in);
    void Clear();

    // Whether any word of the category's list occurs in the text (exact, case-sensitive).
    bool Contains(std::u16string_view text, uint32_t category) const;
    // The text with every occurrence of each word of the category's list, in list order,
    // overwritten by '*'; later words are searched in the text as earlier ones left it.
    std::u16string Mask(std::u16string_view text, uint32_t category) const;

    static uint32_t FamilyOf(uint32_t category) {
        return (category >> 16) == 1 ? 0x10001u : category & 0xFFFF0000u;
    }

private:
    using WordList = std::vector<std::u16string>;
    // Null for a category without words.
    const WordList* FindList(uint32_t category) const;

    std::vector<uint32_t> ids_;
    std::vector<WordList> lists_;
    // Category -> its list, or null; every chat line asks, so the walk over the ids is done once.
    mutable std::unordered_map<uint32_t, const WordList*> found_;
};
