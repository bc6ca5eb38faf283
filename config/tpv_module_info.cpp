/*
 * Fetches the module document for the current locale and copies the module text and the checksums
 * out of its XML. A failed request or a missing root returns 0 before any output is written.
 */
#include "config/tpv_module_info.h"

#include <string_view>

#include "config/locale_manager.h"
#include "config/text_parse.h"
#include "infra/xml_connector.h"

namespace {

// Decimal digits after leading blanks, modulo 2^32: a checksum above 2^31 keeps its value.
uint32_t Decimal(std::u16string_view text) {
    text = config_text::Trim(text);
    uint32_t value = 0;
    // Stops at the first unit that is no digit: "12ab" gives 12, while an empty text or "-5" gives
    // 0. 4294967297 wraps to 1.
    for (std::size_t i = 0; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = value * 10 + static_cast<uint32_t>(text[i] - u'0');
    return value;
}

}  // namespace

int GetTPVModuleInfo(uint32_t gameCode, std::u16string& moduleText, uint32_t& moduleChecksum, uint32_t& gameChecksum) {
    const CZTLocaleManager& locales = *CZTLocaleManager::GetInstance();
    const uint32_t locale = locales.GetCurrentLocale();
    const std::u16string url =
        locales.GetPlatformUrl(locale) + u"/" + locales.GetTPVFolderName(locale) + u"/JS/TPVModuleInfo.js";
    CSimpleAjaxConnector connector;
    if (!connector.Request(url, nullptr, true, false)) return 0;
    const CSimpleXmlNode* root = connector.GetRoot();
    if (root == nullptr) return 0;
    if (const CSimpleXmlNode* module = root->FindChild(u"TPVDll")) {
        moduleText = module->GetAttribute(u"host");
        moduleChecksum = Decimal(module->GetAttribute(u"crc"));
    }
    const CSimpleXmlNode* games = gameCode != 0 ? root->FindChild(u"GameData") : nullptr;
    for (int i = 0; games != nullptr && i < games->GetChildCount(); ++i) {
        const CSimpleXmlNode* game = games->ChildAt(i);
        // The loop runs on after a match, so a later one overwrites it. A code without leading
        // digits reads as 0 and cannot match, as gameCode is not 0 here.
        if (Decimal(game->GetAttribute(u"gamecode")) == gameCode) gameChecksum = Decimal(game->GetAttribute(u"crc"));
    }
    // Also reached when no element matched, so a caller must set the outputs beforehand to notice.
    return 1;
}
