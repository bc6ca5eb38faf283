/*
 * Carries the messages of one chat session between the local client and the other members. A
 * client's call goes through OnSendChatMessageFunc to SendChatMessage, which sends, queues,
 * refuses or drops the message by session status; a peer's packet comes in through
 * OnChatMessagePacket. Both ways meet in OnChatMessageReceived, which masks words, logs the line
 * and posts the event that shows it. Messages queued in pending_ wait for OnSessionEstablish. The
 * close-pending flag marks an invited session in which nothing has been said, so that it can close
 * when the other member leaves.
 */
#include "service/net/session/chat_session.h"

#include <memory>

#include "calls/session_kinds.h"
#include "config/client_string.h"
#include "config/game_info.h"
#include "platform/text.h"
#include "platform/wide_format.h"
#include "serial/events/session_events.h"
#include "service/core/user_config_manager.h"
#include "service/core/zt_client.h"
#include "service/net/packets/server_packets.h"
#include "service/net/session/chat_sender.h"

namespace {

// A friend in either of these statuses is not reconnected to; the sender gets a system line
// instead.
constexpr uint32_t kStatusAway = 13;
constexpr uint32_t kStatusOffline = 14;

// The service's own senders keep their names and are not counted.
bool IsMadeUpSender(std::u16string_view sender) {
    // Compares exactly, unlike the check on a peer's packets, which ignores case.
    return sender == CZTChatSession::kSystemSender || sender == CZTChatSession::kNoticeSender ||
           sender == CZTChatSession::kOpenSender;
}

// An unknown id gives an empty string, so callers need no null check.
std::u16string ClientText(uint32_t id) {
    const char16_t* text = ClientString::CStringManagerImpl::GetInstance()->GetString(id);
    return text ? std::u16string(text) : std::u16string();
}

}  // namespace

CZTChatSession::CZTChatSession(SessionHost& host, uint32_t serialKey, uint32_t invited, uint32_t servingProcessId,
                               uint32_t ownGameCode, uint32_t ownVirtualIDcode, uint64_t peerUserKey,
                               uint32_t peerGameCode, uint32_t peerVirtualIDcode)
    : CZTSession(host, serialKey, kSessionTypeChat, invited, servingProcessId, ownGameCode, ownVirtualIDcode,
                 peerUserKey, peerGameCode, peerVirtualIDcode) {
    static constexpr char16_t kMethod[] = u"CZTChatSession::CZTChatSession";
    // The nickname is copied for later use: it tells own lines from others' when masking, and
    // fills the notice sent to a peer. Without an identity, "unknown" takes its place in both.
    if (const CZTVirtualUserInfo* identity = host.service().FindIdentity(ownGameCode, ownVirtualIDcode)) {
        ownNickname_ = std::u16string(identity->szNickName.view());
        Log(u"%s, CZTChatSession Create\r\n\tuSerialKey = %d\r\n\tszNickName = %s\r\n\tSession Status = %d", kMethod,
            serialKey, ownNickname_.c_str(), status());
    } else {
        ownNickname_ = u"unknown";
        Log(u"%s, CZTChatSession Create\r\n\tuSerialKey = %d\r\n\tszNickName = [unknown]\r\n\tSession Status = %d",
            kMethod, serialKey, status());
    }
}

CZTChatSession::~CZTChatSession() {
    Log(u"%s, ~CZTChatSession Remove\r\n\tuSerialKey = %d\r\n\tSession Status = %d", u"CZTChatSession::~CZTChatSession",
        serialKey(), status());
}

void CZTChatSession::SetMultiChat() {
    Log(u"%s, SetMultiChat\r\n\tuSerialKey = %d\r\n\tSession Status = %d", u"CZTChatSession::SetMultiChat",
        serialKey(), status());
    SetMulti();
    // The event waits until the session is established. OnSessionEstablish clears the flag, so
    // establishing again after a reconnect does not announce the multi chat twice.
    multiCreatedPending_ = true;
}

// ---- calls ----

