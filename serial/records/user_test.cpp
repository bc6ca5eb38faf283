#include "serial/records/user.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/records/record_testing.h"

namespace {

using qtest::BodyOf;
using qtest::DecodeFrom;
using qtest::Encoded;
using qtest::Hex;
using qtest::kAvatarItem;
using qtest::kDefaultUserZeros;
using qtest::Join;
using qtest::Section;

// A concrete own-user record, as the client objects are.
struct TestSelf final : CZTQuietSelfUserInfo {};

// A user record whose version byte is 3 (as the chat-room member's): the version-2 pair never travels.
struct Version3User : Record<Version3User, SectionTag('u', 'i'), 3, CZTRealUserInfo> {
    static constexpr auto fields = wire::fields();
};


std::vector<uint8_t> AvatarFullSection() { return Section("ai", 2, std::vector<uint8_t>(314, 0)); }

void FillReal(CZTRealUserInfo& u) {
    u.profileText = u"P";
    u.szNickName = u"N";
    u.profileValue1 = 1;
    u.profileValue2 = 0x1FF;  // only its low byte travels
    u.profileValue3 = 3;
    u.profileValue4 = 4;
    u.textA = u"A";
    u.profileValue5 = 5;
    u.textB = u"B";
    u.date.wYear = 2024;
    u.date.wMonth = 12;
    u.date.wDay = 31;
    u.date.wHour = 9;  // does not travel
    u.profileFlag1 = 0x102;
    u.profileFlag2 = 2;
    u.profileFlag3 = 3;
    u.profileFlag4 = 4;
    u.version2Value = 7;
    u.version2Text = u"V";
}

const std::vector<uint8_t> kRealPart = Join({
    Hex("04 50 00  04 4E 00"),                                         // texts "P", "N"
    Hex("01 00 00 00  FF  03 00 00 00  04 00 00 00"),                  // values 1 to 4
    Hex("04 41 00  05 00 00 00  04 42 00"),                            // text A, value 5, text B
    Hex("E8 07 00 00  0C  1F"),                                        // year as u32, month, day
    AvatarFullSection(),
    Hex("02 02 03 04"),                                                // the four flags as bytes
});

TEST(AvatarRecords, BodiesArePlaceholderZeros) {
    EXPECT_BYTES(Encoded(CZTAvatarItemInfo()), Section("ai", 1, std::vector<uint8_t>(5, 0)));
    EXPECT_BYTES(Encoded(CZTAvatarFullInfo()), AvatarFullSection());

    // Either version reads the other's section: its own fields, then the section end.
    CZTAvatarItemInfo item;
    EXPECT_EQ(DecodeFrom(item, Join({AvatarFullSection(), Hex("AA")})), 1);
    CZTAvatarFullInfo full;
    EXPECT_EQ(DecodeFrom(full, Section("ai", 1, Hex("01 02 03 04 05"))), 1);
    EXPECT_EQ(DecodeFrom(full, Section("ui", 1, {})), 0);
}

TEST(DefaultUserInfo, GoldenBytes) {
    EXPECT_BYTES(Encoded(CZTDefaultUserInfo()), Section("ui", 1, kDefaultUserZeros));

    CZTDefaultUserInfo u;
    u.szLoginID = u"AB";
    u.userKey = 0x0102030405060708;
    u.flags = 3;
    u.Word = u"W";
    u.status = 10;
    u.localAddress = 0x7F000001;
    u.virtualAddress = 0x0A000002;
    u.sessionPort = 0x1234;
    const std::vector<uint8_t> bytes = Section("ui", 1, Hex("08 41 00 42 00  08 07 06 05 04 03 02 01  03 00 00 00  04 57 00"
                                                            "0A 00 00 00  01 00 00 7F  02 00 00 0A  34 12"));
    EXPECT_BYTES(Encoded(u), bytes);
    CZTDefaultUserInfo back;
    ASSERT_EQ(DecodeFrom(back, bytes), 1);
    EXPECT_TRUE(back == u);
}

TEST(RealUserInfo, GoldenBytesWithTheVersion2Pair) {
    CZTRealUserInfo u;
    FillReal(u);
    EXPECT_BYTES(Encoded(u), Section("ui", 2, Join({kDefaultUserZeros, kRealPart, Hex("07  04 56 00")})));
    EXPECT_EQ(BodyOf(CZTRealUserInfo()).size(), 383u);
}

// The version byte the constructor left decides, at writing and reading alike; the header's is not read.
TEST(RealUserInfo, VersionGate) {
    const std::vector<uint8_t> withPair = Join({kDefaultUserZeros, kRealPart, Hex("07  04 56 00")});
    const std::vector<uint8_t> withoutPair = Join({kDefaultUserZeros, kRealPart});

    CZTRealUserInfo real;
    TestSelf self;
    Version3User v3;
    FillReal(real);
    FillReal(self);
    FillReal(v3);
    EXPECT_BYTES(Encoded(real), Section("ui", 2, withPair));
    EXPECT_BYTES(Encoded(self), Section("ui", 2, withPair));
    EXPECT_BYTES(Encoded(v3), Section("ui", 3, withoutPair));

    // A version-3 reader leaves the pair alone even when the section carries it.
    Version3User v3back;
    ASSERT_EQ(DecodeFrom(v3back, Section("ui", 2, withPair)), 1);
    EXPECT_EQ(v3back.version2Value, 0);
    EXPECT_EQ(v3back.version2Text.view(), u"");
    EXPECT_EQ(v3back.profileFlag4, 4);
    // A version-2 reader given the version-3 form finds no pair: zero and empty.
    TestSelf selfBack;
    selfBack.version2Value = 9;
    ASSERT_EQ(DecodeFrom(selfBack, Section("ui", 3, withoutPair)), 1);
    EXPECT_EQ(selfBack.version2Value, 0);
    EXPECT_EQ(selfBack.szNickName.view(), u"N");
    EXPECT_EQ(selfBack.version, 2);
}

TEST(RealUserInfo, ValuesHeldWiderKeepWhatTravels) {
    std::vector<uint8_t> bytes = Encoded(CZTRealUserInfo());
    const size_t body = 8;
    const size_t value2 = body + kDefaultUserZeros.size() + 2 + 4;  // after the default part, 2 texts, value 1
    const size_t year = value2 + 1 + 4 + 4 + 1 + 4 + 1;
    bytes[value2] = 0xFF;
    bytes[year] = 0x70;  // 70000 = 0x11170
    bytes[year + 1] = 0x11;
    bytes[year + 2] = 0x01;
    bytes[year + 4] = 0xFE;  // month
    CZTRealUserInfo u;
    u.date.wHour = 13;
    ASSERT_EQ(DecodeFrom(u, bytes), 1);
    EXPECT_EQ(u.profileValue2, 255);  // zero-extended, not -1
    EXPECT_EQ(u.date.wYear, 0x1170);
    EXPECT_EQ(u.date.wMonth, 0xFE);
    EXPECT_EQ(u.date.wHour, 13);  // members that do not travel are left alone
}

// The meta data text travels last, after the level.
TEST(VirtualUserInfo, GoldenBytes) {
    CZTVirtualUserInfo v;
    v.uGameCode = 0x10002;
    v.uVirtualIDcode = 5;
    v.szNickName = u"AB";
    v.metaData = u"C";
    v.flag1 = 0x101;
    v.flag2 = 2;
    v.flag3 = 3;
    v.level = 9;
    EXPECT_BYTES(Encoded(v), Section("uv", 1, Hex("02 00 01 00  05 00 00 00  08 41 00 42 00  00  01 02 03  09 00 00 00  04 43 00")));
}

TEST(DefaultUserInfo, LongLoginIdKeeps31Units) {
    const std::u16string login = qtest::Letters(40);
    CZTDefaultUserInfo u;
    ASSERT_EQ(DecodeFrom(u, Section("ui", 1, Join({qtest::WStr(login), Hex("05 00 00 00 00 00 00 00")}))), 1);
    EXPECT_EQ(u.szLoginID.view(), login.substr(0, 31));
    EXPECT_EQ(u.userKey, 5u);
}

}  // namespace
