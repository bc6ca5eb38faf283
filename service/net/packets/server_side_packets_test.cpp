// Server-side packets, which the service reads and drops: their bodies value by value, the kinds that
// pick what follows, the keyed statistics entries, the bounded recipient list, and a random round trip
// of every class.
#include "service/net/packets/server_side_packets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/packet_testing.h"

namespace {

using qtest::BodySteps;
using qtest::ExpectBody;

// Each case fills some fields with distinct numbers and spells out the expected body, so exchanged
// fields or a wrong width show up. Zeros in the expected steps are elements the case left unset.
TEST(ServerSidePackets, BodiesAreTheirValuesInOrder) {
    ExpectBody<CLSGeneralMessagePacket>(
        "general message", [](auto& p) { p.key = 1, p.messageKind = 2, p.message = {3, 4}; },
        BodySteps().U64(1).U32(2).Blob({3, 4}));
    // values[1] is skipped on purpose: its zero must still take its place between 1 and 3.
    ExpectBody<CRegisterSessionServerPacket>(
        "session server", [](auto& p) { p.values[0] = 1, p.values[2] = 3, p.port = 9; },
        BodySteps().U32(1).U32(0).U32(3).U16(9));
    ExpectBody<CAddUserPacket>(
        "add user", [](auto& p) { p.userValue = 6, p.user.key2 = 7, p.user.text1 = u"u"; },
        [] {
            // A lambda called on the spot builds the same record the packet was given, so the
            // expected body holds that record's own frame.
            CBqUserInfo user;
            user.key2 = 7;
            user.text1 = u"u";
            return BodySteps().U32(6).Frame(user);
        }());
    ExpectBody<CCheckFriendPacket>(
        "check friend",
        [](auto& p) {
            p.value1 = 1, p.name1 = u"a", p.value2 = 2, p.name2 = u"b", p.value3 = 3;
            p.key = 4;
        },
        BodySteps().U32(1).Text(u"a").U32(2).Text(u"b").U32(3).U64(4));
    ExpectBody<CCheckSessionKeyPacket>(
        "check session key",
        [](auto& p) {
            p.keys[0] = 1, p.keys[1] = 2, p.keys[2] = 3;
            p.values[1] = 5;
            p.name = u"n";
            p.lastValue = 6;
        },
        BodySteps().U64(1).U64(2).U64(3).U32(0).U32(5).Text(u"n").U32(6));
    // Only the last element of each array is set, which fixes the lengths: five dwords before the
    // name and two after it.
    ExpectBody<CRemoveVirtualFriendPacket>(
        "remove virtual friend", [](auto& p) { p.values[4] = 5, p.name = u"f", p.lastValues[1] = 7; },
        BodySteps().U32(0).U32(0).U32(0).U32(0).U32(5).Text(u"f").U32(0).U32(7));
    ExpectBody<CGuildMemberStatusPacket>(
        "guild member status", [](auto& p) { p.guildKey = 8, p.status = 2, p.member.userKey = 9; },
        [] {
            CZTGuildMemberInfo member;
            member.userKey = 9;
            return BodySteps().U64(8).U32(2).Frame(member);
        }());
    ExpectBody<CCheckSessionOnPacket>("session on", [](auto& p) { p.values[0] = 1, p.values[1] = 2; },
                                      BodySteps().U32(1).U32(2));
}

// Fields of the forms not chosen are filled too, so one written by mistake would appear as extra
// bytes in the body.
TEST(ServerSidePackets, KindsCarryOnlyTheirOwnFields) {
    ExpectBody<CNotifyPacket>("notify kind 1", [](auto& p) { p.kind = 1, p.key = 5; }, BodySteps().U32(1).U64(5));
    ExpectBody<CNotifyPacket>("notify kind 2", [](auto& p) { p.kind = 2, p.key = 5; }, BodySteps().U32(2));

    const auto room = [](uint32_t kind) {
        // The kind is captured by value because the returned lambda outlives the call whose
        // parameter it is.
        return [kind](auto& p) {
            p.kind = kind, p.guildKey = 3, p.roomValue = 4, p.host = u"h", p.port = 5, p.lastValue = 6;
        };
    };
    ExpectBody<CGuildDefaultChatRoomInfoPacket>("room kind 1", room(1), BodySteps().U32(1).U64(3));
    ExpectBody<CGuildDefaultChatRoomInfoPacket>("room kind 2", room(2),
                                                BodySteps().U32(2).U64(3).U32(4).Text(u"h").U16(5).U32(6));

    const auto manage = [](uint32_t kind) {
        return [kind](auto& p) {
            p.kind = kind, p.values[0] = 1, p.values[1] = 2;
            // Sets both the text form and the data form, leaving it to the kind alone to decide
            // which is written.
            p.textValue = 3, p.text = u"t";
            p.dataValues[2] = 4, p.data = {5, 6};
        };
    };
    ExpectBody<CFriendManagePacket>("friend text", manage(10), BodySteps().U32(10).U32(1).U32(2).U32(3).Text(u"t"));
    ExpectBody<CFriendManagePacket>("friend data", manage(11),
                                    BodySteps().U32(11).U32(1).U32(2).U32(0).U32(0).U32(4).Blob({5, 6}));
    // Kind 0 takes the data form as well, so that form is the fallback and not tied to a
    // particular number.
    ExpectBody<CCharacterManagePacket>("character data", manage(0),
                                       BodySteps().U32(0).U32(1).U32(2).U32(0).U32(0).U32(4).Blob({5, 6}));

    // The two differ in how much data they keep.
    const BodySteps large = BodySteps().U32(1).U32(0).U32(0).U32(0).U32(0).U32(0).Blob(std::vector<uint8_t>(3000, 1));
    // The body they read has kind 1, hence the data form, and a block of 3000 bytes, more than
    // either class keeps.
    CFriendManagePacket friends;
    CCharacterManagePacket characters;
    // Excess data must not fail the read; the surplus is dropped and the packet is still accepted.
    ASSERT_TRUE(qtest::ReadSealed(friends, large.Sealed()));
    ASSERT_TRUE(qtest::ReadSealed(characters, large.Sealed()));
    EXPECT_EQ(friends.data.size(), 576u);
    EXPECT_EQ(characters.data.size(), 2000u);
}

TEST(ServerSidePackets, StatisticsEntriesAreKeyedAndSentInKeyOrder) {
    // The 88-byte fixed part, used for both the received and the sent body. The wide values 10 and
    // 11 differ so that exchanging them would be noticed.
    BodySteps head;
    for (int i = 0; i < 4; ++i) head.U32(uint32_t(i));
    head.U64(10);
    for (int i = 0; i < 4; ++i) head.U32(0);
    head.U64(11);
    for (int i = 0; i < 10; ++i) head.U32(0);
    // Derives the wide value from the first one (70 gives 71), so an entry put together from two
    // others would be caught.
    const auto entry = [](BodySteps& steps, uint32_t key, uint32_t first) {
        steps.U32(key).U32(first).U32(0).U32(0).U64(first + 1);
    };

    BodySteps received = head;  // 7, 3, 7: the second 7 is dropped
    // The count covers all three entries as sent, including the repeated one.
    received.U32(3);
    entry(received, 7, 70);
    entry(received, 3, 30);
    entry(received, 7, 99);
    CServerStatInfoPacket back;
    ASSERT_TRUE(qtest::ReadSealed(back, received.Sealed()));
    ASSERT_EQ(back.entries.size(), 2u);
    // 70 and not 99: the later entry with key 7 did not replace the earlier one.
    EXPECT_EQ(back.entries.at(7).values[0], 70u);
    EXPECT_EQ(back.entries.at(7).wideValue, 71u);
    EXPECT_EQ(back.wideValue2, 11u);

    // What the packet just read must write: the same head, a count of 2, and key 3 ahead of key 7
    // although 7 arrived first.
    BodySteps sent = head;
    sent.U32(2);
    entry(sent, 3, 30);
    entry(sent, 7, 70);
    EXPECT_BYTES(qtest::SealedBodyOf(back), sent.Sealed());
}

TEST(ServerSidePackets, EmptyBodiesReadBack) {
    CRequestServerConfigPacket config;
    CLogFlushPacket flush;
    // Checked on the plain body, since a sealed one has its header even when there are no fields.
    EXPECT_TRUE(qtest::PlainOf(qtest::SealedBodyOf(config)).empty());
    EXPECT_TRUE(qtest::PlainOf(qtest::SealedBodyOf(flush)).empty());
    EXPECT_TRUE(qtest::ReadSealed(config, BodySteps().Sealed()));
    EXPECT_TRUE(qtest::ReadSealed(flush, BodySteps().Sealed()));
}

TEST(ServerSidePackets, AMassNoteHoldsAtMostItsRecipients) {
    const auto names = [](size_t count) {
        std::vector<NoteRecipient> recipients(count);
        for (NoteRecipient& r : recipients) r.name = u"r";
        return recipients;
    };
    // The recipients appear as a 16-bit count and bare texts, while the note is a frame; the flag
    // closes the body.
    ExpectBody<CMassiveNotePacket>(
        "two recipients",
        [&](auto& p) {
            p.senderName = u"s";
            p.note.noteNumber = 4;
            p.recipients = names(2);
            p.flag = 1;
        },
        [] {
            CZTNoteInfo note;
            note.noteNumber = 4;
            return BodySteps().Text(u"s").Frame(note).U16(2).Text(u"r").Text(u"r").U8(1);
        }());

    BodySteps tooMany;
    // One more than the limit. All 1001 names and the flag really follow, so the refusal can only
    // come from the count and not from a body that ends early.
    tooMany.Text(u"s").Frame(CZTNoteInfo()).U16(1001);
    for (int i = 0; i < 1001; ++i) tooMany.Text(u"r");
    tooMany.U8(1);
    CMassiveNotePacket back;
    EXPECT_FALSE(qtest::ReadSealed(back, tooMany.Sealed()));
    // None of the names may be kept from a refused list, not even the first 1000.
    EXPECT_TRUE(back.recipients.empty());
}

TEST(ServerSidePackets, EveryClassSurvivesARandomRoundTrip) {
    // The classes come from the list's type, so a packet added to ServerSidePackets is tested here
    // without a change.
    qtest::ExpectRandomRoundTrips(ServerSidePackets());
}

}  // namespace
