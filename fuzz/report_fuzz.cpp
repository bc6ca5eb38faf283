// Report texts come from outside (nicknames, server texts) and the report configuration from a
// server: a comment escaped for the query holds nothing but unreserved characters and whole %XX
// escapes, a cut never leaves half an escape, no registered secret is left in a masked text whatever
// escapes and line breaks surround it, and any configuration document decides without a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/error_report_manager.h"
#include "config/report_text.h"
#include "infra/secret_mask.h"
#include "infra/simple_xml.h"

namespace {

bool IsHex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'); }

void CheckEscaped(const std::u16string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        if (c == u'%') {
            if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) std::abort();
            i += 2;
        } else if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' ||
                     c == u'.' || c == u'_' || c == u'~')) {
            std::abort();
        }
    }
}

// Values with the characters the escapes stand for, as a login's secrets are registered.
constexpr std::u16string_view kSecrets[] = {u"pw&<\"%\\x", u"QS12:a b/c+d==", u"\u00e9t\U0001F600z"};

bool Registered() {
    for (std::u16string_view secret : kSecrets) RegisterSecretValue(secret, SecretKind::kLoginPassword);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const bool registered = Registered();
    (void)registered;
    std::u16string text(size / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    const std::u16string masked = MaskSecrets(text);
    for (std::u16string_view secret : kSecrets)
        if (masked.find(secret) != std::u16string::npos) std::abort();
    std::u16string escaped = EscapeQueryValue(masked);
    CheckEscaped(escaped);
    CutEscapedUrl(escaped, size % 97);
    CheckEscaped(escaped);

    CSimpleXmlParser parser;
    if (parser.Parse(std::string_view(reinterpret_cast<const char*>(data), size)))
        CErrorReportManager::ConfigAllowsReports(parser.GetRoot());
    return 0;
}
