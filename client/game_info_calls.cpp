#include "client/game_info_calls.h"

#include <algorithm>
#include <string>
#include <vector>

#include "client/client_object.h"
#include "config/game_info.h"
#include "config/locale_manager.h"

namespace {

using GameInfo::CGameInfo;
using GameInfo::CGameInfoManagerImpl;

// Game number 1 of a region is the messenger itself, never a game of the list.
constexpr uint32_t kMessengerGameNumber = 1;

const CGameInfoManagerImpl& Games() { return *CGameInfoManagerImpl::GetInstance(); }

template <class Call>
uint32_t AnswerName(Call& call, const std::u16string& (CGameInfo::*name)() const) {
    call.name.Assign(u"");
    if (!Games().IsKnownGame(call.uGameCode)) return 0;
    call.name.Assign((Games().FindGame(call.uGameCode).*name)());
    return 1;
}

}  // namespace

uint32_t AnswerCall(CZTClientObject& client, CZTGetSupportGameListFunc& call) {
    const uint32_t gameCode = client.gameCode();
    const CZTLocaleManager& locales = *CZTLocaleManager::GetInstance();
    // Before the initialization there is no game code: the current region's games.
    const uint16_t locale =
        client.initialized() ? uint16_t(gameCode >> 16) : locales.GetLocaleCode(locales.GetCurrentLocale());
    std::vector<uint32_t> codes;
    Games().GetSupportedGameCodes(locale, codes);
    // The game that runs is always among them, whatever the table says of its support.
    if (gameCode != 0 && (gameCode & 0xFFFF) != kMessengerGameNumber &&
        std::find(codes.begin(), codes.end(), gameCode) == codes.end())
        codes.push_back(gameCode);
    call.gameCodes.clear();
    for (const uint32_t code : codes) call.gameCodes.emplace_back(code);
    return 1;
}

uint32_t AnswerCall(CZTClientObject&, CZTGetGameServerListFunc& call) {
    call.serverCodes.clear();
    if (!Games().IsKnownGame(call.uGameCode)) return 0;
    std::vector<uint32_t> codes;
    Games().GetServerCodes(call.uGameCode, codes);
    for (const uint32_t code : codes) call.serverCodes.emplace_back(code);
    return 1;
}

uint32_t AnswerCall(CZTClientObject&, CZTGetGameFullNameFunc& call) { return AnswerName(call, &CGameInfo::GetFullName); }

uint32_t AnswerCall(CZTClientObject&, CZTGetGameShortNameFunc& call) {
    return AnswerName(call, &CGameInfo::GetShortName);
}

uint32_t AnswerCall(CZTClientObject&, CZTGetGameFriendTitleFunc& call) {
    return AnswerName(call, &CGameInfo::GetFriendTitle);
}

uint32_t AnswerCall(CZTClientObject&, CZTGetGameServerNameFunc& call) {
    call.serverName.Assign(u"");
    if (!Games().IsKnownGame(call.uGameCode)) return 0;
    // A server the game does not name answers with an empty name.
    call.serverName.Assign(Games().GetServerName(call.uGameCode, int32_t(call.uServerCode)));
    return 1;
}
