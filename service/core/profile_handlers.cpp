// The own profile: the refresh notices, the changes of status, status text and nickname (which the
// server confirms with packet 16), news and attendance, the statistics records; and the own state
// that ends with a session.
#include "config/client_string.h"
#include "platform/clock.h"
#include "serial/events/connection_events.h"
#include "serial/events/message_events.h"
#include "service/core/call_answer.h"
#include "service/core/zt_client.h"

namespace {

// Packet 15's change bits.
constexpr uint32_t kChangeRefresh = 0x1, kChangeStatus = 0x2, kChangeStatusText = 0x4, kChangeNickname = 0x8,
                   kChangePresenceRefresh = 0x40;
constexpr uint32_t kRefreshOwnInfo = 1, kRefreshOwnInfoToo = 3, kRefreshPresence = 101;
constexpr uint32_t kRefreshThrottleMs = 1000, kPresenceThrottleMs = 5000;
// The client text that tells the user a nickname was refused.
constexpr uint32_t kNicknameRefusedText = 61;
// The statistics records below this kind are counters: an equal one queued takes the new counts.
constexpr uint32_t kFirstUnmergedStatKind = 70;

std::u16string ClientText(uint32_t id) {
    const char16_t* text = ClientString::CStringManagerImpl::GetInstance()->GetString(id);
    return text ? text : u"";
}

// True once `throttleMs` have passed since the last notice (or there was none): then `tick` is the
// time of this one.
bool PassThrottle(bool& sentBefore, uint32_t& tick, uint32_t throttleMs) {
    const uint32_t now = plat::GetTickCount();
    if (sentBefore && now - tick <= throttleMs) return false;
    sentBefore = true;
    tick = now;
    return true;
}

}  // namespace

void CZTClient::On(CZTSendRefreshMessageFunc& call) {
    const uint32_t kind = call.refreshKind;
    ProfilePacketSender* sender = profilePackets_;
    if (kind == kRefreshPresence && PassThrottle(presenceRefreshSent_, presenceRefreshTick_, kPresenceThrottleMs)) {
        // The presence refresh is the server's alone: no client hears of it.
        return AnswerCall(call, sender && sender->SendChangeUserInfo(kChangePresenceRefresh, 0, {}, {}) ? 1 : 0);
    }
    if ((kind == kRefreshOwnInfo || kind == kRefreshOwnInfoToo) &&
        PassThrottle(refreshSent_, refreshTick_, kRefreshThrottleMs) && sender) {
        sender->SendChangeUserInfo(kChangeRefresh, 0, {}, {});
    }
    PostEvent(std::make_unique<CZTRefreshMessageEvent>(kind));
    AnswerCall(call, 1);
}

void CZTClient::On(CZTChangeMyInfoFunc& call) {
    if (call.mask == 0) return AnswerCall(call, 0);
    const uint32_t category = call.uGameCode;
    uint32_t change = 0;
    std::u16string statusText, nickname;
    if ((call.mask & kMyInfoStatus) && call.status != selfInfo_.status) change |= kChangeStatus;
    if ((call.mask & kMyInfoWord) && call.word.view() != selfInfo_.Word.view()) {
        change |= kChangeStatusText;
        statusText = MaskRestrictedWords(category, call.word.c_str());
    }
    if ((call.mask & kMyInfoNickname) && call.nickname.view() != selfInfo_.szNickName.view()) {
        if (HasRestrictedNickname(call.nickname.c_str()) || HasRestrictedWord(category, call.nickname.c_str())) {
            // The other changes of the call still go out.
            PostEvent(std::make_unique<CZTServerMessageEvent>(CZTMessageData(ClientText(kNicknameRefusedText).c_str())));
        } else {
            change |= kChangeNickname;
            nickname = MaskRestrictedWords(category, call.nickname.c_str());
        }
    }
    // The own record stays as it is: the server's answer (packet 16) changes it.
    if (change == 0) return AnswerCall(call, 1);
    const bool sent = profilePackets_ && profilePackets_->SendChangeUserInfo(change, call.status, statusText, nickname);
    AnswerCall(call, sent ? 1 : 0);
}

void CZTClient::On(CZTRequestNewsFunc& call) {
    AnswerCall(call, profilePackets_ && profilePackets_->SendRequestNews() ? 1 : 0);
}

void CZTClient::On(CZTCheckNewsFunc& call) {
    const bool sent = profilePackets_ && profilePackets_->SendCheckNews(call.value1, call.value2, call.value3);
    AnswerCall(call, sent ? 1 : 0);
}

void CZTClient::On(CZTSetStatInfoFunc& call) {
    const CZTStatRecord record{call.kind, call.value1, call.value2, call.value3, call.value4};
    statistics_.Add(record, call.kind < kFirstUnmergedStatKind);
    AnswerCall(call, 1);
}

void CZTClient::CountChatSessionMessage(uint32_t processId, uint32_t value) {
    constexpr uint32_t kChatSessionMessage = 5;
    statistics_.Add({kChatSessionMessage, clients_.GameCodeOf(processId), value, 1, 0}, true);
}

void CZTClient::CountChatRoomMessage(uint32_t processId, uint32_t value) {
    constexpr uint32_t kChatRoomMessage = 6;
    statistics_.Add({kChatRoomMessage, clients_.GameCodeOf(processId), value, 1, 0}, true);
}

// ---- the own state ----

void CZTClient::ResetOwnState() {
    selfInfo_ = CZTRealUserInfo();
    SetStatus(kStatusOffline);
    lastLoginInfo_ = CZTRealUserInfo();
    lastLoginInfo_.status = kStatusOffline;
    friendCore_.Clear();
    myVirtualUsers_.clear();
}

void CZTClient::SendPlugHostIdentity(bool login) {
    CZTVirtualUserInfo identity;
    identity.uGameCode = kPlugHostIdentityGame;
    identity.uVirtualIDcode = 1;
    if (login) identity.szNickName = selfInfo_.szNickName;
    SendIdentityChange(login ? OwnPacketSender::IdentityChange::kLogin : OwnPacketSender::IdentityChange::kLogout,
                       identity, login ? 1 : 0, 0);
}
