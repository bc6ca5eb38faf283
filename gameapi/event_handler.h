// CZTEventHandler: where a game hands the notifications it receives as window messages (the event
// code as wParam, the encoded event as lParam). OnEvent decodes the frame, keeps the client object's
// cache up to date, passes the event to the handler of its code and gives the frame back to the
// bridge. A game derives from it and overrides the handlers it wants; each default does nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "serial/event.h"
#include "serial/events/event_list.h"

class CZTEventHandler {
public:
    virtual ~CZTEventHandler() = default;

    // The frame is given back with the bridge's ZTCO_MemoryFree exactly once, whatever its code or
    // contents and whatever a handler does; the result is that function's. A frame that does not
    // decode is neither dispatched nor used for the cache.
    int OnEvent(uint32_t eventCode, void* frame);
    // The same for a frame known to lie within `frameSize` bytes: it is not read beyond them.
    int OnEvent(uint32_t eventCode, void* frame, size_t frameSize);

    // Calls the handler of the event's code and marks the event handled; other codes are left alone.
    virtual void DispatchEvent(CZTEvent* event);

    // The handlers, 1 to 41, in the order of the dispatch table.
    virtual void OnMessengerReply(CZTMessengerReplyEvent*) {}
    virtual void OnAuthConnectionClosed(CZTAuthConnectionClosedEvent*) {}
    // The client library's notice of a lost secondary auth session.
    virtual void OnAuthSecondaryConnectionClosed(CZTAuthSecondaryConnectionClosedEvent*) {}
    virtual void OnMsgConnectionClosed(CZTMsgConnectionClosedEvent*) {}
    virtual void OnRefresh(CZTRefreshEvent*) {}
    virtual void OnSpecial(CZTSpecialEvent*) {}
    virtual void OnRequestNewFriend(CZTRequestNewFriendEvent*) {}
    virtual void OnServerMessage(CZTServerMessageEvent*) {}
    virtual void OnCustomMessage(CZTCustomMessageEvent*) {}
    virtual void OnNoteInstantMsg(CZTNoteInstantMsgEvent*) {}
    virtual void OnRefreshMessage(CZTRefreshMessageEvent*) {}
    virtual void OnFindUserReply(CZTFindUserReplyEvent*) {}
    virtual void OnInviteVirtualUser(CZTInviteVirtualUserEvent*) {}
    virtual void OnUserInfo(CZTUserInfoEvent*) {}
    virtual void OnGuildOnlineInfoEx(CZTGuildOnlineInfoExEvent*) {}
    virtual void OnGuildChatMessage(CZTGuildChatMessageEvent*) {}
    virtual void OnFriendInfoChanged(CZTFriendInfoChangedEvent*) {}
    virtual void OnNotify(CZTNotifyEvent*) {}
    virtual void OnCustomNotify(CZTCustomNotifyEvent*) {}
    virtual void OnNoteInfo(CZTNoteInfoEvent*) {}
    virtual void OnAttendanceEvent(CZTAttendanceEventEvent*) {}
    virtual void OnLogReportSync(CZTLogReportSyncEvent*) {}
    virtual void OnChatRoomCreatedEx(CZTCRChatRoomCreatedExEvent*) {}
    virtual void OnChatRoomEstablishedEx(CZTCRChatRoomEstablishedExEvent*) {}
    virtual void OnChatRoomError(CZTCRChatRoomErrorEvent*) {}
    virtual void OnChatRoomMember(CZTCRChatRoomMemberEvent*) {}
    virtual void OnChatRoomInfoEx(CZTCRChatRoomInfoExEvent*) {}
    virtual void OnChatRoomMessageReceived(CZTCRChatRoomMessageReceivedEvent*) {}
    virtual void OnSessionCreated(CZTGSSessionCreatedEvent*) {}
    virtual void OnSessionEstablished(CZTGSSessionEstablishedEvent*) {}
    virtual void OnSessionFailed(CZTGSSessionFailedEvent*) {}
    virtual void OnSessionClosed(CZTGSSessionClosedEvent*) {}
    virtual void OnSessionInfoChanged(CZTGSSessionInfoChangedEvent*) {}
    virtual void OnNewMemberJoined(CZTGSNewMemberJoinedEvent*) {}
    virtual void OnMemberLeaved(CZTGSMemberLeavedEvent*) {}
    virtual void OnMemberInfoChanged(CZTGSMemberInfoChangedEvent*) {}
    virtual void OnChatMessageReceived(CZTCSChatMessageReceivedEvent*) {}
    virtual void OnFileUploadEventReceived(CZTFUSFileUploadEventReceivedEvent*) {}
    virtual void OnFileDownloadEventReceived(CZTFDSFileDownloadEventReceivedEvent*) {}
    virtual void OnWhiteBoardMsgReceived(CZTWSWhiteBoardMsgReceivedEvent*) {}
    virtual void OnWhiteBoardAckReceived(CZTWSWhiteBoardAckReceivedEvent*) {}

    // The handler number (1 to 41) of an event code, 0 for a code without a handler.
    static int HandlerOf(uint32_t eventCode);
};
