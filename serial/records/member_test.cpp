/*
 * Checks room members and session members, alone and in lists. The expected bytes of a room member
 * are derived from an encoded user record with its last part cut off, so the two layouts are held
 * together. The list test feeds damaged input to both list kinds, which accept it but fill the
 * remaining elements differently.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/golden.h"
#include "serial/records/chat_room.h"
#include "serial/records/record_testing.h"
#include "serial/records/session.h"

namespace {

using qtest::BodyOf;
using qtest::DecodeFrom;
using qtest::Encoded;
using qtest::Hex;
using qtest::Join;
using qtest::Section;

// Sets the fields that a user and a room member have in common to equal values, so that the
// encoded user can serve as the expected start of the member's body.
template <class T>
void FillUserPart(T& user) {
    user.szLoginID = u"id";
    user.userKey = 0x0000000900010000;
    user.szNickName = u"nick";
    user.profileValue2 = 0x1FF;
    user.profileFlag4 = 4;
}

TEST(ChatRoomMember, CarriesNoVersionTwoPairAndItsOwnFieldsAfterTheFlags) {
    CZTRealUserInfo user;
    FillUserPart(user);
    user.version2Value = 0x55;
    user.version2Text = u"v2";
    CZTChatRoomMemberInfo member;
    FillUserPart(member);
    member.version2Value = 0x55;  // in memory only: never travels with a member
    member.version2Text = u"v2";
    member.memberText1 = u"a", member.uGameCode = 0x10002, member.uVirtualIDcode = 3, member.memberValue = 4;
    member.memberText2 = u"b", member.memberFlags = kRoomMemberPresent | 0x80, member.lastMemberValue = 5;

    // The user's body ends with six bytes that a member lacks: one for the value 0x55 and five for
    // the text "v2", whose prefix is 08. What remains after cutting them is the shared part.
    const std::vector<uint8_t> userBody = BodyOf(user);
    const std::vector<uint8_t> tail = Hex("55  08 76 00 32 00");  // the version-2 value and text
    // Must stop the test on failure, since a shorter body would put the iterator below before the
    // start of the vector.
    ASSERT_GT(userBody.size(), tail.size());
    const std::vector<uint8_t> userPart(userBody.begin(), userBody.end() - tail.size());
    EXPECT_BYTES(std::vector<uint8_t>(userBody.end() - tail.size(), userBody.end()), tail);

    // A member uses the user's tag "ui" with version 3, and its own fields follow directly where
    // the version-2 pair would stand.
    const std::vector<uint8_t> expected =
        Section("ui", 3, Join({userPart, Hex("04 61 00  02 00 01 00  03 00 00 00  04 00 00 00  04 62 00"
                                             "81 00 00 00  05 00 00 00")}));
    EXPECT_BYTES(Encoded(member), expected);

    CZTChatRoomMemberInfo back;
    ASSERT_EQ(DecodeFrom(back, expected), 1);
    EXPECT_EQ(back.version2Value, 0u);
    EXPECT_EQ(back.version2Text.view(), u"");
    EXPECT_EQ(back.memberText1.view(), u"a");
    EXPECT_EQ(back.lastMemberValue, 5u);
    EXPECT_EQ(back.szNickName.view(), u"nick");
    // The value was set to 0x1FF but travels as one byte, so 0xFF comes back.
    EXPECT_EQ(back.profileValue2, 0xFF);
    EXPECT_EQ(back.version, 3u);
}

TEST(SessionMember, FieldsTravelInOrderWithTheFullAvatar) {
    CZTSessionMemberInfo member;
    member.userKey = 0x0000000200000001, member.szLoginID = u"L", member.Word = u"W";
    member.uGameCode = 3, member.uVirtualIDcode = 4, member.szNickName = u"N", member.status = 10;
    const std::vector<uint8_t> avatar = Encoded(CZTAvatarFullInfo());
    // Eight header bytes plus a body of 314.
    EXPECT_EQ(avatar.size(), 8u + 314u);
    EXPECT_BYTES(Encoded(member),
                 Section("sm", 1, Join({Hex("01 00 00 00 02 00 00 00  04 4C 00  04 57 00  03 00 00 00"
                                            "04 00 00 00  04 4E 00  0A 00 00 00"),
                                        avatar})));
}

// A list of three whose second element section carries another tag: the member list gives default
// members from there on, the session list copies of the first element.
TEST(MemberLists, ARefusedElementIsDefaultInOneListKindAndARepeatInTheOther) {
    CZTChatRoomMemberInfo roomMember;
    roomMember.szLoginID = u"first";
    roomMember.memberFlags = kRoomMemberPresent;
    CZTSessionMemberInfo sessionMember;
    sessionMember.szLoginID = u"first";
    sessionMember.status = 10;
    const std::vector<uint8_t> other = Hex("01 01 78 78 00 00 00 00");  // "xx"
    const std::vector<uint8_t> count = Hex("03 00 00 00");

    CZTChatRoomMemberList rooms;
    rooms.members.resize(4);
    // The count announces three elements, but only one good section and one with a foreign tag
    // follow. Decoding still returns 1 and keeps the announced size; the four old elements shrink
    // to three.
    ASSERT_EQ(DecodeFrom(rooms, Section("ma", 1, Join({count, Encoded(roomMember), other}))), 1);
    ASSERT_EQ(rooms.members.size(), 3u);
    EXPECT_TRUE(rooms.members[0] == roomMember);
    EXPECT_TRUE(rooms.members[1] == CZTChatRoomMemberInfo());
    EXPECT_TRUE(rooms.members[2] == CZTChatRoomMemberInfo());
    EXPECT_EQ(rooms.members[2].version, 3u);

    CZTSessionMemberList sessions;
    ASSERT_EQ(DecodeFrom(sessions, Section("ml", 1, Join({count, Encoded(sessionMember), other}))), 1);
    ASSERT_EQ(sessions.members.size(), 3u);
    for (const CZTSessionMemberInfo& m : sessions.members) EXPECT_TRUE(m == sessionMember);

    // A forged count over the same bytes stays bounded by them in both kinds.
    const std::vector<uint8_t> forged = Hex("FF FF FF FF");
    // Only eight bytes follow the count, as much as one section header, and each list ends up with
    // one element instead of 4294967295.
    ASSERT_EQ(DecodeFrom(rooms, Section("ma", 1, Join({forged, other}))), 1);
    EXPECT_EQ(rooms.members.size(), 1u);
    ASSERT_EQ(DecodeFrom(sessions, Section("ml", 1, Join({forged, other}))), 1);
    EXPECT_EQ(sessions.members.size(), 1u);
}

}  // namespace
