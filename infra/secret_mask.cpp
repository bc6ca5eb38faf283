#include "infra/secret_mask.h"

#include <cryptopp/sha.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <vector>

#include "infra/constants.h"

namespace {

using View = std::u16string_view;
constexpr std::size_t kNone = View::npos;

// Name parts that mark a secret, matched in the name folded to lower case without "_", "-" and ".":
// anywhere in it, at its end, or as the whole name.
constexpr std::array<View, 7> kSecretInside = {u"password", u"passwd",     u"passport",     u"secret",
                                               u"token",    u"credential", u"authorization"};
constexpr std::array<View, 8> kSecretAtEnd = {u"pwd",        u"ticket",     u"apikey",     u"hashkey",
                                             u"signingkey", u"privatekey", u"cryptorkey", u"encryptionkey"};
// "bqs" carries the passport, "md" and "sid" the report's and the game log's ticket cookies.
constexpr std::array<View, 7> kSecretWhole = {u"pass", u"pw", u"pin", u"auth", u"bqs", u"md", u"sid"};
// A login field whose value is "<id>=<password>" (a test host's step) or "<id>:<password>".
constexpr std::array<View, 2> kLoginWhole = {u"login", u"logon"};

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool EqualNoCaseAt(View text, std::size_t pos, View word) {
    if (pos > text.size() || text.size() - pos < word.size()) return false;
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

// The length of "%" then "25" any number of times then `code` (a character encoded once or more) at
// `pos`; 0 when none stands there.
std::size_t EncodedAt(View text, std::size_t pos, View code) {
    if (pos >= text.size() || text[pos] != u'%') return 0;
    std::size_t p = pos + 1;
    while (EqualNoCaseAt(text, p, u"25")) p += 2;
    return EqualNoCaseAt(text, p, code) ? p + code.size() - pos : 0;
}

// Where the value after a secret name starts: the separator (":" or "=", URL-encoded too, or the ">"
// of an XML element) and the blanks around it skipped; kNone when no separator follows the name.
// An XML element with attributes gives the position of its start tag's ">" instead (`tagEnd`): its
// attributes are masked on their own before its text is.
struct ValueStart {
    std::size_t at = kNone;
    std::size_t tagEnd = kNone;
    bool xml = false, urlEncoded = false;
};

// The ">" that ends a start tag whose attributes begin at `p`; kNone for an empty element ("/>") or
// when a "<" or the end comes first (no "<" may stand inside a tag, so the look stays short).
std::size_t StartTagEnd(View text, std::size_t p) {
    while (p < text.size() && text[p] != u'>' && text[p] != u'<') ++p;
    if (p >= text.size() || text[p] != u'>' || text[p - 1] == u'/') return kNone;
    return p;
}

// True when the name at `nameStart` opens an XML start tag: "<name", or "<prefix:name" of a
// namespace.
bool OpensStartTag(View text, std::size_t nameStart) {
    if (nameStart == 0) return false;
    if (text[nameStart - 1] == u'<') return true;
    if (text[nameStart - 1] != u':') return false;
    std::size_t p = nameStart - 1;
    while (p > 0 && IsNameChar(text[p - 1])) --p;
    return p > 0 && p < nameStart - 1 && text[p - 1] == u'<';
}

ValueStart FindValue(View text, std::size_t nameStart, std::size_t nameEnd) {
    ValueStart v;
    std::size_t p = nameEnd;
    const char16_t before = nameStart > 0 ? text[nameStart - 1] : u'\0';
    if (p < text.size() && IsQuote(text[p]) && text[p] == before) ++p;  // a JSON key's closing quote
    if (OpensStartTag(text, nameStart) && p < text.size()) {
        if (text[p] == u'>') {
            v.at = p + 1;
            v.xml = true;
        } else if (IsBlank(text[p]) || IsLineEnd(text[p])) {
            v.tagEnd = StartTagEnd(text, p);
        }
        return v;
    }
    while (p < text.size() && IsBlank(text[p])) ++p;
    if (p < text.size() && (text[p] == u':' || text[p] == u'=')) {
        ++p;
    } else if (const std::size_t n = std::max(EncodedAt(text, p, u"3D"), EncodedAt(text, p, u"3A")); n != 0) {
        p += n;
        v.urlEncoded = true;
    } else {
        return v;
    }
    while (p < text.size() && IsBlank(text[p])) ++p;
    v.at = p;
    return v;
}

// The end of the value that starts at `v.at`: an XML element's text ends at the next "<" that does
// not open a CDATA section, a quoted value at its closing quote (backslash escapes skipped), anything
// else at the line's end or at the "&" that separates query fields.
std::size_t ValueEnd(View text, const ValueStart& v) {
    std::size_t p = v.at;
    if (v.xml) {
        for (;;) {
            while (p < text.size() && text[p] != u'<') ++p;
            if (!EqualNoCaseAt(text, p, u"<![CDATA[")) return p;
            const std::size_t close = text.find(u"]]>", p + 9);
            if (close == kNone) return text.size();
            p = close + 3;
        }
    }
    if (p < text.size() && IsQuote(text[p])) {
        const char16_t quote = text[p++];
        while (p < text.size() && text[p] != quote && !IsLineEnd(text[p])) p += text[p] == u'\\' ? 2 : 1;
        return std::min(p, text.size());
    }
    while (p < text.size() && !IsLineEnd(text[p]) && text[p] != u'&' && !(v.urlEncoded && EncodedAt(text, p, u"26")))
        ++p;
    return p;
}

// At the "://" of a URL: the span of the password in its user part ("user:password@"), or {kNone, _}.
// The authority ends at the path, query, fragment, a blank, a quote or a tag; its user part at
// its last "@".
std::pair<std::size_t, std::size_t> UrlPassword(View text, std::size_t colon) {
    const std::size_t start = colon + 3;
    std::size_t end = start;
    while (end < text.size()) {
        const char16_t c = text[end];
        if (c == u'/' || c == u'?' || c == u'#' || IsBlank(c) || IsLineEnd(c) || IsQuote(c) || c == u'<' ||
            c == u'>')
            break;
        ++end;
    }
    const std::size_t at = text.substr(start, end - start).rfind(u'@');
    if (at == kNone) return {kNone, 0};
    const std::size_t sep = text.substr(start, at).find(u':');
    if (sep == kNone || sep + 1 == at) return {kNone, 0};
    return {start + sep + 1, start + at};
}

// A passport's shape: "QS" (either case), its version's digits, then at least three more fields
// separated by ":", up to a blank, a line's end, a quote or a field separator. The length of the one
// that starts at `pos`, or 0; `scanned` is where the look ended (a later start before it ends there
// too, with fewer separators, so it need not look again).
bool EndsPassport(char16_t c) {
    return IsBlank(c) || IsLineEnd(c) || IsQuote(c) || c == u'&' || c == u';' || c == u',' || c == u'<' ||
           c == u'>';
}

std::size_t PassportAt(View text, std::size_t pos, std::size_t& scanned) {
    if (!EqualNoCaseAt(text, pos, u"qs")) return 0;
    std::size_t p = pos + 2;
    const std::size_t digits = p;
    while (p < text.size() && text[p] >= u'0' && text[p] <= u'9') ++p;
    if (p == digits) return 0;
    int separators = 0;
    while (p < text.size() && !EndsPassport(text[p])) separators += text[p++] == u':';
    scanned = p;
    return separators >= 3 ? p - pos : 0;
}

// In the value [from, to) of a login field, where its password starts: after the first "=" or ":"
// of its first word that is not a URL's "://"; kNone without one.
std::size_t LoginPasswordStart(View text, std::size_t from, std::size_t to) {
    for (std::size_t p = from; p < to && !IsBlank(text[p]); ++p) {
        if (text[p] != u'=' && text[p] != u':') continue;
        if (text.substr(p, 3) == u"://") return kNone;
        return p + 1 < to ? p + 1 : kNone;
    }
    return kNone;
}

// A name folded to lower case without "_", "-" and ".", as the name lists are written.
std::u16string FoldName(View name) {
    std::u16string folded;
    folded.reserve(name.size());
    for (char16_t c : name)
        if (c != u'_' && c != u'-' && c != u'.') folded += Lower(c);
    return folded;
}

bool IsFoldedSecretName(View f) {
    for (View word : kSecretInside)
        if (f.find(word) != kNone) return true;
    for (View word : kSecretAtEnd)
        if (f.ends_with(word)) return true;
    return std::find(kSecretWhole.begin(), kSecretWhole.end(), f) != kSecretWhole.end();
}

bool IsFoldedLoginName(View f) { return std::find(kLoginWhole.begin(), kLoginWhole.end(), f) != kLoginWhole.end(); }

// ---- secrets by value ----

// A registered value: its length, a rolling hash that finds candidates in one pass, and a digest
// that confirms them.
struct SecretValue {
    std::size_t units = 0;
    uint64_t rolling = 0;
    std::array<uint8_t, CryptoPP::SHA256::DIGESTSIZE> digest{};
};

constexpr uint64_t kRollingBase = 0x100000001B3ULL;

uint64_t RollingHash(View text) {
    uint64_t h = 0;
    for (char16_t c : text) h = h * kRollingBase + c;
    return h;
}

std::array<uint8_t, CryptoPP::SHA256::DIGESTSIZE> Digest(View text) {
    std::array<uint8_t, CryptoPP::SHA256::DIGESTSIZE> out{};
    CryptoPP::SHA256 sha;
    sha.CalculateDigest(out.data(), reinterpret_cast<const uint8_t*>(text.data()), text.size() * sizeof(char16_t));
    return out;
}

constexpr std::size_t kKinds = 4;

struct SecretValues {
    std::mutex lock;
    std::array<std::deque<SecretValue>, kKinds> rings;  // by SecretKind
};

// Never destroyed: threads of a library or service that is ending (a keep-alive renewing a
// passport, a log line) may still register or mask a value after the static destructors ran.
SecretValues& Registered() {
    static SecretValues* const values = new SecretValues;
    return *values;
}

// A form of the text that registered values are looked for in: its units, and for each the span
// [begin, end) of the original text it stands for. The text's own form, when it has no line break,
// is the text itself.
struct Form {
    bool isText = false;  // units and spans are the text's own
    std::u16string units;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    // The units read from an escape, in order: a decoded form is looked at only in the windows that
    // hold one, the rest being the form it was decoded from.
    std::vector<std::size_t> escapes;

    View Units(View text) const { return isText ? text : View(units); }
    std::pair<std::size_t, std::size_t> Span(std::size_t i) const {
        return isText ? std::pair<std::size_t, std::size_t>{i, i + 1} : spans[i];
    }
    void Add(char16_t unit, std::pair<std::size_t, std::size_t> span) {
        units += unit;
        spans.push_back(span);
    }
};

// The text without its line breaks: a value a log line folded is whole again.
Form WithoutLineBreaks(View text) {
    Form form;
    if (std::none_of(text.begin(), text.end(), IsLineEnd)) {
        form.isText = true;
        return form;
    }
    form.units.resize(text.size());
    form.spans.resize(text.size());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsLineEnd(text[i])) continue;
        form.units[kept] = text[i];
        form.spans[kept++] = {i, i + 1};
    }
    form.units.resize(kept);
    form.spans.resize(kept);
    return form;
}

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// The value of `digits` hexadecimal (or decimal) digits at `pos`, or -1; at most 0x10FFFF.
long DigitsAt(View text, std::size_t pos, std::size_t digits, int base) {
    if (digits == 0 || pos + digits > text.size()) return -1;
    long value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const int d = HexValue(text[pos + i]);
        if (d < 0 || d >= base) return -1;
        value = value * base + d;
        if (value > 0x10FFFF) return -1;
    }
    return value;
}

