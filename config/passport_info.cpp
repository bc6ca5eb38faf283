/*
 * Turns a passport text into fields. Parse splits the text at colons, reads the version from the
 * first token and lets it decide how many tokens must follow and what they mean. The fields are
 * built in a separate object and moved over at the end, so a rejected text leaves only defaults.
 */
#include "config/passport_info.h"

#include <vector>

namespace {

// The tokens are views into the text and hold no copy, so they are valid only as long as it is.
std::vector<std::u16string_view> SplitTokens(std::u16string_view text) {
    std::vector<std::u16string_view> tokens;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == u':') ++i;
        const size_t start = i;
        while (i < text.size() && text[i] != u':') ++i;
        if (i > start) tokens.push_back(text.substr(start, i - start));
    }
    return tokens;
}

bool IsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// Optional blanks and sign, then digits up to the first other character (wrapping as the C
// conversion's unsigned result does); 0 without digits.
uint32_t DecimalOf(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) value = value * 10 + uint32_t(text[i] - u'0');
    // Subtracting from zero wraps, so "-1" gives 4294967295.
    return negative ? 0u - value : value;
}

}  // namespace

// The text must not point into this object's own strings, which are reset before it is read.
void PassportInfo::Parse(std::u16string_view text) {
    *this = PassportInfo();
    const std::vector<std::u16string_view> tokens = SplitTokens(text);
    if (tokens.empty()) return;
    const std::u16string_view head = tokens[0];
    if (head.size() < 2 || (head[0] != u'Q' && head[0] != u'q') || (head[1] != u'S' && head[1] != u's')) return;

    PassportInfo parsed;
    parsed.version = uint8_t(DecimalOf(head.substr(2)));
    // Head, prefix, OID and tail make 4 tokens; version 12 needs 5 and version 20 needs 7. Further
    // tokens are ignored.
    const size_t needed = 1 + 1 + (parsed.version >= 12 ? 1 : 0) + 1 + (parsed.version >= 20 ? 2 : 0) + 1;
    if (tokens.size() < needed) return;
    size_t next = 1;
    parsed.userPrefix = tokens[next++];
    if (parsed.version >= 12) parsed.serverIndex = uint8_t(DecimalOf(tokens[next++]));
    parsed.userOid = DecimalOf(tokens[next++]);
    // An OID of 83886081 is 0x05000001, which gives server index 5.
    if (parsed.version < 12) parsed.serverIndex = uint8_t(parsed.userOid >> 24);
    if (parsed.version >= 20) {
        parsed.gameCode = DecimalOf(tokens[next++]);
        parsed.tokenLevel = DecimalOf(tokens[next++]);
    }
    parsed.tail = tokens[next];
    parsed.valid = true;
    *this = std::move(parsed);
}
