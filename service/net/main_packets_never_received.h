// The server packets that never come to the service on its main connection: the service sends them,
// they travel on the connections of sessions, chat rooms, channels and guilds, or between the
// servers. One arriving there all the same is dropped. The catalogue's order.
#pragma once

#include "service/net/packets/server_packets.h"

using MainConnectionNeverReceived = WireList<
    // sent by the service: keep-alive, logout notice, the logins
    CHelloPacket,
    CCloseConnectionPacket,
    CLoginPacket,
    CLoginPassportPacket,
    CLoginBrastelPassportPacket,
    // sent by the service: profile changes, game identities, the user search, news, statistics,
    // system information
    CChangeUserInfoPacket,
    CVirtualUserInfoPacket,
    CFindUserPacket,
    CRequestNewsPacket,
    CStatisticsPacket,
    CUserSysInfoPacket,
    // sent by the service: friend answers and category requests, which the server confirms with the
    // friend list's packets
    CConfirmNewFriendPacket,
    CCategoryInfoPacket,
    // notes: the note box is the note web service's; reports and extended notes are sent
    CNoteBoxInfoPacket,
    CReportPacket,
    CNoteExPacket,
    // on the sessions' own connections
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
    // on the connections of chat rooms, channels and guilds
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
    CGuildChatMessagePacket,
    // between servers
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
