#include "client/objects/chat_session_object.h"

#include <memory>
#include <string_view>

#include "client/objects/made_up_line.h"
#include "client/objects/object_host.h"
#include "platform/host_window.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

constexpr uint32_t kChatSessionsWanted = 0x1;

// Client string ids of the notice lines.
constexpr uint32_t kEnteredLine = 31;
constexpr uint32_t kLeftLine = 32;
constexpr uint32_t kNicknameLine = 34;
constexpr uint32_t kStateLine = 35;

// The client string of a member status; empty for a status without one.
const char16_t* StatusText(uint32_t status) {
    uint32_t id = 0;
    switch (status) {
        case 10: id = 2; break;  // online
        case 11: id = 4; break;  // busy
        case 12: id = 3; break;  // away
        case 13:
        case 14: id = 1; break;  // offline
        default: return u"";
    }
    const char16_t* text = ClientString::CStringManagerImpl::GetInstance()->GetString(id);
    return text ? text : u"";
}

// The line of a rejected invitation's reason: its string id and whether it names the invitee.
struct RejectionLine {
    uint32_t id;
    bool named;
};
RejectionLine RejectionLineOf(uint32_t reason) {
    switch (reason) {
        case 1: return {36, true};   // unable to chat
        case 2: return {37, true};   // offline
        case 3: return {38, true};   // no response
        case 4: return {53, false};  // the message could not be sent
        case 5: return {39, true};   // chat not enabled
        default: return {0, false};
    }
}

// The name a notice line gives a member: the nickname under which he takes part.
std::u16string_view NameOf(const CZTSessionMemberInfo& member) { return member.szNickName.view(); }

bool IsMadeUpSender(std::u16string_view sender) { return sender == kNoticeSender || sender == kOpenSender; }

}  // namespace

void CZTChatSessionObject::OnEvent(CZTEvent* event) {
    if (auto* e = As<CZTCSChatMessageReceivedEvent>(event)) {
        OnChatMessage(*e);
        e->handled = 1;
    } else if (auto* e = As<CZTCSMultiChatCreatedEvent>(event)) {
        OnMultiChatCreated(*e);
        e->handled = 1;
    } else {
        CZTSessionObject::OnEvent(event);
    }
}

bool CZTChatSessionObject::statusNotice() const {
    const auto hold = delivery_.Hold();
    return statusNotice_;
}

void CZTChatSessionObject::PostNotice(const CZTChatMessage& line) {
    Notify(std::make_unique<CZTCSChatMessageReceivedEvent>(serialKey_, line, 0), false);
}

void CZTChatSessionObject::OnEstablished(CZTGSSessionEstablishedEvent& event) {
    CZTSessionObject::OnEstablished(event);
    CZTSessionMemberInfo partner;
    {
        const auto hold = delivery_.Hold();
        if (!statusNotice_ || members_.size() != 2) return;
        partner = members_[1];
    }
    PostNotice(MadeUpLine(kNoticeSender, kStateLine, NameOf(partner), StatusText(partner.status)));
}

void CZTChatSessionObject::OnFailed(const CZTGSSessionFailedEvent& event) {
    CZTSessionObject::OnFailed(event);
    const auto hold = delivery_.Hold();
    statusNotice_ = delivery_.registered();
}

void CZTChatSessionObject::OnMemberJoined(const CZTGSNewMemberJoinedEvent& event) {
    CZTSessionObject::OnMemberJoined(event);
    if (record().value2 == 1) PostNotice(MadeUpLine(kNoticeSender, kEnteredLine, NameOf(event.member)));
}

void CZTChatSessionObject::OnMemberLeft(const CZTGSMemberLeavedEvent& event) {
    CZTSessionObject::OnMemberLeft(event);
    if (record().value2 == 1) PostNotice(MadeUpLine(kNoticeSender, kLeftLine, NameOf(event.member)));
}

void CZTChatSessionObject::OnMemberInfoChanged(const CZTGSMemberInfoChangedEvent& event) {
    CZTSessionObject::OnMemberInfoChanged(event);
    const CZTSessionMemberInfo& before = event.previousMember;
    const CZTSessionMemberInfo& after = event.newMember;
    CZTChatMessage line;
    if (before.status != after.status) {
        // A new state is told even when the name changed too.
        line = MadeUpLine(kNoticeSender, kStateLine, NameOf(before), StatusText(after.status));
    } else if (!plat::SameIgnoringCase(NameOf(before), NameOf(after))) {
        line = MadeUpLine(kNoticeSender, kNicknameLine, NameOf(before), NameOf(after));
    } else {
        return;
    }
    if (registered()) PostNotice(line);
}

void CZTChatSessionObject::OnInviteRejected(const CZTGSInviteRejectedEvent& event) {
    // In place of the base: the chat window reads the reason as a line, not the notification.
    const RejectionLine rejection = RejectionLineOf(event.reason);
    CZTChatMessage line;
    line.szSenderName = kNoticeSender;
    if (rejection.named) line = MadeUpLine(kNoticeSender, rejection.id, event.secondText.view());
    else if (rejection.id != 0) line = MadeUpLine(kNoticeSender, rejection.id);
    PostNotice(line);
}

void CZTChatSessionObject::OnChatMessage(CZTCSChatMessageReceivedEvent& event) {
    if ((host_.NotificationFlags() & kChatSessionsWanted) == 0) return;
    auto received = std::make_unique<CZTCSChatMessageReceivedEvent>(serialKey_, event.message, 0);
    if (registered()) {
        Notify(std::move(received), false);
        event.SetReturnValue(1);
        return;
    }
    // Another client process presented it already.
    if (event.GetReturnValue() != 0) return;
    // The process the user works in takes an unserved session's message; failing that, the last
    // process to read the message takes it so that it is not lost.
    const bool inFront = Unserved() && plat::ForegroundWindowIsOurs();
    if (!inFront && event.callerValue != 1) return;
    if (IsMadeUpSender(event.message.szSenderName.view())) {
        // Such lines never open a chat window of their own.
        Notify(std::move(received), false);
    } else {
        Announce(1);
        Notify(std::move(received), true);
    }
    event.SetReturnValue(1);
}

void CZTChatSessionObject::OnMultiChatCreated(const CZTCSMultiChatCreatedEvent& event) {
    if (event.number == plat::CurrentProcessId()) Announce(0);
}