std::size_t DigitRun(View text, std::size_t pos, int base) {
    std::size_t p = pos;
    while (p < text.size() && p - pos < 8 && HexValue(text[p]) >= 0 && HexValue(text[p]) < base) ++p;
    return p - pos;
}

// A decoded character: its code point and the units of the form it was read from; length 0 when
// no escape stands there.
struct Escape {
    char32_t code = 0;
    std::size_t length = 0;
};

Escape XmlEscapeAt(View text, std::size_t pos) {
    static constexpr std::array<std::pair<View, char16_t>, 5> kNamed = {
        {{u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}, {u"&apos;", u'\''}}};
    for (const auto& [name, unit] : kNamed)
        if (text.substr(pos, name.size()) == name) return {unit, name.size()};
    if (text.substr(pos, 2) != u"&#") return {};
    const bool hex = pos + 2 < text.size() && (text[pos + 2] == u'x' || text[pos + 2] == u'X');
    const std::size_t from = pos + 2 + (hex ? 1 : 0);
    const std::size_t digits = DigitRun(text, from, hex ? 16 : 10);
    const long code = DigitsAt(text, from, digits, hex ? 16 : 10);
    if (code < 0 || from + digits >= text.size() || text[from + digits] != u';') return {};
    return {char32_t(code), from + digits + 1 - pos};
}

