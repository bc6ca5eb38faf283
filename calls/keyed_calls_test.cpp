// Bytes of the calls addressed to one chat room or session: the key as the request's base value,
// the mask-selected room change, the fixed recipient block, fields of one direction only, and what
// decoding keeps of over-long paths and whiteboard data.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "calls/call_factory.h"
#include "calls/call_testing.h"
#include "serial/wire_testing.h"

namespace {

using namespace qtest;

// The key 7 as four bytes, low byte first. It has to agree with the 7 passed to the calls below,
// since a request body begins with its key, while a reply body begins with the four-byte result
// instead.
const Bytes kKey = Hex("07 00 00 00");  // the room or session key every request below addresses

// Sets three fields and leaves the rest at their defaults. The tests compare against the section
// written from this same record, so they check where the record sits in a call's body, not the
// record's own layout.
CZTChatMessage Message() {
    CZTChatMessage message;
    message.uGameCode = 0x10002;
    message.szSenderName = u"someone";
    message.text = u"hello";
    return message;
}

// Fills every optional field whatever the mask says, so a field written although its bit is clear
// shows up as extra bytes. The bits, from the lowest, are room name 0x01, level limit 0x02,
// capacity 0x04, room flags 0x08, owner 0x10 and password 0x20.
CZTCRChangeRoomInfoFunc EveryRoomField(uint32_t mask) {
    CZTCRChangeRoomInfoFunc call;
    call.requestKey = 7;
    call.mask = mask;
    call.roomName = u"room";
    call.levelLimit = 3;
    call.capacity = 4;
    call.roomFlags = 5;
    call.owner = 0x1122334455667788ull;
    call.password = u"pw";
    return call;
}

// Returns a maker rather than a call, the form in which the case tables take their calls. The mask
// is captured by value because the maker runs after this function has returned.
std::function<std::unique_ptr<CZTFunc>()> RoomChange(uint32_t mask) {
    return [mask] { return std::unique_ptr<CZTFunc>(new CZTCRChangeRoomInfoFunc(EveryRoomField(mask))); };
}

// The step of 7 runs through all 256 byte values before repeating, and i / 256 shifts each
// following block by one, so neighbouring blocks differ: byte 0 is 0, byte 1 is 7, byte 256 is 1.
// A cut at the wrong place or a block copied twice therefore fails the comparison.
Bytes Pattern(size_t n) {
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 7 + i / 256);
    return bytes;
}

// Each case gives a name, a maker, 1 for the request or 0 for the reply, and the expected body.
// Mask 0x12 is 0x02 + 0x10, so only the level limit and the owner follow the mask. The constructor
// takes the password before the owner, but the wire has the owner first. Bit 0x40 belongs to no
// field: it is written in the mask and adds nothing after it.
TEST(ChatRoomCallBytes, RoomChangeWritesOnlyTheSelectedFields) {
    // The constructor takes these settings and the owner by address, and a null pointer leaves the
    // field's bit clear. Capacity, flags and owner alone give 0x04 + 0x08 + 0x10 = 0x1C.
    const uint32_t level = 3, capacity = 4, flags = 5;
    const uint64_t owner = 0x1122334455667788ull;
    const Bytes ownerBytes = Hex("88 77 66 55 44 33 22 11");
    ExpectBodies({
        {"mask 0x12: first setting and owner", RoomChange(0x12), 1,
         Cat({kKey, Hex("12 00 00 00  03 00 00 00"), ownerBytes})},
        {"mask 0x40 selects nothing", RoomChange(0x40), 1, Cat({kKey, Hex("40 00 00 00")})},
        {"every bit: the owner before the password", RoomChange(0x3F), 1,
         Cat({kKey, Hex("3F 00 00 00"), WireText(u"room"), Hex("03 00 00 00  04 00 00 00  05 00 00 00"),
              ownerBytes, WireText(u"pw")})},
        {"constructor: password alone is 0x20",
         Make<CZTCRChangeRoomInfoFunc>(7u, nullptr, nullptr, nullptr, nullptr, u"pw", nullptr), 1,
         Cat({kKey, Hex("20 00 00 00"), WireText(u"pw")})},
        {"constructor: each argument given sets its bit",
         Make<CZTCRChangeRoomInfoFunc>(7u, u"room", &level, &capacity, &flags, u"pw", &owner), 1,
         Cat({kKey, Hex("3F 00 00 00"), WireText(u"room"), Hex("03 00 00 00  04 00 00 00  05 00 00 00"),
              ownerBytes, WireText(u"pw")})},
        {"constructor: settings and owner by address",
         Make<CZTCRChangeRoomInfoFunc>(7u, nullptr, nullptr, &capacity, &flags, nullptr, &owner), 1,
         Cat({kKey, Hex("1C 00 00 00  04 00 00 00  05 00 00 00"), ownerBytes})},
        {"constructor: nothing given", Make<CZTCRChangeRoomInfoFunc>(7u, nullptr, nullptr, nullptr, nullptr,
                                                                     nullptr, nullptr),
         1, Cat({kKey, kZero})},
        {"reply: base only", RoomChange(0x3F), 0, kZero},
    });
}