uint32_t CZTChatSession::OnFunc(CZTFunc& call) {
    // The base class has first claim on a call; only what it leaves is tried as a chat message.
    if (CZTSession::OnFunc(call)) return 1;
    if (auto* send = dynamic_cast<CZTCSSendChatMessageFunc*>(&call)) {
        send->replyResult = OnSendChatMessageFunc(*send);
        send->handled = 1;
        return 1;
    }
    return call.handled;
}

// Works on a copy of the call's record and returns 1 whatever becomes of the message: one that is
// queued or dropped still counts as handled.
uint32_t CZTChatSession::OnSendChatMessageFunc(CZTCSSendChatMessageFunc& call) {
    CZTChatMessage message = call.record;
    const std::u16string_view sender = message.szSenderName.view();
    // A client does not choose its own sender name: any name but an empty or a made-up one is
    // replaced by this member's nickname.
    if (!sender.empty() && !IsMadeUpSender(sender)) {
        const std::u16string_view nickname = myMember().szNickName.view();
        const GameInfo::CGameInfoManagerImpl& games = *GameInfo::CGameInfoManagerImpl::GetInstance();
        // Nickname "Ann" in a game with the short name "xy" becomes "Ann@xy", a form
        // SenderNameFits accepts on the receiving side.
        if (games.UsesNameSuffix(ownGameCode())) {
            const std::u16string own(nickname);
            const std::u16string& game = games.GetShortName(ownGameCode());
            message.szSenderName.Assign(plat::FormatWide(u"%s@%s", own.c_str(), game.c_str()));
        } else {
            message.szSenderName = std::u16string(nickname).c_str();
        }
        // Only messages sent over an established session count; one that is queued now is not
        // counted when it is flushed later.
        if (alive() && status() == kStatus_SessionEstablished)
            host().service().CountChatSessionMessage(call.callerValue, ownGameCode());
    }
    Log(u"%s, OnSendChatMessageFunc\r\n\tuSerialKey = %d\r\n\tSession Status = %d",
        u"CZTChatSession::OnSendChatMessageFunc", serialKey(), status());
    SendChatMessage(std::move(message));
    return 1;
}

// ---- sending ----

void CZTChatSession::SendChatMessage(CZTChatMessage message) {
    if (!alive()) return;
    Log(u"%s, SendChatMessage\r\n\tuSerialKey = %d\r\n\tSession Status = %d", u"CZTChatSession::SendChatMessage",
        serialKey(), status());
    // Stamped here so that notices made by the service carry this session's identity too. The game
    // code also picks the word list when the line is masked.
    message.uGameCode = ownGameCode();
    message.uVirtualIDcode = ownVirtualIDcode();
    // Only the flag is set; the text travels unmasked, and each side masks it for display by its
    // own settings.
    if (host().service().HasRestrictedWord(ownGameCode(), message.text.c_str()))
        message.messageFlags |= kRestrictedWordFlag;
    switch (status()) {
        case kStatus_SessionEstablished:
            // Sent before it is shown, because showing moves the message away. The second call is
            // the sender's own copy of the line.
            SendPacket(message);
            OnChatMessageReceived(std::move(message));
            return;
        case kStatus_ConnectionFailed: {
            // A peer without a user key cannot be looked up and is treated like one that is not a
            // friend: no reconnect, only the system line.
            const CZTRealFriendInfo* peer =
                peerUserKey() ? host().service().friendCore().FindRealFriend(peerUserKey()) : nullptr;
            if (peer && peer->status != kStatusAway && peer->status != kStatusOffline) {
                // Queued before the reconnect starts, so it is already waiting whenever the
                // session is established.
                pending_.push_back(std::move(message));
                ReconnectToPeer();
            } else {
                ShowSystemLine(kCannotSendString);
            }
            return;
        }
        // A closed session drops the message without a system line; in any other remaining status
        // it waits in pending_.
        case kStatus_Closed: return;
        default: pending_.push_back(std::move(message)); return;
    }
}

void CZTChatSession::SendPacket(const CZTChatMessage& message) {
    auto* packet = new CChatMessagePacket;
    packet->message = message;
    Send(packet);
}

// Sends in the order of writing. Each message leaves the queue before it is handled, and without a
// connection it is only shown locally.
void CZTChatSession::FlushPendingMessages() {
    while (!pending_.empty()) {
        CZTChatMessage message = std::move(pending_.front());
        pending_.pop_front();
        if (connection()) SendPacket(message);
        OnChatMessageReceived(std::move(message));
    }
}

