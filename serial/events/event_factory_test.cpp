// The factory table, the random round trip of every notification class, and the delivery of an
// event frame with its value and pass-on flag.
#include "serial/events/event_factory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/testing/golden.h"
#include "serial/events/event_list.h"
#include "serial/stream_testing.h"
#include "serial/wire_testing.h"

namespace {

// Where a class takes its serial key from: nowhere, so it reports 0, or from the first field of
// its encoded body.
enum class Key { kNone, kFirstField };

// The expected behaviour of one event class, compared with what the class and the factory really
// do.
struct TableRow {
    uint32_t code;
    const char16_t* name;
    Key key;
    bool value;  // GetReturnValue / SetReturnValue reach a field
    // False for the events that have a class and a code but that CreateEventByCode answers with
    // null.
    bool fromCode;
};

constexpr Key N = Key::kNone;
constexpr Key F = Key::kFirstField;

// Written from the code table of the notifications, not from the classes.
const TableRow kTable[] = {
    {0x1001, u"CZTMessengerReplyEvent", F, false, true},
    {0x1002, u"CZTMsgConnectionClosedEvent", N, false, true},
    {0x1003, u"CZTRefreshEvent", N, false, true},
    {0x1004, u"CZTSpecialEvent", N, false, true},
    {0x1005, u"CZTRequestNewFriendEvent", N, false, true},
    {0x1006, u"CZTServerMessageEvent", N, false, true},
    {0x1007, u"CZTCustomMessageEvent", N, false, true},
    {0x1008, u"CZTNoteInstantMsgEvent", N, false, true},
    {0x1009, u"CZTRefreshMessageEvent", N, false, true},
    {0x100A, u"CZTFindUserReplyEvent", N, false, true},
    {0x100B, u"CZTInviteVirtualUserEvent", N, true, true},
    {0x100C, u"CZTUserInfoEvent", N, false, true},
    {0x100D, u"CZTGuildOnlineInfoEvent", N, false, true},
    {0x100E, u"CZTRealFriendInfoChangedEvent", N, false, true},
    {0x100F, u"CZTVirtualFriendInfoChangedEvent", N, false, true},
    {0x1010, u"CZTFriendInfoChangedEvent", N, false, true},
    {0x1011, u"CZTNotifyEvent", N, false, true},
    {0x1012, u"CZTGuildOnlineInfoExEvent", N, false, true},
    {0x1013, u"CZTGuildChatMessageEvent", N, false, true},
    {0x1014, u"CZTCustomNotifyEvent", N, false, true},
    {0x1015, u"CZTRejectedUserListChangedEvent", N, false, false},
    {0x1016, u"CZTNoteInfoEvent", N, false, true},
    {0x1017, u"CZTAuthConnectionClosedEvent", N, false, true},
    {0x1018, u"CZTAuthSecondaryConnectionClosedEvent", N, false, false},
    {0x9001, u"CZTCRChatRoomCreatedEvent", F, false, true},
    {0x9002, u"CZTCRChatRoomEstablishedEvent", F, false, true},
    {0x9003, u"CZTCRChatRoomErrorEvent", F, false, true},
    {0x9004, u"CZTCRChatRoomMemberEvent", F, false, true},
    {0x9005, u"CZTCRChatRoomInfoEvent", F, false, true},
    {0x9006, u"CZTCRChatRoomMessageReceivedEvent", F, true, true},
    {0x9007, u"CZTCRChatRoomCreatedExEvent", F, false, true},
    {0x9008, u"CZTCRChatRoomEstablishedExEvent", F, false, true},
    {0x9009, u"CZTCRChatRoomInfoExEvent", F, false, true},
    {0xA001, u"CZTGSSessionCreatedEvent", F, true, true},
    {0xA002, u"CZTGSSessionEstablishedEvent", F, true, true},
    {0xA003, u"CZTGSSessionFailedEvent", F, false, true},
    {0xA004, u"CZTGSSessionClosedEvent", F, false, true},
    {0xA005, u"CZTGSSessionInfoChangedEvent", F, false, true},
    {0xA006, u"CZTGSNewMemberJoinedEvent", F, false, true},
    {0xA007, u"CZTGSMemberLeavedEvent", F, false, true},
    {0xA008, u"CZTGSMemberInfoChangedEvent", F, false, true},
    {0xA009, u"CZTGSSessionInfoEvent", F, true, true},
    {0xA00A, u"CZTGSInviteRejectedEvent", F, false, true},
    {0xA101, u"CZTCSChatMessageReceivedEvent", F, true, true},
    {0xA102, u"CZTCSMultiChatCreatedEvent", F, false, true},
    {0xA201, u"CZTFUSFileUploadEventReceivedEvent", F, false, true},
    {0xA301, u"CZTFDSFileDownloadEventReceivedEvent", F, false, true},
    {0xA401, u"CZTWSWhiteBoardMsgReceivedEvent", F, false, true},
    {0xA402, u"CZTWSWhiteBoardAckReceivedEvent", F, false, true},
    {0xA403, u"CZTWSAssocSerialKeyEvent", F, false, true},
    {0xB001, u"CZTAttendanceEventEvent", N, false, true},
    {0xC001, u"CZTChannelErrorEvent", F, false, true},
    {0xC002, u"CZTChannelCreatedEvent", F, false, true},
    {0xC003, u"CZTChannelEstablishedEvent", F, false, true},
    {0xC004, u"CZTChannelInfoEvent", F, false, true},
    {0xC005, u"CZTChannelMemberInfoEvent", F, false, true},
    {0xC006, u"CZTChannelMemberInfoListEvent", F, false, true},
    {0xC007, u"CZTChannelMessageEvent", F, false, true},
    {0xD001, u"CZTLogReportSyncEvent", N, false, true},
};

// Encodes the event and returns the payload bytes. A failed encode is recorded as a test failure
// but does not end the test.
std::vector<uint8_t> Payload(const CZTEvent& event) {
    CZTSimpleStream stream;
    EXPECT_EQ(event.Encode(stream), 1);
    return qtest::PayloadOf(stream);
}

// Reads the four bytes after the first eight of the payload, so at least 8 + 4 = 12 are required;
// a shorter payload, such as that of an event without fields, gives 0. The copy through memcpy
// avoids an unaligned read.
uint32_t FirstBodyWord(const std::vector<uint8_t>& payload) {
    uint32_t word = 0;
    if (payload.size() >= 12) std::memcpy(&word, payload.data() + 8, 4);
    return word;
}

// Finds the row by linear search, or null. Later tests dereference the result directly, so a class
// added to AllEvents needs a row in the table as well.
const TableRow* RowOf(uint32_t code) {
    for (const TableRow& row : kTable) {
        if (row.code == code) return &row;
    }
    return nullptr;
}

TEST(EventTable, EveryCodeHasItsClassKeyAndValueSlot) {
    size_t classes = 0;
    // The lambda runs once per class. A failed ASSERT or a return inside it leaves just that
    // class's call, and the remaining classes are still checked.
    ForEachWireClass(AllEvents(), [&]<class T>() {
        ++classes;
        const TableRow* row = RowOf(uint32_t(T::kCode));
        ASSERT_NE(row, nullptr) << std::string(wire_detail::RawTypeName<T>());
        SCOPED_TRACE(std::string(wire_detail::RawTypeName<T>()));

        T filled;
        // The seed comes from the code, so a failure repeats with the same values on the next run.
        qtest::FillRandomly(filled, uint64_t(row->code) * 7919);
        EXPECT_EQ(std::u16string(filled.GetClassName()), row->name);
        EXPECT_EQ(filled.code, row->code);
        const uint32_t first = FirstBodyWord(Payload(filled));
        // Compares the key with the bytes actually encoded, not with a named member, so a
        // serialKey that points at the wrong field shows up here.
        EXPECT_EQ(filled.GetSerialKey(), row->key == Key::kFirstField ? first : 0u);
        if (row->key == Key::kFirstField) { EXPECT_NE(first, 0u); }  // the random fill reached the key

        // The setter does nothing in a class without a value slot, so the getter must then still
        // give 0.
        filled.SetReturnValue(0x5A);
        EXPECT_EQ(filled.GetReturnValue(), row->value ? 0x5A : 0);

        const std::unique_ptr<CZTEvent> made = CreateEventByCode(T::kCode);
        if (!row->fromCode) {
            EXPECT_EQ(made, nullptr);
            return;
        }
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(std::u16string(made->GetClassName()), row->name);
        EXPECT_NE(dynamic_cast<T*>(made.get()), nullptr);
        // Checks that creation by code leaves every compared field at its default.
        EXPECT_TRUE(*static_cast<T*>(made.get()) == T());
    });
    // Every class found its row above, so equal counts also rule out a row that no class belongs
    // to.
    EXPECT_EQ(classes, std::size(kTable));
}

TEST(EventTable, CodesWithoutAClassGiveNull) {
    // Mostly the codes just past the end of a group, such as 0x1019 after 0x1018. 0x00011001 has
    // 0x1001 in its low 16 bits and would find a class if the code were cut to 16 bits.
    for (uint32_t code : {0x0u, 0x1000u, 0x1019u, 0x900Au, 0xA00Bu, 0xA103u, 0xB002u, 0xC008u, 0xD002u,
                          0x00011001u, 0xFFFFFFFFu}) {
        EXPECT_EQ(CreateEventByCode(EventCode(code)), nullptr) << std::hex << code;
        // A null frame is fine here, because an unknown code returns before the frame is looked
        // at.
        EXPECT_EQ(DecodeEventFrame(EventCode(code), nullptr, 0).event, nullptr);
    }
}

TEST(EventTable, RandomValuesRoundTrip) {
    ForEachWireClass(AllEvents(), []<class T>() {
        // Three seeds per class, mixed with the code so that classes do not share one random
        // sequence.
        for (uint64_t seed = 1; seed <= 3; ++seed) {
            auto event = std::make_unique<T>();  // some hold 32 KB inline
            qtest::FillRandomly(*event, seed * 104729 + uint64_t(T::kCode));
            if constexpr (!std::is_same_v<T, CZTRejectedUserListChangedEvent>) {
                SCOPED_TRACE(std::string(wire_detail::RawTypeName<T>()));
                // An event still equal to a default one would make the round trip prove little, as
                // lost fields would go unnoticed.
                EXPECT_FALSE(*event == T());
            }
            qtest::ExpectRoundTrip(*event);
        }
    });
}


TEST(EventVisit, EveryFactoryCodeReachesItsOwnClassAndNoOtherCodeAny) {
    ForEachWireClass(AllEvents(), [&]<class T>() {
        SCOPED_TRACE(std::string(wire_detail::RawTypeName<T>()));
        qtest::TypeSeen seen;
        const bool fromCode = RowOf(uint32_t(T::kCode))->fromCode;
        // Visit must report whether the code has a class, and the counter shows that the visitor
        // ran exactly once or not at all.
        EXPECT_EQ(EventFactory::Visit(T::kCode, seen), fromCode);
        EXPECT_EQ(seen.visits, fromCode ? 1 : 0);
        if (fromCode) { EXPECT_TRUE(seen.type && *seen.type == typeid(T)); }
    });
    for (uint32_t code : {0x0u, 0x1000u, 0x1019u, 0xA00Bu, 0xD002u, 0x00011001u, 0xFFFFFFFFu}) {
        qtest::TypeSeen seen;
        EXPECT_FALSE(EventFactory::Visit(EventCode(code), seen)) << std::hex << code;
        EXPECT_EQ(seen.visits, 0);
    }
}

// Leaves the chat-room group to others; one class has an overload of its own, the rest share a template.
class ChatRoomlessSide {
public:
    using NotServed = WireList<CZTCRChatRoomCreatedEvent, CZTCRChatRoomEstablishedEvent, CZTCRChatRoomErrorEvent,
                               CZTCRChatRoomMemberEvent, CZTCRChatRoomInfoEvent, CZTCRChatRoomMessageReceivedEvent,
                               CZTCRChatRoomCreatedExEvent, CZTCRChatRoomEstablishedExEvent, CZTCRChatRoomInfoExEvent>;

