/*
 * Exercises a stream whose buffer holds one frame: 8 header bytes (head tag, then a little-endian
 * payload length), the payload, and a 4-byte tail tag. Fixed random draws make sealing repeatable,
 * so sealed bytes are compared with literal frames, and each frame is then attached to a second
 * stream by borrowing and by copying. Damaged or cut frames must be refused without touching the
 * caller's bytes. The remaining cases follow the write position, the buffer's growth and the
 * failed state through writes, rewinds and clears.
 */
#include "serial/simple_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "infra/stream_cryptor.h"
#include "platform/random.h"
#include "platform/testing/golden.h"
#include "serial/section.h"
#include "serial/stream_testing.h"

namespace {

using qtest::Hex;
using qtest::PayloadOf;

// v1 draws: key 7, fillers AA, BB, CC.
struct FixedDraws {
    // The source's lambda captures this object and reads both members, so they are declared before
    // it and the object has to stay where it was built. In the v1 golden frames the draws land as
    // CC 00 00 00 07 BB 01 AA, with the version byte 01 between the third and second draw.
    int draws[4] = {0x07, 0xAA, 0xBB, 0xCC};
    int next = 0;
    // The index wraps after four draws, so one object can serve several seals in a test.
    plat::ScopedRandSource source{[this] { return draws[next++ % 4]; }};
};

// Copies the frame, so the result stays valid when the stream is written to or cleared later.
// GetFrame runs before the size is read, and a null frame gives an empty vector.
std::vector<uint8_t> FrameOf(CZTSimpleStream& stream) {
    const uint8_t* frame = stream.GetFrame();
    if (!frame) return {};
    return {frame, frame + stream.GetFrameSize()};
}

// The state a refused SetFrame must leave behind: no buffer to read, and a frame size of 0 rather
// than the 12 bytes of an empty frame.
void ExpectCleared(const CZTSimpleStream& stream) {
    EXPECT_FALSE(stream.IsValid());
    EXPECT_EQ(stream.Data(), nullptr);
    EXPECT_EQ(stream.GetFrameSize(), 0u);
    EXPECT_EQ(stream.GetPayloadSize(), 0u);
}

// One payload with its expected frame, both as hex text that Hex turns into bytes.
struct GoldenFrame {
    const char* name;
    uint8_t version;
    const char* payload;
    const char* frame;
};

// Version 1 adds 10 bytes to the payload, and the length field counts them: one byte gives 0x0B
// and an empty payload 0x0A. Those bytes are 8 of trailer and a 2-byte check value, low byte
// first. Version 0 stores the payload unchanged.
const GoldenFrame kGoldenFrames[] = {
    {"v0 game code", 0, "01 01 63 67 04 00 00 00 02 00 01 00",
     "34 CA 1F 00 0C 00 00 00  01 01 63 67 04 00 00 00 02 00 01 00  9E 11 8A 00"},
    {"v0 empty", 0, "", "34 CA 1F 00 00 00 00 00 9E 11 8A 00"},
    {"v1 one byte", 1, "41", "2A C3 98 0A 0B 00 00 00  46 CC 00 00 00 07 BB 01 AA 9D 01  12 9E 0A 82"},
    {"v1 empty", 1, "", "2A C3 98 0A 0A 00 00 00  CC 00 00 00 07 BB 01 AA DF 01  12 9E 0A 82"},
};

TEST(Frame, SealsAndAttachesGoldenFrames) {
    for (const GoldenFrame& golden : kGoldenFrames) {
        SCOPED_TRACE(golden.name);
        // Built anew for each golden frame, so that every seal starts again at key 7.
        FixedDraws draws;
        const std::vector<uint8_t> payload = Hex(golden.payload);
        CZTSimpleStream sender;
        sender.Write(payload.data(), payload.size());
        ASSERT_EQ(sender.Encrypt(golden.version), 1);
        EXPECT_EQ(sender.GetCryptorVersion(), golden.version);
        const std::vector<uint8_t> frame = FrameOf(sender);
        EXPECT_BYTES(frame, Hex(golden.frame));

        for (bool borrow : {true, false}) {
            SCOPED_TRACE(borrow ? "borrowed" : "copied");
            const std::vector<uint8_t> received = frame;
            CZTSimpleStream receiver;
            ASSERT_EQ(receiver.SetFrame(received.data(), received.size(), borrow), 1);
            EXPECT_EQ(receiver.GetCryptorVersion(), golden.version);
            EXPECT_EQ(receiver.GetPosition(), 8u);
            EXPECT_BYTES(PayloadOf(receiver), payload);
            EXPECT_BYTES(received, frame);  // the caller's bytes are never written
            // Only an identity frame can be read in place.
            EXPECT_EQ(receiver.IsBorrowed(), borrow && golden.version == 0);
        }
    }
}

TEST(Frame, AStreamThatWasNeverSealedIsAnIdentityFrame) {
    CZTSimpleStream stream;
    CZTStreamWriter(stream).EncodeU32(0x00010002);
    EXPECT_BYTES(FrameOf(stream), Hex("34 CA 1F 00 04 00 00 00 02 00 01 00 9E 11 8A 00"));
}

TEST(Frame, AnUnregisteredVersionFailsAndFramesWithNoKnownTag) {
    CZTSimpleStream stream;
    CZTStreamWriter(stream).EncodeU8(0x41);
    EXPECT_EQ(stream.Encrypt(7), 0);
    EXPECT_EQ(stream.GetCryptorVersion(), 7);
    // The head stays zero (never heap garbage), so no receiver takes the frame.
    const std::vector<uint8_t> frame = FrameOf(stream);
    // Only the head tag, the length 1 and the payload byte are compared; the tail is left out.
    EXPECT_BYTES(std::vector<uint8_t>(frame.begin(), frame.begin() + 9), Hex("00 00 00 00 01 00 00 00 41"));
    CZTSimpleStream receiver;
    EXPECT_EQ(receiver.SetFrame(frame.data(), frame.size(), true), 0);
}

// Each case damages one aspect of a valid v1 frame, so that a refusal points to one check. A
// refused frame must also drop what the stream held before.
TEST(Frame, SetFrameRefusesBadFramesAndClearsTheStream) {
    FixedDraws draws;
    CZTSimpleStream sealed;
    sealed.Write("\x10\x20\x30\x40\x50", 5);
    ASSERT_EQ(sealed.Encrypt(1), 1);
    const std::vector<uint8_t> good = FrameOf(sealed);  // 8 + 15 + 4 bytes
    // The sealed body is 5 payload bytes, 8 trailer bytes and 2 check bytes. The check value
    // therefore starts 13 bytes into the body, and the version byte is the trailer's seventh, at 5
    // + 6.
    const size_t checkAt = 8 + 13;
    const size_t versionAt = 8 + 5 + 6;

    // Patches a fresh copy of the good frame, so cases do not build on each other. The patch must
    // fit inside the frame, since std::copy does not extend it.
    auto with = [&](size_t at, const char* bytes) {
        std::vector<uint8_t> frame = good;
        const std::vector<uint8_t> patch = Hex(bytes);
        std::copy(patch.begin(), patch.end(), frame.begin() + long(at));
        return frame;
    };
    // The check value is computed again over the 13 bytes before it, so it matches the altered
    // version byte and the refusal has to come from the version itself.
    std::vector<uint8_t> badVersion = with(versionAt, "02");
    const uint16_t check = StreamCheckValue(badVersion.data() + 8, 13);
    badVersion[checkAt] = uint8_t(check);
    badVersion[checkAt + 1] = uint8_t(check >> 8);
    // Tags and size agree here, but the length 9 is one less than the 10 bytes version 1 adds, so
    // subtracting that overhead unchecked would wrap.
    std::vector<uint8_t> shortV1 = Hex("2A C3 98 0A 09 00 00 00 00 00 00 00 00 00 00 00 00 12 9E 0A 82");

    // The true length is 15 in a 27-byte frame. A length of 16 needs 28 bytes, 14 puts the tail
    // tag one byte early, and FF FF FF FF plus the 12 framing bytes would wrap to 11 in 32 bits.
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
        size_t available;  // 0: the frame's size
    } cases[] = {
        {"unknown head tag", with(0, "2B"), 0},
        {"tail tag of the other version", with(8 + 15, "9E 11 8A 00"), 0},
        {"tail tag altered", with(8 + 15 + 3, "83"), 0},
        {"check value altered", with(checkAt, "00"), 0},
        {"scrambled byte altered", with(8, "FF"), 0},
        {"version byte with its check value", badVersion, 0},
        {"length one more", with(4, "10"), 0},
        {"length one less", with(4, "0E"), 0},
        {"length past 4 GiB", with(4, "FF FF FF FF"), 0},
        {"frame longer than the bytes available", good, good.size() - 1},
        {"shorter than a frame", Hex("34 CA 1F 00 00 00 00 00 9E 11 8A"), 0},
        {"v1 payload under its overhead", shortV1, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool borrow : {true, false}) {
            // Exactly the available bytes on the heap, so ASan sees any read past them.
            const size_t available = c.available ? c.available : c.frame.size();
            std::vector<uint8_t> bytes(c.frame.begin(), c.frame.begin() + long(available));
            const std::vector<uint8_t> before = bytes;
            CZTSimpleStream stream;
            // Gives the stream content first, so that ExpectCleared proves a clearing and not just
            // a fresh stream.
            CZTStreamWriter(stream).EncodeU32(1);
            EXPECT_EQ(stream.SetFrame(bytes.data(), bytes.size(), borrow), 0);
            ExpectCleared(stream);
            EXPECT_BYTES(bytes, before);
        }
    }

