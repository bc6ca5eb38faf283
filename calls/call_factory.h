// The call factory: every call class that can be made from a code, in one list. A class joins the
// factory, the class-name table and the round-trip tests by its line here.
#pragma once

#include <cstddef>
#include <memory>

#include "calls/block_list.h"
#include "calls/categories.h"
#include "calls/channel.h"
#include "calls/character_link.h"
#include "calls/chat_room.h"
#include "calls/configuration.h"
#include "calls/core.h"
#include "calls/friends.h"
#include "calls/game.h"
#include "calls/game_log.h"
#include "calls/general_session.h"
#include "calls/guild.h"
#include "calls/identity.h"
#include "calls/login.h"
#include "calls/notes.h"
#include "calls/process.h"
#include "calls/profile.h"
#include "calls/rooms.h"
#include "calls/session_kinds.h"
#include "calls/session_requests.h"
#include "calls/settings.h"
#include "calls/url.h"
#include "calls/user_info.h"
#include "calls/virtual_user.h"
#include "serial/func.h"
#include "serial/wire_dispatch.h"
#include "serial/wire_factory.h"

using AllCalls = WireList<
    // callbacks, attach and detach, stand-alone messenger window
    CZTRegisterCallbackFunc,
    CZTResetCallbackFunc,
    CZTAttachToZTCOServerFunc,
    CZTDetachFromZTCOServerFunc,
    CZTBringForwardStandAloneMsgFunc,
    CZTStartStandAloneMsgFunc,
    // virtual users (game-character identities)
    CZTLoginVirtualFunc,
    CZTLogoutVirtualFunc,
    CZTGetMyVirtualUserListFunc,
    CZTChangeMyPositionFunc,
    CZTSendRefreshMessageFunc,
    CZTChangeMyLevelFunc,
    CZTRemoveMyVirtualUserFunc,
    // logins, initialize and finalize
    CZTLoginPassportFunc,
    CZTLoginBrastelPassportFunc,
    CZTLoginMessengerFunc,
    CZTLogoutMessengerFunc,
    CZTLoginAuthFunc,
    CZTLogoutAuthFunc,
    CZTInitializeFunc,
    CZTLoginAuthSecurityCNFunc,
    CZTGetGameTokenFunc,
    CZTFinalizeFunc,
    CZTPCBangLoginFunc,
    CZTSetAuthClosedCallbackFunc,
    // own profile, settings and news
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
    // domain, statistics, locale, passport, machine identifier, code page
    CZTGetDomainFunc,
    CZTSetStatInfoFunc,
    CZTSetLocaleFunc,
    CZTGetBrastelPassportFunc,
    CZTGetSecurityQuestionFunc,
    CZTGetBqHWIDFunc,
    CZTGetSecurityCodeCNFunc,
    CZTSetCodePageFunc,
    // friends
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
    // friend categories
    CZTAddCategoryFunc,
    CZTDeleteCategoryFunc,
    CZTChangeCategoryNameFunc,
    CZTChangeCategoryPropertyFunc,
    CZTChangeCategoryAllowTypeFunc,
    // block list
    CZTGetRejectedUserListFunc,
    CZTAppendRejectedUserFunc,
    CZTRemoveRejectedUserFunc,
    // notes
    CZTGetNoteBoxFunc,
    CZTSendNoteMsgFunc,
    CZTProcessNoteFunc,
    CZTSendNoteInfoFunc,
    CZTGetNoteBox2Func,
    CZTSendAccuseNoteMsgFunc,
    // guild
    CZTMonitorGuildOnlineInfoFunc,
    CZTGetMyGuildListExFunc,
    CZTMonitorGuildOnlineInfoExFunc,
    // processes, addresses, paths, downloads, game information, configuration, server information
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
    // user information, search, reports, custom notification
    CZTGetUserInfoFunc,
    CZTFindUserFunc,
    CZTGetFindUserResultFunc,
    CZTSendNoteExMsgFunc,
    CZTSendReportMsgFunc,
    CZTCustomNotifyFunc,
    // session requests, chat-room and channel creation and joining
    CZTRequestChatSessionFunc,
    CZTRequestMultiChatSessionFunc,
    CZTRequestFileUploadSessionFunc,
    CZTRequestWBSessionFunc,
    CZTReplySessionRequestFunc,
    CZTCreateChatRoomFunc,
    CZTJoinToChatRoomFunc,
    CZTRequestSessionToOtherFunc,
    CZTCreateChatRoomExFunc,
    CZTJoinToChatRoomExFunc,
    CZTRequestChatSessionExFunc,
    CZTRequestFileUploadSessionExFunc,
    CZTCreateChannelFunc,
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
    // general session
    CZTGSRegisterCallbackFunc,
    CZTGSWantCloseFunc,
    CZTGSGetSessionInfoFunc,
    CZTGSSetServingProcessIDFunc,
    CZTGSGetMemberListFunc,
    CZTGSInviteUserFunc,
    CZTGSGetInviteCandidateListFunc,
    CZTGSInviteUserExFunc,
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

using CallFactory = WireFactory<CZTFunc, CallCode, AllCalls>;

// A new default-constructed call of the code's class, or null for a code without one. Codes compare
// as whole 32-bit values.
std::unique_ptr<CZTFunc> CreateFuncByCode(CallCode code);

struct DecodedCall {
    std::unique_ptr<CZTFunc> call;  // null for a code the factory does not make
    bool accepted = false;          // the frame attached and the call's section was read
};

// Decodes the frame of `size` bytes at `frame` (read in place, never beyond `size`, and left the
// caller's) into a new call of the code's class, reading the fields of `direction`. A refused frame
// still gives the call, with whatever the partial read left, and accepted false: it must not be run
// or answered as a call. The code travels beside the frame, which cannot tell it: a section of
// another call's code reads as this code's class.
DecodedCall DecodeCallFrame(CallCode code, CallDirection direction, const void* frame, size_t size);

// Hands the call to the side's On overload for its class (serial/wire_dispatch.h).
template <class Side>
DispatchFate DispatchCall(Side& side, CZTFunc& call) {
    return DispatchToSide<CallFactory>(side, call);
}
