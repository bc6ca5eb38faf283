/*
 * Pins the exact wire bytes of the character and note records and checks the conversions between
 * two forms of a note. CZTNoteInfo2 holds its sender and recipients as CZTCharacter values, while
 * CZTNoteInfo spreads the sender over plain fields and keeps the recipients as one
 * semicolon-separated text. The golden tests encode filled records and compare them with sections
 * assembled by hand; the conversion tests build one form from the other and compare the result in
 * memory.
 */
#include "serial/records/note.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/records/record_testing.h"

namespace {

using qtest::DecodeFrom;
using qtest::Encoded;
using qtest::Hex;
using qtest::Join;
using qtest::Section;

plat::SystemTime Time() {
    plat::SystemTime t;
    t.wYear = 2025;
    t.wMonth = 6;
    t.wDayOfWeek = 3;
    t.wDay = 18;
    t.wHour = 23;
    t.wMinute = 59;
    t.wSecond = 58;
    t.wMilliseconds = 999;
    return t;
}
// The wire form of Time(): year 2025 is 0x07E9, low byte first, then one byte each for month 6,
// day 18 (12), hour 23 (17), minute 59 (3B) and second 58 (3A).
const std::vector<uint8_t> kTime = Hex("E9 07  06  12  17  3B  3A");

// Leaves the flags, sender and recipients at their defaults. The numbers and short texts differ
// from each other, so two swapped fields change the golden bytes.
CZTNoteInfo2 Note(const char16_t* message) {
    CZTNoteInfo2 n;
    n.noteNumber = 1;
    n.type = 2;
    n.subType = 3;
    n.createTime = Time();
    n.message = message;
    n.argument = u"A";
    n.thirdText = u"T";
    return n;
}

TEST(Character, GoldenBytesAndBothValueConstructors) {
    const CZTCharacter a(0x10002, u"id", u"x", 9);
    const CZTCharacter b(0x10002, 9u, u"id", u"x");
    EXPECT_TRUE(a == b);
    // The extra text travels first and the id last. A short text starts with its unit count
    // shifted left by two, so "id" gives 2 << 2 = 08.
    EXPECT_BYTES(Encoded(a), Section("cr", 1, Hex("04 78 00  02 00 01 00  09 00 00 00  08 69 00 64 00")));
    // An id of 40 units is cut to its first 31, and a null extra text is accepted.
    EXPECT_EQ(CZTCharacter(1, qtest::Letters(40).c_str(), nullptr, 0).characterId.view(), qtest::Letters(31));
}

TEST(NoteRecords, GoldenBytes) {
    CZTNoteInfo2 n = Note(u"M");
    // Only the low byte travels, so 0x101 is written as 01.
    n.readFlag = 0x101;
    n.sentFlag = 1;
    n.sender = CZTCharacter(5, u"s", nullptr, 6);
    n.recipients = {CZTCharacter(5, u"r", nullptr, 0)};
    const std::vector<uint8_t> sender = Section("cr", 1, Hex("00  05 00 00 00  06 00 00 00  04 73 00"));
    const std::vector<uint8_t> recipient = Section("cr", 1, Hex("00  05 00 00 00  00 00 00 00  04 72 00"));
    // The sender is embedded as a whole section with its own header; the recipients follow as a
    // 32-bit count and then one section each.
    EXPECT_BYTES(Encoded(n), Section("n2", 1, Join({Hex("01 00 00 00  02 00 00 00  03 00 00 00"), kTime,
                                                     Hex("01 01  04 4D 00  04 41 00  04 54 00"), sender,
                                                     Hex("01 00 00 00"), recipient})));

    // The conversion flattens the sender into game code 5, number 6 and id "s", and the recipient
    // list into the text "r".
    const CZTNoteInfo old(n);
    EXPECT_BYTES(Encoded(old), Section("ni", 1, Join({Hex("01 00 00 00  02 00 00 00  03 00 00 00  05 00 00 00  06 00 00 00  01"),
                                                       kTime, Hex("04 72 00  00  04 73 00  04 4D 00  04 41 00  04 54 00"),
                                                       Section("ai", 2, std::vector<uint8_t>(314, 0))})));

    CZTNoteInfoEx ex;
    ex.value = 7;
    ex.text = u"E";
    EXPECT_BYTES(Encoded(ex), Section("ne", 1, Hex("07 00 00 00  04 45 00")));
}

// Weekday and milliseconds do not travel: a fresh reader keeps its own.
TEST(NoteRecords, TimeKeepsWhatTravels) {
    CZTNoteInfo2 n;
    n.createTime = Time();
    CZTNoteInfo2 back;
    ASSERT_EQ(DecodeFrom(back, Encoded(n)), 1);
    EXPECT_EQ(back.createTime.wHour, 23);
    EXPECT_EQ(back.createTime.wMinute, 59);
    EXPECT_EQ(back.createTime.wSecond, 58);
    EXPECT_EQ(back.createTime.wDayOfWeek, 0);
    EXPECT_EQ(back.createTime.wMilliseconds, 0);
}

// Semicolons separate the ids, white space is dropped even inside an id ("be\tta" gives "beta"),
// and empty pieces add no recipient.
TEST(NoteConversion, RecipientsTextToList) {
    struct Case {
        const char16_t* text;
        std::vector<std::u16string> ids;
    } cases[] = {
        {u" alpha ; ;be\tta;;\r\n gam ma\n", {u"alpha", u"beta", u"gamma"}},
        {u"", {}},
        {u";; ; \t", {}},
        {u"one", {u"one"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        CZTNoteInfo old;
        old.noteNumber = 4;
        old.senderGameCode = 0x10002;
        old.senderCharacterNumber = 8;
        old.senderCharacterId = u"me";
        old.senderExtraText = u"x";
        // Set so that the check below proves the conversion does not carry the read flag over.
        old.readFlag = 1;
        old.createTime = Time();
        old.recipients = c.text;
        old.message = qtest::Letters(2047).c_str();

        CZTNoteInfo2 n(old);
        EXPECT_EQ(n.readFlag, 0);
        EXPECT_EQ(n.sentFlag, 0);
        EXPECT_EQ(n.noteNumber, 4u);
        EXPECT_EQ(n.createTime.wMilliseconds, 999);  // copied whole
        EXPECT_TRUE(n.sender == CZTCharacter(0x10002, u"me", u"x", 8));
        EXPECT_EQ(n.message.view(), qtest::Letters(2047));
        ASSERT_EQ(n.recipients.size(), c.ids.size());
        for (size_t i = 0; i < c.ids.size(); ++i) {
            // The text holds ids only, so each recipient takes the sender's game code, with an
            // empty extra text and number 0.
            EXPECT_TRUE(n.recipients[i] == CZTCharacter(0x10002, c.ids[i].c_str(), u"", 0));
        }

        // Assignment replaces what the list held.
        CZTNoteInfo2 assigned;
        assigned.recipients.resize(5);
        assigned.sentFlag = 1;
        assigned = old;
        EXPECT_TRUE(assigned == n);
    }
}

TEST(NoteConversion, ListToRecipientsTextKeepsWholePieces) {
    struct Case {
        const char* name;
        std::vector<std::u16string> ids;
        std::u16string text;
    } cases[] = {
        {"none", {}, u""},
        {"two", {u"a", u"bc"}, u"a;bc"},
        {"34 of 30 units", std::vector<std::u16string>(34, qtest::Letters(30)), [] {
             std::u16string t;
             // Each id with its separator takes 31 units, and 33 * 31 = 1023 fills the text. The
             // 34th id is left out whole, but the separator before it stays at the end.
             for (int i = 0; i < 33; ++i) t += qtest::Letters(30) + u";";
             return t;
         }()},
        {"32 of 31 units fill 1023", std::vector<std::u16string>(33, qtest::Letters(31)), [] {
             std::u16string t = qtest::Letters(31);
             // 32 ids of 31 units and 31 separators make 992 + 31 = 1023, so neither another
             // separator nor the 33rd id fits.
             for (int i = 1; i < 32; ++i) t += u";" + qtest::Letters(31);
             return t;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZTNoteInfo2 n;
        for (const std::u16string& id : c.ids) {
            CZTCharacter r;
            r.characterId = std::u16string_view(id);
            n.recipients.push_back(r);
        }
        const CZTNoteInfo old(n);
        EXPECT_EQ(old.recipients.view(), c.text);
        EXPECT_LE(old.recipients.view().size(), 1023u);
    }
}

TEST(NoteConversion, NoteSurvivesBothWays) {
    CZTNoteInfo2 n = Note(qtest::Letters(2047).c_str());
    n.sender = CZTCharacter(5, u"s", u"x", 6);
    // Equality after both conversions needs recipients that share the sender's game code 5 and
    // have no extra text or number, because the text form cannot carry these.
    n.recipients = {CZTCharacter(5, u"r1", u"", 0), CZTCharacter(5, u"r2", u"", 0)};
    EXPECT_TRUE(CZTNoteInfo2(CZTNoteInfo(n)) == n);
}

}  // namespace
