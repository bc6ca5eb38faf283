// Typed dispatch over the call list: Visit by code and by position, DecodeCallFrame's verdict on
// good and damaged frames, and DispatchCall to a side's overloads.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "calls/call_factory.h"
#include "serial/events/friend_events.h"
#include "serial/wire_testing.h"

namespace {


// The running index requires lookup by position to follow the same order as ForEachClass. Each
// lookup gets a fresh recorder, so a visit left over from the code lookup cannot satisfy the
// position check.
TEST(CallVisit, EveryCodeAndPositionReachesItsOwnClass) {
    size_t index = 0;
    CallFactory::ForEachClass([&]<class T>() {
        SCOPED_TRACE(std::string(wire_detail::RawTypeName<T>()));
        qtest::TypeSeen byCode;
        EXPECT_TRUE(CallFactory::Visit(T::kCode, byCode));
        EXPECT_EQ(byCode.visits, 1);
        EXPECT_TRUE(byCode.type && *byCode.type == typeid(T));

        qtest::TypeSeen byPosition;
        EXPECT_TRUE(VisitWireClassAt(AllCalls(), index++, byPosition));
        EXPECT_TRUE(byPosition.type && *byPosition.type == typeid(T));
    });
    // After the walk, index equals the number of classes, the first position past the end; the
    // lookup must return false there without calling the visitor.
    qtest::TypeSeen past;
    EXPECT_FALSE(VisitWireClassAt(AllCalls(), index, past));
    EXPECT_EQ(past.visits, 0);
}

TEST(CallVisit, CodesWithoutAClassVisitNothing) {
    // 0x11005 and 0xFFFF1105 carry 0x1005 and 0x1105 in their low 16 bits, both codes with a
    // class, so a lookup that dropped the high bits would wrongly succeed here.
    for (uint32_t code : {0u, 0x1001u, 0x1116u, 0xA00Cu, 0xF00Fu, 0x11005u, 0xFFFF1105u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(code);
        qtest::TypeSeen seen;
        EXPECT_FALSE(CallFactory::Visit(CallCode(code), seen));
        EXPECT_EQ(seen.visits, 0);
    }
}


TEST(DecodeCallFrame, GivesTheCallOfTheCodeAndWhetherTheFrameWasRead) {
    CZTDetachFromZTCOServerFunc detach(0x1234);
    detach.direction = 1;
    detach.requestKey = 7;
    const std::vector<uint8_t> request = qtest::FrameOf(detach);
    std::vector<uint8_t> wrongTail = request;
    // Flipping every bit makes the last byte differ whatever it held; the frame keeps its size, so
    // a length check alone cannot refuse it.
    wrongTail.back() ^= 0xFF;
    CZTSetCodePageFunc codePage(932);
    codePage.direction = 1;
    const std::vector<uint8_t> otherCall = qtest::FrameOf(codePage);
    const std::vector<uint8_t> sameNumberEvent = qtest::FrameOf(CZTRequestNewFriendEvent());  // 0x1005

    const auto detachCode = CZTDetachFromZTCOServerFunc::kCode;
    struct Row {
        const char* what;
        CallCode code;
        CallDirection direction;
        const std::vector<uint8_t>* frame;
        size_t cut;  // bytes taken off the frame's end
        bool accepted;
        uint32_t processId, requestKey, replyResult;  // read when accepted
    } const rows[] = {
        {"request", detachCode, CallDirection::kRequest, &request, 0, true, 0x1234, 7, 0},
        // the direction picks the fields: a reply reads the base value as its result
        {"the same bytes as a reply", detachCode, CallDirection::kReply, &request, 0, true, 0, 0, 7},
        {"cut short", detachCode, CallDirection::kRequest, &request, 1, false, 0, 0, 0},
        {"wrong tail tag", detachCode, CallDirection::kRequest, &wrongTail, 0, false, 0, 0, 0},
        {"no frame", detachCode, CallDirection::kRequest, nullptr, 0, false, 0, 0, 0},
        {"an event frame, same number", detachCode, CallDirection::kRequest, &sameNumberEvent, 0, false, 0, 0, 0},
        // the code travels beside the frame: another call's section reads as this code's class
        {"a call frame of another code", detachCode, CallDirection::kRequest, &otherCall, 0, true, 932, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A missing frame goes in as null with size 0, and cut shortens only the size passed, so
        // the shared vector stays whole for the other rows.
        const DecodedCall decoded = DecodeCallFrame(row.code, row.direction, row.frame ? row.frame->data() : nullptr,
                                                    row.frame ? row.frame->size() - row.cut : 0);
        ASSERT_NE(decoded.call, nullptr);
        auto* call = dynamic_cast<CZTDetachFromZTCOServerFunc*>(decoded.call.get());
        // The code alone picks the class, so refused rows must hold a call of it too; the
        // assertion stops the test before a null pointer would be used.
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->direction, uint32_t(row.direction));
        EXPECT_EQ(decoded.accepted, row.accepted);
        // A refused read may have stopped partway, so the field values are left unchecked.
        if (!row.accepted) continue;
        EXPECT_EQ(call->processId, row.processId);
        EXPECT_EQ(call->requestKey, row.requestKey);
        EXPECT_EQ(call->replyResult, row.replyResult);
    }

    // A well-formed request is passed on purpose: with no class for 0x1001, decoding ends before
    // the frame is looked at.
    const DecodedCall unknown =
        DecodeCallFrame(CallCode(0x1001), CallDirection::kRequest, request.data(), request.size());
    EXPECT_EQ(unknown.call, nullptr);
    EXPECT_FALSE(unknown.accepted);
}

// Runs every class but two; one class has an overload of its own, the rest share a template.
class RecordingSide {
public:
    using NotServed = WireList<CZTRegisterCallbackFunc, CZTFinalizeFunc>;

    // The constraint takes the template away for the classes in NotServed, so neither of them has
    // an On to call.
    template <class T>
        requires(!kInWireList<T, NotServed>)
    void On(T& call) {
        type = &typeid(T);
        object = &call;
    }
    // For this class both overloads match equally well, and the non-template one wins. It leaves
    // type null, which lets the test tell the two apart.
    void On(CZTGetMyInfoFunc& call) {
        call.replyResult = 42;
        object = &call;
    }

    const std::type_info* type = nullptr;
    const CZTFunc* object = nullptr;
};

TEST(DispatchCall, HandsEachCallToTheOverloadOfItsClass) {
    CallFactory::ForEachClass([]<class T>() {
        SCOPED_TRACE(std::string(wire_detail::RawTypeName<T>()));
        const std::unique_ptr<CZTFunc> call = CreateFuncByCode(T::kCode);
        ASSERT_NE(call, nullptr);
        RecordingSide side;
        const DispatchFate fate = DispatchCall(side, *call);
        if (kInWireList<T, RecordingSide::NotServed>) {
            EXPECT_EQ(fate, DispatchFate::kNotServed);
            EXPECT_EQ(side.object, nullptr);
            // Leaves only the lambda for this class; the walk goes on with the next.
            return;
        }
        EXPECT_EQ(fate, DispatchFate::kHandled);
        EXPECT_EQ(side.object, call.get());
        if (std::is_same_v<T, CZTGetMyInfoFunc>) {
            EXPECT_EQ(side.type, nullptr);  // its own overload, not the template
            EXPECT_EQ(call->replyResult, 42u);
        } else {
            EXPECT_TRUE(side.type && *side.type == typeid(T));
        }
    });
}

TEST(DispatchCall, ACallWhoseCodeIsNotItsClassIsNotHandedOn) {
    struct Case {
        const char* what;
        uint32_t code;
        DispatchFate fate;
    } const cases[] = {
        {"another class's code", 0x2001, DispatchFate::kMismatchedClass},
        {"a code without a class", 0x1001, DispatchFate::kUnknownCode},
        {"the code of a class not served", 0x1114, DispatchFate::kNotServed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CZTDetachFromZTCOServerFunc call;
        // The object keeps the class it was constructed with while its code changes. 0x2001
        // belongs to CZTGetMyInfoFunc, which is served, so the class comparison refuses it; 0x1114
        // belongs to CZTFinalizeFunc, and not being served is reported although the class differs
        // too.
        call.code = c.code;
        RecordingSide side;
        EXPECT_EQ(DispatchCall(side, call), c.fate);
        EXPECT_EQ(side.object, nullptr);
    }
}

}  // namespace