    // A null pointer is also refused, but unlike a bad frame it leaves the stream's payload in
    // place.
    CZTSimpleStream untouched;
    CZTStreamWriter(untouched).EncodeU32(1);
    EXPECT_EQ(untouched.SetFrame(nullptr, 100, false), 0);
    EXPECT_BYTES(PayloadOf(untouched), Hex("01 00 00 00"));
}

TEST(Frame, EveryPrefixOfAGoldenFrameIsRefused) {
    for (const GoldenFrame& golden : kGoldenFrames) {
        SCOPED_TRACE(golden.name);
        const std::vector<uint8_t> frame = Hex(golden.frame);
        for (size_t size = 0; size < frame.size(); ++size) {
            // A separate vector of just this size, so a read past the cut leaves the allocation
            // instead of finding the rest of the frame.
            std::vector<uint8_t> prefix(frame.begin(), frame.begin() + long(size));
            CZTSimpleStream stream;
            EXPECT_EQ(stream.SetFrame(prefix.data(), prefix.size(), true), 0) << size;
        }
        // And the frame with bytes of the carrier behind it is taken.
        std::vector<uint8_t> carried = frame;
        // The frame's end comes from its length field, so 16 further bytes must neither cause a
        // refusal nor show up in the payload.
        carried.resize(frame.size() + 16, 0xEE);
        CZTSimpleStream stream;
        EXPECT_EQ(stream.SetFrame(carried.data(), carried.size(), false), 1);
        EXPECT_BYTES(PayloadOf(stream), Hex(golden.payload));
    }
}

