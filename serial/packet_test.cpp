// Packet classes from their field declarations: the body is the smart stream a hand-written
// Serialize would write, the reader refuses what is not all there, and the classes join factories.
#include "serial/packet.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "serial/packet_kinds.h"
#include "serial/wire_class.h"
#include "serial/wire_conditions.h"
#include "serial/wire_dispatch.h"
#include "serial/wire_factory.h"
#include "serial/wire_testing.h"

namespace {

// ---- fixtures ----

struct Note : Record<Note, SectionTag('p', 'n')> {
    uint32_t number = 0;
    // Capacity 6 counts the terminator, so five UTF-16 units fit.
    CZTFixedString<6> title;
    using S = Note;
    static constexpr auto fields = wire::fields(&S::number, &S::title);
};

// Same payload as Note under another tag: its section can follow a Note's in one frame, and its
// frame alone must be refused where a Note is expected.
struct OtherNote : Record<OtherNote, SectionTag('p', 'o')> {
    uint32_t number = 0;
    using S = OtherNote;
    static constexpr auto fields = wire::fields(&S::number);
};

// Not a Record, so it has no tag and no frame: as a list element its id and tag go straight into
// the body, one value after the other.
struct Item {
    uint16_t id = 0;
    CZTFixedString<4> tag;
    using S = Item;
    static constexpr auto fields = wire::fields(&S::id, &S::tag);
};

// Every shape a packet body takes, one field each.
class AllKindsPacket : public Packet<AllKindsPacket, ServerPacketCode(77)> {
public:
    uint8_t flag = 0;
    uint16_t word = 0;
    uint32_t dword = 0;
    uint64_t qword = 0;
    // An int32_t sent as a qword through its sign-extended value: -2 travels as
    // 0xFFFFFFFFFFFFFFFE.
    int32_t negative = 0;
    CZTFixedString<5> name;
    std::u16string whole;
    std::vector<uint8_t> data;
    Note note;
    OtherNote other;
    std::vector<Note> notes;
    std::vector<Item> items;
    uint32_t version = 0;
    uint32_t tail = 0;

    using S = AllKindsPacket;
    // HandSteps repeats this order value by value, and the tests that replace a step count on it,
    // so a field added or moved here shifts their indices. note travels twice, first in its own
    // frame and then with other in a shared one. version has to come before tail, whose condition
    // tests it.
    static constexpr auto fields =
        wire::fields(&S::flag, &S::word, &S::dword, &S::qword, wire::i64(&S::negative), &S::name, &S::whole,
                     wire::blob<8>(&S::data), &S::note, wire::records(&S::note, &S::other), &S::notes,
                     wire::list<uint8_t, 3>(&S::items), &S::version,
                     wire::when(&S::version, wire::at_least(2), &S::tail));
};

// The shapes of the catalogues that no member type tells: tests of a member's value, a frame without
// sections, a value read and dropped, a zero-ended array, a keyed list, a blob sent whole or not at all.
class ShapesPacket : public Packet<ShapesPacket, ServerPacketCode(76)> {
public:
    // Decides which of the members below are sent, so it is the first field of the body.
    uint32_t kind = 0;
    CZTFixedString<8> nickname;
    CZTFixedString<8> text;
    uint32_t a = 0;
    std::vector<uint8_t> data;
    uint16_t stamp = 0;
    uint32_t keys[4] = {};
    // A map iterates by ascending key, so the order of insertion does not show in the bytes.
    std::map<uint16_t, Item> entries;

