// CBqGameCharacterLink: reports a game character's login, logout, removal, renaming and sync to the
// maker's character-link web service, so that the web side knows which character of which game and
// server the user plays. Each report is one GET built from the game's URL template, with the
// signed-in user's passport as the "BQS" cookie (and nowhere else); the XML reply's
// result/n4ErrorCode says how it went.
//
// The link remembers the character of the last login, so that a logout that names no character
// still reports the one that played.
//
// Not locked: the host's calls reach it one at a time, under the exports' lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "client/own_data_cache.h"
#include "infra/xml_connector.h"

enum class CharacterReport : int { Login = 0, Logout = 1, Remove = 2, Rename = 3, Sync = 4 };

class CBqGameCharacterLink {
public:
    // The primary auth connection as it stands at each report.
    using AuthSource = std::function<PrimaryAuthState()>;
    // A game's URL template, empty when the game has none.
    using TemplateSource = std::function<std::u16string(uint32_t gameCode)>;

    static constexpr int32_t kNoReply = -1;
    static constexpr int32_t kServiceOk = 0;
    static constexpr int32_t kServiceAlreadyDone = 1008;
    // The escaped name is cut to this many units, at a whole character.
    static constexpr std::size_t kEscapedNameUnits = 128;

    explicit CBqGameCharacterLink(AuthSource auth);
    CBqGameCharacterLink(const CBqGameCharacterLink&) = delete;
    CBqGameCharacterLink& operator=(const CBqGameCharacterLink&) = delete;

    // 1: the service answered 0. 2: it answered 1008, or the game has no template (nothing sent).
    // 0: not signed in, an unknown kind, no character to report, a suppressed sync, a failed request
    // or reply, or any other code of the service.
    int Request(CharacterReport kind, uint32_t userSerial, uint32_t gameCode, std::u16string_view name,
                uint64_t characterSerial, uint32_t serverCode, uint32_t suppressSync);

    // The service's n4ErrorCode of the last report; kNoReply when the last report read no reply.
    int32_t lastResultCode() const { return lastResult_; }
    // strErrorMessage and strErrorException of the last refused report; a reply that could not be
    // read leaves the reason in the exception text.
    const std::u16string& lastErrorMessage() const { return lastErrorMessage_; }
    const std::u16string& lastErrorException() const { return lastErrorException_; }

    // The character of the last login (0, 0 and empty when none or after a logout).
    uint64_t rememberedCharacter() const { return rememberedCharacter_; }
    uint32_t rememberedServer() const { return rememberedServer_; }
    const std::u16string& rememberedName() const { return rememberedName_; }

    // Where templates come from: the game table unless a test says otherwise.
    void SetTemplateSource(TemplateSource source) { templates_ = std::move(source); }

private:
    // The GET of the built report and the reading of its reply.
    int Send(const std::u16string& url, const std::u16string& passport);

    AuthSource auth_;
    TemplateSource templates_;
    CBqamlConnector connector_;
    int32_t lastResult_ = kNoReply;
    std::u16string lastErrorMessage_;
    std::u16string lastErrorException_;
    uint32_t rememberedServer_ = 0;
    uint64_t rememberedCharacter_ = 0;
    std::u16string rememberedName_;
};
