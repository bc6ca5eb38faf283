/*
 * Checks and completes game-identity requests in place, reports them to the character link and,
 * while the client is attached, sends them on to the service. Login and logout share the current
 * identity in the client's own-data cache: a login the service accepts stores it, and a logout
 * fills its request from it and clears it once the service accepts. Removal and rename leave that
 * cache alone. The character link's answer steers the removal, while the other three calls ignore
 * it.
 */
#include "client/identity_link_calls.h"

#include <string>

#include "client/character_link.h"
#include "client/client_object.h"
#include "client/nickname_check.h"
#include "client/own_data_cache.h"
#include "client/virtual_user_calls.h"
#include "config/game_info.h"
#include "platform/wide_format.h"

namespace {

constexpr char16_t kLoginVirtualName[] = u"CZTClientObject::OnLoginVirtualFunc";
constexpr int32_t kIdentityLoginFailed = 1007;
constexpr int32_t kIdentityRemoveFailed = 1017;

const GameInfo::CGameInfoManagerImpl& Games() { return *GameInfo::CGameInfoManagerImpl::GetInstance(); }


int ReportToCharacterLink(CZTClientObject& client, CharacterReport kind, uint32_t gameCode,
                          std::u16string_view name, uint32_t characterId) {
    // The server code is looked up by game and character, so the character id must be final before
    // this runs.
    const uint32_t serverCode = Games().ServerCodeOf(gameCode, characterId);
    return client.characterLink().Request(kind, client.ownData().ownUserSerial(), gameCode, name, characterId, serverCode, 0);
}

}  // namespace

uint32_t AnswerCall(CZTClientObject& client, CZTLoginVirtualFunc& call) {
    const uint32_t serial = client.ownData().ownUserSerial();
    const std::u16string given(call.szNickName.view());
    const std::u16string nickname = CheckCharacterNickname(given, client.gameCode());
    if (nickname.empty()) {
        // The report carries the request's own game code, which is replaced further down.
        client.ReportError({1, call.uGameCode, serial, kIdentityLoginFailed, 1,
                            plat::FormatWide(u"in %s, Full NickName Empty!", kLoginVirtualName)});
        return 0;
    }
    call.szNickName.Assign(nickname);
    call.uGameCode = client.knownGameCode();
    // Character 0 becomes 1 before the report, the comparison and the cache, so all three see the
    // same id.
    if (call.uVirtualIDcode == 0) call.uVirtualIDcode = 1;
    // Comes before the attachment and status checks, so a login that then returns 0 has already
    // been reported.
    ReportToCharacterLink(client, CharacterReport::Login, client.gameCode(), nickname, call.uVirtualIDcode);
    if (!client.attached()) return 0;

    const std::u16string comment = plat::FormatWide(u"in %s, %s : ", kLoginVirtualName, nickname);
    const uint32_t status = client.ownData().ownRecord().status;
    if (status == 0 || status == kOfflineStatus || status == kSignedInStatus) {
        // The messenger is not online yet: the service has no session to show the identity in.
        client.ReportError({1, call.uGameCode, serial, kIdentityLoginFailed, int32_t(status),
                            comment + u", Status is not ready"});
        return 0;
    }
    const CZTVirtualUserInfo current = client.ownData().ownVirtualUser();
    // Game and character decide the match; nickname and position take no part. A repeat answers 1
    // without a second send.
    if (IsIdentitySet(current) && current.uGameCode == call.uGameCode && current.uVirtualIDcode == call.uVirtualIDcode) {
        return 1;
    }
    if (client.SendFuncToService(call, client.sliceMs()) == 0) {
        client.ReportError({1, call.uGameCode, serial, kIdentityLoginFailed, 3, comment + u", CallZTFunc Fail"});
        return 0;
    }
    // Stored after a nonzero reply, so a refused login keeps the previous identity and a retry is
    // sent again.
    CZTVirtualUserInfo now;
    now.uGameCode = call.uGameCode;
    now.uVirtualIDcode = call.uVirtualIDcode;
    now.szNickName.Assign(nickname);
    now.position.Assign(call.position.view());
    client.ownData().SetOwnVirtualUser(now);
    return 1;
}

uint32_t AnswerCall(CZTClientObject& client, CZTLogoutVirtualFunc& call) {
    const CZTVirtualUserInfo current = client.ownData().ownVirtualUser();
    ReportToCharacterLink(client, CharacterReport::Logout, client.gameCode(), u"", current.uVirtualIDcode);
    if (!client.attached() || !IsIdentitySet(current)) return 0;
    // The request's own codes are overwritten: asking for character 9 while 5 is current logs out
    // 5.
    call.uGameCode = current.uGameCode;
    call.uVirtualIDcode = current.uVirtualIDcode;
    if (client.SendFuncToService(call, client.sliceMs()) == 0) return 0;
    client.ownData().SetOwnVirtualUser(CZTVirtualUserInfo());
    return 1;
}

uint32_t AnswerCall(CZTClientObject& client, CZTRemoveMyVirtualUserFunc& call) {
    const uint32_t gameCode = call.virtualUser.uGameCode;
    if (gameCode != client.gameCode() && gameCode != client.knownGameCode()) return 0;
    const uint32_t serial = client.ownData().ownUserSerial();
    // A supported game stops here when detached, before the character link hears of the removal;
    // other games go on to report it.
    if (Games().IsSupported(gameCode) && !client.attached()) {
        client.ReportError({1, gameCode, serial, kIdentityRemoveFailed, 0, u"Quorhost is not running"});
        return 0;
    }
    const int reported = ReportToCharacterLink(client, CharacterReport::Remove, client.gameCode(), u"",
                                               call.virtualUser.uVirtualIDcode);
    // Result 1 settles the removal: a failed service call adds an error report but the answer
    // stays 1.
    if (reported == 1) {
        if (client.attached() && client.SendFuncToService(call, client.sliceMs()) == 0) {
            client.ReportError({1, gameCode, serial, kIdentityRemoveFailed, 1, u"CVirtualUserInfoPacket transfer fail"});
        }
        return 1;
    }
    // Result 2 leaves the decision to the service, whose result is returned unchanged; detached,
    // the answer is 0.
    if (reported == 2) return client.attached() ? client.SendFuncToService(call, client.sliceMs()) : 0;
    return 0;
}

uint32_t AnswerCall(CZTClientObject& client, CZTChangeNicknameFunc& call) {
    // Checked under the request's game, whereas the login checks under the client's.
    const std::u16string nickname = CheckCharacterNickname(call.nickname.view(), call.uGameCode);
    if (nickname.empty()) return 0;
    call.nickname.Assign(nickname);
    ReportToCharacterLink(client, CharacterReport::Rename, call.uGameCode, nickname, call.uVirtualIDcode);
    return client.attached() ? client.SendFuncToService(call, client.sliceMs()) : 0;
}