    // The top hex digit of the code selects the group: 0x9004 >> 12 is 9 and is excluded, 0xA004
    // >> 12 is 10 and is accepted. The chat-room classes therefore have no overload here and are
    // listed in NotServed instead.
    template <class T>
        requires(uint32_t(T::kCode) >> 12 != 9)
    void On(T& event) {
        type = &typeid(T);
        object = &event;
    }
    // A non-template overload wins over the template for an equal match. It leaves type null,
    // which lets the test tell which of the two ran.
    void On(CZTMessengerReplyEvent& event) { object = &event; }

    const std::type_info* type = nullptr;
    const CZTEvent* object = nullptr;
};

TEST(EventDispatch, HandsEachEventToTheOverloadOfItsClass) {
    ForEachWireClass(AllEvents(), []<class T>() {
        SCOPED_TRACE(std::string(wire_detail::RawTypeName<T>()));
        auto event = std::make_unique<T>();
        // A fresh object for each class, so a pointer recorded for an earlier one cannot satisfy
        // the checks.
        ChatRoomlessSide side;
        const DispatchFate fate = DispatchEvent(side, *event);
        if (!RowOf(uint32_t(T::kCode))->fromCode) {
            EXPECT_EQ(fate, DispatchFate::kUnknownCode);  // raised in process, never routed from a frame
        } else if (kInWireList<T, ChatRoomlessSide::NotServed>) {
            EXPECT_EQ(fate, DispatchFate::kNotServed);
        } else {
            EXPECT_EQ(fate, DispatchFate::kHandled);
            EXPECT_EQ(side.object, event.get());
            if (std::is_same_v<T, CZTMessengerReplyEvent>) {
                EXPECT_EQ(side.type, nullptr);  // its own overload, not the template
            } else {
                EXPECT_TRUE(side.type && *side.type == typeid(T));
            }
            // Skips the final check, which is for the two fates where no overload may have been
            // called.
            return;
        }
        EXPECT_EQ(side.object, nullptr);
    });

    CZTRefreshEvent relabelled;
    // The code is a plain public field and can disagree with the object's real class. Dispatch
    // must then refuse, since treating the object as the class its code names would be an invalid
    // cast.
    relabelled.code = 0x1002;  // the code of another class
    ChatRoomlessSide side;
    EXPECT_EQ(DispatchEvent(side, relabelled), DispatchFate::kMismatchedClass);
    EXPECT_EQ(side.object, nullptr);
}

// Hands back a value of its own and records what it saw.
class RecordingReceiver : public CZTEventReceiver {
public:
    // Reads the incoming value before replacing it, so valueSeen holds what the dispatcher put in
    // and not the receiver's own answer.
    void OnEvent(CZTEvent* event) override {
        ++calls;
        name = event->GetClassName();
        valueSeen = event->GetReturnValue();
        callerSeen = event->callerValue;
        event->SetReturnValue(valueToSet);
        if (clearPassOn) event->propagate = 0;
    }

