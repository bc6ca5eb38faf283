// Test support for the message tables: the conversions of a format text in order, so that a
// translation can be checked against the English text whose arguments its callers pass.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qtest {

// "%s" and "%d" as "s" and "d"; a numbered insert "%2!d!" as "2d". Null when a '%' starts no
// conversion the callers know (a typo that would make the formatter read an argument oddly).
inline std::optional<std::vector<std::string>> Placeholders(std::u16string_view text) {
    std::vector<std::string> found;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') continue;
        if (i + 1 >= text.size()) return std::nullopt;
        const char16_t next = text[i + 1];
        if (next == u'%') {
            ++i;
        } else if (next == u's' || next == u'd') {
            found.emplace_back(1, static_cast<char>(next));
            ++i;
        } else if (next >= u'1' && next <= u'9' && i + 4 < text.size() && text[i + 2] == u'!' &&
                   (text[i + 3] == u's' || text[i + 3] == u'd') && text[i + 4] == u'!') {
            found.push_back(std::string(1, static_cast<char>(next)) + static_cast<char>(text[i + 3]));
            i += 4;
        } else {
            return std::nullopt;
        }
    }
    return found;
}

}  // namespace qtest
