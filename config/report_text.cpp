#include "config/report_text.h"

#include <algorithm>
#include <array>

#include "infra/constants.h"
#include "platform/text.h"

namespace {

// Name parts that mark a secret, matched in the name folded to lower case without "_", "-" and ".":
// anywhere in it, at its end, or as the whole name.
constexpr std::array<std::u16string_view, 6> kSecretInside = {u"password", u"passwd", u"passport",
                                                              u"secret",   u"token",  u"credential"};
constexpr std::array<std::u16string_view, 2> kSecretAtEnd = {u"pwd", u"key"};
constexpr std::array<std::u16string_view, 5> kSecretWhole = {u"pass", u"pin", u"auth", u"authorization", u"bqs"};

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool EqualNoCaseAt(std::u16string_view text, std::size_t pos, std::u16string_view word) {
    if (text.size() - pos < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (Lower(text[pos + i]) != Lower(word[i])) return false;
    return true;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }
bool IsLineEnd(char16_t c) { return c == u'\r' || c == u'\n'; }
bool IsQuote(char16_t c) { return c == u'"' || c == u'\''; }
bool IsNameChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
           c == u'-' || c == u'.';
}

bool IsUnreserved(uint8_t b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
           b == '_' || b == '~';
}

// Where the value after a secret name starts: the separator (":" or "=", URL-encoded too, or the ">"
// of an XML element) and the blanks around it skipped; npos when no separator follows the name.
struct ValueStart {
    std::size_t at = std::u16string_view::npos;
    bool xml = false, urlEncoded = false;
};

ValueStart FindValue(std::u16string_view text, std::size_t nameStart, std::size_t nameEnd) {
    ValueStart v;
    std::size_t p = nameEnd;
    const char16_t before = nameStart > 0 ? text[nameStart - 1] : u'\0';
    if (p < text.size() && IsQuote(text[p]) && text[p] == before) ++p;  // a JSON key's closing quote
    if (before == u'<' && p < text.size() && text[p] == u'>') {
        v.at = p + 1;
        v.xml = true;
        return v;
    }
    while (p < text.size() && IsBlank(text[p])) ++p;
    if (p < text.size() && (text[p] == u':' || text[p] == u'=')) {
        ++p;
    } else if (EqualNoCaseAt(text, p, u"%3D") || EqualNoCaseAt(text, p, u"%3A")) {
        p += 3;
        v.urlEncoded = true;
    } else {
        return v;
    }
    while (p < text.size() && IsBlank(text[p])) ++p;
    v.at = p;
    return v;
}

// The end of the value that starts at `v.at`: an XML element's text ends at the next "<", a quoted
// value at its closing quote (backslash escapes skipped), anything else at the line's end or at the
// "&" that separates query fields.
std::size_t ValueEnd(std::u16string_view text, const ValueStart& v) {
    std::size_t p = v.at;
    if (v.xml) {
        while (p < text.size() && text[p] != u'<') ++p;
        return p;
    }
    if (p < text.size() && IsQuote(text[p])) {
        const char16_t quote = text[p++];
        while (p < text.size() && text[p] != quote && !IsLineEnd(text[p])) p += text[p] == u'\\' ? 2 : 1;
        return std::min(p, text.size());
    }
    while (p < text.size() && !IsLineEnd(text[p]) && text[p] != u'&' && !(v.urlEncoded && EqualNoCaseAt(text, p, u"%26")))
        ++p;
    return p;
}

}  // namespace

bool IsSecretName(std::u16string_view name) {
    std::u16string folded;
    for (char16_t c : name)
        if (c != u'_' && c != u'-' && c != u'.') folded += Lower(c);
    const std::u16string_view f = folded;
    for (std::u16string_view word : kSecretInside)
        if (f.find(word) != std::u16string_view::npos) return true;
    for (std::u16string_view word : kSecretAtEnd)
        if (f.ends_with(word)) return true;
    for (std::u16string_view word : kSecretWhole)
        if (f == word) return true;
    return false;
}

std::u16string MaskSecrets(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (!IsNameChar(text[i]) || (i > 0 && IsNameChar(text[i - 1]))) {
            out += text[i++];
            continue;
        }
        std::size_t nameEnd = i;
        while (nameEnd < text.size() && IsNameChar(text[nameEnd])) ++nameEnd;
        const ValueStart v = IsSecretName(text.substr(i, nameEnd - i)) ? FindValue(text, i, nameEnd) : ValueStart{};
        std::size_t valueStart = v.at, valueEnd = v.at;
        if (v.at != std::u16string_view::npos) {
            valueEnd = ValueEnd(text, v);
            if (!v.xml && valueStart < text.size() && IsQuote(text[valueStart])) ++valueStart;  // the quotes stay
        }
        if (v.at == std::u16string_view::npos || valueEnd <= valueStart) {
            out.append(text.substr(i, nameEnd - i));
            i = nameEnd;
            continue;
        }
        out.append(text.substr(i, valueStart - i));
        out += quor::constants::kMaskedSecret;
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
