/*
 * Pins down the wire bytes of the channel records and the rules for converting them to and from
 * rooms, members, guild presence and chat messages. The encoding tests compare with literal bytes,
 * so a reordered or resized field shows up even if encoder and decoder still agree with each
 * other. The conversion tests start from values that differ from the defaults, convert there and
 * back, and check both what is carried and what the target keeps. Several inputs sit on an edge,
 * such as a low key half with its top bit set or a name longer than its field.
 */
#include "serial/records/channel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/golden.h"
#include "serial/records/chat_message.h"
#include "serial/records/guild.h"
#include "serial/records/record_testing.h"

namespace {

using qtest::DecodeFrom;
using qtest::Encoded;
using qtest::Hex;
using qtest::Section;

// Sizes in the case names include the 8-byte section header. A default channel has ten 4-byte
// numbers and three empty strings of one byte each, so 43 + 8 = 51; status and owner process bring
// the client form to 59.
TEST(ChannelRecords, DefaultsHaveTheirBytes) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"channel (51 bytes)", Encoded(CZTChannelInfo()),
         Section("hi", 1, Hex("00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00  00"
                                 "00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00"))},
        {"client channel (59 bytes)", Encoded(CZTClientChannelInfo()),
         Section("hi", 2, Hex("00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00  00"
                                 "00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00"
                                 "04 00 00 00  00 00 00 00"))},
        {"member (22 bytes)", Encoded(CZTChannelMemberInfo()),
         Hex("01 01 6D 68 0E 00 00 00  00 00 00 00  00 00 00 00  00  00  00 00 00 00")},
        {"member list", Encoded(CZTChannelMemberInfoList()), Hex("01 01 6C 68 04 00 00 00  00 00 00 00")},
        {"message", Encoded(CZTChannelMessage()),
         Section("hs", 1, Hex("00 00 00 00  00 00 00 00  00 00 00 00  00  00 00 00 00  00 00 00 00"
                                 "00  00  00 00 00 00"))},
    };
    // The checks are EXPECTs under a trace, so one wrong record does not hide the results of the
    // others.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_BYTES(c.bytes, c.expected);
    }
}

TEST(ChannelRecords, FieldsTravelInTheirOrder) {
    CZTClientChannelInfo channel;
    // The numbers run from 1 to 12 in wire order, so two exchanged fields would change the
    // expected bytes.
    channel.roomSerial = 1, channel.spare1 = 2, channel.roomType = 3, channel.uGameCode = 4;
    channel.guildKeyHigh = 5, channel.channelName = u"N", channel.password = u"P", channel.capacity = 6;
    channel.roomFlags = 7, channel.ownerUserNumber = 8, channel.spare2 = 9, channel.guildKeyLow = 10;
    channel.guildName = u"G", channel.status = 11, channel.ownerProcess = 12;
    // The guild key halves are not neighbours on the wire: the high one is the 05 before the name,
    // the low one the 0A after the second spare word.
    EXPECT_BYTES(Encoded(channel),
                 Section("hi", 2, Hex("01 00 00 00  02 00 00 00  03 00 00 00  04 00 00 00  05 00 00 00"
                                         "04 4E 00  04 50 00  06 00 00 00  07 00 00 00  08 00 00 00"
                                         "09 00 00 00  0A 00 00 00  04 47 00  0B 00 00 00  0C 00 00 00")));

    // Numbers and one-letter texts differ from each other here too, which tells the two spare
    // words and the three strings apart.
    CZTChannelMessage message;
    message.messageKind = 1, message.senderUserNumber = 2, message.senderVirtualIDcode = 3;
    message.senderName = u"S", message.spare1 = 4, message.spare2 = 5, message.text = u"T";
    message.spareText = u"X", message.messageFlags = 6;
    EXPECT_BYTES(Encoded(message),
                 Section("hs", 1, Hex("01 00 00 00  02 00 00 00  03 00 00 00  04 53 00  04 00 00 00"
                                         "05 00 00 00  04 54 00  04 58 00  06 00 00 00")));

    CZTChannelMemberInfo member;
    member.userNumber = 1, member.uVirtualIDcode = 2, member.szNickName = u"K", member.memberText = u"M";
    member.memberFlags = kChannelMemberPresent;
    EXPECT_BYTES(Encoded(member),
                 Section("hm", 1, Hex("01 00 00 00  02 00 00 00  04 4B 00  04 4D 00  01 00 00 00")));
}

