// Every record filled with random non-default values survives encode -> decode -> equal: a read or
// write order slip that mostly-zero defaults hide shows up here.
#include <gtest/gtest.h>

#include <type_traits>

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
#include "serial/wire_testing.h"

namespace {

template <class... Ts>
struct Records {
    template <class F>
    static void ForEach(F&& f) {
        (f.template operator()<Ts>(), ...);
    }
};

using AllRecords = Records<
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
    CZTChannelInfo, CZTClientChannelInfo, CZTChannelMemberInfo, CZTChannelMemberInfoList, CZTChannelMessage>;

TEST(Records, RandomValuesRoundTrip) {
    AllRecords::ForEach([]<class T>() {
        for (uint64_t seed = 1; seed <= 4; ++seed) {
            T record;
            qtest::FillRandomly(record, seed * 104729 + sizeof(T));
            if constexpr (!std::is_base_of_v<CZTAvatarItemInfo, T>) {  // the avatars carry nothing
                SCOPED_TRACE(std::string(wire_detail::RawTypeName<T>()));
                EXPECT_FALSE(record == T());
            }
            qtest::ExpectRoundTrip(record);
        }
    });
}

}  // namespace
