#include "client/character_link.h"

#include "config/game_info.h"
#include "config/report_text.h"
#include "config/text_parse.h"
#include "platform/wide_format.h"

namespace {

constexpr const char16_t* kOperations[] = {u"CharacterLogin", u"CharacterLogout", u"CharacterRemove",
                                           u"CharacterNameModify", u"CharacterSync"};

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A reply code is a decimal integer; anything else is no code (a blank would otherwise read as 0,
// a success).
bool ReadDecimal(std::u16string_view text, int32_t& out) {
    const std::u16string_view trimmed = config_text::Trim(text);
    std::size_t digitsFrom = (!trimmed.empty() && (trimmed[0] == u'-' || trimmed[0] == u'+')) ? 1 : 0;
    if (digitsFrom == trimmed.size()) return false;
    for (std::size_t i = digitsFrom; i < trimmed.size(); ++i) {
        if (trimmed[i] < u'0' || trimmed[i] > u'9') return false;
    }
    const config_text::ScannedNumber n = config_text::ScanInteger(trimmed, false);
    if (n.overflow || n.magnitude > (n.negative ? 0x80000000ull : 0x7FFFFFFFull)) return false;
    out = static_cast<int32_t>(n.low32);
    return true;
}

}  // namespace

std::u16string EscapeCharacterName(std::u16string_view name, std::size_t units) {
    std::u16string out;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t length = IsHighSurrogate(name[i]) && i + 1 < name.size() && IsLowSurrogate(name[i + 1]) ? 2 : 1;
        const std::u16string piece = EscapeQueryValue(name.substr(i, length));
        if (out.size() + piece.size() > units) break;
        out += piece;
        i += length;
    }
    return out;
}

CBqGameCharacterLink::CBqGameCharacterLink(AuthSource auth)
    : auth_(std::move(auth)), templates_([](uint32_t gameCode) {
          return GameInfo::CGameInfoManagerImpl::GetInstance()->GetCharacterLinkUrl(gameCode);
      }) {}

int CBqGameCharacterLink::Request(CharacterReport kind, uint32_t userSerial, uint32_t gameCode,
                                  std::u16string_view name, uint64_t characterSerial, uint32_t serverCode,
                                  uint32_t suppressSync) {
    lastResult_ = kNoReply;
    const PrimaryAuthState auth = auth_ ? auth_() : PrimaryAuthState{};
    if (!auth.signedIn) return 0;
    const std::u16string format = templates_ ? templates_(gameCode) : std::u16string();
    if (format.empty()) return 2;

    switch (kind) {
        case CharacterReport::Login:
            rememberedCharacter_ = characterSerial;
            rememberedServer_ = serverCode;
            rememberedName_ = name;
            break;
        case CharacterReport::Logout:
            // A game that forgot which character played still ends that character's session.
            if (characterSerial == 0) {
                characterSerial = rememberedCharacter_;
                serverCode = rememberedServer_;
            }
            rememberedCharacter_ = 0;
            rememberedServer_ = 0;
            rememberedName_.clear();
            break;
        case CharacterReport::Remove: break;
        case CharacterReport::Rename:
            if (serverCode == rememberedServer_ && characterSerial == rememberedCharacter_) rememberedName_ = name;
            break;
        case CharacterReport::Sync:
            if (suppressSync != 0) return 0;
            break;
        default: return 0;
    }
    if (characterSerial == 0) return 0;

    // The template is the game table's own; the name goes in as an argument, already escaped, so no
    // text of the caller's is read as a format.
    const std::u16string url =
        plat::FormatWide(format, kOperations[static_cast<int>(kind)], gameCode, userSerial, serverCode, characterSerial,
                         EscapeCharacterName(name, kEscapedNameUnits));
    return Send(url, auth.passport);
}

int CBqGameCharacterLink::Send(const std::u16string& url, const std::u16string& passport) {
    if (!connector_.Request(url, passport.c_str(), false)) return 0;
    try {
        const CSimpleXmlNode* root = connector_.GetRoot();
        if (root == nullptr) return 0;
        const CSimpleXmlNode* result = root->Child(u"result");
        int32_t code = 0;
        if (!ReadDecimal(result->Child(u"n4ErrorCode")->GetText(), code)) {
            lastErrorException_ = result->GetPath() + u".n4ErrorCode is not a number!";
            return 0;
        }
        lastResult_ = code;
        if (code == kServiceOk) return 1;
        if (code == kServiceAlreadyDone) return 2;
        lastErrorMessage_ = result->Child(u"strErrorMessage")->GetText();
        lastErrorException_ = result->Child(u"strErrorException")->GetText();
    } catch (const CSimpleXmlException& e) {
        lastErrorException_ = e.GetMessage();
    }
    return 0;
}
