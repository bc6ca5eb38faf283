/*
 * Keeps lists of filtered words by category and searches or masks texts with them. Load pairs the
 * n-th id with the n-th list, and Contains and Mask both get their list through FindList, which
 * remembers its answers in found_. Those answers point into lists_, so whatever replaces the lists
 * must empty found_ too.
 */
#include "service/core/word_filter_table.h"

#include <utility>

#include "infra/smart_stream.h"

namespace {

// A count read from the stream, refused (false) when fewer than `count` values of at least
// `minWidth` bytes could follow.
bool ReadCount(CISmartStream& in, std::size_t minWidth, uint32_t& count) {
    if (in.RemainingLength() < 4) return false;
    count = in.ReadDWord();
    // Dividing avoids an overflowing product and bounds the allocation: with 10 bytes left and a
    // width of 4, a count of 3 is refused.
    return count <= in.RemainingLength() / minWidth;
}

}  // namespace

bool CWordFilterTable::Load(CISmartStream& in) {
    if (in.RemainingLength() < 4 || in.ReadDWord() != kFormat) return false;
    uint32_t idCount = 0;
    if (!ReadCount(in, 4, idCount)) return false;
    std::vector<uint32_t> ids(idCount);
    for (uint32_t& id : ids) id = in.ReadDWord();
    uint32_t listCount = 0;
    if (!ReadCount(in, 4, listCount)) return false;
    std::vector<WordList> lists;
    for (uint32_t n = 0; n < listCount; ++n) {
        WordList& list = lists.emplace_back();
        uint32_t wordCount = 0;
        if (!ReadCount(in, 2, wordCount)) return false;  // a string is at least its count
        for (uint32_t i = 0; i < wordCount; ++i) {
            std::u16string word;
            if (!in.ReadString(word)) return false;
            if (word.size() > kMaxWordUnits) word.resize(kMaxWordUnits);
            // An empty word would match everywhere, and Mask would never move past it.
            if (!word.empty()) list.push_back(std::move(word));
        }
    }
    // Everything has been read by now, so a stream that fails earlier leaves the old table whole.
    ids_ = std::move(ids);
    lists_ = std::move(lists);
    found_.clear();
    return true;
}

void CWordFilterTable::Clear() {
    ids_.clear();
    lists_.clear();
    found_.clear();
}

const CWordFilterTable::WordList* CWordFilterTable::FindList(uint32_t category) const {
    if (const auto it = found_.find(category); it != found_.end()) return it->second;
    const uint32_t family = FamilyOf(category);
    const WordList* list = nullptr;
    for (std::size_t i = 0; i < ids_.size(); ++i) {
        // The first id equal to the category or its family decides, even if a later one matches
        // exactly.
        if (ids_[i] != category && ids_[i] != family) continue;
        // An id without a list of its own has no words.
        if (i < lists_.size() && !lists_[i].empty()) list = &lists_[i];
        break;
    }
    // Categories come from the clients: the cache starts again rather than grow without end.
    if (found_.size() >= kMaxCachedCategories) found_.clear();
    // A null is stored as well, so a category without words is not searched for again.
    found_.emplace(category, list);
    return list;
}

bool CWordFilterTable::Contains(std::u16string_view text, uint32_t category) const {
    const WordList* list = FindList(category);
    if (!list) return false;
    for (const std::u16string& word : *list) {
        if (text.find(word) != std::u16string_view::npos) return true;
    }
    return false;
}

std::u16string CWordFilterTable::Mask(std::u16string_view text, uint32_t category) const {
    std::u16string masked(text);
    const WordList* list = FindList(category);
    if (!list) return masked;
    for (const std::u16string& word : *list) {
        // The search resumes behind the stars. Later words see the masked text: with "ab" then
        // "bc", "abc" becomes "**c" and "bc" no longer matches.
        for (std::size_t at = masked.find(word); at != std::u16string::npos; at = masked.find(word, at + word.size())) {
            masked.replace(at, word.size(), word.size(), u'*');
        }
    }
    return masked;
}