// The first write makes the stream leave the caller's buffer for its own, without carrying over AA
// BB CC DD. The position is then 8 + 2 = 10 and the payload is just the two written bytes.
TEST(Frame, WritingIntoABorrowedFrameStartsAnEmptyPayload) {
    const std::vector<uint8_t> frame = Hex("34 CA 1F 00 04 00 00 00 AA BB CC DD 9E 11 8A 00");
    const std::vector<uint8_t> before = frame;
    CZTSimpleStream stream;
    ASSERT_EQ(stream.SetFrame(frame.data(), frame.size(), true), 1);
    EXPECT_TRUE(stream.IsBorrowed());
    EXPECT_EQ(stream.GetFrame(), frame.data());
    CZTStreamWriter(stream).EncodeU16(0x0102);
    EXPECT_FALSE(stream.IsBorrowed());
    EXPECT_EQ(stream.GetPosition(), 10u);
    EXPECT_BYTES(PayloadOf(stream), Hex("02 01"));
    EXPECT_BYTES(frame, before);
}

TEST(Frame, WritesAfterARewindOverwriteInPlace) {
    // A copied frame has exactly n + 12 bytes: rewriting its payload must keep the tail inside.
    const std::vector<uint8_t> frame = Hex("34 CA 1F 00 04 00 00 00 AA BB CC DD 9E 11 8A 00");
    CZTSimpleStream stream;
    ASSERT_EQ(stream.SetFrame(frame.data(), frame.size(), false), 1);
    EXPECT_EQ(stream.GetCapacity(), 16u);
    CZTStreamWriter writer(stream);
    // Attaching left the position at the first payload byte, so this replaces two bytes and the
    // length stays 4.
    writer.EncodeU16(0x1111);
    EXPECT_BYTES(FrameOf(stream), Hex("34 CA 1F 00 04 00 00 00 11 11 CC DD 9E 11 8A 00"));
    // Building the frame must not have moved the position: this write starts at payload offset 2
    // and ends at 6, so the payload grows and 18 bytes are needed where the buffer had 16.
    writer.EncodeU32(0x22222222);
    EXPECT_BYTES(FrameOf(stream), Hex("34 CA 1F 00 06 00 00 00 11 11 22 22 22 22 9E 11 8A 00"));

    // Sealing a rewound payload that fills its buffer needs room behind the payload, not the position:
    // the stream's own inline buffer and a heap one.
    for (const uint32_t capacity : {CZTSimpleStream::kInlineCapacity, 4096u}) {
        SCOPED_TRACE(capacity);
        CZTSimpleStream full;
        if (capacity > CZTSimpleStream::kInlineCapacity) {
            // Asks for 4000 bytes, which with 12 of framing round up to one page of 4096.
            ASSERT_EQ(full.Reserve(capacity - 96), 1);
        }
        // With header and tail this fills the buffer exactly. Sealing adds 10 bytes, so for the
        // 4096-byte buffer 4106 are needed, although the rewound position alone would suggest
        // there is plenty of room.
        std::vector<uint8_t> bytes(capacity - 12, 0x5A);
        full.Write(bytes.data(), bytes.size());
        EXPECT_EQ(full.GetCapacity(), capacity);
        full.Rewind(false);
        ASSERT_EQ(full.Encrypt(1), 1);
        const std::vector<uint8_t> sealed = FrameOf(full);
        CZTSimpleStream receiver;
        ASSERT_EQ(receiver.SetFrame(sealed.data(), sealed.size(), true), 1);
        EXPECT_BYTES(PayloadOf(receiver), bytes);
    }
}

