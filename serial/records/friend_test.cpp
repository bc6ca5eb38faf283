/*
 * Checks the bytes of the friend records and how a friend list is read when its body is damaged.
 * Key, FillDate and Friend build the sample values, while kKey and kDate hold the matching bytes,
 * so each pair must be changed together. The list test encodes its elements with the same record
 * code whose layout the golden test pins.
 */
#include "serial/records/friend.h"

#include <gtest/gtest.h>

#include <vector>

#include "serial/records/record_testing.h"

namespace {

using qtest::DecodeFrom;
using qtest::Encoded;
using qtest::Hex;
using qtest::kAvatarItem;
using qtest::kDefaultUserZeros;
using qtest::Join;
using qtest::Section;

// Integers travel low byte first, so the friend oid reads backwards here; the owner pair 1, 2
// comes before the virtual pair 3, 4.
const std::vector<uint8_t> kKey = Hex("08 07 06 05 04 03 02 01  01 00 00 00  02 00 00 00  03 00 00 00  04 00 00 00");
// The year takes four bytes: E8 07 00 00 is 0x07E8, or 2024.
const std::vector<uint8_t> kDate = Hex("E8 07 00 00  0C  1F  01");  // year u32, month, day, date flag

CZTVirtualFriendKey Key() { return {0x0102030405060708, {1, 2}, {3, 4}}; }

// Takes the base record, so it also serves CZTFriendInfo, which inherits the date and its flag.
void FillDate(CZTRealFriendInfo& f) {
    f.date.wYear = 2024;
    f.date.wMonth = 12;
    f.date.wDay = 31;
    f.dateFlag = 1;
}

CZTFriendInfo Friend(const char16_t* nick) {
    CZTFriendInfo f;
    FillDate(f);
    f.key = Key();
    f.szNickName = nick;
    f.position = u"P";
    f.metaData = u"M";
    f.fourthText = u"4";
    f.virtualFlag = 1;
    f.level = 9;
    return f;
}

// The real friend writes its date after the avatar; the friend record, after its level.
TEST(FriendRecords, GoldenBytesPlaceTheDateByVersion) {
    CZTRealFriendInfo real;
    FillDate(real);
    EXPECT_BYTES(Encoded(real), Section("ui", 2, Join({kDefaultUserZeros, Hex("00"), kAvatarItem, kDate})));

    EXPECT_BYTES(Encoded(Friend(u"N")),
                 Section("ui", 3, Join({kDefaultUserZeros, Hex("00"), kAvatarItem, kKey, Hex("04 4E 00  04 50 00  01  09 00 00 00"),
                                        kDate, Hex("04 4D 00  04 34 00")})));

    CZTVirtualFriendInfo v;
    v.key = Key();
    v.szNickName = u"N";
    v.position = u"P";
    v.metaData = u"M";
    v.fourthText = u"4";
    v.state = 2;
    v.statusFlags = 0x20;
    v.level = 9;
    EXPECT_BYTES(Encoded(v), Section("fv", 1, Join({kKey, Hex("04 4E 00  04 50 00  02 00 00 00  20 00 00 00  09 00 00 00"
                                                              "04 4D 00  04 34 00")})));
    const CZTVirtualFriendInfo copy(v);
    EXPECT_TRUE(copy == v);
}

TEST(FriendRecords, AnyTextAfterTheDefaultPartIsReadPast) {
    CZTRealFriendInfo real;
    // The text must be consumed by its own length, or the avatar and date behind it would be read
    // from the wrong offset.
    ASSERT_EQ(DecodeFrom(real, Section("ui", 2, Join({kDefaultUserZeros, qtest::WStr(u"XYZ"), kAvatarItem, kDate}))), 1);
    EXPECT_EQ(real.date.wYear, 2024);
    EXPECT_EQ(real.dateFlag, 1);
    EXPECT_BYTES(Encoded(real), Section("ui", 2, Join({kDefaultUserZeros, Hex("00"), kAvatarItem, kDate})));
}

// A refused element does not end the list: the count is still met with copies of the last accepted
// one. In the third case even the valid B behind the refused section is not picked up, so the
// result is A, A, A.
TEST(FriendList, ReadsCountElementsRepeatingTheLastAccepted) {
    const std::vector<uint8_t> first = Encoded(Friend(u"A"));
    const std::vector<uint8_t> second = Encoded(Friend(u"B"));
    // A section with another tag than the "ui" of the elements, which makes the list refuse it.
    const std::vector<uint8_t> other = Section("fv", 1, Hex("00"));
    struct Case {
        const char* name;
        std::vector<uint8_t> body;
        std::vector<const char16_t*> nicks;
    } cases[] = {
        {"empty", Hex("00 00 00 00"), {}},
        {"two", Join({Hex("02 00 00 00"), first, second}), {u"A", u"B"}},
        {"second of three refused", Join({Hex("03 00 00 00"), first, other, second}), {u"A", u"A", u"A"}},
        // A forged count reads no more elements than the bytes behind it could hold, 8 at least each.
        {"forged count", Join({Hex("FF FF FF FF"), first, std::vector<uint8_t>(16, 0)}),
         std::vector<const char16_t*>((first.size() + 16 + 7) / 8, u"A")},
        {"short body", Hex("05 00"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZTFriendList list;
        list.friends.resize(4);  // emptied first
        // Decoding is expected to return 1 for every body, even the two-byte one that is too short
        // for a count and yields an empty list.
        ASSERT_EQ(DecodeFrom(list, Section("Fl", 1, c.body)), 1);
        ASSERT_EQ(list.friends.size(), c.nicks.size());
        for (size_t i = 0; i < c.nicks.size(); ++i) {
            EXPECT_EQ(list.friends[i].szNickName.view(), c.nicks[i]);
            // Checked beside the nickname to show that a repeated element is a copy of the
            // record's later fields too, not of its name alone.
            EXPECT_EQ(list.friends[i].level, 9u);
        }
    }
    EXPECT_BYTES(Encoded(CZTFriendList()), Section("Fl", 1, Hex("00 00 00 00")));
}

}  // namespace
