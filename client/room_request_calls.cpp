#include "client/room_request_calls.h"

#include "client/client_object.h"
#include "client/objects/channel_object.h"
#include "client/objects/chat_room_object.h"
#include "config/client_string.h"
#include "config/game_info.h"
#include "platform/process.h"
#include "serial/events/chat_room_events.h"
#include "serial/events/message_events.h"

namespace {

constexpr uint32_t kRoomMissingError = 8;
constexpr uint32_t kRoomMissingString = 72;
constexpr uint32_t kJoinStatus = uint32_t(-1);

const GameInfo::CGameInfoManagerImpl& Games() { return *GameInfo::CGameInfoManagerImpl::GetInstance(); }

uint32_t Send(CZTClientObject& client, CZTFunc& call) { return client.SendFuncToService(call, client.sliceMs()); }

// The game whose sub code the high half of the room's 64-bit key is.
uint32_t GameOfRoomKey(const CZTChatRoomInfoEx& room) {
    return Games().GetGameCodeBySubCode(uint32_t(room.guildKey >> 32));
}

// The room's own game; a room that names none is one of the client's game.
uint32_t RoomGame(CZTClientObject& client, const CZTChatRoomInfoEx& room) {
    return room.uGameCode != 0 ? room.uGameCode : client.gameCode();
}

// The nickname of the user's game identity of the game and character; empty when there is none.
CZTFixedString<32> NicknameOf(CZTClientObject& client, uint32_t gameCode, uint32_t character) {
    for (const CZTVirtualUserInfo& user : client.ownData().virtualUsers())
        if (user.uGameCode == gameCode && user.uVirtualIDcode == character) return user.szNickName;
    return {};
}

// The own user record as a room member under the game identity.
CZTChatRoomMemberInfo OwnMember(CZTClientObject& client, uint32_t gameCode, uint32_t character) {
    CZTChatRoomMemberInfo member;
    static_cast<CZTRealUserInfo&>(member) = client.ownData().ownRecord();
    member.uGameCode = gameCode;
    member.uVirtualIDcode = character;
    return member;
}

// The join's room or channel never came: every window hears of it.
void ReportMissingRoom(CZTClientObject& client, uint32_t key) {
    client.ForwardEvent(CZTCRChatRoomErrorEvent(key, kRoomMissingError), true);
    const char16_t* text = ClientString::CStringManagerImpl::GetInstance()->GetString(kRoomMissingString);
    client.ForwardEvent(CZTServerMessageEvent(CZTMessageData(text ? text : u"")), true);
}

// The joined room or channel of the key, once the service's event has made its object (`wait`
// looks for it), is announced to the host's first window; when it does not come, every window
// hears of it.
template <class Wait>
void AnnounceJoined(CZTClientObject& client, uint32_t key, Wait wait) {
    if (key == 0) return;
    if (const auto joined = wait(key, client.objectWaitMs())) joined->BeginWaitForCallback(0);
    else ReportMissingRoom(client, key);
}

// A room of a game whose rooms are channels, joined as that channel under the client's game.
uint32_t JoinAsChannel(CZTClientObject& client, CZTJoinToChatRoomExFunc& call) {
    CZTJoinChannelFunc join;
    join.channel = CZTClientChannelInfo(call.room);
    join.channel.uGameCode = client.gameCode();
    join.channel.status = kRoomNotConnected;
    // Its notifications make this library's channel object only when they name this process.
    join.channel.ownerProcess = plat::CurrentProcessId();
    join.member.userNumber = uint32_t(client.ownData().ownRecord().userKey >> 32);
    join.member.uVirtualIDcode = call.uVirtualIDcode;
    join.member.szNickName = call.member.szNickName.view().empty()
                                 ? NicknameOf(client, client.gameCode(), call.uVirtualIDcode)
                                 : call.member.szNickName;
    join.member.memberFlags = kChannelMemberPresent;  // taking part
    join.guildFlag = 1;
    const uint32_t result = Send(client, join);
    call.keys = join.keys;
    AnnounceJoined(client, join.keys.Key(), [&](uint32_t key, int ms) { return client.objects().WaitForChannel(key, ms); });
    return result;
}

template <class Older, class Extended>
void Extend(const Older& call, Extended& extended) {
    extended.room = call.room.GetChatRoomInfoEx();
    extended.member = call.member;
    extended.host = call.host;
    extended.port = call.port;
}

}  // namespace

uint32_t AnswerCall(CZTClientObject& client, CZTCreateChatRoomFunc& call) {
    CZTCreateChatRoomExFunc extended;
    Extend(call, extended);
    return AnswerCall(client, extended);
}

uint32_t AnswerCall(CZTClientObject& client, CZTCreateChatRoomExFunc& call) {
    if (!client.attached()) return 0;
    CZTChatRoomInfoEx& room = call.room;
    room.owner = client.ownData().ownRecord().userKey;
    room.ownerProcess = plat::CurrentProcessId();
    const uint32_t memberGame = GameOfRoomKey(room);
    call.member = OwnMember(client, memberGame, call.uVirtualIDcode);
    if (const auto nickname = NicknameOf(client, memberGame, call.uVirtualIDcode); !nickname.view().empty())
        call.member.szNickName = nickname;
    // Such a game's rooms are channels: they are joined, never created.
    if (Games().HasChannelRooms(RoomGame(client, room))) return 0;
    return Send(client, call);
}

uint32_t AnswerCall(CZTClientObject& client, CZTJoinToChatRoomFunc& call) {
    CZTJoinToChatRoomExFunc extended;
    Extend(call, extended);
    const uint32_t result = AnswerCall(client, extended);
    call.keys = extended.keys;
    return result != 0 ? 1 : 0;
}

uint32_t AnswerCall(CZTClientObject& client, CZTJoinToChatRoomExFunc& call) {
    if (!client.attached()) return 0;
    CZTChatRoomInfoEx& room = call.room;
    if (room.uGameCode == 0) room.uGameCode = client.gameCode();
    const bool channelRooms = Games().HasChannelRooms(room.uGameCode);
    const uint32_t memberGame = channelRooms ? client.gameCode() : GameOfRoomKey(room);
    call.member = OwnMember(client, memberGame, call.uVirtualIDcode);
    call.member.status = kJoinStatus;
    // Without a game identity of that game the member keeps the user's nickname, as in a room he
    // creates: an empty name would sign all his lines with nothing.
    if (const auto nickname = NicknameOf(client, memberGame, call.uVirtualIDcode); !nickname.view().empty())
        call.member.szNickName = nickname;
    if (channelRooms) return JoinAsChannel(client, call);
    // The room's notifications make this library's room object only when they name this process.
    room.ownerProcess = plat::CurrentProcessId();
    const uint32_t result = Send(client, call);
    AnnounceJoined(client, call.keys.Key(), [&](uint32_t key, int ms) { return client.objects().WaitForRoom(key, ms); });
    return result;
}