// Goes straight to the display path and not through SendChatMessage, so the peer does not get
// these lines.
void CZTChatSession::ShowSystemLine(uint32_t id) {
    CZTChatMessage line;
    line.szSenderName = kSystemSender;
    line.text.Assign(ClientText(id));
    OnChatMessageReceived(std::move(line));
}

// ---- receiving ----

uint32_t CZTChatSession::OnPacket(CSPacket& packet) {
    if (auto* chat = dynamic_cast<CChatMessagePacket*>(&packet)) {
        OnChatMessagePacket(*chat);
        return 1;
    }
    return CZTSession::OnPacket(packet);
}

void CZTChatSession::OnChatMessagePacket(const CChatMessagePacket& packet) {
    static constexpr char16_t kMethod[] = u"CZTChatSession::OnChatMessagePacket";
    Log(u"%s, OnChatMessagePacket\r\n\tuSerialKey = %d\r\n\tSession Status = %d", kMethod, serialKey(), status());
    const std::u16string_view sender = packet.message.szSenderName.view();
    if (plat::SameIgnoringCase(sender, kSystemSender)) {  // in whatever case, it would pass for the service's
        Log(u"%s, \tA peer's _SYSTEM_ line dropped", kMethod);
        return;
    }
    // With a chat client running the line is shown. Without one it is neither shown nor logged
    // here: the peer gets a notice, and the session asks to close.
    if (host().service().HasClientWithFlags(kChatClientFlag)) {
        OnChatMessageReceived(AsFromPartner(packet.message));
        SetClosePending(false);
        return;
    }
    // A notice is not answered with a notice; otherwise two sides without chat clients would keep
    // replying to each other.
    if (plat::SameIgnoringCase(sender, kNoticeSender)) return;
    CZTChatMessage notice;
    notice.szSenderName = kNoticeSender;
    notice.text.Assign(plat::FormatWide(ClientText(kNoticeString), ownNickname_.c_str()));
    // The notice goes out before the close is requested, while the session can still carry it.
    SendChatMessage(std::move(notice));
    WantClose(false);
}

// In a one-to-one chat the line must bear the partner's name. With partner "Ann", the senders
// "Ann" and "Ann@xy" stay, while "Bob" becomes "Ann". Multi chats, made-up senders and sessions
// with several other members keep the name as it came.
CZTChatMessage CZTChatSession::AsFromPartner(CZTChatMessage message) const {
    const std::u16string_view sender = message.szSenderName.view();
    if (multi() || IsMadeUpSender(sender)) return message;
    const CZTSessionMemberInfo* partner = nullptr;
    for (const CZTSessionMemberInfo& member : members()) {
        if (member.userKey == myMember().userKey) continue;
        if (partner) return message;  // more than one other: the server's relay names them
        partner = &member;
    }
    // The sender view points into the message's own name, so it must not be used after this
    // assignment.
    if (partner && !SenderNameFits(sender, partner->szNickName.view())) message.szSenderName.Assign(partner->szNickName.view());
    return message;
}

// Takes own, peer and system lines alike. An empty text skips masking and logging, but its event
// is still posted.
void CZTChatSession::OnChatMessageReceived(CZTChatMessage message) {
    Log(u"%s, OnChatMessageReceived\r\n\tuSerialKey = %d\r\n\tszSenderName = %s\r\n\tSession Status = %d",
        u"CZTChatSession::OnChatMessageReceived", serialKey(), message.szSenderName.c_str(), status());
    if (!message.text.view().empty()) {
        const CZTUserConfigManager& settings = *CZTUserConfigManager::GetInstance();
        // The name may carry an "@game" suffix, so the nickname is searched for within it rather
        // than compared whole. The result picks which of the two masking settings applies.
        const bool mine = message.szSenderName.view().find(ownNickname_) != std::u16string_view::npos;
        if ((mine && settings.GetIntValue(CZTUserConfigManager::kMaskOwnWords) != 0) ||
            (!mine && settings.GetIntValue(CZTUserConfigManager::kMaskOthersWords) != 0)) {
            message.text = host().service().MaskRestrictedWords(message.uGameCode, message.text.c_str()).c_str();
        }
        // Runs after masking, so the log holds the text the user sees. With three other members
        // the line goes into three conversations.
        for (const CZTSessionMemberInfo& member : members()) {
            if (member.userKey != myMember().userKey)
                AddChatLogLine(member, message.szSenderName.view(), message.text.view());
        }
    }
    host().service().PostEvent(std::make_unique<CZTCSChatMessageReceivedEvent>(serialKey(), message, 0));
    // Something has been said, so the session no longer closes by itself when the other member
    // leaves.
    SetClosePending(false);
}