Escape JsonEscapeAt(View text, std::size_t pos) {
    if (text[pos] != u'\\' || pos + 1 >= text.size()) return {};
    static constexpr View kFrom = u"\"\\/bfnrt", kTo = u"\"\\/\b\f\n\r\t";
    if (const std::size_t at = kFrom.find(text[pos + 1]); at != kNone) return {kTo[at], 2};
    if (text[pos + 1] != u'u') return {};
    const long code = DigitsAt(text, pos + 2, 4, 16);
    return code < 0 ? Escape{} : Escape{char32_t(code), 6};  // a surrogate pair stays two escapes
}

// One %-encoded byte at `pos`, or -1.
int EncodedByteAt(View text, std::size_t pos) {
    if (text[pos] != u'%') return -1;
    const long byte = DigitsAt(text, pos + 1, 2, 16);
    return int(byte);
}

// A %-encoded character: one byte for ASCII, the bytes of its UTF-8 form otherwise.
Escape PercentEscapeAt(View text, std::size_t pos) {
    const int lead = EncodedByteAt(text, pos);
    if (lead < 0) return {};
    if (lead < 0x80) return {char32_t(lead), 3};
    const std::size_t more = lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : 0;
    if (more == 0 || lead > 0xF4) return {};
    char32_t code = char32_t(lead) & (0x3F >> more);
    for (std::size_t i = 1; i <= more; ++i) {
        const int next = pos + 3 * i < text.size() ? EncodedByteAt(text, pos + 3 * i) : -1;
        if (next < 0x80 || next > 0xBF) return {};
        code = code << 6 | char32_t(next & 0x3F);
    }
    const bool overlong = (more == 2 && code < 0x800) || (more == 3 && code < 0x10000);
    if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
    return {code, 3 * (more + 1)};
}