TEST(Stream, StartsInlineThenGrowsInWholePagesWithRoomForTheTailAndAtLeastDoubles) {
    CZTSimpleStream stream;
    EXPECT_EQ(stream.GetCapacity(), CZTSimpleStream::kInlineCapacity);
    EXPECT_EQ(stream.GetPosition(), 8u);

    // Leaving the inline buffer keeps every byte written there.
    std::vector<uint8_t> inlineBytes(1024);
    // A varying pattern, so bytes lost or shifted by the move to the heap show up in the
    // comparison.
    for (size_t i = 0; i < inlineBytes.size(); ++i) inlineBytes[i] = uint8_t(i * 7 + 1);
    stream.Write(inlineBytes.data(), inlineBytes.size());  // 8 + 1024 + 4: the inline buffer is full
    EXPECT_EQ(stream.GetCapacity(), CZTSimpleStream::kInlineCapacity);
    stream.Write("\xEE", 1);
    EXPECT_EQ(stream.GetCapacity(), 4096u);
    inlineBytes.push_back(0xEE);
    EXPECT_BYTES(PayloadOf(stream), inlineBytes);

    // A reserve that outgrows the inline buffer takes the next page boundary strictly above the
    // size plus 12: 4083 needs 4095 and gets 4096, while 4084 needs exactly 4096 and gets 8192.
    struct Case {
        uint64_t first;
        uint32_t capacity;
    } firstReserves[] = {{0, CZTSimpleStream::kInlineCapacity}, {1024, CZTSimpleStream::kInlineCapacity},
                         {1025, 4096}, {4083, 4096}, {4084, 8192}, {8179, 8192}, {8180, 12288}};
    for (const Case& c : firstReserves) {
        SCOPED_TRACE(c.first);
        // Clearing brings the capacity back to the inline size; otherwise a larger buffer from the
        // round before would hide the result.
        stream.Clear();
        ASSERT_EQ(stream.Reserve(c.first), 1);
        EXPECT_EQ(stream.GetCapacity(), c.capacity);
    }

    stream.Clear();
    ASSERT_EQ(stream.Reserve(2000), 1);
    std::vector<uint8_t> bytes(4096, 1);
    // Unlike a first reserve of 4084, this write finds a 4096-byte buffer that it fits exactly, so
    // nothing grows.
    stream.Write(bytes.data(), 4084);  // 8 + 4084 + 4 = 4096
    EXPECT_EQ(stream.GetCapacity(), 4096u);
    stream.Write(bytes.data(), 1);
    EXPECT_EQ(stream.GetCapacity(), 8192u);
    stream.Write(bytes.data(), 4096);
    EXPECT_EQ(stream.GetCapacity(), 16384u);  // 12193 bytes are needed, the buffer doubles
    EXPECT_EQ(stream.GetPayloadSize(), 4084u + 1 + 4096);

    // A size no frame can hold fails without wrapping, and the stream refuses writes until cleared.
    EXPECT_EQ(stream.Reserve(0xFFFFFFFFull - 8), 0);
    EXPECT_TRUE(stream.HasFailed());
    EXPECT_FALSE(stream.Write("x", 1));
    // Rewinding with true empties the payload and lifts the failure, so the next write starts at
    // the first payload byte.
    stream.Rewind(true);
    EXPECT_TRUE(stream.Write("x", 1));
    EXPECT_BYTES(PayloadOf(stream), Hex("78"));
}

