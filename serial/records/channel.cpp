#include "serial/records/channel.h"

void CopyChatRoomInfoExToChannelInfo(const CZTChatRoomInfoEx& room, CZTClientChannelInfo& channel) {
    channel.roomType = room.roomType;
    channel.guildKeyHigh = uint32_t(room.guildKey >> 32);
    channel.guildKeyLow = uint32_t(room.guildKey);
    channel.uGameCode = room.uGameCode;
    channel.guildName = room.guildName;
    channel.channelName = room.roomName;
    channel.password = room.password;
    channel.capacity = room.capacity;
    channel.roomFlags = room.roomFlags;
    channel.ownerUserNumber = ChannelNumberFromUserKey(room.owner);
    channel.status = room.status;
    channel.ownerProcess = room.ownerProcess;
}

void CopyChannelInfoToChatRoomInfoEx(const CZTClientChannelInfo& channel, CZTChatRoomInfoEx& room) {
    room.roomType = channel.roomType;
    room.guildKey = channel.GuildKey();
    room.roomSerial = channel.roomSerial;
    room.uGameCode = channel.uGameCode;
    room.guildName = channel.guildName;
    room.roomName = channel.channelName;
    room.password = channel.password;
    room.capacity = channel.capacity;
    room.roomFlags = channel.roomFlags;
    room.owner = UserKeyFromChannelNumber(channel.ownerUserNumber);
    room.status = channel.status;
    room.ownerProcess = channel.ownerProcess;
}

CZTClientChannelInfo::CZTClientChannelInfo(const CZTChatRoomInfoEx& room) { CopyChatRoomInfoExToChannelInfo(room, *this); }

CZTClientChannelInfo& CZTClientChannelInfo::operator=(const CZTChatRoomInfoEx& room) {
    CopyChatRoomInfoExToChannelInfo(room, *this);
    return *this;
}

CZTChatRoomInfoEx::CZTChatRoomInfoEx(const CZTClientChannelInfo& channel) { CopyChannelInfoToChatRoomInfoEx(channel, *this); }

CZTChatRoomInfoEx& CZTChatRoomInfoEx::operator=(const CZTClientChannelInfo& channel) {
    CopyChannelInfoToChatRoomInfoEx(channel, *this);
    return *this;
}

// Exact unit equality: the names are fixed ASCII markers, and a locale's collation could make
// other texts (ignorable characters, other normal forms) pass for them.
ChannelMessageKind ChannelMessageKindOfSender(std::u16string_view senderName) {
    if (senderName == u"_SYSTEM_") return kChannelMessageSystem;
    if (senderName == u"_NOTICE_" || senderName == u"_OPEN_") return kChannelMessageNotice;
    return kChannelMessageOrdinary;
}
