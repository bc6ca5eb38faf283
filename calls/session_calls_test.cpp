// Bytes of the session request, chat-room, channel and guild calls: inline keys and key lists,
// presets, reply shapes, and reading past a refused record section.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calls/call_factory.h"
#include "calls/call_testing.h"
#include "serial/wire_testing.h"

namespace {

using namespace qtest;

// The two halves of the 64-bit id differ, 3 above and 4 below, so bytes written in the wrong order
// would show: 0x0000000300000004 travels as 04 00 00 00 03 00 00 00, low byte first.
const CZTPeerKey kPeer{0x0000000300000004ull, 0x10002, 5};
const Bytes kPeerBytes = Hex("04 00 00 00 03 00 00 00  02 00 01 00 05 00 00 00");
// Holds the same friend as kPeer with the owner's pair, 0x10002 and 1, between the id and the
// friend's pair. That makes 24 bytes instead of 16.
const CZTVirtualFriendKey kFriend{0x0000000300000004ull, {0x10002, 1}, {0x10002, 5}};
const Bytes kFriendBytes = Hex("04 00 00 00 03 00 00 00  02 00 01 00 01 00 00 00  02 00 01 00 05 00 00 00");

// Each row gives a label, the call, the direction and the expected body; direction 1 encodes the
// request, 0 the reply. Every body opens with the four bytes of the call base, which are zero
// here. Constructor order is not wire order: the multi chat calls take the pid 9 last, yet it
// travels before the key count. In the guild monitor ex row the 25 bytes are 4 for the base, 8 for
// the key, 1 for the flag and three times 4.
TEST(SessionCallBytes, Requests) {
    CZTFilePath path;
    path.path = u"c:/f";
    ExpectBodies({
        {"file upload: peer key, pid, the paths as their sections",
         Make<CZTRequestFileUploadSessionFunc>(kPeer, 9u, std::vector<CZTFilePath>{path}), 1,
         Cat({kZero, kPeerBytes, Hex("09 00 00 00  01 00 00 00"), TaggedSection(SectionTag('f', 'p'), WireText(u"c:/f"))})},
        {"chat session: peer key, pid", Make<CZTRequestChatSessionFunc>(kPeer, 9u), 1,
         Cat({kZero, kPeerBytes, Hex("09 00 00 00")})},
        {"chat session ex: friend key, pid", Make<CZTRequestChatSessionExFunc>(kFriend, 9u), 1,
         Cat({kZero, kFriendBytes, Hex("09 00 00 00")})},
        {"multi chat: keys inline after the count",
         Make<CZTRequestMultiChatSessionFunc>(2u, 3u, std::vector<CZTPeerKey>{kPeer, kPeer}, 9u), 1,
         Cat({kZero, Hex("02 00 00 00  03 00 00 00  09 00 00 00  02 00 00 00"), kPeerBytes, kPeerBytes})},
        {"multi chat ex: 24-byte keys",
         Make<CZTRequestMultiChatSessionExFunc>(2u, 3u, std::vector<CZTVirtualFriendKey>{kFriend, kFriend}, 9u), 1,
         Cat({kZero, Hex("02 00 00 00  03 00 00 00  09 00 00 00  02 00 00 00"), kFriendBytes, kFriendBytes})},
        {"whiteboard: chat session key before pid", Make<CZTRequestWBSessionFunc>(kPeer, 6u, 9u), 1,
         Cat({kZero, kPeerBytes, Hex("06 00 00 00  09 00 00 00")})},
        {"reply to invitation: 8 + 4 + 1", Make<CZTReplySessionRequestFunc>(uint64_t(0x0000000100000002ull), 0x101u), 1,
         Cat({kZero, Hex("02 00 00 00 01 00 00 00"), kZero, Hex("01")})},
        {"session to other: mode 2, count 0, then the chat key", Make<CZTRequestSessionToOtherFunc>(), 1,
         Cat({kZero, kZero, Hex("02 00 00 00"), kZero, kZero, kZero, Hex("00"), kZero, kZero, kZero})},
        {"session to other: whiteboard with its chat key",
         Make<CZTRequestSessionToOtherFunc>(kSessionTypeWhiteboard, kSessionToFriend, 1u, 2u, u"id", 3u, 17u), 1,
         Cat({kZero, Hex("04 00 00 00"), kZero, kZero, Hex("01 00 00 00  02 00 00 00"), WireText(u"id"),
              Hex("03 00 00 00"), kZero, Hex("11 00 00 00")})},
        {"create channel: base only", Make<CZTCreateChannelFunc>(), 1, kZero},
        {"guild monitor: key, flag byte, tag", Make<CZTMonitorGuildOnlineInfoFunc>(0x1234u, 1u), 1,
         Cat({kZero, Hex("34 12 00 00  01"), kZero})},
        {"guild monitor ex: 25 bytes, flag 0x101 is 01",
         Make<CZTMonitorGuildOnlineInfoExFunc>(uint64_t(0x1122334455667788ull), 0x101u, 2u, 3u, 4u), 1,
         Cat({kZero, Hex("88 77 66 55 44 33 22 11  01  02 00 00 00  03 00 00 00  04 00 00 00")})},
        {"guild list: base only", Make<CZTGetMyGuildListExFunc>(), 1, kZero},
    });
}

// A path list is a 32-bit count followed by one tagged section per path, unlike the key lists,
// whose entries follow their count without tags.
TEST(SessionCallBytes, FileListsTravelAsPathSections) {
    CZTFilePath path;
    path.path = u"c:/f.txt";
    // The same path twice gives the count 2 and two equal sections.
    CZTRequestFileUploadSessionExFunc upload(kFriend, 9u, {path, path});
    EXPECT_BYTES(BodyOf(upload, 1),
                 Cat({kZero, kFriendBytes, Hex("09 00 00 00  02 00 00 00"), SectionOf(path), SectionOf(path)}));

    // This constructor takes a file list where the whiteboard case passes a chat session key, so
    // the key stays 0 and still travels as the last four bytes.
    CZTRequestSessionToOtherFunc other(kSessionTypeFileUpload, kSessionToGuildMember, 0u, 0u, u"x", 0u,
                                      std::vector<CZTFilePath>{path});
    EXPECT_EQ(other.chatSessionKey, 0u);
    // After the base come type 2 and mode 1, three zero values, the request id, the requestee's
    // game code 0, the file count 1 with its section, and the chat session key 0.
    EXPECT_BYTES(BodyOf(other, 1), Cat({kZero, Hex("02 00 00 00  01 00 00 00"), kZero, kZero, kZero, WireText(u"x"),
                                        kZero, kOne, SectionOf(path), kZero}));
}

// Default calls show the shape of each reply: a key pair makes 12 bytes with the base, a single
// key 8, and a call without reply fields just the 4 of the base. Request fields such as a join's
// room and host must not appear here.
TEST(SessionCallBytes, ReplyShapes) {
    ExpectBodies({
        {"chat session: pair", Make<CZTRequestChatSessionFunc>(), 0, Cat({kZero, kZero, kZero})},
        {"multi chat: one session key", Make<CZTRequestMultiChatSessionFunc>(), 0, Cat({kZero, kZero})},
        {"reply to invitation: base only", Make<CZTReplySessionRequestFunc>(), 0, kZero},
        {"create room: base only", Make<CZTCreateChatRoomFunc>(), 0, kZero},
        {"create room ex: base only", Make<CZTCreateChatRoomExFunc>(), 0, kZero},
        {"join room: pair", Make<CZTJoinToChatRoomFunc>(), 0, Cat({kZero, kZero, kZero})},
        {"join room ex: pair", Make<CZTJoinToChatRoomExFunc>(), 0, Cat({kZero, kZero, kZero})},
        {"create channel: base only", Make<CZTCreateChannelFunc>(), 0, kZero},
        {"join channel: pair", Make<CZTJoinChannelFunc>(), 0, Cat({kZero, kZero, kZero})},
        {"guild monitor: base only", Make<CZTMonitorGuildOnlineInfoExFunc>(), 0, kZero},
        {"guild list: its record", Make<CZTGetMyGuildListExFunc>(), 0, Cat({kZero, SectionOf(CZTGuildListExInfo())})},
    });

    // The rows above hold only zeros and could not reveal swapped keys; 9 and 17 show that the
    // existing key travels before the new one.
    CZTJoinToChatRoomExFunc join;
    join.keys = {9, 17};
    EXPECT_BYTES(BodyOf(join, 0), Cat({kZero, Hex("09 00 00 00  11 00 00 00")}));
}

TEST(SessionCalls, ReplyPairNamesTheKeyToGoOnWith) {
    const struct {
        // The pair {9, 17} is the case that fixes the rule: the new key wins whenever it is
        // non-zero, even if an existing key is there too. The existing key serves only as the
        // fallback.
        CZTReplyKeyPair pair;
        uint32_t key;
    } cases[] = {{{0, 17}, 17}, {{9, 0}, 9}, {{9, 17}, 17}, {{0, 0}, 0}};
    for (const auto& c : cases) EXPECT_EQ(c.pair.Key(), c.key) << c.pair.existingKey << ", " << c.pair.newKey;
}

TEST(SessionCalls, InviteeCountIsBoundByTheSection) {
    CZTRequestMultiChatSessionFunc call;
    // Three entries are there beforehand, so the checks also show that decoding replaces the list
    // instead of adding to it or keeping old keys.
    call.invitees.assign(3, kPeer);
    // A forged count with one key and a part of another: what the section holds, zero-filled.
    DecodeBody(call, 1, Cat({kZero, kOne, kOne, kOne, Hex("FF FF FF 7F"), kPeerBytes, Hex("AA BB")}));
    // The 18 bytes after the count hold one key of 16 and 2 bytes of the next, which gives two
    // entries although the count claims 0x7FFFFFFF.
    ASSERT_EQ(call.invitees.size(), 2u);
    EXPECT_EQ(call.invitees[0], kPeer);
    // The id needs 8 bytes and only AA BB are left, so it reads 0 instead of a value built from
    // the two bytes.
    EXPECT_EQ(call.invitees[1].oidFriend, 0u);
}

TEST(SessionCalls, RequestIdReadsCutAndTheGameCodeAfterItStillReads) {
    const std::u16string long40 = Units(40);
    CZTRequestSessionToOtherFunc call;
    // The mode is sent as 0 because its default is 2; reading 0 back shows that it came from the
    // body.
    DecodeBody(call, 1, Cat({kZero, kOne, kZero, kZero, kZero, kZero, WireText(long40), Hex("05 00 01 00"), kZero, kZero}));
    EXPECT_EQ(call.mode, 0u);
    // Only 31 of the 40 units are kept, but the reader moves past all 40. Otherwise the game code
    // 05 00 01 00 would be read from the middle of the text.
    EXPECT_EQ(call.requestId.view(), long40.substr(0, 31));
    EXPECT_EQ(call.requesteeGameCode, 0x10005u);
}

TEST(RoomCallBytes, DefaultsAndPresets) {
    CZTCreateChatRoomExFunc create;
    // The last bytes are the empty host (00), port 0 (00 00) and the virtual id code with its
    // default 1.
    EXPECT_BYTES(BodyOf(create, 1), Cat({kZero, SectionOf(CZTChatRoomInfoEx()), SectionOf(CZTChatRoomMemberInfo()),
                                         Hex("00  00 00  01 00 00 00")}));

    CZTJoinChannelFunc join;
    // The two zero values after the base are spare1 and spare2; then spareText and host take one
    // byte each and the port two. The guild flag is a 32-bit member but travels as the single byte
    // 01.
    EXPECT_BYTES(BodyOf(join, 1), Cat({kZero, kZero, kZero, Hex("00  00  00 00"), SectionOf(CZTClientChannelInfo()),
                                       SectionOf(CZTChannelMemberInfo()), Hex("01")}));

    CZTJoinToChatRoomFunc old(7u, 8u, u"pw", u"h", uint16_t(0x1234));
    EXPECT_EQ(old.room.guildKey, 7u);
    EXPECT_EQ(old.room.roomSerial, 8u);
    EXPECT_EQ(old.room.password.view(), u"pw");
    // The older form ends at the port, without the virtual id code that follows it in the extended
    // form.
    EXPECT_BYTES(BodyOf(old, 1), Cat({kZero, SectionOf(old.room), SectionOf(CZTChatRoomMemberInfo()), WireText(u"h"),
                                      Hex("34 12")}));

    // The guild key 0x100000002 does not fit in 32 bits, so it checks that the extended form keeps
    // the upper half; the older constructors take a 32-bit key.
    const CZTJoinToChatRoomExFunc ex(uint64_t(0x100000002ull), 8u, u"pw", u"h", uint16_t(1), 0x5u, 3u);
    EXPECT_EQ(ex.room.guildKey, 0x100000002ull);
    EXPECT_EQ(ex.room.roomFlags, 5u);
    EXPECT_EQ(ex.uVirtualIDcode, 3u);

    // Nearly every argument has its own value, so two neighbours swapped on the way through
    // Describe and Address would fail a check.
    const CZTCreateChatRoomFunc room(1u, 2u, u"g", u"r", 3u, 4u, 5u, u"p", u"h", uint16_t(6));
    EXPECT_EQ(room.room.roomType, 1u);
    EXPECT_EQ(room.room.levelLimit, 3u);
    EXPECT_EQ(room.room.capacity, 4u);
    EXPECT_EQ(room.room.roomName.view(), u"r");
    EXPECT_EQ(room.port, 6u);
}

TEST(RoomCalls, HostReadsCutAndThePortAfterItStillReads) {
    const std::u16string long40 = Units(40);
    CZTCreateChatRoomExFunc call;
    DecodeBody(call, 1, Cat({kZero, SectionOf(CZTChatRoomInfoEx()), SectionOf(CZTChatRoomMemberInfo()),
                             WireText(long40), Hex("34 12  07 00 00 00")}));
    // The host is declared with 32 units and keeps 31 of the 40 sent.
    EXPECT_EQ(call.host.view(), long40.substr(0, 31));
    EXPECT_EQ(call.port, 0x1234u);
    EXPECT_EQ(call.uVirtualIDcode, 7u);
}

// A record section of another tag is stepped over by its length: the record keeps what it held and
// the fields after it read from their own bytes.
TEST(RoomCalls, FieldsAfterARefusedRecordReadFromTheirOwnBytes) {
    // Seven payload bytes are no multiple of four, so the next field is found only if the reader
    // steps by the section's own length.
    const Bytes refused = TaggedSection(SectionTag('z', 'z'), Hex("01 02 03 04 05 06 07"));
    CZTChatRoomMemberInfo member;
    FillRandomly(member, 41);

    {
        SCOPED_TRACE("room ex refused");
        CZTJoinToChatRoomExFunc call;
        // Set before decoding, so 77 afterwards shows that a refused section leaves the record
        // alone and does not reset it.
        call.room.roomSerial = 77;
        DecodeBody(call, 1, Cat({kZero, refused, SectionOf(member), WireText(u"host"), Hex("34 12  07 00 00 00")}));
        EXPECT_EQ(call.room.roomSerial, 77u);
        EXPECT_TRUE(call.member == member);
        EXPECT_EQ(call.host.view(), u"host");
        EXPECT_EQ(call.port, 0x1234u);
        EXPECT_EQ(call.uVirtualIDcode, 7u);
    }
    {
        SCOPED_TRACE("old room's member refused");
        CZTCreateChatRoomFunc call;
        CZTChatRoomInfo room;
        FillRandomly(room, 42);
        DecodeBody(call, 1, Cat({kZero, SectionOf(room), refused, WireText(u"h"), Hex("02 00")}));
        EXPECT_TRUE(call.room == room);
        EXPECT_TRUE(call.member == CZTChatRoomMemberInfo());
        EXPECT_EQ(call.host.view(), u"h");
        EXPECT_EQ(call.port, 2u);
    }
    {
        SCOPED_TRACE("channel refused");
        CZTJoinChannelFunc call;
        CZTChannelMemberInfo channelMember;
        FillRandomly(channelMember, 43);
        // The flag is sent as 00 because its default is 1; a reader that lost its place or stopped
        // early could not pass by leaving the default.
        DecodeBody(call, 1, Cat({kZero, kZero, kZero, Hex("00  00  00 00"), refused, SectionOf(channelMember), Hex("00")}));
        EXPECT_TRUE(call.member == channelMember);
        EXPECT_EQ(call.guildFlag, 0u);
    }
    {
        SCOPED_TRACE("refused section longer than the call");
        CZTCreateChatRoomExFunc call;
        Bytes cut = TaggedSection(SectionTag('z', 'z'), Bytes(64, 0xEE));
        // The section still announces its full length, but 20 bytes are left of it, so stepping
        // over it has to stop at the end of the body.
        cut.resize(20);
        DecodeBody(call, 1, Cat({kZero, cut}));
        EXPECT_EQ(call.host.view(), u"");
        EXPECT_EQ(call.port, 0u);
        // The default is 1, so the 0 shows that the field was read past the end and not skipped.
        EXPECT_EQ(call.uVirtualIDcode, 0u);  // a short section reads 0
    }
}

// The two classes no factory makes still round-trip both directions (the factory's table covers the
// rest).
TEST(SessionCalls, ClassesOutsideTheFactoryRoundTrip) {
    const auto check = []<class T>() {
        // Fails as soon as the factory learns this code, a sign that the class then belongs in the
        // factory's table and not here.
        EXPECT_EQ(CreateFuncByCode(T::kCode), nullptr);
        for (uint32_t direction : {1u, 0u}) {
            for (uint64_t seed = 1; seed <= 4; ++seed) {
                T call;
                // Each pass gets its own seed: seed 2 gives 263 for the request and 262 for the
                // reply.
                FillRandomly(call, seed * 131 + direction);
                // Set after the fill, so the direction under test holds whatever the fill wrote.
                call.direction = direction;
                ExpectRoundTrip(call);
            }
        }
    };
    // The lambda has no parameter to deduce T from, so the class is named through operator()
    // itself.
    check.operator()<CZTRequestMultiChatSessionExFunc>();
    check.operator()<CZTRequestWBSessionExFunc>();
}

}  // namespace