TEST(Stream, DecryptCopiesABorrowedSealedFrame) {
    FixedDraws draws;
    // A small payload unseals into the receiver's inline buffer, a large one into the heap.
    for (const size_t size : {size_t(3), size_t(3000)}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> payload(size);
        for (size_t i = 0; i < size; ++i) payload[i] = uint8_t(0x61 + i % 26);
        CZTSimpleStream sender;
        sender.Write(payload.data(), payload.size());
        ASSERT_EQ(sender.Encrypt(1), 1);
        const std::vector<uint8_t> frame = FrameOf(sender);
        const std::vector<uint8_t> before = frame;
        CZTSimpleStream receiver;
        ASSERT_EQ(receiver.SetFrame(frame.data(), frame.size(), true), 1);
        // Borrowing was asked for, but unsealing changes bytes, so the stream works on its own
        // copy.
        EXPECT_FALSE(receiver.IsBorrowed());
        EXPECT_EQ(receiver.GetCapacity(), frame.size());  // unsealed into a buffer of the frame's size
        EXPECT_BYTES(PayloadOf(receiver), payload);
        EXPECT_BYTES(frame, before);
        // The unsealed frame takes writes like any other: at the position, over what it held.
        CZTStreamWriter(receiver).EncodeU32(0x04030201);
        // The four written bytes overrun a 3-byte payload and lengthen it to 4, while the
        // 3000-byte payload keeps its size and changes only at the front.
        payload.resize(std::max<size_t>(size, 4));
        const uint8_t word[] = {1, 2, 3, 4};
        std::copy_n(word, 4, payload.begin());
        EXPECT_BYTES(PayloadOf(receiver), payload);
    }
    CZTSimpleStream sender;
    sender.Write("abc", 3);
    ASSERT_EQ(sender.Encrypt(1), 1);
    const std::vector<uint8_t> frame = FrameOf(sender);
    CZTSimpleStream receiver;
    ASSERT_EQ(receiver.SetFrame(frame.data(), frame.size(), true), 1);
    // Unsealing twice finds plain bytes with no check value.
    EXPECT_EQ(receiver.Decrypt(), 0);
    CZTSimpleStream identity;
    // Version 0 has nothing to undo, so decrypting succeeds even on a stream that was never
    // written.
    EXPECT_EQ(identity.Decrypt(), 1);
}

}  // namespace