// The form `from` of `text` with each escape `escapeAt` finds read as the character it stands for.
template <typename EscapeAt>
Form Decoded(View text, const Form& from, EscapeAt escapeAt) {
    const View units = from.Units(text);
    Form form;
    form.units.reserve(units.size());
    form.spans.reserve(units.size());
    for (std::size_t i = 0; i < units.size();) {
        const Escape e = escapeAt(units, i);
        if (e.length == 0) {
            form.Add(units[i], from.Span(i));
            ++i;
            continue;
        }
        const std::pair<std::size_t, std::size_t> span{from.Span(i).first, from.Span(i + e.length - 1).second};
        form.escapes.push_back(form.units.size());
        if (e.code > 0xFFFF) {
            form.escapes.push_back(form.units.size() + 1);
            form.Add(char16_t(0xD800 + ((e.code - 0x10000) >> 10)), span);
            form.Add(char16_t(0xDC00 + ((e.code - 0x10000) & 0x3FF)), span);
        } else {
            form.Add(char16_t(e.code), span);
        }
        i += e.length;
    }
    return form;
}

// Marks in `masked` every unit of `text` under an occurrence in `form` of one of `values`, all of
// which are `n` units long; the text's line breaks stay unmarked. A decoded form is looked at only
// in the windows that hold one of its escapes.
void MarkOccurrences(View text, const Form& form, std::size_t n, std::span<const SecretValue> values,
                     std::vector<bool>& masked) {
    const View units = form.Units(text);
    if (n == 0 || units.size() < n) return;
    uint64_t power = 1;  // kRollingBase^(n-1), to take the leaving unit out
    for (std::size_t i = 1; i < n; ++i) power *= kRollingBase;
    const std::size_t lastStart = units.size() - n;
    // Rolls the hash over the window starts [first, last].
    const auto scan = [&](std::size_t first, std::size_t last) {
        uint64_t h = RollingHash(units.substr(first, n));
        for (std::size_t at = first;; ++at) {
            for (const SecretValue& value : values) {
                if (h != value.rolling || Digest(units.substr(at, n)) != value.digest) continue;
                for (std::size_t u = form.Span(at).first; u < form.Span(at + n - 1).second; ++u)
                    if (!IsLineEnd(text[u])) masked[u] = true;
                break;
            }
            if (at == last) return;
            h = (h - units[at] * power) * kRollingBase + units[at + n];
        }
    };
    if (form.escapes.empty()) return scan(0, lastStart);
    // The starts of the windows around each escape, joined where they meet.
    std::size_t first = 0, last = 0;
    bool open = false;
    for (const std::size_t e : form.escapes) {
        const std::size_t from = e + 1 >= n ? e + 1 - n : 0, to = std::min(e, lastStart);
        if (open && from <= last + 1) {
            last = std::max(last, to);
            continue;
        }
        if (open) scan(first, last);
        first = from;
        last = to;
        open = true;
    }
    if (open) scan(first, last);
}

