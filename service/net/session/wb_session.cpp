/*
 * Runs a one-to-one whiteboard on top of the common session: CZTSession sees calls and packets
 * first, and what it does not take is handled here. Outgoing data leaves as a
 * CWhiteBoardMsgPacket; incoming messages and acknowledgements become service events under this
 * session's serial key. The chat session is held by key and looked up again at each use, so it may
 * be gone by then. When the board cannot be shown here or the partner declines, a notice goes into
 * that chat and the session heads for its close.
 */
#include "service/net/session/wb_session.h"

#include "calls/session_kinds.h"
#include "platform/wide_format.h"
#include "serial/events/session_events.h"
#include "service/core/zt_client.h"
#include "service/net/connection_manager.h"
#include "service/net/packets/server_packets.h"
#include "service/net/session/chat_session.h"
#include "service/net/session/typed_call.h"

CZTWBSession::CZTWBSession(SessionHost& host, uint32_t serialKey, uint64_t associatedKey, uint32_t invited,
                           uint32_t servingProcessId, uint32_t ownGameCode, uint32_t ownVirtualIDcode,
                           uint64_t peerUserKey, uint32_t peerGameCode, uint32_t peerVirtualIDcode)
    : CZTSession(host, serialKey, kSessionTypeWhiteboard, invited, servingProcessId, ownGameCode, ownVirtualIDcode,
                 peerUserKey, peerGameCode, peerVirtualIDcode),
      associatedKey_(associatedKey) {
    // Zero means no associated session is registered at this moment; no event is posted then, and
    // 0xC402 can still ask later.
    if (const uint32_t associated = AssociatedSerialKey())
        host.service().PostEvent(std::make_unique<CZTWSAssocSerialKeyEvent>(serialKey, associated));
}

uint32_t CZTWBSession::AssociatedSerialKey() {
    // A key of 0 skips the lookup, and a key that leads back to this session counts as no
    // association.
    CZTSession* associated = associatedKey_ ? host().FindSessionByKey(associatedKey_) : nullptr;
    return associated && associated != this ? associated->serialKey() : 0;
}

uint32_t CZTWBSession::OnFunc(CZTFunc& call) {
    if (CZTSession::OnFunc(call)) return 1;
    switch (call.code) {
        case 0xC401:
            // The result 1 says the call was taken, not that data went out: SendWBMessage drops
            // what it may not send without a word.
            return RunTypedCall<CZTWSSendWBMessageFunc>(call, [this](auto& c) {
                SendWBMessage(c.value, c.data);
                return 1u;
            });
        case 0xC402:
            return RunTypedCall<CZTWSGetAssocSerialKeyFunc>(call, [this](auto& c) {
                c.assocSerialKey = AssociatedSerialKey();
                return 1u;
            });
        default: return call.handled;
    }
}

void CZTWBSession::SendWBMessage(uint32_t value, const std::vector<uint8_t>& data) {
    if (status() != kStatus_SessionEstablished || multi() || members().size() > 2) return;
    // With kMaxData 0x8000, 32768 bytes still go out and 32769 are dropped whole, not cut.
    if (data.empty() || data.size() > kMaxData) return;
    auto* message = new CWhiteBoardMsgPacket;
    message->messageValue = value;
    message->data = data;
    Send(message);
}

uint32_t CZTWBSession::OnPacket(CSPacket& packet) {
    if (CZTSession::OnPacket(packet)) return 1;
    if (auto* message = dynamic_cast<CWhiteBoardMsgPacket*>(&packet)) {
        // An oversized message posts no event but still counts as handled. The event carries the
        // bytes alone, without messageValue.
        if (message->data.size() <= kMaxData) {
            host().service().PostEvent(std::make_unique<CZTWSWhiteBoardMsgReceivedEvent>(
                serialKey(), message->data.data(), uint32_t(message->data.size())));
        }
        return 1;
    }
    if (auto* ack = dynamic_cast<CWhiteBoardAckPacket*>(&packet)) {
        host().service().PostEvent(std::make_unique<CZTWSWhiteBoardAckReceivedEvent>(serialKey(), ack->messageValue));
        return 1;
    }
    return 0;
}

void CZTWBSession::NoticeInChat(std::u16string_view text) {
    CZTSession* associated = associatedKey_ ? host().FindSessionByKey(associatedKey_) : nullptr;
    // The cast gives null for a null pointer too, so the one check below covers no key, no such
    // session and a session of another class.
    auto* chat = dynamic_cast<CZTChatSession*>(associated);
    if (!chat) return;
    CZTChatMessage notice;
    notice.szSenderName = CZTChatSession::kNoticeSender;
    notice.text.Assign(text);  // cut to what the message holds
    chat->SendChatMessage(std::move(notice));
}

void CZTWBSession::OnSessionEstablish() {
    // The base step runs only when some attached client can show a whiteboard; otherwise it is
    // skipped and the session asks to close.
    if (host().service().HasClientWithFlags(kSessionFlagWhiteboard)) return CZTSession::OnSessionEstablish();
    NoticeInChat(
        plat::FormatWide(u"%s(%s) 님은 현재 칠판을 사용하실 수 "
                         u"없습니다. 칠판을 사용하시려면 셀린 메신저를 "
                         u"실행해야 합니다.",
                         myMember().szNickName.view(), myMember().szLoginID.view()));
    WantClose(true);
}

void CZTWBSession::OnSessionFail() {
    // Only the alive flag: no 0xA003 for a whiteboard.
    MarkDead();
}

void CZTWBSession::OnInviteRejected(std::u16string_view firstText, std::u16string_view secondText, uint32_t reason) {
    NoticeInChat(plat::FormatWide(u"%s 님은 현재 칠판을 사용하실 수 없습니다.", secondText));
    // The base already leaves a room nobody else is in while it waits or is established there; that
    // one leave brings the close that ends the whiteboard, so a second would only repeat it.
    const bool baseLeaves =
        members().size() <= 1 && (status() == kStatus_Inviting || status() == kStatus_SessionEstablished);
    CZTSession::OnInviteRejected(firstText, secondText, reason);
    // The status reads established from here on, so SendWBMessage still passes its status check
    // until the close comes.
    SetStatus(kStatus_SessionEstablished);
    // Example: declined while inviting with one member, the base has sent the leave, so only the
    // pending flag is set. With two members baseLeaves is false and WantClose has to start the
    // close.
    if (baseLeaves) return SetClosePending(true);
    WantClose(true);
}
