// Every data record class in one list, for what must run over all of them: the random round-trip
// test and the record fuzzer. A record joins both by its line here.
#pragma once

#include <cstddef>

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

template <class... Ts>
struct RecordList {
    static constexpr size_t kCount = sizeof...(Ts);

    // Calls f.template operator()<T>() for every record of the list.
    template <class F>
    static void ForEach(F&& f) {
        (f.template operator()<Ts>(), ...);
    }
};

using AllRecords = RecordList<
    CZTAvatarItemInfo, CZTAvatarFullInfo, CZTDefaultUserInfo, CZTRealUserInfo, CZTVirtualUserInfo,
    CZTRealFriendInfo, CZTVirtualFriendInfo, CZTFriendInfo, CZTFriendList,
    CZTCategoryInfo, CZTCateFriendInfo, CZTRejectedUser,
    CZTCharacter, CZTNoteInfo2, CZTNoteInfo, CZTNoteInfoEx,
    CZTReportInfo, CZTChatMessage, CZTFileEvent, CZTFilePath,
    CZTMyGameInfo, CZTGuildInfoEx, CZTGuildListExInfo, CZTGuildMemberInfo, CZTGuildOnlineInfoEx, CZTGuildOnlineInfo,
    CZTFindUserRequestInfo, CZTFindUserInfo,
    CZTSessionInfo, CZTSessionMemberInfo, CZTSessionMemberList, CZTChatRoomMemberInfo, CZTChatRoomMemberList,
    CZTGuildMemberLevelInfo, CZTChatRoomInfoEx, CZTChatRoomInfo,
    CZTMessageData, CZTRequestNewFriendData, CZTRequestSessionData, CZTCustomNotifyData,
    CZTGameCode, CZTGameServerCode, CZTGameInfo, CZTGameListData, CZTConnConfig,
    CZTChannelInfo, CZTClientChannelInfo, CZTChannelMemberInfo, CZTChannelMemberInfoList, CZTChannelMessage>;