// The text with each run of units of a registered value replaced by one kMaskedSecret.
std::u16string MaskRegisteredValues(View text) {
    std::vector<SecretValue> values;
    {
        SecretValues& registered = Registered();
        std::lock_guard<std::mutex> guard(registered.lock);
        for (const auto& ring : registered.rings) values.insert(values.end(), ring.begin(), ring.end());
    }
    std::sort(values.begin(), values.end(),
              [](const SecretValue& a, const SecretValue& b) { return a.units < b.units; });
    if (values.empty() || text.size() < values.front().units) return std::u16string(text);

    // The forms a value travels in, each decoded from the text without its line breaks; one is
    // only made when the text holds the character its escapes start with, and kept when it read one.
    std::vector<Form> forms;
    forms.reserve(4);  // `plain` looks into the first
    forms.push_back(WithoutLineBreaks(text));
    const View plain = forms.front().Units(text);
    const auto addDecoded = [&](char16_t lead, auto escapeAt) {
        if (plain.find(lead) == kNone) return;
        Form form = Decoded(text, forms.front(), escapeAt);
        if (!form.escapes.empty()) forms.push_back(std::move(form));
    };
    addDecoded(u'&', XmlEscapeAt);
    addDecoded(u'\\', JsonEscapeAt);
    addDecoded(u'%', PercentEscapeAt);

    std::vector<bool> masked(text.size(), false);
    for (auto group = values.begin(); group != values.end();) {
        const auto next =
            std::find_if(group, values.end(), [&](const SecretValue& v) { return v.units != group->units; });
        const std::span<const SecretValue> sameLength(&*group, std::size_t(next - group));
        for (const Form& form : forms) MarkOccurrences(text, form, group->units, sameLength, masked);
        group = next;
    }
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!masked[i]) {
            out += text[i];
        } else if (i == 0 || !masked[i - 1]) {
            out += quor::constants::kMaskedSecret;
        }
    }
    return out;
}

}  // namespace

