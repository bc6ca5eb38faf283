#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calls/call_factory.h"
#include "platform/testing/golden.h"
#include "serial/stream_testing.h"
#include "serial/wire_testing.h"

namespace {

using qtest::Attach;
using qtest::Hex;
using qtest::PayloadOf;

std::vector<uint8_t> Encoded(const CZTSerializable& object) {
    CZTSimpleStream stream;
    EXPECT_EQ(object.Encode(stream), 1);
    return PayloadOf(stream);
}

TEST(DetachCall, RequestAndReplyHaveTheirOwnBytes) {
    CZTDetachFromZTCOServerFunc call(0x1234);
    call.direction = 1;
    EXPECT_BYTES(Encoded(call), Hex("01 01 6F 66  08 00 00 00  00 00 00 00  34 12 00 00"));

    call.direction = 0;
    call.replyResult = 7;
    EXPECT_BYTES(Encoded(call), Hex("01 01 6F 66  04 00 00 00  07 00 00 00"));  // the base part alone
}

// A reply whose record section is refused still appends: the temporary repeats the record before it.
TEST(VirtualUserListCall, ReplyListKeepsItsCountAcrossARefusedRecord) {
    const std::vector<uint8_t> user = Hex(
        "01 01 76 75 18 00 00 00"  // "uv", 24 bytes
        "02 00 01 00  05 00 00 00"  // game code, virtual id code
        "08 41 00 42 00  00"        // nickname "AB", empty position
        "01 02 03  09 00 00 00"     // flags 1-3 as bytes, level
        "04 43 00");                // meta data "C", last on the wire
    const std::vector<uint8_t> other = Hex("01 01 6F 66 00 00 00 00");

    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> parts;
        size_t expected;  // records appended
    } cases[] = {
        {"count 0", {Hex("00 00 00 00")}, 0},
        {"count 2, second refused", {Hex("02 00 00 00"), user, other}, 2},
        {"count 1", {Hex("01 00 00 00"), user}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> body = Hex("00 00 00 00");  // reply result
        for (const auto& part : c.parts) body.insert(body.end(), part.begin(), part.end());
        std::vector<uint8_t> section = Hex("01 01 6F 66");
        qtest::PutU32(section, uint32_t(body.size()));
        section.insert(section.end(), body.begin(), body.end());

        CZTSimpleStream stream;
        Attach(stream, section);
        CZTGetMyVirtualUserListFunc reply;
        reply.virtualUsers.resize(5);  // emptied first
        ASSERT_EQ(reply.Decode(stream), 1);
        ASSERT_EQ(reply.virtualUsers.size(), c.expected);
        for (const CZTVirtualUserInfo& v : reply.virtualUsers) {
            EXPECT_EQ(v.uGameCode, 0x10002u);
            EXPECT_EQ(v.uVirtualIDcode, 5u);
            EXPECT_EQ(v.szNickName.view(), u"AB");
            EXPECT_EQ(v.position.view(), u"");
            EXPECT_EQ(v.flag1, 1u);
            EXPECT_EQ(v.flag2, 2u);
            EXPECT_EQ(v.flag3, 3u);
            EXPECT_EQ(v.level, 9u);
            EXPECT_EQ(v.metaData.view(), u"C");
        }
        if (c.expected == 1) EXPECT_BYTES(Encoded(reply), section);  // writes back what it read
    }
}

TEST(CallFactory, MakesEveryListedClassAndNothingElse) {
    struct Case {
        uint32_t code;
        const char16_t* name;  // null: no class
    } cases[] = {
        {0x1005, u"CZTDetachFromZTCOServerFunc"},
        {0x1105, u"CZTGetMyVirtualUserListFunc"},
        {0, nullptr},
        {0x1006, nullptr},
        {0x11005, nullptr},  // the low 16 bits alone do not match
        {0xFFFF1105, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const std::unique_ptr<CZTFunc> call = CreateFuncByCode(CallCode(c.code));
        if (!c.name) {
            EXPECT_EQ(call, nullptr);
            continue;
        }
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(std::u16string(call->GetClassName()), c.name);
        EXPECT_EQ(call->code, c.code);
        EXPECT_EQ(call->direction, 0u);
        EXPECT_EQ(call->requestKey, 0u);
        EXPECT_EQ(call->replyResult, 0u);
        EXPECT_EQ(call->scramble, 0u);
        EXPECT_EQ(call->tag, SectionTag('f', 'o'));
    }
}

// Random non-default values catch read and write order slips that mostly-zero defaults hide.
TEST(CallFactory, EveryClassRoundTripsBothDirections) {
    CallFactory::ForEachClass([]<class T>() {
        for (uint32_t direction : {1u, 0u}) {
            for (uint64_t seed = 1; seed <= 4; ++seed) {
                T call;
                qtest::FillRandomly(call, seed * 7919 + direction);
                call.direction = direction;
                qtest::ExpectRoundTrip(call);

                // A factory-made object reads the same frame as the class itself.
                CZTSimpleStream stream;
                ASSERT_EQ(call.Encode(stream), 1);
                stream.Rewind(false);
                std::unique_ptr<CZTFunc> made = CreateFuncByCode(T::kCode);
                ASSERT_NE(made, nullptr);
                made->direction = direction;
                ASSERT_EQ(made->Decode(stream), 1);
                EXPECT_TRUE(call == static_cast<T&>(*made));
            }
        }
    });
}

}  // namespace