    using S = ShapesPacket;
    // kind is tested twice: 1, 9 and 20 to 22 add the nickname, then 10 chooses text while every
    // other value chooses a and data. With kind 21 the body holds nickname, a and data; with 30
    // only a and data.
    static constexpr auto fields = wire::fields(
        &S::kind, wire::when(&S::kind, wire::is(1, 9) || wire::between(20, 22), &S::nickname),
        wire::either(&S::kind, wire::is(10), wire::fields(&S::text), wire::fields(&S::a, wire::blob_or_empty<8>(&S::data))),
        wire::empty_frame, wire::dropped(&S::stamp), wire::zero_ended(&S::keys), wire::keyed_list(&S::entries));
};

// A list of fixed-size elements last in its body, so that a forged count can leave nothing unread.
struct Pair {
    // Each element is one dword, so the number of bytes behind a count tells exactly how many
    // elements can exist.
    uint32_t a = 0;
    using S = Pair;
    static constexpr auto fields = wire::fields(&S::a);
};
class CountedPacket : public Packet<CountedPacket, ServerPacketCode(75)> {
public:
    std::vector<Pair> pairs;
    using S = CountedPacket;
    static constexpr auto fields = wire::fields(&S::pairs);
};

class PlainPacket : public Packet<PlainPacket, ServerPacketCode(78), kPlainPacket> {
public:
    uint32_t n = 0;
    using S = PlainPacket;
    static constexpr auto fields = wire::fields(&S::n);
};

class ZlibPacket : public Packet<ZlibPacket, ServerPacketCode(79), kZlibPacket> {
public:
    std::u16string text;
    using S = ZlibPacket;
    static constexpr auto fields = wire::fields(&S::text);
};

// Version 3 unless told otherwise; version 2 travels under its own code without the extra field.
class VersionedPacket : public Packet<VersionedPacket, AuthPacketCode(30)> {
public:
    static constexpr uint32_t kDefaultVersion = 3;
    // A version still at 0 would give 31 here, yet the versions test expects code 30 from a
    // default packet: the default has to be filled in before the code is settled.
    uint32_t WireCode() const { return version < 3 ? 31 : 30; }
    uint32_t version = 0;
    uint32_t extra = 0;
    using S = VersionedPacket;
    static constexpr auto fields = wire::fields(&S::version, wire::when(&S::version, wire::at_least(3), &S::extra));
};
// Handed to PacketAlias as a template argument; a packet created under code 31 comes out with
// version 2 already set.
inline void MakeVersion2(VersionedPacket& p) { p.version = 2; }
using VersionedPacketV2 = PacketAlias<VersionedPacket, AuthPacketCode(31), &MakeVersion2>;

using AuthList = WireFactory<CUPacket, AuthPacketCode, WireList<VersionedPacket, VersionedPacketV2>>;
using ServerList = WireFactory<CSPacket, ServerPacketCode, WireList<AllKindsPacket, ShapesPacket, PlainPacket, ZlibPacket>>;

// ---- helpers ----

std::vector<uint8_t> SealedBytes(COSmartStream& out) {
    // Checksum, compression and scrambling are all off and the last argument is fixed, so two
    // streams holding the same values give equal vectors and can be compared directly.
    EXPECT_TRUE(out.Seal(false, false, false, 0x11223344));
    // The sealed buffer belongs to the stream, which is often a local of the caller, so the bytes
    // are copied out.
    return {out.GetSealedBuffer(), out.GetSealedBuffer() + out.GetSealedLength()};
}

// Takes a non-const packet because Serialize changes it: it sets the sealing options and turns
// version 0 into the default. Those options are not used for sealing here;
// SealingOptionsAreSetBySerialize covers them.
template <class P>
std::vector<uint8_t> BodyOf(P& packet) {
    COSmartStream out;
    packet.Serialize(out);
    return SealedBytes(out);
}

// Opening is expected to succeed even for bad bodies, so a false result means that Deserialize
// refused the contents and not that the container was broken. Bytes left over after the last field
// are not checked here.
template <class P>
bool ReadInto(P& packet, const std::vector<uint8_t>& sealed) {
    CISmartStream in;
    EXPECT_TRUE(in.Open(sealed.data(), sealed.size()));
    return packet.Deserialize(in);
}

// Packets do not copy: the sample is set in place.
void SetSample(AllKindsPacket& p, uint32_t version) {
    p.flag = 0xA1;
    p.word = 0xB2C3;
    p.dword = 0xD4E5F607;
    p.qword = 0x0102030405060708;
    p.negative = -2;
    p.name.Assign(std::u16string_view(u"abcd"));
    p.whole = std::u16string(300, u'w');
    p.data = {1, 2, 3};
    p.note.number = 5;
    p.note.title.Assign(std::u16string_view(u"hi"));
    p.other.number = 6;
    // notes[0] keeps its defaults, so a record with an empty title is covered too. Two notes and
    // two items also fix the step numbers used further down.
    p.notes.resize(2);
    p.notes[1].number = 9;
    p.items = {Item{7, {}}, Item{8, {}}};
    p.items[1].tag.Assign(std::u16string_view(u"xyz"));
    p.version = version;
    // Set for version 1 as well, where it must not be sent; a reader that shows 0 proves it was
    // left out.
    p.tail = 0x55;
}

// The body of `p` as typed writes, one step per value, as a Serialize written by hand would make it.
std::vector<std::function<void(COSmartStream&)>> HandSteps(const AllKindsPacket& p) {
    // The steps refer to `p` and do not copy it, so the packet must outlive them. Values are read
    // when a step runs, but the number of notes and items and the presence of the tail are settled
    // now. Steps 0 to 9 are the single fields, 10 is the note count, 11 and 12 the two sample
    // notes, 13 the item count.
    std::vector<std::function<void(COSmartStream&)>> steps = {
        [&](COSmartStream& o) { o.WriteByte(p.flag); },
        [&](COSmartStream& o) { o.WriteWord(p.word); },
        [&](COSmartStream& o) { o.WriteDWord(p.dword); },
        [&](COSmartStream& o) { o.WriteQWord(p.qword); },
        [&](COSmartStream& o) { o.WriteQWord(uint64_t(int64_t(p.negative))); },
        [&](COSmartStream& o) { o.WriteString(p.name.view()); },
        [&](COSmartStream& o) { o.WriteString(std::u16string_view(p.whole)); },
        [&](COSmartStream& o) { o.WriteBlob(p.data.data(), uint32_t(p.data.size())); },
        [&](COSmartStream& o) {
            const auto frame = qtest::FrameOf(p.note);
            o.WriteBlob(frame.data(), uint32_t(frame.size()));
        },
        [&](COSmartStream& o) {
            CZTSimpleStream both;  // two sections in one frame
            // An ASSERT returns from the enclosing void function, which here is only this lambda,
            // so the remaining steps still run.
            ASSERT_EQ(p.note.Encode(both), 1);
            ASSERT_EQ(p.other.Encode(both), 1);
            o.WriteBlob(both.GetFrame(), both.GetFrameSize());
        },
        [&](COSmartStream& o) { o.WriteDWord(uint32_t(p.notes.size())); },
    };
    // The captured reference names the element inside p.notes, so it stays valid after the loop
    // but not after the vector reallocates.
    for (const Note& n : p.notes) {
        steps.push_back([&n](COSmartStream& o) {
            const auto frame = qtest::FrameOf(n);
            o.WriteBlob(frame.data(), uint32_t(frame.size()));
        });
    }
    steps.push_back([&](COSmartStream& o) { o.WriteByte(uint8_t(p.items.size())); });
    for (const Item& item : p.items) {
        steps.push_back([&item](COSmartStream& o) { o.WriteWord(item.id); });
        steps.push_back([&item](COSmartStream& o) { o.WriteString(item.tag.view()); });
    }
    steps.push_back([&](COSmartStream& o) { o.WriteDWord(p.version); });
    // A version 1 sample therefore has 19 steps and a version 2 sample 20.
    if (p.version >= 2) steps.push_back([&](COSmartStream& o) { o.WriteDWord(p.tail); });
    return steps;
}

// A smaller stepCount gives the body cut short after that many values. It is still sealed
// properly, so the container opens and only the missing values can cause a refusal.
std::vector<uint8_t> HandBody(const AllKindsPacket& p, size_t stepCount = SIZE_MAX) {
    const auto steps = HandSteps(p);
    COSmartStream out;
    for (size_t i = 0; i < std::min(stepCount, steps.size()); ++i) steps[i](out);
    return SealedBytes(out);
}

// ---- the body ----

TEST(PacketBody, IsTheStreamAHandWrittenSerializeWrites) {
    for (uint32_t version : {1u, 2u}) {  // without and with the optional tail
        SCOPED_TRACE(version);
        AllKindsPacket p;
        SetSample(p, version);
        EXPECT_EQ(BodyOf(p), HandBody(p));

        AllKindsPacket back;
        // Reads the hand-made bytes and not BodyOf's, so a mistake shared by the packet's writer
        // and reader cannot hide.
        ASSERT_TRUE(ReadInto(back, HandBody(p)));
        // Holds for version 1 although p.tail is 0x55 and back.tail is 0: equality passes over a
        // field whose condition keeps it out of the body.
        EXPECT_TRUE(back == p);
        EXPECT_EQ(back.notes[1].number, 9u);
        EXPECT_EQ(back.items[1].tag.view(), u"xyz");
        EXPECT_EQ(back.tail, version >= 2 ? 0x55u : 0u);
    }
}

TEST(PacketBody, RandomValuesSurviveTheRoundTrip) {
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        AllKindsPacket source;
        qtest::FillRandomly(source, seed);
        const auto body = BodyOf(source);
        AllKindsPacket target;
        CISmartStream in;
        ASSERT_TRUE(in.Open(body.data(), body.size()));
        ASSERT_TRUE(target.Deserialize(in));
        // ReadInto hides its stream, so the reading is spelled out here to check that no byte of
        // the body is left over.
        EXPECT_TRUE(in.IsAtEnd());
        EXPECT_TRUE(target == source);
    }
}