void RegisterSecretValue(View value, SecretKind kind) {
    std::u16string whole;  // without its line breaks, as the forms it is looked for in
    whole.reserve(value.size());
    for (char16_t c : value)
        if (!IsLineEnd(c)) whole += c;
    if (whole.size() < kMinSecretValueUnits) return;
    SecretValue entry;
    entry.units = whole.size();
    entry.rolling = RollingHash(whole);
    entry.digest = Digest(whole);
    std::fill(whole.begin(), whole.end(), u'\0');
    SecretValues& registered = Registered();
    std::lock_guard<std::mutex> guard(registered.lock);
    const std::size_t index = std::size_t(kind) < kKinds ? std::size_t(kind) : 0;
    std::deque<SecretValue>& ring = registered.rings[index];
    const std::size_t room = index == 0 ? kMostSecretValues : kMostLoginSecretValues;
    // A value met again is in use again: it moves to the newest end, away from the oldest that go.
    const auto known = std::find_if(ring.begin(), ring.end(), [&](const SecretValue& v) {
        return v.units == entry.units && v.digest == entry.digest;
    });
    if (known != ring.end()) ring.erase(known);
    else if (ring.size() >= room) ring.pop_front();
    ring.push_back(entry);
}

bool IsSecretName(View name) { return IsFoldedSecretName(FoldName(name)); }

std::u16string MaskSecrets(View original) {
    const std::u16string byValue = MaskRegisteredValues(original);
    const View text = byValue;
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    // The ">" of a secret element's start tag, reached once its attributes have been masked.
    std::size_t secretTagEnd = kNone;
    std::size_t passportScanned = 0;  // no passport starts before this
    while (i < text.size()) {
        if (secretTagEnd != kNone && i > secretTagEnd) secretTagEnd = kNone;  // masked along with an attribute
        if (i == secretTagEnd) {
            secretTagEnd = kNone;
            out += text[i++];
            ValueStart element;
            element.at = i;
            element.xml = true;
            const std::size_t end = ValueEnd(text, element);
            if (end > i) {
                out += quor::constants::kMaskedSecret;
                i = end;
            }
            continue;
        }
        if (text[i] == u':' && text.substr(i, 3) == u"://") {
            const auto [from, to] = UrlPassword(text, i);
            if (from != kNone) {
                out.append(text.substr(i, from - i));
                out += quor::constants::kMaskedSecret;
                i = to;
                continue;
            }
        }
        if (!IsNameChar(text[i]) || (i > 0 && IsNameChar(text[i - 1]))) {
            out += text[i++];
            continue;
        }
        if (const std::size_t passport = i < passportScanned ? 0 : PassportAt(text, i, passportScanned);
            passport != 0) {
            out += quor::constants::kMaskedSecret;
            i += passport;
            continue;
        }
        std::size_t nameEnd = i;
        while (nameEnd < text.size() && IsNameChar(text[nameEnd])) ++nameEnd;
        const std::u16string folded = FoldName(text.substr(i, nameEnd - i));
        const bool login = IsFoldedLoginName(folded);
        const ValueStart v = login || IsFoldedSecretName(folded) ? FindValue(text, i, nameEnd) : ValueStart{};
        if (v.tagEnd != kNone && !login) secretTagEnd = v.tagEnd;
        std::size_t valueStart = v.at, valueEnd = v.at;
        if (v.at != kNone) {
            valueEnd = ValueEnd(text, v);
            if (!v.xml && valueStart < text.size() && IsQuote(text[valueStart])) ++valueStart;  // the quotes stay
            if (login) valueStart = LoginPasswordStart(text, valueStart, valueEnd);
        }
        if (valueStart == kNone) valueStart = valueEnd = v.at;
        if (v.at == kNone || valueEnd <= valueStart) {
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
