// The calls the service will serve once the components still to come are built; until then a call
// of one of these classes comes back as it was sent, handled flag 0 and the result it carried. An On
// overload of CZTClient in place of its line serves it. In the area order of the call list.
#pragma once

#include "calls/call_factory.h"

using ServiceNotServed = WireList<
    // guild presence
    CZTMonitorGuildOnlineInfoExFunc,
    // chat rooms and channels: creation and joining
    CZTCreateChatRoomExFunc,
    CZTJoinToChatRoomExFunc,
    CZTJoinChannelFunc,
    // chat rooms: the calls of a room
    CZTCRRegisterCallbackFunc,
    CZTCRCloseFunc,
    CZTCRGetRoomInfoFunc,
    CZTCRChangeRoomInfoFunc,
    CZTCRChangeMyInfoFunc,
    CZTCRGetMemberListFunc,
    CZTCRInviteUserFunc,
    CZTCRBanUserFunc,
    CZTCRSendChatMessageFunc,
    CZTCRGetMemberInfoFunc,
    CZTCRGetRoomInfoExFunc,
    // sessions: the payload of a chat, file upload and download, and whiteboard session
    CZTCSSendChatMessageFunc,
    CZTFUDSGetFileEventFunc,
    CZTFUSSendFileFunc,
    CZTFUSControlFunc,
    CZTFDSControlFunc,
    CZTFDSGetDownloadDirFunc,
    CZTFDSSetDownloadDirFunc,
    CZTWSSendWBMessageFunc,
    CZTWSGetAssocSerialKeyFunc,
    // channels: the calls of a channel
    CZTCHCloseFunc,
    CZTCHGetChannelInfoFunc,
    CZTCHChangeChannelInfoFunc,
    CZTCHGetMemberInfoListFunc,
    CZTCHChangeMyInfoFunc,
    CZTCHInviteUserFunc,
    CZTCHBanUserFunc,
    CZTCHSendChannelMessageFunc>;