TEST(ChannelRecords, BothChannelFormsReadEachOthersSections) {
    CZTClientChannelInfo client;
    client.roomSerial = 0x31, client.guildName = u"G", client.status = kRoomEstablished, client.ownerProcess = 9;
    CZTChannelInfo plain;
    plain.roomSerial = 0x32, plain.guildName = u"H";

    CZTChannelInfo plainBack;
    // The client form's extra fields come last in its section, so the plain form can read its own
    // fields first and pass over the remainder.
    ASSERT_EQ(DecodeFrom(plainBack, Encoded(client)), 1);  // skips status and owner process
    EXPECT_EQ(plainBack.roomSerial, 0x31u);
    EXPECT_EQ(plainBack.guildName.view(), u"G");
    // The version stays that of the receiving class, though the section read was version 2.
    EXPECT_EQ(plainBack.version, 1u);

    CZTClientChannelInfo clientBack;
    ASSERT_EQ(DecodeFrom(clientBack, Encoded(plain)), 1);  // finds neither: 0 for both
    EXPECT_EQ(clientBack.roomSerial, 0x32u);
    EXPECT_EQ(clientBack.guildName.view(), u"H");
    // A new client channel starts with kRoomNotConnected, encoded as 4 above, so the 0 shows that
    // decoding replaced the default.
    EXPECT_EQ(clientBack.status, 0u);
    EXPECT_EQ(clientBack.ownerProcess, 0u);
    EXPECT_EQ(clientBack.version, 2u);
}

TEST(ChannelRecords, CopiesAndBaseAssignmentKeepWhatTheyDoNotHold) {
    CZTChannelInfo plain;
    plain.roomSerial = 5, plain.channelName = u"N", plain.guildKeyLow = 7;

    // Uses the explicit constructor from the plain form, which assigns the base part over
    // default-initialized client fields.
    const CZTClientChannelInfo made(plain);
    EXPECT_EQ(made.roomSerial, 5u);
    EXPECT_EQ(made.channelName.view(), u"N");
    EXPECT_EQ(made.status, uint32_t(kRoomNotConnected));
    // The source has version 1; assigning the base part does not bring it along.
    EXPECT_EQ(made.version, 2u);

    CZTClientChannelInfo client;
    client.status = kRoomEstablished, client.ownerProcess = 0x55;
    // The overload taking CZTChannelInfo is chosen here, so the client's own status and process
    // must survive.
    client = plain;  // the base fields alone
    EXPECT_EQ(client.roomSerial, 5u);
    EXPECT_EQ(client.guildKeyLow, 7u);
    EXPECT_EQ(client.status, uint32_t(kRoomEstablished));
    EXPECT_EQ(client.ownerProcess, 0x55u);
    EXPECT_EQ(client.version, 2u);

    CZTClientChannelInfo copy;
    // With a client channel on the right, the implicit copy assignment is the better match, and
    // status and owner process are copied as well.
    copy = client;
    EXPECT_TRUE(copy == client);
    EXPECT_EQ(copy.ownerProcess, 0x55u);

    // A member-wise copy: the target keeps its own header bytes.
    CZTChannelInfo target;
    // Set on the target alone, to see whether assignment touches the header bytes. The equality
    // below must hold with this value still in place.
    target.cryptorVersion = 1;
    target = plain;
    EXPECT_EQ(target.cryptorVersion, 1u);
    EXPECT_TRUE(target == plain);
}

// Gives each test its own channel with distinct values, so that a field missed or mixed up by a
// conversion is noticed.
CZTClientChannelInfo FilledChannel() {
    CZTClientChannelInfo channel;
    channel.roomSerial = 0x44, channel.spare1 = 0x51, channel.spare2 = 0x52;
    channel.roomType = 1, channel.uGameCode = 0x10002;
    // The low half has its top bit set, to expose a sign extension when the halves are joined.
    channel.guildKeyHigh = 0x12, channel.guildKeyLow = 0x80000001;
    channel.channelName = u"name", channel.password = u"pw", channel.guildName = u"guild";
    channel.capacity = 30, channel.roomFlags = kRoomFlagPublic, channel.ownerUserNumber = 0xABCD;
    channel.status = kRoomEstablished, channel.ownerProcess = 0x1234;
    return channel;
}

