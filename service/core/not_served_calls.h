// The calls the service does not run itself: the client library answers most of them, and the
// messenger login, profile, the friend list, notes, searches, rooms, sessions and channels
// bring the handlers of the others. A call of one of these classes comes back as it was sent,
// handled flag 0 and the result it carried; an On overload of CZTClient in place of its line serves it.
// In the area order of the call list.
#pragma once

#include "calls/call_factory.h"

using ServiceNotServed = WireList<
    // callbacks, attach and detach, stand-alone messenger window
    CZTRegisterCallbackFunc,
    CZTResetCallbackFunc,
    CZTBringForwardStandAloneMsgFunc,
    CZTStartStandAloneMsgFunc,
    // virtual users (game-character identities): the refresh message
    CZTSendRefreshMessageFunc,
    // logins, initialize and finalize
    CZTLoginMessengerFunc,
    CZTLoginAuthFunc,
    CZTLogoutAuthFunc,
    CZTInitializeFunc,
    CZTLoginAuthSecurityCNFunc,
    CZTGetGameTokenFunc,
    CZTFinalizeFunc,
    CZTPCBangLoginFunc,
    CZTSetAuthClosedCallbackFunc,
    // own profile, settings and news
    CZTChangeMyInfoFunc,
    CZTGetCountFunc,
    CZTSetCountFunc,
    CZTRequestNewsFunc,
    CZTCheckNewsFunc,
    // domain, statistics, locale, passport, machine identifier, code page
    CZTGetDomainFunc,
    CZTSetStatInfoFunc,
    CZTSetLocaleFunc,
    CZTGetBrastelPassportFunc,
    CZTGetSecurityQuestionFunc,
    CZTGetBqHWIDFunc,
    CZTGetSecurityCodeCNFunc,
    CZTSetCodePageFunc,
    // friends (the friend core runs the others; it has no handler for the memo of an oid alone)
    CZTGetFriendListFunc,
    CZTGetFriendInfoFunc,
    CZTChangeFriendMemoFunc,
    // block list
    CZTGetRejectedUserListFunc,
    CZTAppendRejectedUserFunc,
    CZTRemoveRejectedUserFunc,
    // notes
    CZTGetNoteBoxFunc,
    CZTSendNoteMsgFunc,
    CZTProcessNoteFunc,
    CZTGetNoteBox2Func,
    CZTSendAccuseNoteMsgFunc,
    // guild
    CZTMonitorGuildOnlineInfoFunc,
    CZTMonitorGuildOnlineInfoExFunc,
    // processes, addresses, paths, downloads, game information, configuration, server information
    CZTExecutePatcherFunc,
    CZTExecuteLauncherFunc,
    CZTExecuteCommonFunc,
    CZTGetUrlFunc,
    CZTGetPathFunc,
    CZTGetGameListFunc,
    CZTGetUrlExFunc,
    CZTDownloadFileFunc,
    CZTUploadFileFunc,
    CZTGetSupportGameListFunc,
    CZTGetGameServerListFunc,
    CZTGetGameFullNameFunc,
    CZTGetGameShortNameFunc,
    CZTGetGameFriendTitleFunc,
    CZTGetGameServerNameFunc,
    CZTGetConnConfigFunc,
    CZTSetConnConfigFunc,
    CZTExecuteTPVPatcherFunc,
    CZTExecuteTPVLauncherFunc,
    CZTIsTPVInstalledFunc,
    CZTMinimizeAllFunc,
    CZTDownloadGuildMarkFileFunc,
    CZTWriteToWiselogFunc,
    CZTExecuteTPVInstallerFunc,
    CZTOpenGameSummaryFunc,
    // user information, search, reports, custom notification
    CZTGetUserInfoFunc,
    CZTFindUserFunc,
    CZTGetFindUserResultFunc,
    CZTSendNoteExMsgFunc,
    CZTSendReportMsgFunc,
    CZTCustomNotifyFunc,
    // chat-room and channel creation and joining (the session requests run on the session side)
    CZTCreateChatRoomFunc,
    CZTJoinToChatRoomFunc,
    CZTCreateChatRoomExFunc,
    CZTJoinToChatRoomExFunc,
    CZTJoinChannelFunc,
    // chat room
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
    // general session: the client library answers the callback (the session side runs the others)
    CZTGSRegisterCallbackFunc,
    // chat session
    CZTCSSendChatMessageFunc,
    // file upload and download sessions
    CZTFUDSGetFileEventFunc,
    CZTFUSSendFileFunc,
    CZTFUSControlFunc,
    CZTFDSControlFunc,
    CZTFDSGetDownloadDirFunc,
    CZTFDSSetDownloadDirFunc,
    // whiteboard session
    CZTWSSendWBMessageFunc,
    CZTWSGetAssocSerialKeyFunc,
    // channel
    CZTCHCloseFunc,
    CZTCHGetChannelInfoFunc,
    CZTCHChangeChannelInfoFunc,
    CZTCHGetMemberInfoListFunc,
    CZTCHChangeMyInfoFunc,
    CZTCHInviteUserFunc,
    CZTCHBanUserFunc,
    CZTCHSendChannelMessageFunc,
    // character link
    CZTCharacterLoginFunc,
    CZTCharacterLogoutFunc,
    CZTCharacterRemoveFunc,
    CZTCharacterChangeNameFunc,
    CZTCharacterLogin64Func,
    CZTCharacterLogout64Func,
    CZTCharacterRemove64Func,
    CZTCharacterChangeName64Func,
    CZTCharacterSyncFunc,
    CZTCharacterSync64Func,
    // game log
    CZTGameLogInitializeFunc,
    CZTGameLogFinalizeFunc,
    CZTGameLogWriteStageLogFunc,
    CZTGameLogWriteErrorLogFunc,
    CZTGameLogGetSessionIDFunc>;