// ---- the session's events ----

void CZTChatSession::OnSessionEstablish() {
    Log(u"%s, OnSessionEstablish\r\n\tuSerialKey = %d\r\n\tSession Status = %d",
        u"CZTChatSession::OnSessionEstablish", serialKey(), status());
    CZTSession::OnSessionEstablish();
    // Posted before the queue is flushed, so the client hears of the multi chat before its first
    // lines.
    if (multiCreatedPending_) {
        multiCreatedPending_ = false;
        host().service().PostEvent(std::make_unique<CZTCSMultiChatCreatedEvent>(serialKey(), info().processId));
    } else if (invited() && !multi()) {
        SetClosePending(true);  // nothing said yet
    }
    // Has to follow SetClosePending(true): a queued message clears the flag again as it is shown.
    // In the other order, a session with lines in it would stay marked as silent.
    FlushPendingMessages();
}

void CZTChatSession::OnSessionFail() {
    Log(u"%s, OnSessionFail\r\n\tuSerialKey = %d\r\n\tSession Status = %d", u"CZTChatSession::OnSessionFail",
        serialKey(), status());
    CZTSession::OnSessionFail();
}

void CZTChatSession::OnLeaveMember(const CZTSessionMemberInfo& member) {
    static constexpr char16_t kMethod[] = u"CZTChatSession::OnLeaveMember";
    Log(u"%s, OnLeaveMember\r\n\tuSerialKey = %d\r\n\tSession Status = %d", kMethod, serialKey(), status());
    // Two members are this one and the one leaving. If nothing was said, the session closes here,
    // without the base class's handling and without a log to write out.
    if (members().size() == 2 && closePending()) {
        Log(u"%s, \tWantClose()", kMethod);
        WantClose(true);
        return;
    }
    CZTSession::OnLeaveMember(member);
    FlushChatLogWith(member);
}

// ---- invitations ----

bool CZTChatSession::CanInvite(const char16_t* method) {
    // Refuses while the connection is failed or still being set up, and tells the user with a
    // system line. The remaining statuses pass on to the base class.
    const uint32_t s = status();
    if (s != kStatus_ConnectionFailed && s != kStatus_Connecting && s != kStatus_Connected && s != kStatus_Inviting)
        return true;
    ShowSystemLine(kInviteFailString);
    Log(u"%s, \tInvite fail", method);
    return false;
}

uint32_t CZTChatSession::OnInviteUserFunc(CZTGSInviteUserFunc& call) {
    static constexpr char16_t kMethod[] = u"CZTChatSession::OnInviteUserFunc";
    Log(u"%s, OnInviteUserFunc\r\n\tuSerialKey = %d\r\n\tSession Status = %d", kMethod, serialKey(), status());
    // Returns 1 although nobody was invited: the call is dealt with, and the system line is its
    // answer.
    if (!CanInvite(kMethod)) return 1;
    return CZTSession::OnInviteUserFunc(call);
}

uint32_t CZTChatSession::OnInviteUserExFunc(CZTGSInviteUserExFunc& call) {
    static constexpr char16_t kMethod[] = u"CZTChatSession::OnInviteUserExFunc";
    Log(u"%s, OnInviteUserExFunc\r\n\tuSerialKey = %d\r\n\tSession Status = %d", kMethod, serialKey(), status());
    // The same gate as in OnInviteUserFunc; both must pass it before the base class acts.
    if (!CanInvite(kMethod)) return 1;
    return CZTSession::OnInviteUserExFunc(call);
}