TEST(ChannelConversion, ChannelIntoRoomAndBack) {
    const CZTClientChannelInfo channel = FilledChannel();
    const CZTChatRoomInfoEx room(channel);
    // A sign-extended low half would be 0xFFFFFFFF80000001 and would wipe out the 0x12 above it.
    EXPECT_EQ(room.guildKey, 0x0000001280000001u);  // the low part is not sign-extended
    // User number 0xABCD becomes the high half, and kChannelUserKeyLow fills the low half.
    EXPECT_EQ(room.owner, 0x0000ABCD00010000u);
    EXPECT_EQ(room.roomSerial, 0x44u);
    EXPECT_EQ(room.roomType, 1u);
    EXPECT_EQ(room.uGameCode, 0x10002u);
    EXPECT_EQ(room.roomName.view(), u"name");
    EXPECT_EQ(room.password.view(), u"pw");
    EXPECT_EQ(room.guildName.view(), u"guild");
    EXPECT_EQ(room.capacity, 30u);
    EXPECT_EQ(room.roomFlags, kRoomFlagPublic);
    EXPECT_EQ(room.status, uint32_t(kRoomEstablished));
    EXPECT_EQ(room.ownerProcess, 0x1234u);
    // A channel has no level limit or level list, so a room built from one keeps its defaults for
    // them.
    EXPECT_EQ(room.levelLimit, 0u);
    EXPECT_TRUE(room.levels.empty());

    // Back into another channel: every mapped field returns; serial and spare words stay the target's.
    CZTClientChannelInfo target;
    // These differ from the source channel's 0x44, 0x51 and 0x52, so an accidental copy could not
    // go unnoticed.
    target.roomSerial = 0x99, target.spare1 = 1, target.spare2 = 2;
    target = room;
    // Starting from the source channel and changing only the three unmapped fields lets one
    // comparison cover all the mapped ones.
    CZTClientChannelInfo expected = channel;
    expected.roomSerial = 0x99, expected.spare1 = 1, expected.spare2 = 2;
    EXPECT_TRUE(target == expected);
    EXPECT_EQ(target.ownerUserNumber, 0xABCDu);

    // A room built from a channel gets the channel's defaults for whatever the room does not map.
    const CZTClientChannelInfo fresh(room);
    // The room does have a serial, 0x44, but it is not carried, so the default 0 remains.
    EXPECT_EQ(fresh.roomSerial, 0u);
    EXPECT_EQ(fresh.guildKeyLow, 0x80000001u);
}

TEST(ChannelConversion, RoomIntoChannelLeavesUnmappedFields) {
    CZTChatRoomInfoEx room;
    // The halves are unlike each other, so swapping them would fail the checks on guildKeyHigh and
    // guildKeyLow.
    room.guildKey = 0xFFFFFFFF00000005;
    room.owner = 0x0000000900000002;  // the low dword is lost: channels keep the number alone
    room.roomSerial = 0x77;
    room.levelLimit = 4;
    room.levels.emplace_back(uint8_t(1), u"A");

    CZTClientChannelInfo channel = FilledChannel();
    // Mapped fields are overwritten even where the room holds only its defaults; the copy does not
    // skip empty or zero values.
    CopyChatRoomInfoExToChannelInfo(room, channel);
    EXPECT_EQ(channel.guildKeyHigh, 0xFFFFFFFFu);
    EXPECT_EQ(channel.guildKeyLow, 5u);
    EXPECT_EQ(channel.ownerUserNumber, 9u);
    EXPECT_EQ(channel.roomSerial, 0x44u);  // the room's serial is not carried
    EXPECT_EQ(channel.spare1, 0x51u);

    // Into a room that already has a level list and limit: both stay.
    CZTChatRoomInfoEx target = room;
    // Unlike the copy into a channel, this direction carries the serial: the target's 0x77 is
    // replaced by 0x44.
    target = channel;
    EXPECT_EQ(target.levelLimit, 4u);
    ASSERT_EQ(target.levels.size(), 1u);
    EXPECT_EQ(target.roomSerial, 0x44u);
    // The owner began as 0x0000000900000002. Only the 9 went through the channel, and the low half
    // is now the fixed one.
    EXPECT_EQ(target.owner, 0x0000000900010000u);
}