// Each case must read to its section's end; the fields whose bits are clear keep their defaults.
TEST(ChatRoomCalls, RoomChangeReadsExactlyTheSelectedFields) {
    // The members after the body are the values expected once it is read. For mask 0x2C, which is
    // 0x04 + 0x08 + 0x20, the body holds capacity 4, flags 5 and the password, while name, level
    // limit and owner stay empty or 0.
    const struct {
        const char* name;
        Bytes body;
        uint32_t mask;
        std::u16string roomName;
        uint32_t levelLimit, capacity, roomFlags;
        uint64_t owner;
        std::u16string password;
    } cases[] = {
        {"mask 0x12", Cat({kKey, Hex("12 00 00 00  03 00 00 00  88 77 66 55 44 33 22 11")}), 0x12, u"", 3, 0, 0,
         0x1122334455667788ull, u""},
        {"mask 0x40: the mask alone", Cat({kKey, Hex("40 00 00 00")}), 0x40, u"", 0, 0, 0, 0, u""},
        {"mask 0x2C", Cat({kKey, Hex("2C 00 00 00  04 00 00 00  05 00 00 00"), WireText(u"pw")}), 0x2C, u"", 0, 4, 5,
         0, u"pw"},
        {"mask 0x01", Cat({kKey, Hex("01 00 00 00"), WireText(u"room")}), 0x01, u"room", 0, 0, 0, 0, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new call for each case, so that a field whose bit is clear shows its default and not a
        // value read by the case before.
        CZTCRChangeRoomInfoFunc call;
        DecodeBody(call, 1, c.body);
        EXPECT_EQ(call.requestKey, 7u);
        EXPECT_EQ(call.mask, c.mask);
        EXPECT_EQ(call.roomName.view(), c.roomName);
        EXPECT_EQ(call.levelLimit, c.levelLimit);
        EXPECT_EQ(call.capacity, c.capacity);
        EXPECT_EQ(call.roomFlags, c.roomFlags);
        EXPECT_EQ(call.owner, c.owner);
        EXPECT_EQ(call.password.view(), c.password);
    }
}

// Covers both directions, because some fields travel in only one: the member info request carries
// the selector 2, and its reply carries the record without it. The closing, room info and member
// list requests are the bare key.
TEST(ChatRoomCallBytes, RequestsAndReplies) {
    const CZTChatMessage message = Message();
    // The block has a fixed ten slots of 8 bytes, 80 in all, with no count. The four values here
    // fill 32 bytes and the six unset slots give the 48 zero bytes expected below. The 0 in the
    // third slot must keep its place, and 0x100000002 shows that the upper half of a key is
    // written too.
    const uint64_t recipients[CZTCRSendChatMessageFunc::kRecipientCount] = {0x100000002ull, 3, 0, 9};
    CZTChatRoomMemberInfo member;
    member.uGameCode = 0x10002;
    member.uVirtualIDcode = 5;
    ExpectBodies({
        {"register callback: window, message", Make<CZTCRRegisterCallbackFunc>(7u, 1u, 2u), 1,
         Cat({kKey, kOne, Hex("02 00 00 00")})},
        {"close: key only", Make<CZTCRCloseFunc>(7u), 1, kKey},
        {"close reply: base only", Make<CZTCRCloseFunc>(7u), 0, kZero},
        {"room info: key only", Make<CZTCRGetRoomInfoFunc>(7u), 1, kKey},
        {"room info reply: the older form", Make<CZTCRGetRoomInfoFunc>(7u), 0,
         Cat({kZero, SectionOf(CZTChatRoomInfo())})},
        {"room info ex reply: the extended form", Make<CZTCRGetRoomInfoExFunc>(7u), 0,
         Cat({kZero, SectionOf(CZTChatRoomInfoEx())})},
        {"change my info: the member record", Make<CZTCRChangeMyInfoFunc>(7u, member), 1,
         Cat({kKey, SectionOf(member)})},
        {"member list: key only", Make<CZTCRGetMemberListFunc>(7u), 1, kKey},
        {"member list reply: count 0", Make<CZTCRGetMemberListFunc>(7u), 0, Cat({kZero, kZero})},
        {"invite: invitees, text", Make<CZTCRInviteUserFunc>(7u, u"a;b", u"come"), 1,
         Cat({kKey, WireText(u"a;b"), WireText(u"come")})},
        {"invite: null texts are empty", Make<CZTCRInviteUserFunc>(7u, nullptr, nullptr), 1,
         Cat({kKey, Hex("00 00")})},
        {"ban: member key", Make<CZTCRBanUserFunc>(7u, uint64_t(0x1122334455667788ull)), 1,
         Cat({kKey, Hex("88 77 66 55 44 33 22 11")})},
        {"message: null recipients are ten zero keys",
         Make<CZTCRSendChatMessageFunc>(7u, static_cast<const uint64_t(*)[10]>(nullptr), message), 1,
         Cat({kKey, Bytes(80, 0), SectionOf(message)})},
        {"message: the ten keys in order", Make<CZTCRSendChatMessageFunc>(7u, &recipients, message), 1,
         Cat({kKey, Hex("02 00 00 00 01 00 00 00  03 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00"
                        "09 00 00 00 00 00 00 00"),
              Bytes(48, 0), SectionOf(message)})},
        {"member info: selector only", Make<CZTCRGetMemberInfoFunc>(7u, 2u), 1, Cat({kKey, Hex("02 00 00 00")})},
        {"member info reply: record only", Make<CZTCRGetMemberInfoFunc>(7u, 2u), 0,
         Cat({kZero, SectionOf(CZTChatRoomMemberInfo())})},
    });
}

TEST(ChatRoomCalls, InvitationTextReadsCutAndTheTextAfterItStillReads) {
    // Longer than the field holds: 1023 units are kept and 77 dropped. The reader must still move
    // past all 1100, or the second text would start inside the first.
    const std::u16string long1100 = Units(1100);
    CZTCRInviteUserFunc call;
    DecodeBody(call, 1, Cat({kKey, WireText(long1100), WireText(u"come")}));
    EXPECT_EQ(call.invitees.view(), long1100.substr(0, 1023));
    EXPECT_EQ(call.invitationText.view(), u"come");
}

TEST(GeneralSessionCallBytes, RequestsAndReplies) {
    // The session fields are set after construction, since the constructor takes only the key.
    // They belong to the reply alone.
    CZTGSGetSessionInfoFunc described(7u);
    described.session.sessionType = 2;
    described.session.processId = 9;
    CZTSessionMemberInfo member;
    member.userKey = 5;
    member.szLoginID = u"m";
    // Copied before the member is added, so the first object keeps an empty list and the two
    // replies differ only in the list.
    CZTGSGetSessionInfoFunc withMember = described;
    withMember.members = {member};
    ExpectBodies({
        {"register callback: window, message", Make<CZTGSRegisterCallbackFunc>(7u, 1u, 2u), 1,
         Cat({kKey, kOne, Hex("02 00 00 00")})},
        {"want close: the mode byte", Make<CZTGSWantCloseFunc>(7u, uint8_t(1)), 1, Cat({kKey, Hex("01")})},
        {"want close reply: the mode byte too", Make<CZTGSWantCloseFunc>(7u, uint8_t(1)), 0, Cat({kZero, Hex("01")})},
        {"session info: key only", Make<CZTGSGetSessionInfoFunc>(7u), 1, kKey},
        {"serving process: new object is 0", Make<CZTGSSetServingProcessIDFunc>(), 1, Cat({kZero, kZero})},
        {"serving process: pid", Make<CZTGSSetServingProcessIDFunc>(7u, 0x1234u), 1, Cat({kKey, Hex("34 12 00 00")})},
        {"member list: key only", Make<CZTGSGetMemberListFunc>(7u), 1, kKey},
        {"member list reply: count 0", Make<CZTGSGetMemberListFunc>(7u), 0, Cat({kZero, kZero})},
        {"invite: 8 + 4 + 4", Make<CZTGSInviteUserFunc>(7u, uint64_t(0x100000002ull), 0x10002u, 5u), 1,
         Cat({kKey, Hex("02 00 00 00 01 00 00 00  02 00 01 00  05 00 00 00")})},
        {"invite ex: new object has user id 0", Make<CZTGSInviteUserExFunc>(), 1, Cat({kZero, Bytes(24, 0)})},
        {"invite ex: 8 + 4 + 4 + 4 + 4",
         Make<CZTGSInviteUserExFunc>(7u, uint64_t(0x100000002ull), 3u, 4u, 0x10002u, 5u), 1,
         Cat({kKey, Hex("02 00 00 00 01 00 00 00  03 00 00 00  04 00 00 00  02 00 01 00  05 00 00 00")})},
        {"candidates: key only", Make<CZTGSGetInviteCandidateListFunc>(7u), 1, kKey},
        {"candidates reply: count 0", Make<CZTGSGetInviteCandidateListFunc>(7u), 0, Cat({kZero, kZero})},
    });

    // The list follows the session section as a count and its records: count 0 and nothing more
    // here, count 1 and one member section in the next check.
    EXPECT_BYTES(BodyOf(described, 0), Cat({kZero, SectionOf(described.session), kZero}));
    EXPECT_BYTES(BodyOf(withMember, 0), Cat({kZero, SectionOf(described.session), kOne, SectionOf(member)}));
}

TEST(GeneralSessionCalls, WantCloseReplyOfFiveBytesKeepsTheMode) {
    CZTGSWantCloseFunc call;
    // Four bytes of result and one of mode. The two values differ, so a mode taken from the wrong
    // place would be noticed.
    DecodeBody(call, 0, Hex("05 00 00 00  01"));
    EXPECT_EQ(call.replyResult, 5u);
    EXPECT_EQ(call.closeMode, 1u);
}

// A session record of another tag is stepped over by its length, so the members still read.
TEST(GeneralSessionCalls, MembersReadAfterARefusedSessionRecord) {
    CZTSessionMemberInfo member;
    FillRandomly(member, 17);
    CZTGSGetSessionInfoFunc call;
    // Set beforehand to show that the refused record leaves the session as it was.
    call.session.status = 7;
    // If the three payload bytes were left unread, they would be taken as the start of the member
    // count, giving 0x01030201 instead of 1.
    DecodeBody(call, 0, Cat({kOne, TaggedSection(SectionTag('z', 'z'), Hex("01 02 03")), kOne, SectionOf(member)}));
    EXPECT_EQ(call.replyResult, 1u);
    EXPECT_EQ(call.session.status, 7u);
    ASSERT_EQ(call.members.size(), 1u);
    EXPECT_TRUE(call.members[0] == member);
}

TEST(SessionKindCallBytes, RequestsAndReplies) {
    const CZTChatMessage message = Message();
    // The folder and the associated key are set on the object although only the reply carries
    // them, so the key-only request cases prove that they stay out of the request.
    CZTFDSGetDownloadDirFunc folder(7u);
    folder.downloadDir = u"/home/u/in";
    CZTWSGetAssocSerialKeyFunc assoc(7u);
    assoc.assocSerialKey = 0x1234;
    // Passed with its length of 3. The null case below passes the same length and must still give
    // an empty blob, so the length counts only when there is data.
    const uint8_t data[] = {0xAA, 0xBB, 0xCC};
    ExpectBodies({
        {"chat message: the record", Make<CZTCSSendChatMessageFunc>(7u, message), 1, Cat({kKey, SectionOf(message)})},
        {"file events: key only", Make<CZTFUDSGetFileEventFunc>(7u), 1, kKey},
        {"file events reply: empty queue is count 0", Make<CZTFUDSGetFileEventFunc>(7u), 0, Cat({kZero, kZero})},
        {"send file: path", Make<CZTFUSSendFileFunc>(7u, u"/tmp/a.txt"), 1, Cat({kKey, WireText(u"/tmp/a.txt")})},
        {"send file: null path is empty", Make<CZTFUSSendFileFunc>(7u, nullptr), 1, Cat({kKey, Hex("00")})},
        {"send file reply: base only", Make<CZTFUSSendFileFunc>(7u, u"/tmp/a.txt"), 0, kZero},
        {"upload control: kind, file", Make<CZTFUSControlFunc>(7u, 2u, 9u), 1,
         Cat({kKey, Hex("02 00 00 00  09 00 00 00")})},
        {"download control: kind, file", Make<CZTFDSControlFunc>(7u, 3u, 9u), 1,
         Cat({kKey, Hex("03 00 00 00  09 00 00 00")})},
        {"get folder: key only", [&] { return std::unique_ptr<CZTFunc>(new CZTFDSGetDownloadDirFunc(folder)); }, 1,
         kKey},
        {"get folder reply: the folder",
         [&] { return std::unique_ptr<CZTFunc>(new CZTFDSGetDownloadDirFunc(folder)); }, 0,
         Cat({kZero, WireText(u"/home/u/in")})},
        {"set folder: the folder", Make<CZTFDSSetDownloadDirFunc>(7u, u"/home/u/in"), 1,
         Cat({kKey, WireText(u"/home/u/in")})},
        {"set folder reply: base only", Make<CZTFDSSetDownloadDirFunc>(7u, u"/home/u/in"), 0, kZero},
        {"whiteboard: value, data", Make<CZTWSSendWBMessageFunc>(7u, 0x55u, static_cast<const void*>(data), 3u), 1,
         Cat({kKey, Hex("55 00 00 00"), WireBlob(Hex("AA BB CC"))})},
        {"whiteboard: null data is none", Make<CZTWSSendWBMessageFunc>(7u, 0x55u, static_cast<const void*>(nullptr), 3u),
         1, Cat({kKey, Hex("55 00 00 00"), WireBlob({})})},
        {"assoc key: key only", [&] { return std::unique_ptr<CZTFunc>(new CZTWSGetAssocSerialKeyFunc(assoc)); }, 1,
         kKey},
        {"assoc key reply: the key", [&] { return std::unique_ptr<CZTFunc>(new CZTWSGetAssocSerialKeyFunc(assoc)); },
         0, Cat({kZero, Hex("34 12 00 00")})},
    });
}

// The limit holds in either direction: the upload path is read from a request, the download folder
// from a reply. Of 300 units the last 41 are dropped.
TEST(SessionKindCalls, LongPathsReadCutTo259Units) {
    const std::u16string long300 = Units(300);
    CZTFUSSendFileFunc send;
    DecodeBody(send, 1, Cat({kKey, WireText(long300)}));
    EXPECT_EQ(send.path.view(), long300.substr(0, 259));

    CZTFDSGetDownloadDirFunc folder;
    DecodeBody(folder, 0, Cat({kZero, WireText(long300)}));
    EXPECT_EQ(folder.downloadDir.view(), long300.substr(0, 259));
}

// One byte past the limit is kept, so the service can tell a drawing too long to send from one at
// the limit (cut to the limit, it was sent as if whole).
TEST(SessionKindCalls, WhiteboardDataKeepsOneBytePast32768) {
    // The sizes are in bytes, as given and as held afterwards. The first two cases lie on either
    // side of the limit and must stay distinguishable; 40000 ends at the same 32769 as one past
    // it.
    const struct {
        const char* name;
        size_t sent;
        size_t kept;
    } cases[] = {{"exactly the limit", 32768, 32768}, {"one past", 32769, 32769}, {"40000 cut", 40000, 32769},
                 {"none", 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes sent = Pattern(c.sent);
        const Bytes kept(sent.begin(), sent.begin() + ptrdiff_t(c.kept));

        CZTWSSendWBMessageFunc decoded;
        // Old bytes that decoding must replace, not add to. In the case with no data the vector
        // must end up empty.
        decoded.data.assign(5, 0xEE);
        DecodeBody(decoded, 1, Cat({kKey, Hex("55 00 00 00"), WireBlob(sent)}));
        EXPECT_EQ(decoded.value, 0x55u);
        EXPECT_EQ(decoded.data, kept);

        // The constructor makes the same cut as decoding, so a call built here and one read from
        // the wire hold the same bytes.
        const CZTWSSendWBMessageFunc made(7u, 0x55u, sent.data(), uint32_t(sent.size()));
        EXPECT_EQ(made.data, kept);
        // Writing from a copy shows that the data is copied along with the call. The blob written
        // has the kept length, so 40000 bytes given go out as 32769.
        CZTWSSendWBMessageFunc copy = made;
        EXPECT_BYTES(BodyOf(copy, 1), Cat({kKey, Hex("55 00 00 00"), WireBlob(kept)}));
    }
}

}  // namespace