TEST(PacketBody, ValuesLongerThanTheirMembersAreCutAndReadPast) {
    AllKindsPacket p;
    SetSample(p, 2);
    p.data = {1, 2, 3, 4, 5, 6, 7, 8};
    const auto body = [&] {
        auto steps = HandSteps(p);
        const std::u16string longName = u"abcdefgh";
        const std::vector<uint8_t> longData(20, 0xEE);
        // Step 5 is the name and step 7 the data blob. Both locals are captured by reference,
        // which works because the steps run before this lambda returns.
        steps[5] = [&](COSmartStream& o) { o.WriteString(std::u16string_view(longName)); };
        steps[7] = [&](COSmartStream& o) { o.WriteBlob(longData.data(), uint32_t(longData.size())); };
        COSmartStream out;
        for (auto& step : steps) step(out);
        return SealedBytes(out);
    }();
    AllKindsPacket back;
    ASSERT_TRUE(ReadInto(back, body));
    EXPECT_EQ(back.name.view(), u"abcd");  // capacity 5: four units and the terminator
    // The limit is 8, so 8 of the 20 bytes are kept and the other 12 skipped.
    EXPECT_EQ(back.data, std::vector<uint8_t>(8, 0xEE));
    EXPECT_EQ(back.tail, 0x55u);  // the fields after them read from their own bytes
}

