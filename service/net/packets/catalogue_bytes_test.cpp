// Golden bodies of the login, account, report, friend and note packets where their layout branches
// or their order is easy to get wrong: conditional fields, split 64-bit values, texts cut to their
// capacity, counts of zero.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/testing/golden.h"
#include "serial/packet_testing.h"
#include "service/net/packets/packet_testing.h"
#include "service/net/packets/server_packets.h"

namespace qnet {
namespace {

using qtest::Hex;

// Goes through the same sealed form a receiver would get and then takes its plain part, so the
// expected strings below list field bytes alone. What sealing adds is compared in
// SplitValuesCountAsTwoDwords.
template <class P>
std::vector<uint8_t> Payload(P& packet) {
    return qtest::PlainOf(SealedBody(packet));
}

// Hex of a text's wire form: u16 count, then the units (ASCII here).
std::string TextHex(const std::string& text) {
    // The count goes low byte first: 19 units give "13 00". The trailing space keeps the last byte
    // apart from whatever hex is appended after it.
    char head[16];
    std::snprintf(head, sizeof head, "%02X %02X ", unsigned(text.size() & 0xFF), unsigned(text.size() >> 8));
    std::string out = head;
    for (char c : text) {
        char unit[8];
        // Without the uint8_t cast a negative char would widen to eight hex digits and overrun the
        // two-digit form, being cut at the end of unit.
        std::snprintf(unit, sizeof unit, "%02X 00 ", unsigned(uint8_t(c)));
        out += unit;
    }
    return out;
}

// The body is a callable, so a packet is built and sealed when the loop reaches its case, under
// that case's trace. The expected hex is a std::string because several cases join it from TextHex
// pieces.
struct Golden {
    const char* name;
    std::function<std::vector<uint8_t>()> body;
    std::string expected;
};

// Many cases also fill fields that their branch must leave out, so a condition that lets one
// through shows up as extra bytes.
TEST(CataloguePacketBytes, BranchesAndOrders) {
    const Golden cases[] = {
        {"login reply with result 2 is its result alone",
         [] {
             CLoginReplyPacket p;
             p.result = 2;
             p.sessionValue = 5;  // not carried
             return Payload(p);
         },
         "02 00 00 00"},
        {"change user info with mask 12: nickname and second text, no status",
         [] {
             CChangeUserInfoPacket p;
             // 12 is 0x4 | 0x8, the nickname and second text bits. Bit 0x2 is clear, so the status
             // 9 must not appear between the mask and the texts.
             p.changeMask = 12;
             p.status = 9;
             p.nickname.Assign(std::u16string_view(u"ab"));
             p.secondText.Assign(std::u16string_view(u"c"));
             return Payload(p);
         },
         "0C 00 00 00" + TextHex("ab") + TextHex("c")},
        {"virtual user info of kind 1",
         [] {
             CVirtualUserInfoPacket p;
             // Kind 1 meets three conditions at once: nickname, login flag and position, which
             // travel in that order.
             p.kind = 1;
             p.gameCode = 0x10002;
             p.virtualID = 5;
             p.nickname.Assign(std::u16string_view(u"N"));
             p.loginFlag = 1;
             p.position.Assign(std::u16string_view(u"P"));
             p.metaData.Assign(std::u16string_view(u"M"));  // kind 10 only
             p.level = 7;                                   // kind 7 only
             // The extra value stands outside the conditions, so it closes the body whatever the
             // kind is.
             p.extraValue = 0x99;
             return Payload(p);
         },
         "01 00 00 00  02 00 01 00  05 00 00 00" + TextHex("N") + "01" + TextHex("P") + "99 00 00 00"},
        {"exception data of kind 3: the facts and the content, no file name",
         [] {
             CExceptionDataPacket p;
             p.kind = 3;
             p.fileName.Assign(std::u16string_view(u"x.dmp"));
             p.facts.nameNumber = 0x11;
             // Expected high dword first, each dword little-endian: 04 03 02 01, then 08 07 06 05.
             p.facts.nameKey = 0x0102030405060708;
             p.facts.systemByte = 0x22;
             // Setting the first and last of these four values, with zeros between, makes a wrong
             // order or a missing element visible.
             p.facts.firstValues[0] = 1, p.facts.firstValues[3] = 4;
             p.facts.firstWords[0] = 5, p.facts.firstWords[1] = 6;
             p.facts.middleValue = 7;
             p.facts.secondWords[1] = 9;
             p.facts.lastValues[2] = 12;
             // The opposite order to nameKey above: the low dword BBBBBBBB comes first. Different
             // halves are needed for a swap to show.
             p.facts.creationTime = 0xAAAAAAAABBBBBBBB;
             // The content is preceded by its length as a u32, hence 02 00 00 00 before C0 C1.
             p.content = {0xC0, 0xC1};
             return Payload(p);
         },
         "03  11  04 03 02 01 08 07 06 05  22"
         "01 00 00 00  00 00 00 00  00 00 00 00  04 00 00 00  05 00 06 00  07 00 00 00  00 00 09 00"
         "00 00 00 00  00 00 00 00  0C 00 00 00  00 00 00 00"
         "BB BB BB BB  AA AA AA AA  02 00 00 00 C0 C1"},
        {"exception data of kind 1: kind and file name only",
         [] {
             CExceptionDataPacket p;
             p.kind = 1;
             p.fileName.Assign(std::u16string_view(u"x.dmp"));
             // Facts and content are filled here although kind 1 sends neither; the body must end
             // with the file name.
             p.facts.nameNumber = 0x11;
             p.content = {1};
             return Payload(p);
         },
         "01" + TextHex("x.dmp")},
        {"log report of kind 0: number, name, then the facts with the time low dword first",
         [] {
             CLogReportPacket p;
             p.logNumber = 0x0102;
             p.fileName.Assign(std::u16string_view(u"l"));
             p.logByte = 0x33;
             // Low dword first, so 22222222 precedes 11111111. The eight zero bytes before it come
             // from facts this case leaves at their defaults.
             p.time = 0x1111111122222222;
             p.content = {1};  // kind 3 only
             return Payload(p);
         },
         "00  02 01" + TextHex("l") + "33  00 00 00 00 00 00 00 00  22 22 22 22  11 11 11 11"},
        {"data list of kind 0: the file time high dword first",
         [] {
             CDataListPacket p;
             p.dataKind = 1;
             p.fileSize = 0x100;
             // The same value as in the log report but sent the other way round, 11111111 first.
             // The two packets cannot share one rule for times.
             p.fileTime = 0x1111111122222222;
             p.chunkCount = 3;  // kind 1 only
             return Payload(p);
         },
         "00 00 00 00  01 00 00 00  00 01 00 00  11 11 11 11  22 22 22 22"},
        {"a text longer than its capacity travels as capacity - 1 units",
         [] {
             CSwitchServerPacket p;
             // The capacity is 20, so 25 units are cut to 19. The count on the wire is that of the
             // cut text, 13 00, and the port follows directly.
             p.host.Assign(std::u16string_view(std::u16string(25, u'h')));
             p.port = 0x1234;
             return Payload(p);
         },
         TextHex(std::string(19, 'h')) + "34 12"},
        {"friend request: target values before the requester name",
         [] {
             CRequestNewFriendPacket p;
             // The numbers 1 to 7 follow the wire order, so a swapped field can be read off the
             // failing bytes. It differs from the declaration order, where value2 comes right
             // after value1.
             p.requestValue = 1;
             p.loginID.Assign(std::u16string_view(u"L"));
             p.value1 = 2;
             p.requesterValues[0] = 3, p.requesterValues[1] = 4;
             p.targetValues[0] = 5, p.targetValues[1] = 6;
             p.requesterName.Assign(std::u16string_view(u"R"));
             p.targetName.Assign(std::u16string_view(u"T"));
             p.value2 = 7;
             p.message.Assign(std::u16string_view(u"M"));
             p.flag = 1;
             return Payload(p);
         },
         "01 00 00 00" + TextHex("L") + "02 00 00 00  03 00 00 00  04 00 00 00  05 00 00 00  06 00 00 00" +
             TextHex("R") + TextHex("T") + "07 00 00 00" + TextHex("M") + "01"},
        {"category info of kind 7 is one u32",
         [] {
             CCategoryInfoPacket p;
             // Kind 7 is in neither condition. The flag is listed inside each branch and not after
             // them, so it is dropped along with the sub-kind.
             p.kind = 7;
             p.subKind = 1;
             p.flag = 1;
             return Payload(p);
         },
         "07 00 00 00"},
        {"category info of kind 6: the key's u64 high dword first, the id low dword first",
         [] {
             CCategoryInfoPacket p;
             p.kind = 6;
             p.subKind = 9;  // kinds 1-3 only
             p.category.categoryCode = 0x21;
             p.category.ownerGameCode = 0x77;  // only the code travels
             p.friendKey = 0x0000000A0000000B;
             p.friendKeyParts[0] = 0x0C, p.friendKeyParts[1] = 0x0D;
             // The key above goes out as 0A then 0B, high dword first, while this id goes out as
             // F2 then F1. Mixing up the two orders would still give a body of the right length.
             p.friendId = 0x000000F1000000F2;
             p.targetCategoryCode = 0x22;
             p.flag = 1;
             return Payload(p);
         },
         "06 00 00 00  21 00 00 00  0A 00 00 00 0B 00 00 00  0C 00 00 00  0D 00 00 00  F2 00 00 00  F1 00 00 00"
         "22 00 00 00  01"},
        {"category info of kind 4 has no target category",
         [] {
             CCategoryInfoPacket p;
             p.kind = 4;
             p.category.categoryCode = 0x21;
             // Set but not expected: only kind 6 sends it. The body is 4 + 4 + 8 + 8 + 8 + 1 = 33
             // bytes, the flag coming right after the id.
             p.targetCategoryCode = 0x22;
             return Payload(p);
         },
         "04 00 00 00  21 00 00 00  00 00 00 00 00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00"
         "00"},
        {"note box of kind 4 with count 0 ends after the count",
         [] {
             CNoteBoxInfoPacket p;
             p.kind = 4;
             p.boxBytes[0] = 0xB0, p.boxBytes[1] = 0xB1;
             p.boxWords[0] = 0x0102, p.boxWords[1] = 0x0304;
             p.noteValue = 5;  // other kinds only
             return Payload(p);
         },
         "04 00 00 00  B0 B1  02 01 04 03  00"},
        {"note box of another kind is its kind and note value",
         [] {
             CNoteBoxInfoPacket p;
             p.kind = 5;
             p.noteValue = 0x66;
             return Payload(p);
         },
         "05 00 00 00  66 00 00 00"},
        {"note reply with count 0 is six bytes",
         [] {
             CNoteReplyPacket p;
             p.replyValue = 0x01020304;
             p.result = 0x55;
             return Payload(p);
         },
         "04 03 02 01  55  00"},
        {"note reply with one recipient",
         [] {
             CNoteReplyPacket p;
             p.result = 1;
             // The count byte 01 comes from the size of the vector; there is no count field to
             // set. Each recipient is a name and then a result byte.
             p.recipients.resize(1);
             p.recipients[0].name.Assign(std::u16string_view(u"r"));
             p.recipients[0].result = 2;
             return Payload(p);
         },
         "00 00 00 00  01  01" + TextHex("r") + "02"},
    };
    for (const Golden& c : cases) {
        SCOPED_TRACE(c.name);
        // An EXPECT, so one wrong layout does not hide the cases after it.
        EXPECT_BYTES(c.body(), Hex(c.expected));
    }
}

// The same bytes as a qword would give, but a receiver's field signature tells two dwords from one
// qword: the stream a hand-written sender makes must be the packet's, header included.
TEST(CataloguePacketBytes, SplitValuesCountAsTwoDwords) {
    CDataListPacket list;
    list.fileTime = 0x1111111122222222;
    // The three zeros are kind, data kind and file size. A single U64 step of the file time would
    // give the same payload, since a u64 travels high dword first, but not the same signature.
    EXPECT_BYTES(SealedBody(list), qtest::BodySteps().U32(0).U32(0).U32(0).U32(0x11111111).U32(0x22222222).Sealed());

    CCategoryInfoPacket category;
    category.kind = 5;
    category.friendKey = 0x0000000A0000000B;
    category.friendId = 0x000000F1000000F2;
    // The key is one U64 step because its field is a plain u64, while the id is two U32 steps.
    // Kind 5 has no target category, so the flag follows the id.
    EXPECT_BYTES(SealedBody(category), qtest::BodySteps()
                                           .U32(5)
                                           .U32(0)  // category code
                                           .U64(category.friendKey)
                                           .U32(0)
                                           .U32(0)
                                           .U32(0xF2)
                                           .U32(0xF1)
                                           .U8(0)
                                           .Sealed());
}

// Reads the body into a fresh P; whatever the verdict, its list holds no more than P's capacity.
template <class P, class T>
bool ReadBounded(const std::vector<uint8_t>& body, std::vector<T> P::*list, uint32_t most) {
    P back;
    const bool read = qtest::ReadSealed(back, body);
    // Checked after a refused read too: a reader that stored 101 results and only then failed
    // would be caught here.
    EXPECT_LE((back.*list).size(), most);
    return read;
}

// Counts above a packet's capacity are refused, not read up to it.
TEST(CataloguePacketBytes, CountsAboveCapacityAreRefused) {
    // The two callables hide the packet and element types, which lets packets with different lists
    // share one table and loop.
    struct Case {
        const char* name;
        uint32_t most;
        std::function<qtest::BodySteps(uint32_t)> withCount;  // a body of that many elements
        std::function<bool(const std::vector<uint8_t>&, uint32_t most)> read;
    };
    const Case cases[] = {
        {"find user results", CFindUserReplyPacket::kMostResults,
         [](uint32_t count) {
             qtest::BodySteps body;
             body.U32(1).U64(2).U32(count);
             // The elements are really written, even for the count above capacity, so a refusal
             // cannot be put down to a body that ends too early.
             for (uint32_t i = 0; i < count; ++i) body.Frame(CZTFindUserInfo());
             return body;
         },
         [](const std::vector<uint8_t>& body, uint32_t most) {
             return ReadBounded(body, &CFindUserReplyPacket::results, most);
         }},
        {"note reply recipients", CNoteReplyPacket::kMostRecipients,
         [](uint32_t count) {
             qtest::BodySteps body;
             // The count is one byte on the wire, so the capacity plus one must not exceed 255;
             // 256 would become 0 and describe an empty list.
             body.U32(1).U8(0).U8(uint8_t(count));
             for (uint32_t i = 0; i < count; ++i) body.Text(u"r").U8(1);
             return body;
         },
         [](const std::vector<uint8_t>& body, uint32_t most) {
             return ReadBounded(body, &CNoteReplyPacket::recipients, most);
         }},
        {"note box notes", CNoteBoxInfoPacket::kMostNotes,
         [](uint32_t count) {
             qtest::BodySteps body;
             // Kind 4 is the branch that carries notes. The two bytes and two words before the
             // count must be present, or the count would be read from the wrong place.
             body.U32(4).U8(0).U8(0).U16(0).U16(0).U8(uint8_t(count));
             for (uint32_t i = 0; i < count; ++i) body.Frame(CZTNoteInfo2());
             return body;
         },
         [](const std::vector<uint8_t>& body, uint32_t most) {
             return ReadBounded(body, &CNoteBoxInfoPacket::notes, most);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A full list must be accepted and one element more refused. Together the two checks fix
        // the limit exactly, at 100 against 101 for the find user results.
        EXPECT_TRUE(c.read(c.withCount(c.most).Sealed(), c.most));
        EXPECT_FALSE(c.read(c.withCount(c.most + 1).Sealed(), c.most));
    }
}

}  // namespace
}  // namespace qnet
