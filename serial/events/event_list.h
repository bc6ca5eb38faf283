// The one list of the notification classes. The factory makes every class of FactoryEvents from its
// code; the two of RaisedOnlyEvents are built only by the code that raises them. A class joins the
// factory, the name table and the round-trip tests by its line here.
#pragma once

#include "serial/events/channel_events.h"
#include "serial/events/chat_room_events.h"
#include "serial/events/connection_events.h"
#include "serial/events/friend_events.h"
#include "serial/events/message_events.h"
#include "serial/events/report_events.h"
#include "serial/events/session_events.h"
#include "serial/records/record_list.h"  // ForEachWireClass, WireListSize
#include "serial/wire_dispatch.h"
#include "serial/wire_factory.h"

using FactoryEvents = WireList<
    CZTMessengerReplyEvent, CZTMsgConnectionClosedEvent, CZTRefreshEvent, CZTSpecialEvent, CZTRequestNewFriendEvent,
    CZTServerMessageEvent, CZTCustomMessageEvent, CZTNoteInstantMsgEvent, CZTRefreshMessageEvent,
    CZTFindUserReplyEvent, CZTInviteVirtualUserEvent, CZTUserInfoEvent, CZTGuildOnlineInfoEvent,
    CZTRealFriendInfoChangedEvent, CZTVirtualFriendInfoChangedEvent, CZTFriendInfoChangedEvent, CZTNotifyEvent,
    CZTGuildOnlineInfoExEvent, CZTGuildChatMessageEvent, CZTCustomNotifyEvent, CZTNoteInfoEvent,
    CZTAuthConnectionClosedEvent, CZTCRChatRoomCreatedEvent, CZTCRChatRoomEstablishedEvent, CZTCRChatRoomErrorEvent,
    CZTCRChatRoomMemberEvent, CZTCRChatRoomInfoEvent, CZTCRChatRoomMessageReceivedEvent, CZTCRChatRoomCreatedExEvent,
    CZTCRChatRoomEstablishedExEvent, CZTCRChatRoomInfoExEvent, CZTGSSessionCreatedEvent,
    CZTGSSessionEstablishedEvent, CZTGSSessionFailedEvent, CZTGSSessionClosedEvent, CZTGSSessionInfoChangedEvent,
    CZTGSNewMemberJoinedEvent, CZTGSMemberLeavedEvent, CZTGSMemberInfoChangedEvent, CZTGSSessionInfoEvent,
    CZTGSInviteRejectedEvent, CZTCSChatMessageReceivedEvent, CZTCSMultiChatCreatedEvent,
    CZTFUSFileUploadEventReceivedEvent, CZTFDSFileDownloadEventReceivedEvent, CZTWSWhiteBoardMsgReceivedEvent,
    CZTWSWhiteBoardAckReceivedEvent, CZTWSAssocSerialKeyEvent, CZTAttendanceEventEvent, CZTChannelErrorEvent,
    CZTChannelCreatedEvent, CZTChannelEstablishedEvent, CZTChannelInfoEvent, CZTChannelMemberInfoEvent,
    CZTChannelMemberInfoListEvent, CZTChannelMessageEvent, CZTLogReportSyncEvent>;
using RaisedOnlyEvents = WireList<CZTRejectedUserListChangedEvent, CZTAuthSecondaryConnectionClosedEvent>;

template <class A, class B>
struct JoinedWireLists;
template <class... A, class... B>
struct JoinedWireLists<WireList<A...>, WireList<B...>> {
    using type = WireList<A..., B...>;
};

using AllEvents = JoinedWireLists<FactoryEvents, RaisedOnlyEvents>::type;

using EventFactory = WireFactory<CZTEvent, EventCode, FactoryEvents>;

// Hands the event to the side's On overload for its class (serial/wire_dispatch.h); the classes of
// RaisedOnlyEvents never come from a frame, so a side answers for FactoryEvents alone.
template <class Side>
DispatchFate DispatchEvent(Side& side, CZTEvent& event) {
    return DispatchToSide<EventFactory>(side, event);
}