    int calls = 0;
    std::u16string name;
    // Differs from both values the tests expect, 0 and 0x33, so a receiver that was not called
    // cannot pass.
    int valueSeen = -1;
    uint32_t callerSeen = 0;
    int valueToSet = 0x44;
    bool clearPassOn = false;
};


TEST(EventDispatch, TheValuePassesInAndOutOnlyForTheValueClasses) {
    // Goes through the factory's own list, because a raised-only event would end as an unknown
    // code.
    ForEachWireClass(FactoryEvents(), [&]<class T>() {
        SCOPED_TRACE(std::string(wire_detail::RawTypeName<T>()));
        const bool hasValue = RowOf(uint32_t(T::kCode))->value;
        const std::vector<uint8_t> frame = qtest::FrameOf(*std::make_unique<T>());
        RecordingReceiver receiver;
        int value = 0x33;
        // Starts as a fate the test does not expect, so the check proves that the dispatcher wrote
        // it.
        EventFrameFate fate = EventFrameFate::kRejected;
        // The result 1 is the propagate flag's default, which this receiver leaves alone.
        EXPECT_EQ(DispatchEventFrame(&receiver, T::kCode, frame.data(), frame.size(), value, 0xCAFE, &fate), 1);
        EXPECT_EQ(fate, EventFrameFate::kDelivered);
        EXPECT_EQ(receiver.calls, 1);
        EXPECT_EQ(receiver.name, TypeName<T>());
        EXPECT_EQ(receiver.valueSeen, hasValue ? 0x33 : 0);
        EXPECT_EQ(receiver.callerSeen, 0xCAFEu);
        // For a value class 0x33 goes in and 0x44 comes back. For the others the receiver's value
        // is discarded and the caller's 0x33 is replaced by 0.
        EXPECT_EQ(value, hasValue ? 0x44 : 0);
    });
}

TEST(EventDispatch, AReceiverThatClearsThePassOnFlagStopsTheNotification) {
    const std::vector<uint8_t> frame = qtest::FrameOf(CZTCRChatRoomMessageReceivedEvent());
    RecordingReceiver receiver;
    receiver.clearPassOn = true;
    // The low byte of 0x101 is 1, so a value that had passed through its one-byte wire form would
    // come back as 1.
    receiver.valueToSet = 0x101;  // the value comes back whole: it is not re-read from the wire
    int value = 0;
    EXPECT_EQ(DispatchEventFrame(&receiver, EventCode(0x9006), frame.data(), frame.size(), value, 0), 0);
    EXPECT_EQ(receiver.calls, 1);
    // The value is handed back even though the receiver stopped the notification; the two results
    // are independent.
    EXPECT_EQ(value, 0x101);
}

// A damaged frame is dropped, not delivered as a notification with default values (a damaged login
// reply would otherwise read as a successful login).
TEST(EventDispatch, RejectedFramesAreNotDelivered) {
    // A nonzero result code, so a default-constructed reply, whose code is 0, cannot be mistaken
    // for this one.
    std::vector<uint8_t> good = qtest::FrameOf(CZTMessengerReplyEvent(-99));
    std::vector<uint8_t> wrongTail = good;
    wrongTail.back() ^= 0xFF;
    // A frame encoded from a chat message, undamaged in itself, so the refusal comes from its
    // section not being an event's.
    std::vector<uint8_t> otherTag = qtest::FrameOf(CZTChatMessage());
    struct Case {
        const char* what;
        const uint8_t* frame;
        size_t size;
    } const cases[] = {
        {"wrong tail tag", wrongTail.data(), wrongTail.size()},
        {"cut short", good.data(), good.size() - 1},
        {"no frame", nullptr, 0},
        {"a section of another tag", otherTag.data(), otherTag.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DecodedEvent decoded = DecodeEventFrame(EventCode(0x1001), c.frame, c.size);
        // The code is known, so an event exists even when its frame is refused; accepted is what
        // tells the two cases apart.
        ASSERT_NE(decoded.event, nullptr);
        EXPECT_FALSE(decoded.accepted);

        RecordingReceiver receiver;
        int value = 7;
        EventFrameFate fate = EventFrameFate::kDelivered;
        EXPECT_EQ(DispatchEventFrame(&receiver, EventCode(0x1001), c.frame, c.size, value, 0, &fate), 0);
        EXPECT_EQ(fate, EventFrameFate::kRejected);
        EXPECT_EQ(receiver.calls, 0);
        // A dropped frame leaves the caller's value untouched, unlike a delivered event without a
        // value slot, which sets it to 0.
        EXPECT_EQ(value, 7);
    }

    // The undamaged frame is accepted, so the refusals above are due to the damage. The login
    // reply uses its result code as the key, and -99 as an unsigned 32-bit number is 0xFFFFFF9D.
    const DecodedEvent decoded = DecodeEventFrame(EventCode(0x1001), good.data(), good.size());
    ASSERT_TRUE(decoded.accepted);
    EXPECT_EQ(decoded.event->GetSerialKey(), 0xFFFFFF9Du);
}

TEST(EventDispatch, NoReceiverOrNoClassDeliversNothing) {
    // A properly encoded frame, so the refusal below is due to the code, which the factory does
    // not make.
    const std::vector<uint8_t> frame = qtest::FrameOf(CZTRejectedUserListChangedEvent());
    RecordingReceiver receiver;
    int value = 5;
    EventFrameFate fate = EventFrameFate::kDelivered;
    EXPECT_EQ(DispatchEventFrame(&receiver, EventCode(0x1015), frame.data(), frame.size(), value, 0, &fate), 0);
    EXPECT_EQ(fate, EventFrameFate::kUnknownCode);
    // The receiver is checked before anything is decoded, so kNoReceiver is reported whatever the
    // code and frame hold.
    EXPECT_EQ(DispatchEventFrame(nullptr, EventCode(0x1002), frame.data(), frame.size(), value, 0, &fate), 0);
    EXPECT_EQ(fate, EventFrameFate::kNoReceiver);
    EXPECT_EQ(receiver.calls, 0);
    EXPECT_EQ(value, 5);
}

}  // namespace
