// The user's game identities (virtual users): their login and logout under the messenger account,
// the list of them, and the changes of position, level, nickname and meta data, each of which goes
// to the server as one packet 17 on the main connection.
#include "service/core/call_answer.h"
#include "service/core/user_config_manager.h"
#include "service/core/zt_client.h"
#include "serial/events/connection_events.h"
#include "serial/events/message_events.h"

namespace {

using IdentityChange = OwnPacketSender::IdentityChange;

// The messenger's own identity is never one of the game identities the calls name.
constexpr uint32_t kMessengerGame = 0x10000;
// A level of this game goes to the server raised by the offset the server expects.
constexpr uint32_t kRaisedLevelGame = 0x2101;
constexpr uint32_t kRaisedLevelOffset = 6;

// The identity's first flag says whether it is logged in.
uint32_t& LoggedIn(CZTVirtualUserInfo& identity) { return identity.flag1; }

CZTVirtualUserInfo Codes(uint32_t gameCode, uint32_t virtualId) {
    CZTVirtualUserInfo identity;
    identity.uGameCode = gameCode;
    identity.uVirtualIDcode = virtualId;
    return identity;
}

}  // namespace

CZTVirtualUserInfo* CZTClient::FindIdentity(uint32_t gameCode, uint32_t virtualId) {
    if (gameCode == kMessengerGame) return nullptr;
    for (CZTVirtualUserInfo& identity : myVirtualUsers_) {
        if (identity.uGameCode == gameCode && identity.uVirtualIDcode == virtualId) return &identity;
    }
    return nullptr;
}

bool CZTClient::SendIdentityChange(IdentityChange kind, const CZTVirtualUserInfo& identity, uint8_t loginFlag,
                                   uint32_t extraValue) {
    return ownPackets_ != nullptr && ownPackets_->SendIdentityChange(kind, identity, loginFlag, extraValue);
}

void CZTClient::On(CZTLoginVirtualFunc& call) {
    for (CZTVirtualUserInfo& identity : myVirtualUsers_) {
        if (identity.uGameCode == kMessengerGame || identity.uGameCode != call.uGameCode ||
            identity.uVirtualIDcode != call.uVirtualIDcode || identity.szNickName.view() != call.szNickName.view()) {
            continue;
        }
        PostEvent(std::make_unique<CZTRefreshEvent>(2));
        if (LoggedIn(identity) == 1) return AnswerCall(call, 1);
        LoggedIn(identity) = 1;
        break;
    }
    // An identity the list does not hold logs in too: the server knows it.
    CZTVirtualUserInfo login = Codes(call.uGameCode, call.uVirtualIDcode);
    login.szNickName = call.szNickName;
    login.position = call.position;
    const bool shown = CZTUserConfigManager::GetInstance()->GetIntValue(CZTUserConfigManager::kVirtualLoginSwitch) == 0;
    AnswerCall(call, SendIdentityChange(IdentityChange::kLogin, login, shown ? 1 : 0, 0) ? 1 : 0);
}

void CZTClient::On(CZTLogoutVirtualFunc& call) {
    // The identity of the codes that is logged in: the list may hold the codes more than once.
    CZTVirtualUserInfo* identity = nullptr;
    for (CZTVirtualUserInfo& candidate : myVirtualUsers_) {
        if (candidate.uGameCode != kMessengerGame && candidate.uGameCode == call.uGameCode &&
            candidate.uVirtualIDcode == call.uVirtualIDcode && LoggedIn(candidate) == 1) {
            identity = &candidate;
            break;
        }
    }
    if (identity == nullptr) return AnswerCall(call, 0);
    LoggedIn(*identity) = 0;
    auto notice = std::make_unique<CZTNotifyEvent>();
    notice->kind = 1;
    notice->uGameCode = call.uGameCode;
    notice->uVirtualIDcode = call.uVirtualIDcode;
    PostEvent(std::move(notice));
    const bool sent = SendIdentityChange(IdentityChange::kLogout, Codes(call.uGameCode, call.uVirtualIDcode), 0, 0);
    AnswerCall(call, sent ? 1 : 0);
}

void CZTClient::On(CZTGetMyVirtualUserListFunc& call) {
    call.virtualUsers.clear();
    for (const CZTVirtualUserInfo& identity : myVirtualUsers_) {
        if (call.gameCodeFilter == 0 || identity.uGameCode == call.gameCodeFilter) call.virtualUsers.push_back(identity);
    }
    AnswerCall(call, 1);
}

void CZTClient::On(CZTChangeMyPositionFunc& call) {
    // The list keeps its position: the server's answer brings the new one.
    if (FindIdentity(call.uGameCode, call.uVirtualIDcode) == nullptr) return AnswerCall(call, 0);
    CZTVirtualUserInfo change = Codes(call.uGameCode, call.uVirtualIDcode);
    change.position = call.position;
    AnswerCall(call, SendIdentityChange(IdentityChange::kPosition, change, 0, 0) ? 1 : 0);
}

void CZTClient::On(CZTChangeMyLevelFunc& call) {
    CZTVirtualUserInfo change = Codes(call.virtualUser.uGameCode, call.virtualUser.uVirtualIDcode);
    change.level = call.level;
    if ((change.uGameCode & 0xFFFF) == kRaisedLevelGame) change.level += kRaisedLevelOffset;
    AnswerCall(call, SendIdentityChange(IdentityChange::kLevel, change, 0, call.secondLevel) ? 1 : 0);
}

void CZTClient::On(CZTRemoveMyVirtualUserFunc& call) {
    const CZTVirtualUserInfo removal = Codes(call.virtualUser.uGameCode, call.virtualUser.uVirtualIDcode);
    AnswerCall(call, SendIdentityChange(IdentityChange::kRemove, removal, 0, 0) ? 1 : 0);
}

void CZTClient::On(CZTChangeNicknameFunc& call) {
    const CZTVirtualUserInfo* identity = FindIdentity(call.uGameCode, call.uVirtualIDcode);
    if (identity == nullptr) return AnswerCall(call, 0);
    if (!identity->szNickName.view().empty() && identity->szNickName.view() == call.nickname.view()) {
        return AnswerCall(call, 0);
    }
    CZTVirtualUserInfo change = Codes(call.uGameCode, call.uVirtualIDcode);
    change.szNickName = call.nickname;
    AnswerCall(call, SendIdentityChange(IdentityChange::kNickname, change, 0, 0) ? 1 : 0);
}

void CZTClient::On(CZTChangeMetaDataFunc& call) {
    const CZTVirtualUserInfo* identity = FindIdentity(call.uGameCode, call.uVirtualIDcode);
    if (identity == nullptr) return AnswerCall(call, 0);
    if (!identity->metaData.view().empty() && identity->metaData.view() == call.metaData.view()) {
        return AnswerCall(call, 1);
    }
    CZTVirtualUserInfo change = Codes(call.uGameCode, call.uVirtualIDcode);
    change.metaData = call.metaData;
    AnswerCall(call, SendIdentityChange(IdentityChange::kMetaData, change, 0, 0) ? 1 : 0);
}
