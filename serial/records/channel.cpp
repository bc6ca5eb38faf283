/*
 * Converts between the service's chat room records and the channel server's records. Room and
 * channel constructors and assignments lead into two copy functions, which share one template for
 * the fields that map one to one. Keys need more: a channel holds the guild key as two halves and
 * a user as the high half of the user key, so a user key survives the round trip only if its low
 * half is kChannelUserKeyLow. Message kinds are derived from reserved sender names and turned back
 * into them.
 */
#include "serial/records/channel.h"

#include "serial/records/chat_message.h"
#include "serial/records/guild.h"

namespace {

// The fields a room and a channel hold alike, copied into the channel or into the room.
template <bool kIntoChannel, class Room, class Channel>
void CopySharedFields(Room& room, Channel& channel) {
    // One list of pairs serves both directions. The branch not taken has to be dropped at compile
    // time, because the source record is const and assigning to it would not compile.
    const auto copy = [](auto& roomField, auto& channelField) {
        if constexpr (kIntoChannel) {
            channelField = roomField;
        } else {
            roomField = channelField;
        }
    };
    copy(room.roomType, channel.roomType);
    copy(room.uGameCode, channel.uGameCode);
    copy(room.guildName, channel.guildName);
    copy(room.roomName, channel.channelName);
    copy(room.password, channel.password);
    copy(room.capacity, channel.capacity);
    copy(room.roomFlags, channel.roomFlags);
    // Status and owner process exist only in the client form, so a plain CZTChannelInfo cannot be
    // passed to this template.
    copy(room.status, channel.status);
    copy(room.ownerProcess, channel.ownerProcess);
}

}  // namespace

void CopyChatRoomInfoExToChannelInfo(const CZTChatRoomInfoEx& room, CZTClientChannelInfo& channel) {
    CopySharedFields<true>(room, channel);
    // For example, guild key 0x0000001280000001 splits into 0x12 here and 0x80000001 below, where
    // the cast keeps the low 32 bits.
    channel.guildKeyHigh = uint32_t(room.guildKey >> 32);
    channel.guildKeyLow = uint32_t(room.guildKey);
    channel.ownerUserNumber = ChannelNumberFromUserKey(room.owner);
}

void CopyChannelInfoToChatRoomInfoEx(const CZTClientChannelInfo& channel, CZTChatRoomInfoEx& room) {
    CopySharedFields<false>(room, channel);
    room.guildKey = channel.GuildKey();
    // The low half is made anew: owner 0x0000000900000002 enters a channel as 9 and returns as
    // 0x0000000900010000.
    room.owner = UserKeyFromChannelNumber(channel.ownerUserNumber);
    room.roomSerial = channel.roomSerial;  // the other way the serial stays the channel's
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

CZTChannelMessage::CZTChannelMessage(const CZTChatMessage& message, uint32_t userNumber)
    : messageKind(ChannelMessageKindOfSender(message.szSenderName.view())),  // the full name, not the cut copy
      senderUserNumber(userNumber),
      senderVirtualIDcode(message.uVirtualIDcode),
      messageFlags(message.messageFlags) {
    // The target keeps 31 units, fewer than the chat message's name can hold, so a long name is
    // cut here.
    senderName.Assign(message.szSenderName.view());
    text.Assign(message.text.view());
}

CZTChatMessage::CZTChatMessage(const CZTChannelMessage& message, uint32_t gameCode)
    : uGameCode(gameCode), uVirtualIDcode(message.senderVirtualIDcode), messageFlags(message.messageFlags) {
    switch (message.messageKind) {
        // Two sender names lead to this kind, so a message from "_OPEN_" comes back as one from
        // "_NOTICE_".
        case kChannelMessageNotice: szSenderName = u"_NOTICE_"; break;
        case kChannelMessageSystem: szSenderName = u"_SYSTEM_"; break;
        default: szSenderName.Assign(message.senderName.view()); break;
    }
    // The chat message keeps at most 1023 units; the rest of a longer channel text is lost.
    text.Assign(message.text.view());
}

CZTChannelMemberInfo& CZTChannelMemberInfo::operator=(const CZTChatRoomMemberInfo& member) {
    userNumber = ChannelNumberFromUserKey(member.userKey);
    uVirtualIDcode = member.uVirtualIDcode;
    szNickName.Assign(member.szNickName.view());
    memberFlags = member.memberFlags;
    return *this;
}

CZTChatRoomMemberInfo::CZTChatRoomMemberInfo(const CZTChannelMemberInfo& member, uint32_t gameCode)
    : uGameCode(gameCode), uVirtualIDcode(member.uVirtualIDcode), memberFlags(member.memberFlags) {
    userKey = UserKeyFromChannelNumber(member.userNumber);
    szNickName = member.szNickName;
}

CZTGuildMemberInfo::CZTGuildMemberInfo(const CZTChannelMemberInfo& member)
    : userKey(UserKeyFromChannelNumber(member.userNumber)), uVirtualIDcode(member.uVirtualIDcode) {
    nickName.Assign(member.szNickName.view());
}

CZTGuildOnlineInfoEx::CZTGuildOnlineInfoEx(const CZTChannelInfo& channel,
                                           const std::vector<CZTChannelMemberInfo>& channelMembers)
    : guildKey(channel.GuildKey()),
      value1(channel.roomSerial),
      value2(uint32_t(channelMembers.size())),
      trailingValue(channel.uGameCode) {
    members.reserve(channelMembers.size());
    // Builds each guild member in place through its explicit constructor, keeping the order of the
    // channel's members.
    for (const CZTChannelMemberInfo& member : channelMembers) members.emplace_back(member);
}