// The near misses vary letter case, add a blank before or after, or drop the last underscore; each
// must count as ordinary.
TEST(ChannelMessageKind, FollowsTheWholeSenderNameExactly) {
    struct Case {
        const char16_t* sender;
        ChannelMessageKind kind;
    } cases[] = {
        {u"_SYSTEM_", kChannelMessageSystem}, {u"_NOTICE_", kChannelMessageNotice},
        {u"_OPEN_", kChannelMessageNotice},   {u"_system_", kChannelMessageOrdinary},
        {u"_Notice_", kChannelMessageOrdinary}, {u"_NOTICE_ ", kChannelMessageOrdinary},
        {u" _OPEN_", kChannelMessageOrdinary}, {u"_SYSTEM", kChannelMessageOrdinary},
        {u"", kChannelMessageOrdinary},       {u"player", kChannelMessageOrdinary},
    };
    for (const Case& c : cases) {
        // The trace tells a case by its length only, so several can share a label: four of these
        // names have 8 units.
        SCOPED_TRACE(testing::Message() << "sender of " << std::u16string(c.sender).size() << " units");
        EXPECT_EQ(ChannelMessageKindOfSender(c.sender), c.kind);
    }
}

TEST(ChannelConversion, MembersBetweenChannelAndRoom) {
    // Longer than the 32-unit nickname field, which keeps 31 units.
    const std::u16string longNick(40, u'k');
    CZTChannelMemberInfo channelMember;
    channelMember.userNumber = 9, channelMember.uVirtualIDcode = 4, channelMember.memberText = u"text";
    channelMember.szNickName = longNick.c_str();  // already cut to 31 units
    // 0x40 has no name in the channel flags; it is there to show that other bits are carried too.
    channelMember.memberFlags = kChannelMemberPresent | 0x40;

    // A channel member holds no game code, so the caller supplies it.
    const CZTChatRoomMemberInfo roomMember(channelMember, 0x10002);
    EXPECT_EQ(roomMember.userKey, 0x0000000900010000u);
    EXPECT_EQ(roomMember.szNickName.view(), longNick.substr(0, 31));
    EXPECT_EQ(roomMember.uGameCode, 0x10002u);
    EXPECT_EQ(roomMember.uVirtualIDcode, 4u);
    EXPECT_EQ(roomMember.memberFlags, kChannelMemberPresent | 0x40);
    // Nothing in the channel member maps to these room fields. Its own "text" must not turn up in
    // either of them.
    EXPECT_EQ(roomMember.memberText1.view(), u"");
    EXPECT_EQ(roomMember.memberText2.view(), u"");
    EXPECT_EQ(roomMember.memberValue, 0u);
    EXPECT_EQ(roomMember.version, 3u);

    // Back: the member text is empty when built, and stays when assigned.
    const CZTChannelMemberInfo built(roomMember);
    // User number 9 must return unchanged, since the room's key keeps it in the high half.
    CZTChannelMemberInfo expected = channelMember;
    expected.memberText = u"";
    EXPECT_TRUE(built == expected);
    CZTChannelMemberInfo assigned;
    assigned.memberText = u"kept";
    // Same fields as the constructor, but on an existing member, whose text must remain.
    assigned = roomMember;
    expected.memberText = u"kept";
    EXPECT_TRUE(assigned == expected);

    // A guild member from the same channel member: key from the number, nickname and virtual id.
    channelMember.userNumber = 4660;
    // The user number was set to 4660, which is 0x1234, so the key expected is 0x0000123400010000.
    const CZTGuildMemberInfo guildMember(channelMember);
    EXPECT_EQ(guildMember.userKey, 0x0000123400010000u);
    EXPECT_EQ(guildMember.nickName.view(), longNick.substr(0, 31));
    EXPECT_EQ(guildMember.uVirtualIDcode, 4u);
    EXPECT_EQ(guildMember.valueC, 0u);
}

TEST(ChannelConversion, GuildPresenceFromAChannelAndItsMembers) {
    CZTChannelInfo channel;
    channel.guildKeyHigh = 5, channel.guildKeyLow = 0x80000001, channel.roomSerial = 0x66, channel.uGameCode = 0x30004;
    // Only the second member gets a virtual id, so the check on members[1] also shows that the
    // order is kept.
    std::vector<CZTChannelMemberInfo> members(2);
    members[0].userNumber = 1, members[1].userNumber = 2, members[1].uVirtualIDcode = 7;

    // The serial, the member count and the game code go into value1, value2 and trailingValue.
    const CZTGuildOnlineInfoEx presence(channel, members);
    EXPECT_EQ(presence.guildKey, 0x0000000580000001u);
    EXPECT_EQ(presence.value1, 0x66u);
    EXPECT_EQ(presence.value2, 2u);
    EXPECT_EQ(presence.trailingValue, 0x30004u);
    EXPECT_EQ(presence.guildName.view(), u"");
    ASSERT_EQ(presence.members.size(), 2u);
    EXPECT_EQ(presence.members[1].userKey, 0x0000000200010000u);
    EXPECT_EQ(presence.members[1].uVirtualIDcode, 7u);
}

