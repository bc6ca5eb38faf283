// CZTChatSession: the session of type 1, a one-to-one or multi-user chat. Beside the base session it
// sends and shows the chat messages (packet 55, event 0xA101), queues what the user writes before
// the session is established, answers for a user whose machine runs no chat client ("_NOTICE_"),
// masks restricted words by the user's settings 5 and 6, and hands every shown message to the chat
// log hook.
//
// "_SYSTEM_" lines are the service's own and are only ever shown here; one that arrives from a
// peer is dropped (its sender in any case), so a remote host cannot pass its text off as the
// service's. A received
// "_NOTICE_" is never answered: two services without chat clients would otherwise answer each
// other's notices for as long as the room lives.
//
// Service thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "serial/records/chat_message.h"
#include "service/net/session/session.h"

struct CZTCSSendChatMessageFunc;
class CChatMessagePacket;

class CZTChatSession : public CZTSession {
public:
    static constexpr char16_t kSystemSender[] = u"_SYSTEM_";
    static constexpr char16_t kNoticeSender[] = u"_NOTICE_";
    static constexpr char16_t kOpenSender[] = u"_OPEN_";
    static constexpr uint32_t kRestrictedWordFlag = 0x1;
    static constexpr uint32_t kChatClientFlag = 0x1;  // the attach flag of a process that shows chat
    // Client strings: an invitation that cannot be made now, the automatic notice, a message that
    // cannot be sent.
    static constexpr uint32_t kInviteFailString = 51;
    static constexpr uint32_t kNoticeString = 52;
    static constexpr uint32_t kCannotSendString = 53;

    CZTChatSession(SessionHost& host, uint32_t serialKey, uint32_t invited, uint32_t servingProcessId,
                   uint32_t ownGameCode, uint32_t ownVirtualIDcode, uint64_t peerUserKey, uint32_t peerGameCode,
                   uint32_t peerVirtualIDcode);
    ~CZTChatSession() override;

    // Made a multi chat by the request for one: 0xA102 follows its establishment.
    void SetMultiChat();
    // The send path: sent and shown while established, queued while on its way, sent again after a
    // reconnect from the failed state when the peer is online, else a "_SYSTEM_" line.
    void SendChatMessage(CZTChatMessage message);
    // Shows a message to the clients (masked as the settings say) and logs it.
    void OnChatMessageReceived(CZTChatMessage message);

    uint32_t OnFunc(CZTFunc& call) override;

    const std::u16string& ownNickname() const { return ownNickname_; }
    std::size_t pendingCount() const { return pending_.size(); }
    bool multiCreatedPending() const { return multiCreatedPending_; }

protected:
    uint32_t OnPacket(CSPacket& packet) override;
    void OnSessionEstablish() override;
    void OnSessionFail() override;
    void OnLeaveMember(const CZTSessionMemberInfo& member) override;
    uint32_t OnInviteUserFunc(CZTGSInviteUserFunc& call) override;
    uint32_t OnInviteUserExFunc(CZTGSInviteUserExFunc& call) override;

private:
    uint32_t OnSendChatMessageFunc(CZTCSSendChatMessageFunc& call);
    void OnChatMessagePacket(const CChatMessagePacket& packet);
    // In a session of two, a line is the partner's: under another name (but the service's own made-up
    // senders) it shows under the partner's.
    CZTChatMessage AsFromPartner(CZTChatMessage message) const;
    void FlushPendingMessages();
    void SendPacket(const CZTChatMessage& message);
    // A "_SYSTEM_" line of the client string `id`, shown here only.
    void ShowSystemLine(uint32_t id);
    // False (the invitation refused with the "_SYSTEM_" line) while the session cannot invite.
    bool CanInvite(const char16_t* method);

    bool multiCreatedPending_ = false;
    std::deque<CZTChatMessage> pending_;
    std::u16string ownNickname_;
};
