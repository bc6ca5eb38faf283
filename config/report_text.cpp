#include "config/report_text.h"

#include <array>

#include "infra/constants.h"
#include "platform/text.h"

namespace {

constexpr std::array<std::u16string_view, 3> kSecretNames = {u"password", u"passwd", u"passport"};

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool EqualNoCaseAt(std::u16string_view text, std::size_t pos, std::u16string_view word) {
    if (text.size() - pos < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (Lower(text[pos + i]) != word[i]) return false;
    return true;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }
bool IsLineEnd(char16_t c) { return c == u'\r' || c == u'\n'; }

bool IsUnreserved(uint8_t b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
           b == '_' || b == '~';
}

}  // namespace

bool IsSecretName(std::u16string_view name) {
    for (std::u16string_view word : kSecretNames)
        if (name.size() == word.size() && EqualNoCaseAt(name, 0, word)) return true;
    return false;
}

std::u16string MaskSecrets(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t wordEnd = 0;
        for (std::u16string_view word : kSecretNames)
            if (EqualNoCaseAt(text, i, word)) wordEnd = i + word.size();
        if (wordEnd == 0) {
            out += text[i++];
            continue;
        }
        std::size_t p = wordEnd;
        while (p < text.size() && IsBlank(text[p])) ++p;
        if (p == text.size() || (text[p] != u':' && text[p] != u'=')) {
            out.append(text.substr(i, wordEnd - i));
            i = wordEnd;
            continue;
        }
        ++p;
        while (p < text.size() && IsBlank(text[p])) ++p;
        std::size_t valueEnd = p;
        while (valueEnd < text.size() && !IsLineEnd(text[valueEnd])) ++valueEnd;
        out.append(text.substr(i, p - i));
        if (valueEnd > p) out += quor::constants::kMaskedSecret;
        i = valueEnd;
    }
    return out;
}

std::u16string EscapeQueryValue(std::u16string_view text) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    const std::string utf8 = plat::Narrow(text);
    std::u16string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        const auto b = static_cast<uint8_t>(c);
        if (IsUnreserved(b)) {
            out += static_cast<char16_t>(b);
        } else {
            out += u'%';
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        }
    }
    return out;
}

void CutEscapedUrl(std::u16string& url, std::size_t units) {
    if (url.size() <= units) return;
    url.resize(units);
    if (!url.empty() && url.back() == u'%') url.pop_back();
    else if (url.size() >= 2 && url[url.size() - 2] == u'%') url.resize(url.size() - 2);
}
