/*
 * Checks the room records in two respects: the exact bytes they encode to, and the conversions
 * between the extended and the older form. FilledRoom supplies the sample room that several tests
 * encode or convert. Where earlier content could survive an assignment or a decode, the target is
 * given marker values or spare elements first, so that kept and replaced data can be told apart.
 */
#include "serial/records/chat_room.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/golden.h"
#include "serial/records/record_testing.h"

namespace {

using qtest::Hex;
using qtest::Section;

CZTChatRoomInfoEx FilledRoom() {
    CZTChatRoomInfoEx room;
    room.roomType = 1;
    // Both halves are set, so the older form's 32-bit key visibly loses the 5 and keeps the 7.
    room.guildKey = 0x0000000500000007;
    room.roomSerial = 0x21;
    room.uGameCode = 0x10002;
    room.guildName = u"G";
    room.roomName = u"R";
    room.levelLimit = 3;
    room.capacity = 50;
    room.roomFlags = kRoomFlagPublic;
    room.password = u"P";
    room.owner = 0x0000ABCD00010000;
    room.status = kRoomEstablished;
    room.ownerProcess = 0x4321;
    // A single entry of level 2 tells placement by level number from placement by list position,
    // which would put L in the first name.
    room.levels.emplace_back(uint8_t(2), u"L");
    return room;
}

TEST(ChatRoomInfo, DefaultsAndFieldsHaveTheirBytes) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"default level", qtest::Encoded(CZTGuildMemberLevelInfo()), Hex("01 01 65 6D 02 00 00 00  00 00")},
        {"default extended room (63 bytes)", qtest::Encoded(CZTChatRoomInfoEx()),
         Section("re", 1, Hex("00 00 00 00  00 00 00 00 00 00 00 00  00 00 00 00  00 00 00 00  00  00"
                                 "00 00 00 00  00 00 00 00  00 00 00 00  00  00 00 00 00 00 00 00 00"
                                 "00 00 00 00  00 00 00 00  00 00 00 00"))},
        {"default older room (56 bytes)", qtest::Encoded(CZTChatRoomInfo()),
         Section("ri", 1, Hex("00 00 00 00  00 00 00 00  00 00 00 00  00  00  00 00 00 00  00 00 00 00"
                                 "00 00 00 00  00  00 00 00 00 00 00 00 00  00 00 00 00  00 00 00 00"
                                 "00 00 00 00 00"))},
        // The level list travels last although it stands before status and owner process.
        {"filled extended room", qtest::Encoded(FilledRoom()),
         Section("re", 1, Hex("01 00 00 00  07 00 00 00 05 00 00 00  21 00 00 00  02 00 01 00"
                                 "04 47 00  04 52 00  03 00 00 00  32 00 00 00  02 00 00 00  04 50 00"
                                 "00 00 01 00 CD AB 00 00  02 00 00 00  21 43 00 00"
                                 "01 00 00 00  01 01 65 6D 04 00 00 00 02 04 4C 00"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_BYTES(c.bytes, c.expected);
    }
    // 8 header bytes and a 55-byte body, in which each empty text takes 1 byte and the empty level
    // list the 4 bytes of its count.
    EXPECT_EQ(qtest::Encoded(CZTChatRoomInfoEx()).size(), 63u);
    // 8 header bytes and a 48-byte body: against the extended form the guild key is 4 bytes
    // shorter, the game code is absent, and five 1-byte names replace the 4-byte list count.
    EXPECT_EQ(qtest::Encoded(CZTChatRoomInfo()).size(), 56u);
}

TEST(ChatRoomInfo, OlderFormCarriesNoGameCodeAndFiveLevelNamesLast) {
    CZTChatRoomInfo room;
    // The one level entry fills name 2; names 1, 3 and 4 stay empty and show up as single 00 bytes
    // around 04 4C 00.
    room = FilledRoom();
    room.levelName5 = u"E";
    const std::vector<uint8_t> bytes = qtest::Encoded(room);
    EXPECT_BYTES(bytes, Section("ri", 1, Hex("01 00 00 00  07 00 00 00  21 00 00 00  04 47 00  04 52 00"
                                                "03 00 00 00  32 00 00 00  02 00 00 00  04 50 00"
                                                "00 00 01 00 CD AB 00 00  02 00 00 00  21 43 00 00"
                                                "00  04 4C 00  00  00  04 45 00")));

    CZTChatRoomInfo back;
    // A marker unlike both the default 0 and the source's 0x10002, so a decode that reset or
    // filled the field would be noticed.
    back.uGameCode = 0x777;
    ASSERT_EQ(qtest::DecodeFrom(back, bytes), 1);
    EXPECT_EQ(back.uGameCode, 0x777u);  // not on the wire
    EXPECT_EQ(back.levelName2.view(), u"L");
    EXPECT_EQ(back.ownerProcess, 0x4321u);
}

TEST(ChatRoomInfo, ExtendedToOlderFillsLevelNamesByLevel) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint8_t, const char16_t*>> levels;
        std::u16string expected[5];
    } cases[] = {
        {"later entries win, others ignored", {{3, u"A"}, {7, u"B"}, {3, u"C"}}, {u"M", u"M", u"C", u"M", u"M"}},
        {"level 0 and 6 ignored, 1 and 5 written", {{0, u"Z"}, {1, u"one"}, {6, u"Z"}, {5, u"five"}},
         {u"one", u"M", u"M", u"M", u"five"}},
        {"no entries keep every old name", {}, {u"M", u"M", u"M", u"M", u"M"}},
        {"an empty name is written", {{4, u""}}, {u"M", u"M", u"M", u"", u"M"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZTChatRoomInfoEx room;
        // In the first case slot 3 takes A and then C, while level 7 has no slot, so the result is
        // M, M, C, M, M.
        for (const auto& [level, name] : c.levels) room.levels.emplace_back(level, name);
        CZTChatRoomInfo older;
        // With every name set to M beforehand, a name left alone differs from one overwritten with
        // an empty text, as the last case needs.
        for (uint8_t level = 1; level <= 5; ++level) older.LevelName(level) = u"M";
        older = room;
        for (uint8_t level = 1; level <= 5; ++level) EXPECT_EQ(older.LevelName(level).view(), c.expected[level - 1]);
    }
}

TEST(ChatRoomInfo, ConversionsKeepTheLowGuildKeyAndMakeFiveLevels) {
    const CZTChatRoomInfoEx source = FilledRoom();
    CZTChatRoomInfo older;
    older = source;
    EXPECT_EQ(older.guildKey, 7u);
    EXPECT_EQ(older.uGameCode, 0x10002u);
    EXPECT_EQ(older.owner, source.owner);
    EXPECT_EQ(older.status, kRoomEstablished);

    const CZTChatRoomInfoEx back = older.GetChatRoomInfoEx();
    EXPECT_EQ(back.guildKey, 7u);
    ASSERT_EQ(back.levels.size(), 5u);
    for (uint8_t level = 1; level <= 5; ++level) {
        EXPECT_EQ(back.levels[level - 1].level, level);
        EXPECT_EQ(back.levels[level - 1].levelName.view(), level == 2 ? u"L" : u"");
    }
    CZTChatRoomInfoEx expected = source;
    // The round trip changes just the guild key's high half and the level list, which grows from
    // one entry to five. Aligning these two lets the comparison cover all the other fields at
    // once, including the game code, which survives in memory though the older form never sends
    // it.
    expected.guildKey = 7;
    expected.levels = back.levels;
    EXPECT_TRUE(back == expected);

    // A default older record gives five empty entries: list count 5 on the wire.
    const std::vector<uint8_t> bytes = qtest::Encoded(CZTChatRoomInfo().GetChatRoomInfoEx());
    // Each empty entry adds a section of 10 bytes: 8 of header, the level byte and a 1-byte empty
    // name.
    EXPECT_EQ(bytes.size(), 63u + 5 * 10);
    // The list is the last field, so its count fills the final 4 bytes of the 63 that an empty
    // room takes, at offsets 59 to 62.
    EXPECT_BYTES(std::vector<uint8_t>(bytes.begin() + 59, bytes.begin() + 63), Hex("05 00 00 00"));
}

TEST(ChatRoomInfo, ARoomNameTooLongIsCutOnReadingAndCopiedAsRead) {
    const std::u16string longName(1100, u'n');
    // These 21 bytes run from the room type through an empty guild name. The body will end right
    // after the room name, and decoding is still expected to return 1 with the later fields
    // absent.
    std::vector<uint8_t> body = Hex("00 00 00 00  00 00 00 00 00 00 00 00  00 00 00 00  00 00 00 00  00");
    // The two-byte form holds the length times 4 plus 1: 1100 gives 4401, or 0x1131, sent low byte
    // first.
    std::vector<uint8_t> name = Hex("31 11");  // compact length 1100
    for (char16_t unit : longName) qtest::PutU16(name, unit);
    body.insert(body.end(), name.begin(), name.end());
    std::vector<uint8_t> section = Hex("01 01 65 72");
    // The size counts the body alone, without the 8 header bytes, so it can be written only once
    // the body is complete.
    qtest::PutU32(section, uint32_t(body.size()));
    section.insert(section.end(), body.begin(), body.end());

    CZTChatRoomInfoEx room;
    ASSERT_EQ(qtest::DecodeFrom(room, section), 1);
    EXPECT_EQ(room.roomName.view(), longName.substr(0, 1023));
    CZTChatRoomInfo older;
    older = room;
    EXPECT_EQ(older.roomName.view(), longName.substr(0, 1023));
    EXPECT_EQ(older.GetChatRoomInfoEx().roomName.view(), longName.substr(0, 1023));
}

TEST(ChatRoomInfo, DecodingReplacesTheLevelList) {
    const std::vector<uint8_t> bytes = qtest::Encoded(FilledRoom());
    CZTChatRoomInfoEx room;
    // Three leftover elements: appending to them would give four, and overwriting in place would
    // leave three instead of the one sent.
    room.levels.resize(3);
    ASSERT_EQ(qtest::DecodeFrom(room, bytes), 1);
    ASSERT_EQ(room.levels.size(), 1u);
    EXPECT_EQ(room.levels[0].levelName.view(), u"L");
}

}  // namespace
