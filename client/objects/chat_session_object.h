// CZTChatSessionObject: a one-to-one or multi-user chat session. Beside the base's delivery it
// makes up the "_NOTICE_" lines that tell the chat window who came, went or changed and which
// invitation failed, and decides which client process takes an incoming message and has the host
// open a chat window for it.
#pragma once

#include <cstdint>

#include "client/objects/session_object.h"
#include "serial/events/session_events.h"

class CZTChatSessionObject : public CZTSessionObject {
public:
    using CZTSessionObject::CZTSessionObject;

    void OnEvent(CZTEvent* event) override;

    // Set by a failure while a window was registered: the next establishment tells the partner's state.
    bool statusNotice() const;

protected:
    void OnEstablished(CZTGSSessionEstablishedEvent& event) override;
    void OnFailed(const CZTGSSessionFailedEvent& event) override;
    void OnMemberJoined(const CZTGSNewMemberJoinedEvent& event) override;
    void OnMemberLeft(const CZTGSMemberLeavedEvent& event) override;
    void OnMemberInfoChanged(const CZTGSMemberInfoChangedEvent& event) override;
    void OnInviteRejected(const CZTGSInviteRejectedEvent& event) override;

private:
    void OnChatMessage(CZTCSChatMessageReceivedEvent& event);
    void OnMultiChatCreated(const CZTCSMultiChatCreatedEvent& event);
    // The line as a received message of this session, held only while the session waits.
    void PostNotice(const CZTChatMessage& line);

    bool statusNotice_ = false;
};
