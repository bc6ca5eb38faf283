// Texts from the note service and addresses from hosts: escape and unescape round-trip, the clan
// block only ever adds to the text before its marker, a half-width text is never longer, JSON output
// holds no raw control character, and the URL splitter's parts come from the address and fit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client/half_width.h"
#include "client/note_text.h"
#include "client/portal.h"
#include "client/web_transfer.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));

    Check(UnescapeNoteText(EscapeNoteText(text)) == text);
    const std::u16string clan = FormatClanInfoText(text);
    const std::size_t marker = text.find(kClanInfoMarker);
    Check(marker == std::u16string::npos ? clan == text : clan.starts_with(text.substr(0, marker)));
    Check(ToHalfWidth(text).size() <= text.size());
    Check(NameHash(text) < 128);

    const std::u16string zeroEnded(text.c_str());  // what a C text of the same units holds
    std::u16string json;
    Check(EscapeJsonText(zeroEnded.c_str(), json) == 1);
    for (char16_t c : json) Check(c >= 0x20);

    std::u16string host, port, path;
    if (SplitUrl(text, host, port, path)) {
        Check(!host.empty() && host.size() <= kUrlPartUnits && port.size() <= kUrlPartUnits);
        Check(path.size() <= kUrlPartUnits && path[0] == u'/');
        Check(text.find(host) != std::u16string::npos);
    }
    Check(PercentEncode(text).size() <= text.size() * 9);
    return 0;
}
