// Session, file and whiteboard packets: their bodies value by value, the conditional and bounded
// parts, and a random round trip of every class.
#include "service/net/packets/session_packets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/records/record_testing.h"
#include "serial/packet_testing.h"

namespace {

using qtest::BodySteps;
using qtest::ExpectBody;

// Builds a member record from the same arguments for both sides of a comparison: the packet is
// given one and the expected body frames another, so the two can agree only by value.
CZTSessionMemberInfo Member(uint64_t key, const char16_t* nickname) {
    CZTSessionMemberInfo member;
    member.userKey = key;
    member.szNickName = nickname;
    member.status = 10;
    return member;
}

// Each ExpectBody call fills a packet through its lambda and sets it against a body written out by
// hand with BodySteps, not derived from the class's field list. A changed width or a moved field
// therefore shows up here. Running numbers, such as 1 to 5 at the start of the invitation, make
// two swapped fields of the same width visible.
TEST(SessionPackets, BodiesAreTheirValuesInOrder) {
    ExpectBody<CSessionServerInfoPacket>(
        "session server",
        [](auto& p) {
            p.sessionKey = 0x1122334455667788;
            p.serverAddress = 0x0100007F;
            p.serverPort = 7000;
        },
        BodySteps().U64(0x1122334455667788).U32(0x0100007F).U16(7000));

    ExpectBody<CInviteVirtualUserPacket>(
        "invitation",
        [](auto& p) {
            p.uGameCode = 1;
            p.uVirtualIDcode = 2;
            p.peerUserKey = 3;
            p.peerGameCode = 4;
            p.peerVirtualIDcode = 5;
            p.name1 = u"one";
            p.name2 = u"two";
            p.sessionKey = 6;
            p.associatedSessionKey = 7;
            p.sessionType = 4;
            p.sessionHost = u"remote";
            p.sessionPort = 8;
            p.multiFlag = 1;
            p.guildFlag = 1;
        },
        BodySteps().U32(1).U32(2).U64(3).U32(4).U32(5).Text(u"one").Text(u"two").U64(6).U64(7).U32(4).Text(u"remote")
            .U16(8).U8(1).U8(1));

    ExpectBody<CRejectInvitePacket>(
        "rejection",
        [](auto& p) {
            p.userKey = 9;
            p.name1 = u"a";
            p.uGameCode = 2;
            p.uVirtualIDcode = 3;
            p.name2 = u"b";
            p.reason = 5;
            p.sessionKey = 4;
        },
        BodySteps().U64(9).Text(u"a").U32(2).U32(3).Text(u"b").U32(5).U64(4));

    ExpectBody<CRequestSessionPacket>(
        "request",
        [](auto& p) {
            p.sessionKey = 5;
            // The flag is 32 bits wide in this packet but a single byte in the invitation and in
            // the session reply, hence the U32(1) below.
            p.multiFlag = 1;
            p.uGameCode = 77;
            p.member = Member(12, u"me");
        },
        BodySteps().U64(5).U32(1).U32(77).Frame(Member(12, u"me")));

    ExpectBody<CSendFilePacket>(
        "file offer",
        [](auto& p) {
            p.fileId = 3;
            p.fileName = u"a.txt";
            p.fileSize = 1000;
            // The times are expected as blobs of eight bytes, not as U64 values. The low byte
            // comes first, so 0x01D0000000000001 becomes 1, five zeros, 0xD0, 1.
            p.creationTime = 0x01D0000000000001;
            p.lastWriteTime = 0x01D0000000000002;
        },
        BodySteps().U32(3).Text(u"a.txt").U32(1000).Blob({1, 0, 0, 0, 0, 0, 0xD0, 1}).Blob({2, 0, 0, 0, 0, 0, 0xD0, 1}));

    ExpectBody<CChatMessagePacket>(
        "chat",
        [](auto& p) {
            p.message.text = u"hello";
            p.messageValue = 42;
        },
        [] {
            // The expected body needs a record with its text set, so a lambda builds it and is
            // called on the spot. The message value follows the record's frame and is not part of
            // it.
            CZTChatMessage message;
            message.text = u"hello";
            return BodySteps().Frame(message).U32(42);
        }());

    // The part request and the acknowledgement inherit one field list from FilePositionPacket, yet
    // each is a packet class with a code of its own, so both are checked.
    ExpectBody<CGetFilePacket>("part request", [](auto& p) { p.fileId = 1, p.offset = 2; }, BodySteps().U32(1).U32(2));
    ExpectBody<CCancelFilePacket>("cancel", [](auto& p) { p.fileId = 1, p.reason = 3; }, BodySteps().U32(1).U32(3));
    ExpectBody<CFileAckPacket>("acknowledgement", [](auto& p) { p.fileId = 4, p.offset = 5; }, BodySteps().U32(4).U32(5));
    ExpectBody<CLeaveSessionPacket>("leave", [](auto& p) { p.reason = 2; }, BodySteps().U8(2));
    ExpectBody<CCheckConnectionPacket>("check", [](auto& p) { p.userKey = 8, p.virtualAddress = 1; },
                                       BodySteps().U64(8).U8(1));
    ExpectBody<CWhiteBoardAckPacket>("whiteboard ack", [](auto& p) { p.messageValue = 6; }, BodySteps().U32(6));
}

// The flag and the member list depend on the result sent before them, so the same class has a long
// and a short body.
TEST(SessionPackets, AReplyCarriesMembersOnlyForCreatedOrJoined) {
    // Both results that open the conditional part must give the same layout: key, result, flag, a
    // one-byte count of 2, then the two framed members.
    for (uint8_t result : {0, 1}) {
        ExpectBody<CReplySessionRequestPacket>(
            "created or joined",
            [&](auto& p) {
                p.sessionKey = 3;
                p.result = result;
                p.multiFlag = 1;
                p.members = {Member(1, u"x"), Member(2, u"y")};
            },
            BodySteps().U64(3).U8(result).U8(1).U8(2).Frame(Member(1, u"x")).Frame(Member(2, u"y")));
    }
    ExpectBody<CReplySessionRequestPacket>("refused", [](auto& p) { p.sessionKey = 3, p.result = 2; },
                                           BodySteps().U64(3).U8(2));
    CReplySessionRequestPacket refused;
    // The list is filled although the result is 2, to show that the result alone decides whether
    // members are written.
    refused.result = 2;
    refused.members = {Member(1, u"x")};  // not sent
    // Nine bytes are the eight of the key and the one of the result. A flag and an empty list's
    // count would have made it eleven.
    EXPECT_EQ(qtest::PlainOf(qtest::SealedBodyOf(refused)).size(), 9u);
}

TEST(SessionPackets, AReplyWithMoreMembersThanItHoldsIsRefused) {
    BodySteps body;
    // The count says 31 and the loop really supplies 31 members, so the read can't fail for want
    // of data: it is the limit of 30 that refuses it.
    body.U64(3).U8(0).U8(1).U8(31);
    for (int i = 0; i < 31; ++i) body.Frame(Member(uint64_t(i), u"m"));
    CReplySessionRequestPacket back;
    EXPECT_FALSE(qtest::ReadSealed(back, body.Sealed()));
    EXPECT_TRUE(back.members.empty());

    CReplySessionRequestPacket full;  // the writer never sends more than 30 either
    full.members.assign(31, Member(1, u"m"));
    CReplySessionRequestPacket read;
    // The read succeeds because the count written was cut along with the list; a count of 31 would
    // have been refused as above.
    EXPECT_TRUE(qtest::ReadSealed(read, qtest::SealedBodyOf(full)));
    EXPECT_EQ(read.members.size(), 30u);
}

// Three kinds cover the three shapes of the body: with a member, with host and port, and with the
// kind alone.
TEST(SessionPackets, ControlCarriesWhatItsKindNeeds) {
    ExpectBody<CSessionControlPacket>(
        "member added", [](auto& p) { p.kind = 0, p.member = Member(5, u"new"); },
        BodySteps().U8(0).Frame(Member(5, u"new")));
    ExpectBody<CSessionControlPacket>(
        "switch to the session server",
        [](auto& p) {
            p.kind = 3;
            // Filled on purpose: kind 3 selects host and port, so this member must leave no trace
            // in the body.
            p.member = Member(5, u"not sent");
            p.host = u"sessions.example";
            p.port = 9000;
        },
        BodySteps().U8(3).Text(u"sessions.example").U16(9000));
    ExpectBody<CSessionControlPacket>(
        "other kind",
        [](auto& p) {
            // Kind 4 meets neither condition of the field list, which leaves a body of one byte
            // even with a host set.
            p.kind = 4;
            p.host = u"not sent";
        },
        BodySteps().U8(4));
}

TEST(SessionPackets, TextsTravelAtMostOneUnitShortOfTheirCapacity) {
    // 300 letters are more than the 256 units the name field is declared with; 255 of them are
    // expected to travel, both when sending and when receiving.
    const std::u16string longName = qtest::Letters(300);
    ExpectBody<CSendFilePacket>("file name", [&](auto& p) { p.fileName = longName.c_str(); },
                                BodySteps().U32(0).Text(longName.substr(0, 255)).U32(0).Blob(std::vector<uint8_t>(8)).Blob(
                                    std::vector<uint8_t>(8)));

    CSendFilePacket read;  // a longer name from a peer is cut as it is kept
    // The two time blobs are empty here and the packet must still be accepted, so a short time
    // value does not spoil the read.
    ASSERT_TRUE(qtest::ReadSealed(read, BodySteps().U32(0).Text(longName).U32(0).Blob({}).Blob({}).Sealed()));
    EXPECT_EQ(read.fileName.view(), longName.substr(0, 255));
}

TEST(SessionPackets, FileDataKeepsAtMostItsBufferAndReadsPastTheRest) {
    // 32868 bytes, 100 more than the packet keeps. The read must succeed all the same, with the
    // first 32768 bytes in place.
    std::vector<uint8_t> data(0x8000 + 100);
    // Neighbouring bytes differ by 7 modulo 256, so data kept from a slightly wrong start would
    // not compare equal.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    CFileDataPacket read;
    ASSERT_TRUE(qtest::ReadSealed(read, BodySteps().U32(1).U32(2).Blob(data).Sealed()));
    EXPECT_EQ(read.data, std::vector<uint8_t>(data.begin(), data.begin() + 0x8000));

    data.resize(0x8000);
    ExpectBody<CFileDataPacket>("a full buffer", [&](auto& p) { p.fileId = 1, p.offset = 2, p.data = data; },
                                BodySteps().U32(1).U32(2).Blob(data));
    // The packet is written once before its scramble value is looked at; 0 goes with the
    // kPlainPacket option of its class.
    CFileDataPacket plain;
    COSmartStream out;
    plain.Serialize(out);
    EXPECT_EQ(plain.scramble, 0u);
}

TEST(SessionPackets, WhiteboardDataAboveItsBufferGoesOutEmpty) {
    std::vector<uint8_t> data(0x8000, 0xAB);
    // The limit itself still goes out whole; one byte more, below, sends nothing of the data.
    ExpectBody<CWhiteBoardMsgPacket>("exactly the buffer", [&](auto& p) { p.messageValue = 3, p.data = data; },
                                     BodySteps().U32(3).Blob(data));
    CWhiteBoardMsgPacket larger;
    larger.messageValue = 3;
    larger.data.assign(0x8001, 0xAB);
    EXPECT_BYTES(qtest::SealedBodyOf(larger), BodySteps().U32(3).Blob({}).Sealed());
    // Checked after the packet was written; it goes with the kZlibPacket option of the class.
    EXPECT_EQ(larger.compress, 1u);
    // A longer one from a peer reads one byte past the buffer: the session can tell it is too long.
    CWhiteBoardMsgPacket read;
    ASSERT_TRUE(qtest::ReadSealed(read, BodySteps().U32(3).Blob(std::vector<uint8_t>(0x9000, 0xCD)).Sealed()));
    // 0x9000 bytes come in and 0x8001 stay. File data differs here: it stops at exactly 0x8000, so
    // its length does not show that something was cut.
    EXPECT_EQ(read.data, std::vector<uint8_t>(0x8001, 0xCD));
}

TEST(SessionPackets, EveryClassSurvivesARandomRoundTrip) {
    // The type list is passed as an empty value. A packet class added to SessionPackets is covered
    // here with no change to the test, while one left out of the list is not.
    qtest::ExpectRandomRoundTrips(SessionPackets());
}

}  // namespace