TEST(PacketBody, ABodyCutShortAnywhereIsRefused) {
    // The stream's own check passes on such a body: a read that finds nothing moves no signature.
    AllKindsPacket p;
    // Version 2 makes the tail compulsory, so even the longest cut, 19 of 20 steps, lacks a value
    // that the reader needs.
    SetSample(p, 2);
    const size_t total = HandSteps(p).size();
    for (size_t k = 0; k < total; ++k) {
        SCOPED_TRACE(k);
        AllKindsPacket back;
        EXPECT_FALSE(ReadInto(back, HandBody(p, k)));
    }
}

TEST(PacketBody, MalformedBodiesAreRefused) {
    AllKindsPacket p;
    SetSample(p, 1);
    const std::vector<uint8_t> junk = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    OtherNote wrongTag;
    const auto wrongFrame = qtest::FrameOf(wrongTag);
    struct Case {
        const char* name;
        size_t step;  // replaced by `write`
        std::function<void(COSmartStream&)> write;
    };
    // Step 8 is the note's blob, 10 the dword count of notes and 13 the byte count of items, whose
    // list allows at most 3. The real elements still follow each forged count.
    const Case cases[] = {
        {"record frame of another tag", 8, [&](COSmartStream& o) { o.WriteBlob(wrongFrame.data(), 20); }},
        {"record blob that is no frame", 8, [&](COSmartStream& o) { o.WriteBlob(junk.data(), 16); }},
        {"empty record blob", 8, [&](COSmartStream& o) { o.WriteBlob(nullptr, 0); }},
        {"list count beyond its bytes", 10, [&](COSmartStream& o) { o.WriteDWord(0xFFFFFFFF); }},
        {"list count above its most", 13, [&](COSmartStream& o) { o.WriteByte(4); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto steps = HandSteps(p);
        ASSERT_LT(c.step, steps.size());
        steps[c.step] = c.write;
        COSmartStream out;
        for (auto& step : steps) step(out);
        AllKindsPacket back;
        EXPECT_FALSE(ReadInto(back, SealedBytes(out)));
        // Checked after the refusal as well: 0xFFFFFFFF is claimed but only two notes have bytes,
        // so the vector must not be sized from the count.
        EXPECT_LE(back.notes.size(), 2u);  // no list grows from a forged count
        EXPECT_LE(back.items.size(), 3u);
    }
}

// Fills every member whatever the kind is, so a field sent under the wrong condition shows up in
// the bytes.
void SetShapes(ShapesPacket& p, uint32_t kind) {
    p.kind = kind;
    p.nickname.Assign(std::u16string_view(u"nick"));
    p.text.Assign(std::u16string_view(u"text"));
    p.a = 0xA0A0;
    p.data = {4, 5, 6};
    p.stamp = 0x1234;
    // keys[2] stays 0, so 5, 6 and 0 are sent and the 7 behind them is not.
    p.keys[0] = 5;
    p.keys[1] = 6;
    p.keys[3] = 7;  // after the zero: not sent
    // Key 2 goes in before key 1 on purpose: the body must still list 1 first.
    p.entries[2].id = 22;
    p.entries[1].id = 11;
    p.entries[1].tag.Assign(std::u16string_view(u"one"));
}

// `longData`: a blob past its limit is written whole, as another writer might.
std::vector<uint8_t> HandShapes(const ShapesPacket& p, uint32_t entryCount, bool longData = false) {
    // entryCount is passed in and not taken from p.entries, so a caller can announce more entries
    // than the loop at the end writes.
    COSmartStream o;
    o.WriteDWord(p.kind);
    if (p.kind == 1 || p.kind == 9 || (p.kind >= 20 && p.kind <= 22)) o.WriteString(p.nickname.view());
    if (p.kind == 10) {
        o.WriteString(p.text.view());
    } else {
        o.WriteDWord(p.a);
        if (p.data.size() <= 8 || longData) o.WriteBlob(p.data.data(), uint32_t(p.data.size()));
        else o.WriteBlob(nullptr, 0);
    }
    // A frame without sections still has bytes of its own, so it is written as a blob of that
    // frame and not as an empty blob.
    CZTSimpleStream empty;
    o.WriteBlob(empty.GetFrame(), empty.GetFrameSize());
    o.WriteWord(p.stamp);
    // The zero itself is sent as the end mark, hence the break after the write.
    for (uint32_t key : p.keys) {
        o.WriteDWord(key);
        if (key == 0) break;
    }
    o.WriteDWord(entryCount);
    for (const auto& [key, item] : p.entries) {
        o.WriteWord(key);
        o.WriteWord(item.id);
        o.WriteString(item.tag.view());
    }
    return SealedBytes(o);
}

TEST(PacketBody, CatalogueShapesAreTheirHandWrittenStreams) {
    // One kind for each path: 9 matches the listed values, 21 the range, 10 takes the text branch,
    // and 30 matches no test and so sends a and data without a nickname.
    for (uint32_t kind : {9u, 10u, 21u, 30u}) {
        SCOPED_TRACE(kind);
        ShapesPacket p;
        SetShapes(p, kind);
        EXPECT_EQ(BodyOf(p), HandShapes(p, 2));

        ShapesPacket back;
        ASSERT_TRUE(ReadInto(back, HandShapes(p, 2)));
        // Equality must pass over what does not travel: the dropped stamp, the key behind the zero
        // and the members of the branch not taken all differ between the two packets.
        EXPECT_TRUE(back == p);
        EXPECT_EQ(back.stamp, 0u);  // read and dropped
        EXPECT_EQ(back.keys[3], 0u);
        EXPECT_EQ(back.entries.at(1).tag.view(), u"one");
        EXPECT_EQ(back.nickname.view().empty(), kind == 10 || kind == 30);
    }
    ShapesPacket large;
    SetShapes(large, 9);
    large.data.assign(9, 1);  // more than the blob's 8: sent empty
    EXPECT_EQ(BodyOf(large), HandShapes(large, 2));
    // Read, a longer blob keeps one byte past the limit, so the reader tells it from one at the limit.
    large.data.assign(12, 1);
    ShapesPacket longer;
    // Twelve bytes are on the wire; the reader keeps 9, which is the limit of 8 plus the one that
    // marks the excess.
    ASSERT_TRUE(ReadInto(longer, HandShapes(large, 2, true)));
    EXPECT_EQ(longer.data, std::vector<uint8_t>(9, 1));

    ShapesPacket forged;
    EXPECT_FALSE(ReadInto(forged, HandShapes(large, 0x10000000)));  // a count beyond its bytes
    EXPECT_LE(forged.entries.size(), 2u);
}

TEST(PacketBody, RandomShapesSurviveTheRoundTrip) {
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        ShapesPacket source;
        qtest::FillRandomly(source, seed);
        ShapesPacket target;
        ASSERT_TRUE(ReadInto(target, BodyOf(source)));
        EXPECT_TRUE(target == source);
    }
}

TEST(PacketBody, ACountAboveTheElementsBehindItIsRefused) {
    // The body holds bytes for exactly two elements: 2 fits, 3 is too many by one, and the largest
    // dword tests the arithmetic on the count.
    for (uint32_t count : {2u, 3u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        COSmartStream o;
        o.WriteDWord(count);
        o.WriteDWord(1);
        o.WriteDWord(2);
        CountedPacket back;
        EXPECT_EQ(ReadInto(back, SealedBytes(o)), count == 2);
        EXPECT_LE(back.pairs.size(), 2u);
    }
}

// ---- the classes ----

TEST(PacketClass, SealingOptionsAreSetBySerialize) {
    PlainPacket plain;
    ZlibPacket zlib;
    VersionedPacket defaults;
    COSmartStream a, b, c;
    plain.Serialize(a);
    zlib.Serialize(b);
    defaults.Serialize(c);
    // The options are looked at only after Serialize, which sets them: the plain packet gets
    // neither, the zlib one both, and a packet with no option argument is scrambled but not
    // compressed.
    EXPECT_EQ(plain.scramble, 0u);
    EXPECT_EQ(plain.compress, 0u);
    EXPECT_EQ(zlib.scramble, 1u);
    EXPECT_EQ(zlib.compress, 1u);
    EXPECT_EQ(defaults.scramble, 1u);
    EXPECT_EQ(defaults.compress, 0u);

    // A large compressible body goes out compressed, and reads back.
    zlib.text.assign(4000, u'z');
    // Balanced by the Release at the end, so the count of this stack object finishes where it
    // began.
    zlib.AddRef();
    const uint8_t* frame = zlib.GetFrameBuffer();
    ASSERT_NE(frame, nullptr);
    // The code sits in bytes 2 and 3 of the frame, high byte first.
    EXPECT_EQ((frame[2] << 8) | frame[3], 79);
    // The text alone takes 8000 bytes in memory, so a frame under 1000 shows that compression took
    // place.
    EXPECT_LT(zlib.GetFrameLength(), 1000u);
    // The sealed container starts after the four-byte frame header, and its byte 4 holds the seal
    // flags; the same header is skipped when the container is opened below.
    EXPECT_EQ(frame[4 + 4] & kSealCompressed, kSealCompressed);
    ZlibPacket back;
    CISmartStream in;
    ASSERT_TRUE(in.Open(frame + 4, zlib.GetFrameLength() - 4));
    ASSERT_TRUE(back.Deserialize(in));
    EXPECT_EQ(back.text, zlib.text);
    zlib.Release();
}

TEST(PacketClass, ServerPacketsCarryTheirClassRecordAndCounters) {
    // The counter is shared by all packets of code 78 in the process, so the test compares against
    // the value found here and not against zero.
    const int32_t before = CSPacket::GetLiveCount(78);
    CRTCIObject* made = PlainPacket::classInfo.CreateObject();
    ASSERT_NE(made, nullptr);
    auto* packet = dynamic_cast<PlainPacket*>(made);
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(packet->code, 78u);
    EXPECT_TRUE(packet->IsKindOf(&CSPacket::classInfo));
    EXPECT_EQ(packet->GetRuntimeClass(), &PlainPacket::classInfo);
    EXPECT_EQ(CSPacket::GetLiveCount(78), before + 1);
    packet->Release();
    EXPECT_EQ(CSPacket::GetLiveCount(78), before);
}

TEST(PacketClass, VersionsPickTheirCodeAndFields) {
    VersionedPacket current;  // version 0 stands for the default
    // Has to run before the checks: Serialize is what replaces version 0 with 3.
    const auto body = BodyOf(current);
    EXPECT_EQ(current.version, 3u);
    EXPECT_EQ(current.code, 30u);

    std::unique_ptr<CUPacket> older = AuthList::Create(AuthPacketCode(31));
    ASSERT_NE(older, nullptr);
    auto& v2 = dynamic_cast<VersionedPacket&>(*older);
    EXPECT_EQ(v2.version, 2u);
    EXPECT_EQ(v2.code, 31u);
    v2.extra = 7;  // not carried by version 2
    VersionedPacket back;
    // The version read is 2, so extra is not expected in the body and keeps its initial 0 although
    // the sender held 7.
    ASSERT_TRUE(ReadInto(back, BodyOf(v2)));
    EXPECT_EQ(back.version, 2u);
    EXPECT_EQ(back.extra, 0u);
    EXPECT_EQ(v2.code, 31u);
}

// A 64-bit member as two dwords, in either order; not the qword a plain u64 member makes.
class SplitPacket : public Packet<SplitPacket, ServerPacketCode(74)> {
public:
    uint64_t time = 0, id = 0;
    using S = SplitPacket;
    static constexpr auto fields = wire::fields(wire::high_dword_first(&S::time), wire::low_dword_first(&S::id));
};

TEST(PacketBody, SplitQwordsTravelAsTwoDwordsInTheirOrder) {
    SplitPacket p;
    // The two halves differ, so a swapped order cannot pass unnoticed.
    p.time = 0x1111111122222222;
    p.id = 0x3333333344444444;
    COSmartStream o;
    o.WriteDWord(0x11111111);
    o.WriteDWord(0x22222222);
    o.WriteDWord(0x44444444);
    o.WriteDWord(0x33333333);
    EXPECT_EQ(BodyOf(p), SealedBytes(o));

    SplitPacket back;
    ASSERT_TRUE(ReadInto(back, SealedBytes(o)));
    EXPECT_TRUE(back == p);

    COSmartStream asQwords;  // the same bytes, but the signature of two qwords
    asQwords.WriteQWord(p.time);
    asQwords.WriteQWord(0x4444444433333333);
    SplitPacket refused;
    EXPECT_FALSE(ReadInto(refused, SealedBytes(asQwords)));
}

// ---- the lists ----

static_assert(std::is_same_v<WireListJoin<WireList<PlainPacket>, WireList<>, WireList<ZlibPacket, SplitPacket>>,
                             WireList<PlainPacket, ZlibPacket, SplitPacket>>);
static_assert(std::is_same_v<WireListJoin<>, WireList<>>);

// The On overloads and NotServed together account for the four classes of ServerList: two are
// handled and two are declared as not served.
struct ServerSide {
    using NotServed = WireList<ZlibPacket, ShapesPacket>;
    int plain = 0, all = 0;
    void On(PlainPacket&) { ++plain; }
    void On(AllKindsPacket&) { ++all; }
};

TEST(PacketList, CreatesVisitsAndDispatchesByCode) {
    for (uint32_t code : {77u, 78u, 79u}) {
        CSPacket* p = CreatePacket<ServerList>(code);
        ASSERT_NE(p, nullptr) << code;
        EXPECT_EQ(p->code, code);
        p->Release();
    }
    // 77 + 0x10000 has the same low 16 bits as a known code, so a lookup that cut the code to a
    // word would wrongly find a packet.
    for (uint32_t code : {0u, 1u, 80u, 77u + 0x10000u}) EXPECT_EQ(CreatePacket<ServerList>(code), nullptr) << code;

    qtest::TypeSeen seen;
    EXPECT_TRUE(AuthList::Visit(AuthPacketCode(31), seen));
    // The visitor is given the alias type and not VersionedPacket, so the two codes stay distinct
    // although they share one packet class.
    EXPECT_EQ(*seen.type, typeid(VersionedPacketV2));

    ServerSide side;
    PlainPacket plain;
    ZlibPacket zlib;
    EXPECT_EQ(DispatchToSide<ServerList>(side, plain), DispatchFate::kHandled);
    EXPECT_EQ(DispatchToSide<ServerList>(side, zlib), DispatchFate::kNotServed);
    EXPECT_EQ(side.plain, 1);
    EXPECT_EQ(side.all, 0);
}

}  // namespace