TEST(ChannelConversion, MessagesBetweenChatAndChannel) {
    // Each case goes from chat to channel and back. The reserved names are restored from the kind,
    // the others from the name the channel message kept.
    struct Case {
        std::u16string sender;
        ChannelMessageKind kind;
        std::u16string senderBack;  // the chat message made again from the channel message
    } cases[] = {
        {u"_SYSTEM_", kChannelMessageSystem, u"_SYSTEM_"},
        {u"_NOTICE_", kChannelMessageNotice, u"_NOTICE_"},
        {u"_OPEN_", kChannelMessageNotice, u"_NOTICE_"},
        {u"_system_", kChannelMessageOrdinary, u"_system_"},
        {u"_NOTICE_ ", kChannelMessageOrdinary, u"_NOTICE_ "},
        {std::u16string(40, u's'), kChannelMessageOrdinary, std::u16string(31, u's')},
        // The kind follows the full name, not the 31 units the channel message keeps of it.
        {std::u16string(31, u'p') + u"_SYSTEM_", kChannelMessageOrdinary, std::u16string(31, u'p')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sender of " << c.sender.size() << " units");
        CZTChatMessage chat;
        // 0x81 is the restricted word bit plus 0x80, so both a named and an unnamed bit have to
        // pass through.
        chat.uGameCode = 0x10002, chat.uVirtualIDcode = 5, chat.messageFlags = 0x81;
        // The chat message's field holds up to 63 units, so the senders of 39 and 40 units are
        // still whole here and get cut only in the channel message.
        chat.szSenderName = c.sender.c_str();
        // A channel message has no field for this text, so it must be empty after the way back.
        chat.secondText = u"second";
        chat.text = u"hello";

        const CZTChannelMessage message(chat, 0xABCD);
        // The record stores the kind as a plain uint32_t, hence the cast of the enum value.
        EXPECT_EQ(message.messageKind, uint32_t(c.kind));
        EXPECT_EQ(message.senderUserNumber, 0xABCDu);
        EXPECT_EQ(message.senderVirtualIDcode, 5u);
        EXPECT_EQ(message.senderName.view(), c.sender.substr(0, 31));
        EXPECT_EQ(message.text.view(), u"hello");
        EXPECT_EQ(message.messageFlags, 0x81u);
        EXPECT_EQ(message.spare1, 0u);
        EXPECT_EQ(message.spareText.view(), u"");

        // A game code other than the original 0x10002 proves that the argument is used.
        const CZTChatMessage back(message, 0x20003);
        EXPECT_EQ(back.uGameCode, 0x20003u);  // the given code: the channel carries none
        EXPECT_EQ(back.uVirtualIDcode, 5u);
        EXPECT_EQ(back.szSenderName.view(), c.senderBack);
        EXPECT_EQ(back.secondText.view(), u"");
        EXPECT_EQ(back.text.view(), u"hello");
        EXPECT_EQ(back.messageFlags, 0x81u);
    }

    // A channel text longer than a chat message holds is cut to 1023 units.
    CZTChannelMessage longMessage;
    // 1500 units fit the channel's text field but not the chat message's, so the cut happens in
    // the conversion below.
    const std::u16string longText(1500, u't');
    longMessage.text = longText.c_str();
    longMessage.messageKind = 7;  // an unknown kind keeps the sender's name
    longMessage.senderName = u"who";
    // Kind 7 falls to the default branch of the switch, which takes the name from the record.
    const CZTChatMessage chat(longMessage, 0);
    EXPECT_EQ(chat.text.view(), longText.substr(0, 1023));
    EXPECT_EQ(chat.szSenderName.view(), u"who");
}

TEST(ChannelMemberList, DecodingReplacesTheMembers) {
    CZTChannelMemberInfo member;
    member.userNumber = 3;
    // Two equal members are encoded; a list does not merge duplicates.
    const std::vector<uint8_t> bytes = Encoded(CZTChannelMemberInfoList({member, member}));
    CZTChannelMemberInfoList list;
    // Five members are already present, so appending instead of replacing would give 7 rather than
    // 2.
    list.members.resize(5);
    ASSERT_EQ(DecodeFrom(list, bytes), 1);
    ASSERT_EQ(list.members.size(), 2u);
    EXPECT_EQ(list.members[1].userNumber, 3u);
}

}  // namespace
