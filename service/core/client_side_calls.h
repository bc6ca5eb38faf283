// The calls the service has no handler for, by design: the client library answers them itself (from
// what it holds, or through the auth server and the web services). One that reaches the service all
// the same comes back as it was sent, handled flag 0. In the area order of the call list.
#pragma once

#include "calls/call_factory.h"

using ServiceNeverServes = WireList<
    // callbacks, stand-alone messenger window
    CZTRegisterCallbackFunc,
    CZTResetCallbackFunc,
    CZTBringForwardStandAloneMsgFunc,
    CZTStartStandAloneMsgFunc,
    // logins to the auth server, initialize and finalize
    CZTLoginMessengerFunc,
    CZTLoginAuthFunc,
    CZTLogoutAuthFunc,
    CZTInitializeFunc,
    CZTLoginAuthSecurityCNFunc,
    CZTGetGameTokenFunc,
    CZTFinalizeFunc,
    CZTPCBangLoginFunc,
    CZTSetAuthClosedCallbackFunc,
    // note counts
    CZTGetCountFunc,
    CZTSetCountFunc,
    // domain, locale, passport, machine identifier, code page
    CZTGetDomainFunc,
    CZTSetLocaleFunc,
    CZTGetBrastelPassportFunc,
    CZTGetSecurityQuestionFunc,
    CZTGetBqHWIDFunc,
    CZTGetSecurityCodeCNFunc,
    CZTSetCodePageFunc,
    // friends: the list and one friend are the client's copy; the friend core has no handler for the
    // memo of a friend named by its id alone
    CZTGetFriendListFunc,
    CZTGetFriendInfoFunc,
    CZTChangeFriendMemoFunc,
    // block list and notes (the note web service)
    CZTGetRejectedUserListFunc,
    CZTAppendRejectedUserFunc,
    CZTRemoveRejectedUserFunc,
    CZTGetNoteBoxFunc,
    CZTSendNoteMsgFunc,
    CZTProcessNoteFunc,
    CZTGetNoteBox2Func,
    CZTSendAccuseNoteMsgFunc,
    // guild: the watch of the older form
    CZTMonitorGuildOnlineInfoFunc,
    // processes, addresses, paths, downloads, game information, connection settings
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
    // chat rooms of the older form, which the client library makes through the Ex calls
    CZTCreateChatRoomFunc,
    CZTJoinToChatRoomFunc,
    // a room's callback, which the client library's room object keeps
    CZTCRRegisterCallbackFunc,
    // a session's callback, which the client library keeps, and a file's events, which its file
    // session objects queue for their host
    CZTGSRegisterCallbackFunc,
    CZTFUDSGetFileEventFunc,
    // character link, game log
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
    CZTGameLogInitializeFunc,
    CZTGameLogFinalizeFunc,
    CZTGameLogWriteStageLogFunc,
    CZTGameLogWriteErrorLogFunc,
    CZTGameLogGetSessionIDFunc>;
