/*
 * Turns a character report into one GET and boils its outcome down to 0, 1 or 2. Request checks
 * the sign-in and the template first, then updates the remembered character, and only then checks
 * for a serial and hands the URL to Send. A failed report therefore leaves the remembered state
 * already changed. Each Request resets the last code, while the error texts stay until a later
 * reply replaces them.
 */
#include "client/character_link.h"

#include "client/web_service_text.h"
#include "config/game_info.h"
#include "platform/wide_format.h"

namespace {

// Indexed by the value of CharacterReport, so the order must follow the enum; Request turns other
// values away before the lookup.
constexpr const char16_t* kOperations[] = {u"CharacterLogin", u"CharacterLogout", u"CharacterRemove",
                                           u"CharacterNameModify", u"CharacterSync"};

}  // namespace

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
                // Serial and server are taken together, the name is not: after a login of 7 on
                // server 3, a logout with 0 and 9 reports 7 on 3 under the caller's name.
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
    // Comes after the switch because a logout may have just filled in the serial.
    if (characterSerial == 0) return 0;

    // The template is the game table's own; the name goes in as an argument, already escaped, so no
    // text of the caller's is read as a format.
    const std::u16string url =
        plat::FormatWide(format, kOperations[static_cast<int>(kind)], gameCode, userSerial, serverCode, characterSerial,
                         EscapeQueryValueWithin(name, kEscapedNameUnits));
    return Send(url, auth.passport);
}

int CBqGameCharacterLink::Send(const std::u16string& url, const std::u16string& passport) {
    if (!connector_.Request(url, passport.c_str(), false)) return 0;
    try {
        const CSimpleXmlNode* root = connector_.GetRoot();
        if (root == nullptr) return 0;
        const CSimpleXmlNode* result = root->Child(u"result");
        int32_t code = 0;
        if (!ReadReplyDecimal(result->Child(u"n4ErrorCode")->GetText(), code)) {
            lastErrorException_ = result->GetPath() + u".n4ErrorCode is not a number!";
            return 0;
        }
        // Kept before the texts are read: if strErrorMessage is missing, the lookup throws and the
        // code still stands.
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
