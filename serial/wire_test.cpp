/*
 * Checks the byte form and the read rules of calls, events, records and inline server entries
 * against byte strings written out by hand. A section starts with eight bytes: layout, version,
 * two tag bytes and a little-endian u32 body length. Small fixture classes declare their fields,
 * Encoded() turns an object into payload bytes, and DecodeFrom() reads bytes into an object that a
 * test has often preset, so that a field left alone can be told from one read as 0. The tests
 * share no changing state and can run in any order, but FilledRecord() and kFilledRecord describe
 * the same object and must change together.
 */
#include "serial/wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/golden.h"
#include "serial/event.h"
#include "serial/func.h"
#include "serial/server_info.h"
#include "serial/stream_testing.h"
#include "serial/wire_class.h"
#include "serial/wire_testing.h"

namespace {

using qtest::Attach;
using qtest::Hex;
using qtest::PayloadOf;

// ---- fixtures: small classes of every kind ----

struct PairFunc : Call<PairFunc, CallCode(0x7001)> {
    uint32_t a = 0, b = 0, c = 0;
    using S = PairFunc;
    // Travels while direction is 1, after requestKey; with direction 0 the reply list travels
    // instead, after replyResult.
    static constexpr auto request = wire::fields(&S::a, &S::b);
    static constexpr auto reply = wire::fields(&S::c);
};

struct SingleFunc : Call<SingleFunc, CallCode(0x7002)> {
    uint32_t a = 0;
    using S = SingleFunc;
    static constexpr auto request = wire::fields(&S::a);
    // An empty list still leaves the base part, so a reply of this class carries replyResult alone
    // and a is never read from one.
    static constexpr auto reply = wire::fields();
};

struct BaseRecord : Record<BaseRecord, SectionTag('t', 'b')> {
    uint32_t number = 0;
    // Holds 3 text units, one less than the declared size; longer text is cut, as "kept" becomes
    // "kep".
    CZTFixedString<4> name;
    using S = BaseRecord;
    static constexpr auto fields = wire::fields(&S::number, &S::name);
};

// Version 2 over BaseRecord; the two gated fields travel only while the version byte is 2.
struct DerivedRecord : Record<DerivedRecord, SectionTag('t', 'b'), 2, BaseRecord> {
    uint32_t small = 0;   // travels as a byte
    int32_t signedValue = 0;  // travels as 8 bytes
    uint16_t year = 0;    // travels as a u32
    uint8_t data[3] = {};
    // How many bytes of data are in use. Writing clamps it to the array's 3, and reading stores
    // the number of bytes kept, so a blob of 4 on the wire leaves 3 here.
    uint32_t dataLength = 0;
    // Travels ahead of the three fields it gates, because a reader needs its bits to know which of
    // them follow. The value 9 announces status (1) and key (8) but not word (2).
    uint32_t mask = 0;
    uint32_t status = 0;
    CZTFixedString<4> word;
    uint64_t key = 0;
    // Tied to version 2 exactly, not to 2 and later: an object of version 3 neither writes nor
    // reads this field and gatedText.
    uint32_t gated = 0;
    CZTFixedString<4> gatedText;
    BaseRecord inner;
    std::vector<BaseRecord> items;
    using S = DerivedRecord;
    // The order here is the order of the bytes, after the base part (number, name). Moving an
    // entry changes the wire form and breaks kFilledRecord and the offsets worked out in the tests
    // below.
    static constexpr auto fields = wire::fields(
        wire::u8(&S::small), wire::i64(&S::signedValue), wire::u32(&S::year), wire::blob(&S::data, &S::dataLength),
        wire::masked(&S::mask, wire::bit(0x1, &S::status), wire::bit(0x2, &S::word), wire::bit(0x8, &S::key)),
        wire::when_version(2, &S::gated, &S::gatedText), &S::inner, &S::items);
};

struct ServerList : Record<ServerList, SectionTag('s', 'l')> {
    std::vector<ServerInfo> entries;
    using S = ServerList;
    static constexpr auto fields = wire::fields(&S::entries);
};

struct KeyedEvent : Event<KeyedEvent, EventCode(0x7003)> {
    uint32_t uSerialKey = 0;
    uint8_t flag = 0;
    using S = KeyedEvent;
    static constexpr auto fields = wire::fields(&S::uSerialKey, &S::flag);
    // Names the member that GetSerialKey() reports. PlainEvent declares none, and its key reads as
    // 0.
    static constexpr auto serialKey = &S::uSerialKey;
    // Names the member behind SetReturnValue() and GetReturnValue(). A value is narrowed to the
    // member's type, so 0x101 is kept as 1.
    static constexpr auto returnValue = &S::flag;
};

struct PlainEvent : Event<PlainEvent, EventCode(0x7004)> {
    uint32_t value = 0;
    using S = PlainEvent;
    static constexpr auto fields = wire::fields(&S::value);
};

// Encode answers 1 for success. The check does not stop the caller, so after a failed encode the
// byte comparison in the test still runs and reports too.
std::vector<uint8_t> Encoded(const CZTSerializable& object) {
    CZTSimpleStream stream;
    EXPECT_EQ(object.Encode(stream), 1);
    return PayloadOf(stream);
}

// Passes on the result of Decode: 1 when the section was read, 0 when its tag was refused. The
// object is not reset first, so whatever the caller stored in it stays visible wherever the
// decoder leaves a field alone.
template <class T>
int DecodeFrom(T& object, const std::vector<uint8_t>& payload) {
    CZTSimpleStream stream;
    Attach(stream, payload);
    return object.Decode(stream);
}

// ---- calls ----

TEST(FuncBase, WritesTheBaseValueOfItsDirectionInEitherLayout) {
    // Layout 1 puts the base value straight into the body; layout 2 wraps it in a section of its
    // own, whose header adds 8 bytes. The request body thus grows from 12 bytes (key, a, b) to 20,
    // and the reply body from 8 (result, c) to 16.
    struct Case {
        uint32_t direction;
        uint8_t layout;
        const char* bytes;
    } cases[] = {
        {1, 1, "01 01 6F 66 0C 00 00 00  05 00 00 00  01 00 00 00  02 00 00 00"},
        {0, 1, "01 01 6F 66 08 00 00 00  09 00 00 00  03 00 00 00"},
        {1, 2, "02 01 6F 66 14 00 00 00  02 01 6F 66 04 00 00 00 05 00 00 00  01 00 00 00  02 00 00 00"},
        {0, 2, "02 01 6F 66 10 00 00 00  02 01 6F 66 04 00 00 00 09 00 00 00  03 00 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "direction " << c.direction << " layout " << int(c.layout));
        PairFunc call;
        // Both directions are filled at once, so a value of the wrong direction leaking into the
        // bytes would show.
        call.requestKey = 5;
        call.replyResult = 9;
        call.a = 1, call.b = 2, call.c = 3;
        call.direction = c.direction;
        call.layout = c.layout;
        EXPECT_BYTES(Encoded(call), Hex(c.bytes));

        PairFunc back;
        // The bytes do not say which direction they are, so the reader must set it before
        // decoding.
        back.direction = c.direction;
        ASSERT_EQ(DecodeFrom(back, Hex(c.bytes)), 1);  // the section's layout decides how it reads
        // Equality covers the fields of the call's direction: for a request, call still holds
        // replyResult 9 and c 3 where back holds 0, and the two are equal all the same.
        EXPECT_TRUE(back == call);
    }
}

TEST(FuncBase, TheDirectionDecidesWhatIsRead) {
    PairFunc request;
    request.direction = 1;
    request.requestKey = 5;
    request.a = 1, request.b = 2;
    // The body is 5, 1, 2. A reader of the reply form takes two words from it, 5 as the result and
    // 1 as c, and leaves the 2 unread.
    const std::vector<uint8_t> bytes = Encoded(request);

    PairFunc misread;  // direction 0: the request key becomes the result, a becomes c
    ASSERT_EQ(DecodeFrom(misread, bytes), 1);
    EXPECT_EQ(misread.replyResult, 5u);
    EXPECT_EQ(misread.c, 1u);
    EXPECT_EQ(misread.requestKey, 0u);

    PairFunc reply;
    reply.replyResult = 77;
    // The section is valid but its body is empty, so the preset 77 must be overwritten with 0
    // rather than survive.
    ASSERT_EQ(DecodeFrom(reply, Hex("01 01 6F 66 00 00 00 00")), 1);  // base value missing: reads 0
    EXPECT_EQ(reply.replyResult, 0u);
}

TEST(FuncBase, AnotherTagIsRefusedWithoutTouchingTheObject) {
    PairFunc call;
    call.replyResult = 4, call.c = 6;
    CZTSimpleStream stream;
    Attach(stream, Hex("01 01 6F 65 04 00 00 00 01 00 00 00"));
    EXPECT_EQ(call.Decode(stream), 0);
    // The 8 header bytes are consumed even though the section is refused; its 4 body bytes are not
    // skipped.
    EXPECT_EQ(stream.GetPosition(), 8u);
    EXPECT_EQ(call.replyResult, 4u);
    EXPECT_EQ(call.c, 6u);
}

TEST(FuncBase, EncodeReportsAStreamThatCannotHoldTheSection) {
    PairFunc call;
    CZTSimpleStream stream;
    const uint8_t small[4] = {1, 2, 3, 4};
    // The size given is far larger than the 4 byte array, so this relies on the writer failing
    // before it copies anything from the source.
    CZTStreamWriter(stream).EncodeBinary(small, 0xFFFFFFF0);  // no frame holds this: the stream fails
    ASSERT_TRUE(stream.HasFailed());
    EXPECT_EQ(call.Encode(stream), 0);
}

TEST(SerializableCopy, GoesThroughTheWireForm) {
    // Same tag, other class: the wire fields of the target's direction, nothing in memory only.
    PairFunc source;
    source.direction = 1;
    source.requestKey = 5, source.a = 11, source.b = 12;
    source.handled = 1, source.callerValue = 99;
    source.cryptorVersion = 1;

    SingleFunc target;
    target.direction = 1;
    target.forwardAnyway = 1;
    // Preset to 1 so that the copy is seen to reset it: decoding takes the version of the stream
    // it reads, and the stream between the two objects is not encrypted.
    target.cryptorVersion = 1;
    // The cast picks the root's assignment, as SingleFunc has none that takes a PairFunc. The
    // source writes 5, 11, 12; the target reads 5 as its key and 11 as a, and has no field for the
    // 12.
    static_cast<CZTSerializable&>(target) = source;
    EXPECT_EQ(target.requestKey, 5u);
    EXPECT_EQ(target.a, 11u);
    EXPECT_EQ(target.code, 0x7002u);
    EXPECT_EQ(target.direction, 1u);
    EXPECT_EQ(target.handled, 0u);
    EXPECT_EQ(target.forwardAnyway, 1u);
    EXPECT_EQ(target.callerValue, 0u);
    EXPECT_EQ(target.cryptorVersion, 0u);

    // A reply target reads the request's key as its result.
    SingleFunc replyTarget;
    // This target keeps its default direction 0 and reads the reply form, which for SingleFunc is
    // the base value alone, so a stays 0.
    static_cast<CZTSerializable&>(replyTarget) = source;
    EXPECT_EQ(replyTarget.replyResult, 5u);
    EXPECT_EQ(replyTarget.a, 0u);

    // Another tag: nothing changes.
    BaseRecord record;
    record.number = 3;
    static_cast<CZTSerializable&>(record) = source;
    EXPECT_EQ(record.number, 3u);

    // Between objects of one class the base keeps the target's code, direction and flags.
    PairFunc same;
    same.handled = 2;
    // The target's direction stays 0 although the source is a request, so the key 5 written by the
    // source is read back as the result.
    same = source;
    EXPECT_EQ(same.direction, 0u);
    EXPECT_EQ(same.handled, 2u);
    EXPECT_EQ(same.replyResult, 5u);
}

TEST(SerializableDecode, TakesTheCryptorVersionOfItsStream) {
    PlainEvent event;
    event.value = 8;
    CZTSimpleStream sealed;
    ASSERT_EQ(event.Encode(sealed), 1);
    // Encrypting works on the finished frame, so the event must be encoded first. The frame is
    // then opened in a second stream, which has to recover the version for the event to receive
    // it.
    ASSERT_EQ(sealed.Encrypt(1), 1);
    const uint8_t* frame = sealed.GetFrame();
    CZTSimpleStream opened;
    ASSERT_EQ(opened.SetFrame(frame, sealed.GetFrameSize(), true), 1);

    PlainEvent back;
    ASSERT_EQ(back.Decode(opened), 1);
    EXPECT_EQ(back.value, 8u);
    EXPECT_EQ(back.cryptorVersion, 1u);
}

// ---- events ----

TEST(EventBase, CarriesNothingOfItsOwnOnTheWire) {
    CZTEvent base(0x1015);
    EXPECT_BYTES(Encoded(base), Hex("01 01 6F 65 00 00 00 00"));
    EXPECT_EQ(base.propagate, 1u);
    EXPECT_EQ(base.argument, 0u);
    EXPECT_EQ(std::u16string(base.GetClassName()), u"CZTEvent");

    PlainEvent event;
    event.value = 0x10;
    event.handled = 1, event.callerValue = 3;
    EXPECT_BYTES(Encoded(event), Hex("01 01 6F 65 04 00 00 00 10 00 00 00"));
    // The empty base section still costs its header, so the body grows from 4 bytes to 12.
    event.layout = 2;  // the base part becomes an empty "eo" section
    EXPECT_BYTES(Encoded(event), Hex("02 01 6F 65 0C 00 00 00  02 01 6F 65 00 00 00 00  10 00 00 00"));

    PlainEvent back;
    ASSERT_EQ(DecodeFrom(back, Encoded(event)), 1);
    EXPECT_EQ(back.value, 0x10u);
    EXPECT_EQ(back.code, 0x7004u);
    EXPECT_EQ(std::u16string(back.GetClassName()), u"PlainEvent");
}

TEST(EventBase, RoutingKeyAndReturnValueComeFromTheDeclaredMembers) {
    PlainEvent plain;
    plain.value = 5;
    // Without a declared returnValue member there is nowhere to store the 7, and the getter goes
    // on answering 0.
    plain.SetReturnValue(7);
    EXPECT_EQ(plain.GetSerialKey(), 0u);
    EXPECT_EQ(plain.GetReturnValue(), 0);

    KeyedEvent keyed;
    keyed.uSerialKey = 0x55;
    // The calls go through the base type to show that the declared members are reached without
    // knowing the concrete class.
    CZTEvent& asBase = keyed;
    asBase.SetReturnValue(0x101);  // stored into a byte member
    asBase.SetCallerValue(4);
    EXPECT_EQ(asBase.GetSerialKey(), 0x55u);
    EXPECT_EQ(asBase.GetReturnValue(), 1);
    EXPECT_EQ(keyed.flag, 1u);
    EXPECT_EQ(keyed.callerValue, 4u);
}

// ---- records and field kinds ----

DerivedRecord FilledRecord() {
    DerivedRecord r;
    r.number = 0x01020304;
    r.name = u"ab";
    r.small = 0x1FF;  // its low byte travels
    r.signedValue = -2;
    r.year = 0xBEEF;
    r.data[0] = 0xD1, r.data[1] = 0xD2;
    r.dataLength = 2;
    r.mask = 0x9;  // status and key; not the word
    r.status = 0x11;
    // Set although its mask bit is clear, so that a writer ignoring the mask would change the
    // bytes.
    r.word = u"w";
    r.key = 0x8877665544332211;
    r.gated = 0x22;
    r.gatedText = u"g";
    r.inner.number = 7;
    r.items.resize(1);
    r.items[0].name = u"z";
    return r;
}

// The body length 0x50 is 80: base part 9, plain fields and blob 16, mask with status and key 16,
// version-2 fields 7, inner record 13, list 19. Text and blob lengths are written as four times
// the count, so 08 stands before two text units and also before two blob bytes.
const char* const kFilledRecord =
    "01 02 62 74 50 00 00 00"
    "04 03 02 01  08 61 00 62 00"                       // base part: number, name
    "FF  FE FF FF FF FF FF FF FF  EF BE 00 00  08 D1 D2"  // u8, i64, year as u32, blob
    "09 00 00 00  11 00 00 00  11 22 33 44 55 66 77 88"  // mask, status, key
    "22 00 00 00  04 67 00"                             // version-2 fields
    "01 01 62 74 05 00 00 00 07 00 00 00 00"            // inner record
    "01 00 00 00  01 01 62 74 07 00 00 00 00 00 00 00 04 7A 00";  // list of one

TEST(RecordCodec, WritesEveryKindInDeclarationOrder) {
    EXPECT_BYTES(Encoded(FilledRecord()), Hex(kFilledRecord));

    DerivedRecord back;
    back.word = u"kept";  // a clear mask bit leaves its field alone
    ASSERT_EQ(DecodeFrom(back, Hex(kFilledRecord)), 1);
    DerivedRecord expected = FilledRecord();
    expected.small = 0xFF;
    // The two words differ here ("kep" against "w"), yet the records are equal: fields behind a
    // clear mask bit take no part in the comparison.
    EXPECT_TRUE(back == expected);
    EXPECT_EQ(back.signedValue, -2);
    EXPECT_EQ(back.word.view(), u"kep");
    EXPECT_EQ(back.version, 2u);
}

TEST(RecordCodec, LayoutTwoNestsTheBasePartUnderTheObjectsHeader) {
    DerivedRecord r = FilledRecord();
    r.layout = 2;
    // The body is 8 bytes longer than in layout 1 (0x58 against 0x50) for the nested header, which
    // repeats the version 2 of the whole object rather than BaseRecord's 1.
    std::vector<uint8_t> expected = Hex("02 02 62 74 58 00 00 00  02 02 62 74 09 00 00 00 04 03 02 01 08 61 00 62 00");
    const std::vector<uint8_t> rest = Hex(kFilledRecord);
    // Skips the outer header (8) and the base part (9) of the layout 1 bytes; everything after
    // them is the same in both layouts.
    expected.insert(expected.end(), rest.begin() + 8 + 9, rest.end());
    EXPECT_BYTES(Encoded(r), expected);

    DerivedRecord back;
    ASSERT_EQ(DecodeFrom(back, expected), 1);
    r.small = 0xFF;
    r.layout = 1;
    EXPECT_TRUE(back == r);
}

TEST(RecordCodec, TheVersionByteGatesItsFieldsBothWays) {
    DerivedRecord r = FilledRecord();
    r.version = 3;
    const std::vector<uint8_t> bytes = Encoded(r);
    // The 7 bytes gone are gated (4) and gatedText (a length byte and one unit).
    EXPECT_EQ(bytes.size(), Hex(kFilledRecord).size() - 7);
    EXPECT_EQ(bytes[1], 3u);

    DerivedRecord back;
    back.version = 3;
    // A reader that took the gated fields here would overwrite this 5 and also misplace the inner
    // record that follows.
    back.gated = 5;
    ASSERT_EQ(DecodeFrom(back, bytes), 1);
    EXPECT_EQ(back.gated, 5u);
    EXPECT_EQ(back.inner.number, 7u);
}

TEST(RecordCodec, ReadsFollowTheSectionRules) {
    struct Case {
        const char* name;
        // In the second case 14 announces 5 units: 3 are kept, all 10 bytes are consumed, and 07
        // lands in small. In the third the same length finds 2 bytes left, so the text is not
        // consumed and its first byte, 41, is read as small. In the last, 10 announces 4 blob
        // bytes, and the fourth is skipped so that the mask reads 9.
        const char* body;  // of a "tb" section read by DerivedRecord
        uint32_t number;
        std::u16string text;
        uint32_t small;
        uint16_t year;
        uint32_t dataLength;
        uint32_t mask;
    } cases[] = {
        {"a short section reads 0 and empty", "", 0, u"", 0, 0, 0, 0},
        {"a text is cut to 3 units, the next field stays aligned",
         "01 00 00 00  14 41 00 42 00 43 00 44 00 45 00  07", 1, u"ABC", 7, 0, 0, 0},
        {"a text past the section end keeps the field, only its length is read",
         "01 00 00 00  14 41 00", 1, u"old", 0x41, 0, 0, 0},
        {"a blob is cut to 3 bytes, the next field stays aligned",
         "00 00 00 00 00  09  00 00 00 00 00 00 00 00  44 44 00 00  10 01 02 03 04  09 00 00 00", 0, u"", 9,
         0x4444, 3, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> section = Hex("01 02 62 74");
        const std::vector<uint8_t> body = Hex(c.body);
        // The length is taken from the body, so the section itself is consistent and each case
        // tests what the body holds.
        qtest::PutU32(section, uint32_t(body.size()));
        section.insert(section.end(), body.begin(), body.end());
        DerivedRecord r;
        // Presets that differ from what the cases expect: "old" survives only the text that runs
        // past the end, and 0xAA must be replaced in every case, by 0 when the section is empty.
        r.name = u"old";
        r.small = 0xAA;
        ASSERT_EQ(DecodeFrom(r, section), 1);
        EXPECT_EQ(r.number, c.number);
        EXPECT_EQ(r.name.view(), c.text);
        EXPECT_EQ(r.small, c.small);
        EXPECT_EQ(r.year, c.year);
        EXPECT_EQ(r.dataLength, c.dataLength);
        EXPECT_EQ(r.mask, c.mask);
        if (c.dataLength) {
            EXPECT_EQ(r.data[2], 3u);
        }
    }
}

TEST(RecordCodec, ABlobLengthBeyondItsArrayWritesOnlyTheArray) {
    DerivedRecord r;
    r.dataLength = 1000;
    const std::vector<uint8_t> bytes = Encoded(r);
    // Offset 26: header 8, base part 5 (number and the length byte of an empty name), then 1, 8
    // and 4. The stored length is 12, four times the 3 bytes the array holds.
    EXPECT_EQ(bytes[8 + 5 + 1 + 8 + 4], 3u << 2);  // the blob's length, after base part, u8, i64, year
}

TEST(RecordCodec, AListCountIsBoundedByTheBytesBehindIt) {
    // A forged count over one 12-byte section of another tag: the refused section repeats, but
    // only as often as 12 bytes could hold sections, not 4G times.
    const std::vector<uint8_t> body = Hex(
        "00 00 00 00 00  00  00 00 00 00 00 00 00 00  00 00 00 00  00  00 00 00 00"  // up to the mask
        "00 00 00 00 00"                                                            // version-2 fields
        "01 01 62 74 00 00 00 00"                                                   // inner record
        "FF FF FF FF  01 01 00 00 04 00 00 00 00 00 00 00");                        // the list
    std::vector<uint8_t> section = Hex("01 02 62 74");
    qtest::PutU32(section, uint32_t(body.size()));
    section.insert(section.end(), body.begin(), body.end());
    DerivedRecord r;
    ASSERT_EQ(DecodeFrom(r, section), 1);
    // Rounding up 12 / 8 gives 2. The first refused section uses up its 8 byte header, and the
    // second attempt starts on the 4 bytes left.
    ASSERT_EQ(r.items.size(), 2u);  // 12 bytes, 8 at least per section, the last one partial
    EXPECT_TRUE(r.items[0] == BaseRecord());
}

// A list element whose fields travel only where its mask sets them: a clear bit leaves the field as
// the list's one temporary holds it, from the element read before.
struct MaskedItem : Record<MaskedItem, SectionTag('t', 'm')> {
    uint32_t mask = 0, status = 0;
    CZTFixedString<24> word;
    using S = MaskedItem;
    static constexpr auto fields =
        wire::fields(wire::masked(&S::mask, wire::bit(0x1, &S::status), wire::bit(0x2, &S::word)));
};

struct MaskedList : Record<MaskedList, SectionTag('t', 'l')> {
    std::vector<MaskedItem> items;
    using S = MaskedList;
    static constexpr auto fields = wire::fields(&S::items);
};

TEST(RecordCodec, AReusedTargetReadsWhatAnEmptyOneReads) {
    MaskedList before;  // more elements than read next, longer texts, every field set
    for (uint32_t i = 0; i < 5; ++i) before.items.push_back({});
    for (uint32_t i = 0; i < 5; ++i) {
        before.items[i].mask = 3;
        before.items[i].status = 90 + i;
        // 23 units, the most a CZTFixedString<24> holds, so any text left over from this round
        // would be easy to see.
        before.items[i].word = u"a long word from before";
    }
    MaskedList next;
    next.items.resize(4);
    next.items[0].mask = 3, next.items[0].status = 1, next.items[0].word = u"new";
    next.items[1].mask = 2, next.items[1].word = u"w";  // its status comes from the element before
    next.items[2].mask = 0;                              // reads nothing: no text, the status before
    next.items[3].tag = SectionTag('z', 'z');            // refused: repeats the element before
    const std::vector<uint8_t> bytes = Encoded(next);

    MaskedList fresh;
    ASSERT_EQ(DecodeFrom(fresh, bytes), 1);
    ASSERT_EQ(fresh.items.size(), 4u);
    EXPECT_EQ(fresh.items[1].status, 1u);
    EXPECT_EQ(fresh.items[2].status, 1u);
    // The status carries over from the element before but the text does not: a text not announced
    // by its mask comes out empty, not as "w".
    EXPECT_EQ(fresh.items[2].word.view(), u"");
    EXPECT_TRUE(fresh.items[3] == fresh.items[2]);

    MaskedList reused;
    ASSERT_EQ(DecodeFrom(reused, Encoded(before)), 1);
    // Taken before the second read to prove that the list shrinks from 5 elements to 4 in place
    // and keeps the first element's text buffer.
    const char16_t* firstBuffer = reused.items[0].word.c_str();
    ASSERT_EQ(DecodeFrom(reused, bytes), 1);
    ASSERT_EQ(reused.items.size(), 4u);
    EXPECT_TRUE(reused == fresh);
    // Compared member by member because equality skips fields behind a clear mask bit, and those
    // are the ones that could keep values from the earlier read.
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reused.items[i].mask, fresh.items[i].mask);
        EXPECT_EQ(reused.items[i].status, fresh.items[i].status);
        EXPECT_EQ(reused.items[i].word.view(), fresh.items[i].word.view());
    }
    EXPECT_EQ(reused.items[0].word.c_str(), firstBuffer);  // the text went into the buffer it had

    // Inline elements the same way: fewer, shorter entries over longer ones.
    ServerList longer, shorter;
    for (uint32_t i = 0; i < 4; ++i) {
        longer.entries.emplace_back(kServerKindLogin, u"a-long-host-name.example", uint16_t(1000 + i));
        longer.entries.back().SetUrl(u"https://a-long-url.example/path");
    }
    shorter.entries.emplace_back(kServerKindAuth, u"h", 80);
    shorter.entries.emplace_back(kServerKindChannel, u"", 81);
    ServerList target, empty;
    ASSERT_EQ(DecodeFrom(target, Encoded(longer)), 1);
    ASSERT_EQ(DecodeFrom(target, Encoded(shorter)), 1);
    ASSERT_EQ(DecodeFrom(empty, Encoded(shorter)), 1);
    ASSERT_EQ(target.entries.size(), 2u);
    EXPECT_TRUE(target == empty);
    EXPECT_TRUE(target == shorter);
    // This entry held a long host before. An empty text that is present on the wire must clear it,
    // unlike one that runs past the section's end.
    EXPECT_EQ(target.entries[1].GetAddress().GetHost().view(), u"");
}

struct Stamp {
    uint16_t year = 0, month = 0, hour = 0;
};

// Placeholders, a member struct's fields and an integer array, with a text after each to show alignment.
struct ShapesRecord : Record<ShapesRecord, SectionTag('t', 's')> {
    Stamp stamp;
    uint32_t values[3] = {};
    CZTFixedString<4> tail;
    using S = ShapesRecord;
    // The placeholders have no member behind them: they write zeros of 1 and 4 bytes and an empty
    // text of 1 byte. Of the stamp, year and month travel and hour does not; the array is written
    // without a count, as its size is fixed.
    static constexpr auto fields = wire::fields(
        wire::zeros<uint8_t>, wire::zeros<uint16_t, 2>, wire::empty_text,
        wire::within(&S::stamp, wire::u32(&Stamp::year), wire::u8(&Stamp::month)), &S::values, &S::tail);
};

TEST(RecordCodec, PlaceholdersMemberPartsAndArrays) {
    ShapesRecord r;
    r.stamp = {0x1234, 5, 6};
    r.values[0] = 1, r.values[1] = 2, r.values[2] = 3;
    r.tail = u"Z";
    const std::vector<uint8_t> bytes = Hex(
        "01 01 73 74 1A 00 00 00  00  00 00 00 00  00  34 12 00 00  05"
        "01 00 00 00  02 00 00 00  03 00 00 00  04 5A 00");
    EXPECT_BYTES(Encoded(r), bytes);

    // A reader discards placeholder values and any text in the empty text's place; the struct's
    // members that do not travel stay as they were.
    const std::vector<uint8_t> read = Hex(
        "01 01 73 74 1E 00 00 00  09  AA BB CC DD  08 41 00 42 00  70 11 01 00  FE"
        "07 00 00 00  08 00 00 00  09 00 00 00  04 59 00");
    ShapesRecord back;
    back.stamp.hour = 13;
    ASSERT_EQ(DecodeFrom(back, read), 1);
    // The four bytes read as 0x00011170, and the 16-bit member keeps the low half.
    EXPECT_EQ(back.stamp.year, 0x1170);
    EXPECT_EQ(back.stamp.month, 0xFE);
    EXPECT_EQ(back.stamp.hour, 13);
    EXPECT_EQ(back.values[2], 9u);
    EXPECT_EQ(back.tail.view(), u"Y");
    qtest::ExpectRoundTrip(r);
}

TEST(RecordCodec, RandomValuesRoundTrip) {
    for (uint64_t seed = 1; seed <= 16; ++seed) {
        DerivedRecord r;
        qtest::FillRandomly(r, seed);
        qtest::ExpectRoundTrip(r);
        ServerList list;
        qtest::FillRandomly(list, seed);
        qtest::ExpectRoundTrip(list);
    }
}

TEST(WireClassName, IsTheDeclaredName) {
    EXPECT_EQ(std::u16string(TypeName<DerivedRecord>()), u"DerivedRecord");
    EXPECT_EQ(std::u16string(PairFunc().GetClassName()), u"PairFunc");
    EXPECT_EQ(std::u16string(CZTFunc().GetClassName()), u"CZTFunc");
    // The name comes from the object's own class, not from the type of the pointer.
    const std::unique_ptr<CZTFunc> asBase = std::make_unique<SingleFunc>();
    EXPECT_EQ(std::u16string(asBase->GetClassName()), u"SingleFunc");
}

// ---- server entries ----

TEST(ServerInfoList, TravelsInlineAndRefusesAForgedCount) {
    ServerList list;
    list.entries.emplace_back(kServerKindLogin, u"h", 0x1234);
    list.entries.back().SetUrl(u"u");
    list.entries.emplace_back(kServerKindAuth, u"", 80);
    list.entries.back().SetId(9);
    // Entries have no section header of their own: id, kind, host, port and URL follow one
    // another. The first takes 16 bytes and the second 12, which with the count make the body
    // length 0x20.
    const char* const kBytes =
        "01 01 6C 73 20 00 00 00  02 00 00 00"
        "00 00 00 00  01 00 00 00  04 68 00  34 12  04 75 00"
        "09 00 00 00  10 00 00 00  00  50 00  00";  // an empty URL is the single byte 00
    EXPECT_BYTES(Encoded(list), Hex(kBytes));

    ServerList back;
    ASSERT_EQ(DecodeFrom(back, Hex(kBytes)), 1);
    EXPECT_TRUE(back == list);
    EXPECT_EQ(back.entries[0].GetAddress().GetHost().view(), u"h");
    EXPECT_EQ(back.entries[0].GetAddress().GetPort(), 0x1234);

    // Count 0xFFFFFFFF over the same 28 bytes: no more entries than 12-byte minimal ones could fit.
    std::vector<uint8_t> forged = Hex(kBytes);
    // The count sits right behind the 8 byte header. An entry needs at least 4 + 4 + 1 + 2 + 1 =
    // 12 bytes, so 28 bytes allow three at most, rounding up.
    forged[8] = forged[9] = forged[10] = forged[11] = 0xFF;
    ASSERT_EQ(DecodeFrom(back, forged), 1);
    ASSERT_EQ(back.entries.size(), 3u);  // two entries, then one of zeros where the bytes end
    EXPECT_TRUE(back.entries[1] == list.entries[1]);
    EXPECT_TRUE(back.entries[2] == ServerInfo());
}

TEST(ServerInfoList, KeepsHostAndUrlWithinTheirCapacity) {
    ServerInfo entry(kServerKindChannel, u"0123456789012345678901234567890123456789", 1);
    // The host given has 40 units; the constructor cuts it to 31 instead of refusing it.
    EXPECT_EQ(entry.GetAddress().GetHost().view().size(), 31u);
    ServerInfo copy = entry;
    EXPECT_TRUE(copy == entry);
}

}  // namespace
