// The call factory: every call class that can be made from a code, in one list. A class joins the
// factory, the class-name table and the round-trip tests by its line here.
#pragma once

#include <memory>

#include "calls/configuration.h"
#include "calls/core.h"
#include "calls/game.h"
#include "calls/identity.h"
#include "calls/process.h"
#include "calls/profile.h"
#include "calls/settings.h"
#include "calls/url.h"
#include "calls/virtual_user.h"
#include "calls/block_list.h"
#include "calls/categories.h"
#include "calls/chat_room.h"
#include "calls/friends.h"
#include "calls/general_session.h"
#include "calls/guild.h"
#include "calls/notes.h"
#include "calls/rooms.h"
#include "calls/session_kinds.h"
#include "calls/session_requests.h"
#include "calls/user_info.h"
#include "serial/func.h"
#include "serial/wire_factory.h"

using AllCalls = WireList<
    CZTRegisterCallbackFunc,
    CZTResetCallbackFunc,
    CZTAttachToZTCOServerFunc,
    CZTDetachFromZTCOServerFunc,
    CZTBringForwardStandAloneMsgFunc,
    CZTStartStandAloneMsgFunc,
    CZTLoginVirtualFunc,
    CZTLogoutVirtualFunc,
    CZTGetMyVirtualUserListFunc,
    CZTChangeMyPositionFunc,
    CZTSendRefreshMessageFunc,
    CZTGetMyInfoFunc,
    CZTGetUserDataListFunc,
    CZTChangeMyInfoFunc,
    CZTGetConfigFunc,
    CZTChangeConfigFunc,
    CZTGetLocalConfigFunc,
    CZTChangeLocalConfigFunc,
    CZTGetCountFunc,
    CZTSetCountFunc,
    CZTChangeNicknameFunc,
    CZTChangeMetaDataFunc,
    CZTRequestNewsFunc,
    CZTCheckNewsFunc,
    CZTGetDomainFunc,
    CZTSetStatInfoFunc,
    CZTSetLocaleFunc,
    CZTGetBrastelPassportFunc,
    CZTGetSecurityQuestionFunc,
    CZTGetBqHWIDFunc,
    CZTGetSecurityCodeCNFunc,
    CZTSetCodePageFunc,
    CZTExecutePatcherFunc,
    CZTExecuteLauncherFunc,
    CZTExecuteCommonFunc,
    CZTGetUrlFunc,
    CZTGetPathFunc,
    CZTSetSessionValueFunc,
    CZTGetSessionValueFunc,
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
    CZTRestrictedWordsFunc,
    CZTMinimizeAllFunc,
    CZTLogReportSyncFunc,
    CZTSetServerInfoFunc,
    CZTDownloadGuildMarkFileFunc,
    CZTGetServerInfoFunc,
    CZTWriteToWiselogFunc,
    CZTExecuteTPVInstallerFunc,
    CZTOpenGameSummaryFunc,
    // notes, block list, friends, categories, sessions, rooms and channels, guilds, users
    CZTGetNoteBoxFunc,
    CZTSendNoteMsgFunc,
    CZTProcessNoteFunc,
    CZTSendNoteInfoFunc,
    CZTGetNoteBox2Func,
    CZTSendAccuseNoteMsgFunc,
    CZTGetRejectedUserListFunc,
    CZTAppendRejectedUserFunc,
    CZTRemoveRejectedUserFunc,
    CZTGetFriendListFunc,
    CZTGetFriendInfoFunc,
    CZTRequestNewFriendFunc,
    CZTConfirmNewFriendFunc,
    CZTBlockFriendFunc,
    CZTChangeFriendMemoFunc,
    CZTAddFriendToCategoryFunc,
    CZTDeleteFriendFromCategoryFunc,
    CZTMoveFriendCategoryFunc,
    CZTChangeFriendMemoExFunc,
    CZTAddCategoryFunc,
    CZTDeleteCategoryFunc,
    CZTChangeCategoryNameFunc,
    CZTChangeCategoryPropertyFunc,
    CZTChangeCategoryAllowTypeFunc,
    CZTRequestChatSessionFunc,
    CZTRequestMultiChatSessionFunc,
    CZTRequestFileUploadSessionFunc,
    CZTRequestWBSessionFunc,
    CZTReplySessionRequestFunc,
    CZTRequestSessionToOtherFunc,
    CZTRequestChatSessionExFunc,
    CZTRequestFileUploadSessionExFunc,
    CZTCreateChatRoomFunc,
    CZTJoinToChatRoomFunc,
    CZTCreateChatRoomExFunc,
    CZTJoinToChatRoomExFunc,
    CZTCreateChannelFunc,
    CZTJoinChannelFunc,
    CZTMonitorGuildOnlineInfoFunc,
    CZTGetMyGuildListExFunc,
    CZTMonitorGuildOnlineInfoExFunc,
    CZTGetUserInfoFunc,
    CZTFindUserFunc,
    CZTGetFindUserResultFunc,
    CZTSendNoteExMsgFunc,
    CZTSendReportMsgFunc,
    // chat rooms, general sessions, chat, file-transfer and whiteboard sessions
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
    CZTGSRegisterCallbackFunc,
    CZTGSWantCloseFunc,
    CZTGSGetSessionInfoFunc,
    CZTGSSetServingProcessIDFunc,
    CZTGSGetMemberListFunc,
    CZTGSInviteUserFunc,
    CZTGSGetInviteCandidateListFunc,
    CZTGSInviteUserExFunc,
    CZTCSSendChatMessageFunc,
    CZTFUDSGetFileEventFunc,
    CZTFUSSendFileFunc,
    CZTFUSControlFunc,
    CZTFDSControlFunc,
    CZTFDSGetDownloadDirFunc,
    CZTFDSSetDownloadDirFunc,
    CZTWSSendWBMessageFunc,
    CZTWSGetAssocSerialKeyFunc>;

using CallFactory = WireFactory<CZTFunc, CallCode, AllCalls>;

// A new default-constructed call of the code's class, or null for a code without one. Codes compare
// as whole 32-bit values.
std::unique_ptr<CZTFunc> CreateFuncByCode(CallCode code);
