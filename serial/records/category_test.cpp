/*
 * Checks encoded records byte by byte against hand-written sections, then decodes some of them
 * back. One template gives the plain and the categorized form the same values, so what differs in
 * the bytes comes from the form itself. The rejected user case covers a section nested in another
 * and the cutting of an overlong memo.
 */
#include "serial/records/category.h"

#include <gtest/gtest.h>

#include "serial/records/record_testing.h"

namespace {

using qtest::Encoded;
using qtest::Hex;
using qtest::Join;
using qtest::Section;

// The start both forms share, little-endian, so 0x10002 is stored as 02 00 01 00. It must agree
// with the values FillCategory sets.
const std::vector<uint8_t> kCategoryPart = Hex("05 00 00 00  02 00 01 00  07 00 00 00  04 43 00");

template <class T>
void FillCategory(T& c) {
    c.categoryCode = 5;
    c.ownerGameCode = 0x10002;
    c.ownerVirtualIDcode = 7;
    c.name = u"C";
    // Together the two flags make 0x11, the first of the two closing bytes.
    c.categoryFlags = kCategoryForNewFriends | kCategoryKeepsFriends;
    c.secondFlags = 0x22;
}

// The flag bytes end the category's body, and follow the friend list in the categorized form.
TEST(CategoryRecords, FlagBytesSitAtTheEndOfEachForm) {
    CZTCategoryInfo category;
    FillCategory(category);
    EXPECT_BYTES(Encoded(category), Section("ci", 1, Join({kCategoryPart, Hex("11 22")})));

    CZTCateFriendInfo empty;
    FillCategory(empty);
    EXPECT_BYTES(Encoded(empty), Section("ci", 2, Join({kCategoryPart, Hex("00 00 00 00  11 22")})));

    CZTCateFriendInfo withFriends;
    FillCategory(withFriends);
    withFriends.friends.resize(2);
    withFriends.friends[1].level = 3;
    const std::vector<uint8_t> friendBytes = Encoded(CZTFriendInfo());
    const std::vector<uint8_t> bytes = Encoded(withFriends);
    // An 8-byte section header, the shared part, a 4-byte friend count, two friends and the two
    // flag bytes.
    ASSERT_EQ(bytes.size(), 8 + kCategoryPart.size() + 4 + 2 * friendBytes.size() + 2);
    EXPECT_EQ(bytes[bytes.size() - 2], 0x11);

    CZTCateFriendInfo back;
    ASSERT_EQ(qtest::DecodeFrom(back, bytes), 1);
    EXPECT_TRUE(back == withFriends);

    // A plain category accepts the section and takes the friend count's first two bytes as its flags.
    CZTCategoryInfo misread;
    ASSERT_EQ(qtest::DecodeFrom(misread, bytes), 1);
    EXPECT_EQ(misread.categoryFlags, 2);
    EXPECT_EQ(misread.secondFlags, 0);
    EXPECT_EQ(misread.name.view(), u"C");
}

TEST(RejectedUser, CharacterSectionThenMemo) {
    // Of the 40 units given, the memo keeps 31.
    const CZTRejectedUser r(CZTCharacter(0x10002, u"id", u"x", 9), qtest::Letters(40).c_str());
    EXPECT_EQ(r.memo.view(), qtest::Letters(31));
    EXPECT_EQ(r.character.characterId.view(), u"id");

    CZTRejectedUser small(CZTCharacter(1, 2u, u"i", nullptr), u"m");
    EXPECT_BYTES(Encoded(small), Section("ru", 1, Join({Section("cr", 1, Hex("00  01 00 00 00  02 00 00 00  04 69 00")),
                                                        Hex("04 6D 00")})));
}

}  // namespace
