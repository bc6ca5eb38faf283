/*
 * Converts note texts between what a user reads and what the service or JSON carries, and lays out
 * the clan block of a message. Escaping and unescaping are exact inverses, built on one replace
 * helper whose call order matters. The functions share no state.
 */
#include "client/note_text.h"

#include "config/locale_info.h"

namespace {

// Goes on behind each replacement, so the "&" inside a new "&amp;" isn't found again. `from` must
// not be empty, or the loop would not end.
std::u16string ReplaceAll(std::u16string text, std::u16string_view from, std::u16string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::u16string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

constexpr std::size_t kNameHashUnits = 255;

}  // namespace

// The ampersand goes first; later, it would escape the "&" of "&lt;" again.
std::u16string EscapeNoteText(std::u16string_view text) {
    std::u16string out = ReplaceAll(std::u16string(text), u"&", u"&amp;");
    out = ReplaceAll(std::move(out), u"<", u"&lt;");
    out = ReplaceAll(std::move(out), u">", u"&gt;");
    return ReplaceAll(std::move(out), u"\\", u"\\\\");
}

// The ampersand goes last, so "&amp;lt;" gives "&lt;" and not the sign itself.
std::u16string UnescapeNoteText(std::u16string_view text) {
    std::u16string out = ReplaceAll(std::u16string(text), u"\\\\", u"\\");
    out = ReplaceAll(std::move(out), u"&gt;", u">");
    out = ReplaceAll(std::move(out), u"&lt;", u"<");
    return ReplaceAll(std::move(out), u"&amp;", u"&");
}

std::u16string FormatClanInfoText(std::u16string_view text) {
    const std::u16string_view marker(kClanInfoMarker), separator(kClanInfoSeparator);
    const std::size_t at = text.find(marker);
    if (at == std::u16string_view::npos) return std::u16string(text);
    std::u16string out(text.substr(0, at));
    std::u16string_view data = text.substr(at + marker.size());
    // A marker with no separator after it drops the rest of the text.
    if (data.find(separator) == std::u16string_view::npos) return out;

    static constexpr std::u16string_view kLabels[] = {
        u"\r\n\r\n* [", u"] 클랜정보\r\n레벨   : ", u"\r\n마스터 : ", u"\r\n승     : ", u"\r\n패     : ", u"\r\n불참   : "};
    // Missing fields still get their label, with nothing behind it.
    for (std::size_t field = 0; field < std::size(kLabels); ++field) {
        out += kLabels[field];
        // The last field is the rest of the data, separators and all.
        const std::size_t end = field + 1 < std::size(kLabels) ? data.find(separator) : std::u16string_view::npos;
        out += data.substr(0, end);
        data = end == std::u16string_view::npos ? std::u16string_view() : data.substr(end + separator.size());
    }
    return out;
}

int EscapeJsonText(const char16_t* text, std::u16string& out) {
    if (!text) return 0;
    static constexpr char16_t kHex[] = u"0123456789abcdef";
    for (const char16_t* p = text; *p; ++p) {
        switch (const char16_t c = *p) {
            case u'\b': out += u"\\b"; break;
            case u'\t': out += u"\\t"; break;
            case u'\n': out += u"\\n"; break;
            case u'\f': out += u"\\f"; break;
            case u'\r': out += u"\\r"; break;
            case u'"': out += u"\\\""; break;
            case u'\\': out += u"\\\\"; break;
            default:
                if (c < 0x20) {
                    out += u"\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else {
                    out += c;
                }
        }
    }
    return 1;
}

uint8_t NameHash(std::u16string_view name) {
    // Only the first 255 units count, so longer names with the same start share a hash.
    std::u16string text(name.substr(0, kNameHashUnits));
    return CZTLocaleInfo().PartitionOfText(text.c_str());
}
