// Where the library sends the calls it does not answer itself: to the service, or to its own
// room and session objects by the request key. client/client_calls.cpp's dispatcher answers every
// other class of the call list; the kit's generated reference reads these lists too.
#pragma once

#include "calls/call_factory.h"

// Calls without a case: the service answers them.
using SentToService = WireList<
    CZTAttachToZTCOServerFunc,  // 0x1004
    CZTDetachFromZTCOServerFunc,  // 0x1005
    CZTSendRefreshMessageFunc,  // 0x1107
    CZTLoginBrastelPassportFunc,  // 0x110C
    CZTGetUserDataListFunc,  // 0x2002
    CZTGetConfigFunc,  // 0x2004
    CZTChangeConfigFunc,  // 0x2005
    CZTGetLocalConfigFunc,  // 0x2006
    CZTChangeLocalConfigFunc,  // 0x2007
    CZTRequestNewsFunc,  // 0x200C
    CZTCheckNewsFunc,  // 0x200D
    CZTConfirmNewFriendFunc,  // 0x4004
    CZTChangeFriendMemoFunc,  // 0x4006
    CZTAddFriendToCategoryFunc,  // 0x4007
    CZTDeleteFriendFromCategoryFunc,  // 0x4008
    CZTMoveFriendCategoryFunc,  // 0x4009
    CZTChangeFriendMemoExFunc,  // 0x400A
    CZTAddCategoryFunc,  // 0x4101
    CZTDeleteCategoryFunc,  // 0x4102
    CZTChangeCategoryNameFunc,  // 0x4103
    CZTChangeCategoryPropertyFunc,  // 0x4104
    CZTChangeCategoryAllowTypeFunc,  // 0x4105
    CZTSendNoteInfoFunc,  // 0x6004
    CZTSetSessionValueFunc,  // 0x8006
    CZTGetSessionValueFunc,  // 0x8007
    CZTGetServerInfoFunc,  // 0x801E
    CZTFindUserFunc,  // 0x9002
    CZTGetFindUserResultFunc,  // 0x9003
    CZTSendNoteExMsgFunc,  // 0x9004
    CZTSendReportMsgFunc,  // 0x9005
    CZTCreateChannelFunc,  // 0xA010
    CZTJoinChannelFunc,  // 0xA011
    CZTCHCloseFunc,  // 0xD001
    CZTCHGetChannelInfoFunc,  // 0xD002
    CZTCHChangeChannelInfoFunc,  // 0xD003
    CZTCHGetMemberInfoListFunc,  // 0xD004
    CZTCHChangeMyInfoFunc,  // 0xD005
    CZTCHInviteUserFunc,  // 0xD006
    CZTCHBanUserFunc,  // 0xD007
    CZTCHSendChannelMessageFunc>;  // 0xD008

// Room (0xB...) and session (0xC...) calls: the object of the request key answers, else the service.
using RoutedByKey = WireList<
    CZTCRRegisterCallbackFunc,  // 0xB001
    CZTCRCloseFunc,  // 0xB002
    CZTCRGetRoomInfoFunc,  // 0xB003
    CZTCRChangeRoomInfoFunc,  // 0xB004
    CZTCRChangeMyInfoFunc,  // 0xB005
    CZTCRGetMemberListFunc,  // 0xB006
    CZTCRInviteUserFunc,  // 0xB007
    CZTCRBanUserFunc,  // 0xB008
    CZTCRSendChatMessageFunc,  // 0xB009
    CZTCRGetMemberInfoFunc,  // 0xB00A
    CZTCRGetRoomInfoExFunc,  // 0xB00B
    CZTGSRegisterCallbackFunc,  // 0xC001
    CZTGSWantCloseFunc,  // 0xC002
    CZTGSGetSessionInfoFunc,  // 0xC003
    CZTGSSetServingProcessIDFunc,  // 0xC004
    CZTGSGetMemberListFunc,  // 0xC005
    CZTGSInviteUserFunc,  // 0xC006
    CZTGSGetInviteCandidateListFunc,  // 0xC007
    CZTGSInviteUserExFunc,  // 0xC008
    CZTCSSendChatMessageFunc,  // 0xC101
    CZTFUDSGetFileEventFunc,  // 0xC201
    CZTFUSSendFileFunc,  // 0xC202
    CZTFUSControlFunc,  // 0xC203
    CZTFDSControlFunc,  // 0xC301
    CZTFDSGetDownloadDirFunc,  // 0xC302
    CZTFDSSetDownloadDirFunc,  // 0xC303
    CZTWSSendWBMessageFunc,  // 0xC401
    CZTWSGetAssocSerialKeyFunc>;  // 0xC402
