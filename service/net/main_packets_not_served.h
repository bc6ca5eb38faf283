// The server packets that no handler of the main connection serves yet: a packet of one of these
// classes arriving on the main connection is dropped. Serving one is an On overload of the
// main-connection side (MessengerLogin) in place of its line. The catalogue's order.
#pragma once

#include "service/net/packets/server_packets.h"

using MainConnectionNotServed = WireList<
    // sent by the service, never received: keep-alive, logout notice, the logins
    CHelloPacket,
    CCloseConnectionPacket,
    CLoginPacket,
    CLoginPassportPacket,
    CLoginBrastelPassportPacket,
    // own profile and user searches
    CChangeUserInfoPacket,
    CUserInfoChangedPacket,
    CVirtualUserInfoPacket,
    CGetUserInfoPacket,
    CFindUserPacket,
    CFindUserReplyPacket,
    // server configuration, guild list, messages, data lists, attendance, news
    CGuildListPacket,
    CMessagePacket,
    CAttendanceEventPacket,
    CRequestNewsPacket,
    // crash dumps, log files, statistics, system information
    CExceptionDataPacket,
    CLogReportPacket,
    CStatisticsPacket,
    CUserSysInfoPacket,
    CEnableCollectSysEventPacket,
    // the friend list
    CConfirmNewFriendPacket,
    CCategoryInfoPacket,
    // notes
    CNoteBoxInfoPacket,
    CReportPacket,
    CNoteExPacket,
    CCustomNotifyPacket,
    // sessions: the rest arrives on the sessions' own connections
    CRequestSessionPacket,
    CReplySessionRequestPacket,
    CSessionControlPacket,
    CLeaveSessionPacket,
    CCheckConnectionPacket,
    CChatMessagePacket,
    CSendFilePacket,
    CGetFilePacket,
    CCancelFilePacket,
    CFileDataPacket,
    CFileAckPacket,
    CWhiteBoardMsgPacket,
    CWhiteBoardAckPacket,
    // chat rooms, channels and guild presence (the guild online information also arrives here)
    CRequestChatRoomPacket,
    CReplyChatRoomPacket,
    CChatRoomMemberPacket,
    CChatRoomControlPacket,
    CChatRoomMessagePacket,
    CChannelJoinPacket,
    CChannelJoinReplyPacket,
    CChannelControlPacket,
    CChannelMessagePacket,
    CChannelMemberPacket,
    CGuildOnlineInfoPacket,
    CGuildChatMessagePacket,
    // between servers: the service never sees them
    CRegisterLoginServerPacket,
    CLoginServerInfoPacket,
    CLSGeneralMessagePacket,
    CRegisterSessionServerPacket,
    CServerStatInfoPacket,
    CRequestServerConfigPacket,
    CServerManagePacket,
    CGSGeneralPacket,
    CNotifyPacket,
    CLogFlushPacket,
    CAddUserPacket,
    CDeleteUserPacket,
    CCheckFriendPacket,
    CCheckUserLoginPacket,
    CRemoveVirtualUserPacket,
    CRemoveVirtualFriendPacket,
    CRejectedUserPacket,
    CFriendManagePacket,
    CCharacterManagePacket,
    CCheckSessionKeyPacket,
    CCheckSessionOnPacket,
    CGuildMemberStatusPacket,
    CGuildDefaultChatRoomInfoPacket,
    CMassiveNotePacket>;
