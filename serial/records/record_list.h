// The one list of the data records, for the code that must visit every one of them (the round-trip
// test, the fuzzer). A record joins by its line here.
#pragma once

#include <utility>

#include "serial/records/bq_user.h"
#include "serial/records/category.h"
#include "serial/records/channel.h"
#include "serial/records/chat_message.h"
#include "serial/records/chat_room.h"
#include "serial/records/file.h"
#include "serial/records/find_user.h"
#include "serial/records/friend.h"
#include "serial/records/game.h"
#include "serial/records/game_info.h"
#include "serial/records/guild.h"
#include "serial/records/message_data.h"
#include "serial/records/note.h"
#include "serial/records/report.h"
#include "serial/records/session.h"
#include "serial/records/user.h"
#include "serial/wire_factory.h"

using AllRecords = WireList<
    CZTAvatarItemInfo, CZTAvatarFullInfo, CZTDefaultUserInfo, CZTRealUserInfo, CZTVirtualUserInfo,
    CZTRealFriendInfo, CZTVirtualFriendInfo, CZTFriendInfo, CZTFriendList,
    CZTCategoryInfo, CZTCateFriendInfo, CZTRejectedUser,
    CZTCharacter, CZTNoteInfo2, CZTNoteInfo, CZTNoteInfoEx,
    CZTReportInfo, CZTChatMessage, CZTFileEvent, CZTFilePath,
    CZTMyGameInfo, CZTGuildInfoEx, CZTGuildListExInfo, CZTGuildMemberInfo, CZTGuildOnlineInfoEx, CZTGuildOnlineInfo,
    CZTFindUserRequestInfo, CZTFindUserInfo,
    CZTMessageData, CZTRequestNewFriendData, CZTRequestSessionData, CZTCustomNotifyData,
    CZTSessionInfo, CZTSessionMemberInfo, CZTSessionMemberList, CZTChatRoomMemberInfo, CZTChatRoomMemberList,
    CZTGuildMemberLevelInfo, CZTChatRoomInfoEx, CZTChatRoomInfo,
    CZTGameCode, CZTGameServerCode, CZTGameInfo, CZTGameListData, CZTConnConfig,
    CZTChannelInfo, CZTClientChannelInfo, CZTChannelMemberInfo, CZTChannelMemberInfoList, CZTChannelMessage,
    CBqUserInfo>;

// Calls f.template operator()<T>() for every class of the list, in order.
template <class... Ts, class F>
void ForEachWireClass(WireList<Ts...>, F&& f) {
    (f.template operator()<Ts>(), ...);
}

template <class... Ts>
constexpr size_t WireListSize(WireList<Ts...>) {
    return sizeof...(Ts);
}
