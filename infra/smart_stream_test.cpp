/*
 * Checks that what COSmartStream writes and seals is what CISmartStream opens and reads, and pins
 * the container's exact bytes so that a change of format shows up. Most tests take the same path:
 * typed writes build a plain body, Seal turns it into a header and payload, Open undoes that, and
 * reads in the order of the writes end with IsSignatureValid. That order matters, because both
 * sides advance a running signature by the kind of each field. Later tests carry the same
 * containers through text, files and a file handle, and check that a refused Open leaves the
 * reader's previous contents in place.
 */
#include "infra/smart_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <functional>
#include <random>

#include "platform/clock.h"
#include "infra/six_bit_text.h"
#include "platform/file_io.h"
#include "platform/input_file.h"
#include "platform/testing/golden.h"
#include "platform/testing/isolated.h"

namespace {

constexpr std::size_t kFrameHeaderSizeForTest = 4;  // the front room a packet keeps for its frame header

using qtest::Hex;

// Copies the container, so the result outlives later writes to the stream. An unsealed stream
// gives a null pointer and length 0, which makes an empty vector here.
std::vector<uint8_t> SealedBytes(const COSmartStream& out) {
    return {out.GetSealedBuffer(), out.GetSealedBuffer() + out.GetSealedLength()};
}

// The plain bytes of a stream, read back from an unscrambled, uncompressed seal.
std::vector<uint8_t> PlainBytes(COSmartStream& out) {
    // This seals the stream again with key 1 and leaves it sealed that way, whatever seal it had
    // before. With checksum, compression and scrambling all off, the payload behind the header is
    // the body itself.
    EXPECT_TRUE(out.Seal(false, false, false, 1));
    const auto sealed = SealedBytes(out);
    return {sealed.begin() + kSealedHeaderSize, sealed.end()};
}

// The standard fixes the output of mt19937 for a given seed, so a failing case repeats with the
// same bytes on every run and platform.
std::vector<uint8_t> RandomBytes(std::size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<uint8_t>(gen());
    return bytes;
}

// Pins the plain form of each field kind. Numbers are little-endian, but a qword is two dwords
// with the high one first: 0x0000000100000002 becomes 01 00 00 00 and then 02 00 00 00. Strings
// carry a 16-bit count of units and blobs a 32-bit count of bytes, neither with a terminator.
TEST(SmartStream, ValueEncodings) {
    struct Case {
        const char* name;
        std::function<void(COSmartStream&)> write;
        const char* plain;
    };
    const char16_t five[] = u"Hello";
    const uint8_t blob[] = {0xde, 0xad, 0xbe};
    // Writing five units with size 3 still gives all five, so a small size does not cut the
    // string. The string object is counted by its own length and therefore keeps the zero unit in
    // its middle. A null pointer writes a count of 0 whatever size comes with it.
    const Case cases[] = {
        {"byte", [](COSmartStream& s) { s.WriteByte(0xab); }, "ab"},
        {"word", [](COSmartStream& s) { s.WriteWord(0x1234); }, "34 12"},
        {"dword", [](COSmartStream& s) { s.WriteDWord(0x12345678); }, "78 56 34 12"},
        {"qword high dword first", [](COSmartStream& s) { s.WriteQWord(0x0000000100000002ull); },
         "01 00 00 00 02 00 00 00"},
        {"negative dword", [](COSmartStream& s) { s.WriteDWord(static_cast<uint32_t>(-2)); }, "fe ff ff ff"},
        {"string stops at its terminator", [&](COSmartStream& s) { s.WriteString(five, 3); },
         "05 00 48 00 65 00 6c 00 6c 00 6f 00"},
        {"string object", [](COSmartStream& s) { s.WriteString(std::u16string(u"A\0\xE9", 3)); },
         "03 00 41 00 00 00 e9 00"},
        {"null string", [](COSmartStream& s) { s.WriteString(nullptr, 10); }, "00 00"},
        {"blob", [&](COSmartStream& s) { s.WriteBlob(blob, 3); }, "03 00 00 00 de ad be"},
        {"null blob is empty", [](COSmartStream& s) { s.WriteBlob(nullptr, 9); }, "00 00 00 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        COSmartStream out;
        c.write(out);
        EXPECT_BYTES(PlainBytes(out), Hex(c.plain));
    }
}

TEST(SmartStream, StringLimits) {
    const std::u16string long5000(5000, u'x');
    struct Case {
        uint32_t size;
        std::size_t expected;
    };
    // The size given with a pointer only chooses between limits. Sizes 0 and 4096 both cut the
    // 5000 units to 4095, while 4097 and 70000 let all 5000 through.
    for (const Case c : {Case{0, 4095}, Case{4096, 4095}, Case{4097, 5000}, Case{70000, 5000}}) {
        COSmartStream out;
        out.WriteString(long5000.c_str(), c.size);
        ASSERT_TRUE(out.Seal(false, true, true, 7));
        CISmartStream in;
        ASSERT_TRUE(in.Open(out.GetSealedBuffer(), out.GetSealedLength()));
        std::u16string back;
        EXPECT_TRUE(in.ReadString(back));
        EXPECT_EQ(back.size(), c.expected) << "size " << c.size;
        EXPECT_TRUE(in.IsAtEnd());
        EXPECT_TRUE(in.IsSignatureValid());
    }
    // The object form carries everything a count can say.
    COSmartStream out;
    // The count is 16 bits wide, so 70000 units are cut to 65535. The body is then 2 + 2 * 65535 =
    // 131072 bytes.
    out.WriteString(std::u16string(70000, u'y'));
    EXPECT_EQ(PlainBytes(out).size(), 2u + 2 * 65535);
}

TEST(SmartStream, RoundTripUnderEverySeal) {
    const auto payload = RandomBytes(3000, 1);
    // Bit 0 of the loop value asks for compression, bit 1 for scrambling and bit 2 for the
    // checksum, so the eight rounds cover every combination of the three options.
    for (int flags = 0; flags < 8; ++flags) {
        SCOPED_TRACE(flags);
        COSmartStream out;
        out.WriteByte(0x81);
        out.WriteWord(0xfffe);
        out.WriteDWord(0xdeadbeef);
        out.WriteQWord(0x0123456789abcdefull);
        out.WriteString(u"friend \U0001F600", 32);
        out.WriteBlob(payload.data(), static_cast<uint32_t>(payload.size()));
        out.WriteString(std::u16string(2000, u'r'));  // compressible whatever the payload
        out.WriteBlob(payload.data(), 0);
        ASSERT_TRUE(out.Seal(flags & 4, flags & 1, flags & 2, 0x11223344));
        // The comparison with flags & 1 works because kSealCompressed is itself bit 0. It also
        // needs a body that really shrinks, since Seal stores a body plain when compression gains
        // nothing; the 2000 equal units, 4000 bytes, see to that.
        EXPECT_EQ(out.GetSealedBuffer()[4] & kSealCompressed, flags & 1) << "compressed when asked";

        CISmartStream in;
        uint32_t consumed = 0;
        ASSERT_TRUE(in.Open(out.GetSealedBuffer(), &consumed, 0, out.GetSealedLength()));
        EXPECT_EQ(consumed, out.GetSealedLength());
        EXPECT_EQ(in.ReadByte(), 0x81);
        EXPECT_EQ(in.ReadWord(), 0xfffe);
        EXPECT_EQ(in.ReadDWord(), 0xdeadbeefu);
        EXPECT_EQ(in.ReadQWord(), 0x0123456789abcdefull);
        // The emoji takes a surrogate pair, so the text is 7 + 2 = 9 units and fits the 32 with
        // its terminator.
        char16_t text[32];
        EXPECT_TRUE(in.ReadString(text, 32));
        EXPECT_EQ(std::u16string(text), u"friend \U0001F600");
        // With no buffer to copy into, ReadBlob returns a pointer to the bytes in place. The
        // length is the caller's maximum on the way in and the blob's length on the way out, so
        // 0xffffffff means no limit.
        uint32_t length = 0xffffffff;
        const uint8_t* blob = in.ReadBlob(nullptr, length);
        ASSERT_NE(blob, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(blob, blob + length), payload);
        std::u16string rs;
        EXPECT_TRUE(in.ReadString(rs));
        EXPECT_EQ(rs, std::u16string(2000, u'r'));
        length = 10;
        // An empty blob gives a pointer that is not null and a length of 0. Null is kept for a
        // blob that could not be read, so callers can tell the two apart.
        EXPECT_NE(in.ReadBlob(nullptr, length), nullptr);
        EXPECT_EQ(length, 0u);
        EXPECT_TRUE(in.IsAtEnd());
        EXPECT_TRUE(in.IsSignatureValid());
        EXPECT_EQ(in.GetChecksum(), out.GetChecksum());
        // Without the checksum option GetChecksum is 0. With it, the value is expected to differ
        // from 0, and the reader must arrive at the same one as the writer.
        EXPECT_EQ(out.GetChecksum() != 0, (flags & 4) != 0);
    }
}

// Opens what `out` sealed; the stream must stay alive while `in` is read.
void OpenSealed(COSmartStream& out, CISmartStream& in) {
    // The ASSERT macros return from the function they stand in, which is why this helper has to be
    // void. Key 5 has no effect on the payload here, as scrambling is off.
    ASSERT_TRUE(out.Seal(false, false, false, 5));
    ASSERT_TRUE(in.Open(out.GetSealedBuffer(), out.GetSealedLength()));
}

TEST(SmartStream, ShortBufferKeepsHeadAndSkipsTheRest) {
    COSmartStream out;
    out.WriteString(u"abcdef", 16);
    out.WriteDWord(42);
    CISmartStream in;
    OpenSealed(out, in);
    // Four units of room hold three units and the terminator, so "abcdef" comes back as "abc". The
    // reader still passes all six units, which is why the dword behind them reads as 42 and the
    // signature stays valid.
    char16_t text[4] = {u'?', u'?', u'?', u'?'};
    EXPECT_TRUE(in.ReadString(text, 4));
    EXPECT_EQ(std::u16string(text), u"abc");
    EXPECT_EQ(in.ReadDWord(), 42u);
    EXPECT_TRUE(in.IsSignatureValid());
}

TEST(SmartStream, BlobCopiesAtMostTheCallersLength) {
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    COSmartStream out;
    out.WriteBlob(bytes, 5);
    out.WriteByte(9);
    CISmartStream in;
    OpenSealed(out, in);
    uint8_t buffer[8] = {};
    uint32_t length = 3;
    EXPECT_EQ(in.ReadBlob(buffer, length), buffer);
    EXPECT_EQ(length, 3u);
    // The fourth byte is still the 0 it was initialised with, so no more than the three allowed
    // bytes were copied although the blob holds five.
    EXPECT_BYTES(std::vector<uint8_t>(buffer, buffer + 4), Hex("01 02 03 00"));
    EXPECT_EQ(in.ReadByte(), 9) << "the whole blob is moved over";
    EXPECT_TRUE(in.IsSignatureValid());
}

TEST(SmartStream, ShortReadsMoveNothing) {
    COSmartStream out;
    // The whole body is 07 00 55. A dword and a blob length need 4 bytes and a qword needs 8, so
    // each of those reads must fail without using any of the three.
    out.WriteWord(0x0007);  // also half a dword, or a blob length cut short
    out.WriteByte(0x55);
    CISmartStream in;
    OpenSealed(out, in);
    EXPECT_EQ(in.ReadDWord(), 0u);
    EXPECT_EQ(in.ReadQWord(), 0u);
    uint32_t length = 99;
    EXPECT_EQ(in.ReadBlob(nullptr, length), nullptr);
    EXPECT_EQ(length, 0u);
    // Nothing above moved the position or the signature.
    EXPECT_EQ(in.ReadWord(), 7);
    EXPECT_EQ(in.ReadByte(), 0x55);
    // A read at the end returns 0 and does not advance the signature either; otherwise the
    // validity check below would fail.
    EXPECT_EQ(in.ReadByte(), 0);
    EXPECT_TRUE(in.IsAtEnd());
    EXPECT_TRUE(in.IsSignatureValid());
}

// A string whose units are not all there still has its count read: the reader moves over the count
// as over a word and leaves the units, in both forms.
TEST(SmartStream, ShortStringKeepsItsCountConsumed) {
    COSmartStream out;
    // Seven units would need 14 bytes and only one follows, so the count can be read but the
    // string cannot.
    out.WriteWord(0x0007);  // a count of 7 units, with one byte behind it
    out.WriteByte(0x55);
    for (const bool fixedBuffer : {true, false}) {
        SCOPED_TRACE(fixedBuffer ? "buffer" : "string object");
        CISmartStream in;
        OpenSealed(out, in);
        if (fixedBuffer) {
            char16_t text[8] = {u'?', u'?'};
            EXPECT_FALSE(in.ReadString(text, 8));
            // The buffer is terminated even on failure, so a caller that ignores the result sees
            // an empty string and not what the buffer held before.
            EXPECT_EQ(text[0], 0);
        } else {
            std::u16string text = u"old";
            EXPECT_FALSE(in.ReadString(text));
            // The object form clears its target too; the old text must not survive a failed read.
            EXPECT_TRUE(text.empty());
        }
        EXPECT_EQ(in.ReadByte(), 0x55) << "the count was consumed, the byte was not";
        EXPECT_TRUE(in.IsAtEnd());
        EXPECT_TRUE(in.IsSignatureValid()) << "the count counted as the word it was written as";
        // With no count left to read, a string read moves nothing.
        std::u16string none;
        EXPECT_FALSE(in.ReadString(none));
        EXPECT_TRUE(in.IsAtEnd());
        EXPECT_TRUE(in.IsSignatureValid());
    }
}

// The signature depends on the kinds of the fields and their order, not on their values or on how
// many bytes were read. It is what tells a reader that its sequence of calls does not match the
// writer's.
TEST(SmartStream, SignatureCatchesMissingAndMisreadFields) {
    COSmartStream out;
    out.WriteDWord(1);
    out.WriteDWord(2);
    out.WriteString(u"ab", 8);
    ASSERT_TRUE(out.Seal(false, false, false, 3));

    struct Case {
        const char* name;
        std::function<void(CISmartStream&)> read;
        bool valid;
    };
    // The body is 4 + 4 + 2 + 4 = 14 bytes. The two cases that read other kinds also use up
    // exactly 14, so only the signature can reject them. In the case with one dword too few, the
    // low half of the second dword, 2, is taken as the string's count and the read goes through
    // with the wrong units.
    const Case cases[] = {
        {"as written",
         [](CISmartStream& in) {
             in.ReadDWord(), in.ReadDWord();
             std::u16string s;
             in.ReadString(s);
         },
         true},
        {"one dword too few",
         [](CISmartStream& in) {
             in.ReadDWord();
             std::u16string s;
             in.ReadString(s);
         },
         false},
        {"the same bytes as other kinds",
         [](CISmartStream& in) {
             in.ReadQWord();
             in.ReadWord(), in.ReadDWord();
         },
         false},
        {"a string read as words",
         [](CISmartStream& in) {
             in.ReadDWord(), in.ReadDWord();
             in.ReadWord(), in.ReadWord(), in.ReadWord();
         },
         false},
    };
    for (const auto& c : cases) {
        CISmartStream in;
        ASSERT_TRUE(in.Open(out.GetSealedBuffer(), out.GetSealedLength()));
        c.read(in);
        EXPECT_EQ(in.IsSignatureValid(), c.valid) << c.name;
    }
    // The reader starts from the signature its caller gives.
    CISmartStream in;
    // The third argument is the signature the reader starts from. The writer began at 0, so
    // starting at 1 ends in a different value even though every field is read as written.
    ASSERT_TRUE(in.Open(out.GetSealedBuffer(), nullptr, 1, out.GetSealedLength()));
    in.ReadDWord(), in.ReadDWord();
    std::u16string s;
    in.ReadString(s);
    EXPECT_FALSE(in.IsSignatureValid());
}

// Fixes the smallest container Seal makes and the smallest one Open accepts, which are not the
// same: 16 bytes for the first, 4 for the second.
TEST(SealedContainer, EmptyStreamIsTheBareHeader) {
    COSmartStream out;
    EXPECT_EQ(out.GetSealedBuffer(), nullptr);
    EXPECT_EQ(out.GetSealedLength(), 0u);
    ASSERT_TRUE(out.Seal(true, true, true, 0x01020304));
    // The fields are the mark 18, the length of everything after the first four bytes (12), the
    // flags, the plain length, the key and the signature. Compression was asked for, but its bit
    // is clear in 06 because there is no body to compress.
    EXPECT_BYTES(SealedBytes(out), Hex("18 00000c 06 000000 01020304 00000000"));
    EXPECT_EQ(out.GetChecksum(), 0u);

    CISmartStream in;
    uint32_t consumed = 0;
    ASSERT_TRUE(in.Open(out.GetSealedBuffer(), &consumed, 0, out.GetSealedLength()));
    EXPECT_EQ(consumed, 16u);
    EXPECT_TRUE(in.IsAtEnd());
    EXPECT_TRUE(in.IsSignatureValid());
    // A rest length of 0 is an empty stream too.
    const auto bare = Hex("18 00 00 00");
    // The four bytes are the mark and a rest length of 0, with no flags, key or signature behind
    // them. The same reader is used again, and consumed must drop from 16 to 4.
    ASSERT_TRUE(in.Open(bare.data(), &consumed, 0, bare.size()));
    EXPECT_EQ(consumed, 4u);
    EXPECT_TRUE(in.IsAtEnd());
}

TEST(SealedContainer, HeaderFieldsAreBigEndian) {
    COSmartStream out;
    out.WriteByte(1);
    // The expected signature is worked out with the same function the streams build on, starting
    // from 0 and advanced by one byte field. The test therefore checks where the value is stored
    // and in which byte order, not how it is computed.
    const uint32_t signature = AdvanceSmartSignature(0, SmartStreamKind::Byte);
    ASSERT_TRUE(out.Seal(false, true, false, 0xa1b2c3d4));
    // The rest length 0x0d is 13: the 12 header bytes after the first four, plus one body byte.
    // Header fields are big-endian, unlike the values in the body.
    std::vector<uint8_t> expected = Hex("18 00000d 00 000001 a1b2c3d4");
    for (int shift = 24; shift >= 0; shift -= 8) expected.push_back(static_cast<uint8_t>(signature >> shift));
    expected.push_back(1);
    EXPECT_BYTES(SealedBytes(out), expected);
}

// Compression needs both a body above 1400 bytes and a result worth keeping. At 1400 equal bytes
// the body stays plain, at 1401 it is compressed, and 1401 random bytes stay plain although
// compression was asked for.
TEST(SealedContainer, CompressionThreshold) {
    struct Case {
        const char* name;
        std::vector<uint8_t> plain;
        bool compressed;
    };
    const Case cases[] = {
        {"1400 repeated bytes", std::vector<uint8_t>(1400, 'a'), false},
        {"1401 repeated bytes", std::vector<uint8_t>(1401, 'a'), true},
        {"1401 incompressible bytes", RandomBytes(1401, 2), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A blob's 4-byte length is part of the plain body.
        COSmartStream out;
        // The blob is four bytes shorter than the case's size, because its length field makes up
        // the difference: 1396 + 4 = 1400 stays at the threshold and 1397 + 4 = 1401 passes it.
        out.WriteBlob(c.plain.data(), static_cast<uint32_t>(c.plain.size() - 4));
        ASSERT_TRUE(out.Seal(false, true, false, 9));
        const uint8_t* h = out.GetSealedBuffer();
        EXPECT_EQ(h[4], c.compressed ? kSealCompressed : 0);
        // Bytes 5 to 7 hold the length of the body before compression, while bytes 1 to 3 describe
        // what is really stored, so only the second pair changes when the body shrinks.
        EXPECT_EQ((h[5] << 16 | h[6] << 8 | h[7]), static_cast<int>(c.plain.size()));
        EXPECT_EQ((h[1] << 16 | h[2] << 8 | h[3]) + 4u, out.GetSealedLength());
        if (c.compressed) EXPECT_LT(out.GetSealedLength(), 100u);
        else EXPECT_EQ(out.GetSealedLength(), 16 + c.plain.size());
        CISmartStream in;
        ASSERT_TRUE(in.Open(out.GetSealedBuffer(), out.GetSealedLength()));
        uint32_t length = 0xffffffff;
        const uint8_t* back = in.ReadBlob(nullptr, length);
        ASSERT_EQ(length, c.plain.size() - 4);
        EXPECT_TRUE(std::equal(back, back + length, c.plain.begin()));
    }
}

// Works the scramble out by hand for ten bytes: two whole words are scrambled and the last two
// bytes, 9 and 10, stay as they are.
TEST(SealedContainer, ScrambleChainsWholeWordsAndLeavesTheTail) {
    COSmartStream out;
    for (uint8_t b = 1; b <= 10; ++b) out.WriteByte(b);
    const uint32_t key = 0x0badf00d;
    ASSERT_TRUE(out.Seal(false, false, true, key));
    const auto& t = quor::constants::kSealScrambleTable;
    const uint32_t p0 = 0x04030201, p1 = 0x08070605;
    // Each word is mixed with the key, its table entry and the plain word before it. The first
    // word has no predecessor, so p0 meets only the key and t[0].
    const uint32_t s0 = p0 ^ key ^ t[0], s1 = p1 ^ p0 ^ key ^ t[1];
    std::vector<uint8_t> payload;
    qtest::PutU32(payload, s0);
    qtest::PutU32(payload, s1);
    payload.push_back(9);
    payload.push_back(10);
    const auto sealed = SealedBytes(out);
    EXPECT_EQ(sealed[4], kSealScrambled);
    EXPECT_BYTES(std::vector<uint8_t>(sealed.begin() + 16, sealed.end()), payload);
}

// The scramble as the format states it, one word at a time.
std::vector<uint8_t> ScrambledWordByWord(std::vector<uint8_t> bytes, uint32_t key) {
    uint32_t previous = 0;
    // The condition is written as i + 4 <= size so that an input shorter than a word cannot wrap
    // the unsigned subtraction. For 10 bytes the loop runs at 0 and 4 and stops at 8, leaving two
    // bytes untouched.
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        uint32_t plain = 0;
        for (int b = 3; b >= 0; --b) plain = plain << 8 | bytes[i + b];
        // The table index repeats after 16 words, that is every 64 bytes: byte offset 60 uses
        // entry 15 and offset 64 uses entry 0 again.
        const uint32_t word = plain ^ previous ^ key ^ quor::constants::kSealScrambleTable[(i / 4) % 16];
        for (int b = 0; b < 4; ++b) bytes[i + b] = static_cast<uint8_t>(word >> (8 * b));
        // The chain carries the plain word, not the scrambled one. Storing word here would give
        // different output from the second word on.
        previous = plain;
    }
    return bytes;
}

// Long payloads go through wider loops than the word-by-word form: every length around their block
// size, with tails of each size, plain or compressed, and read back from unaligned addresses.
TEST(SealedContainer, ScrambleOfAnyLengthMatchesTheWordByWordForm) {
    const uint32_t key = 0x9e3779b9;
    // These are body lengths, with the blob's own 4-byte length included, so 4 stands for an empty
    // blob. The set reaches every tail: 64 leaves none, 65 one byte, 70 two and 63 three.
    for (const std::size_t length : {4, 10, 63, 64, 65, 70, 127, 128, 131, 1001, 4099, 60006}) {
        for (const bool compress : {false, true}) {
            SCOPED_TRACE(testing::Message() << length << " bytes" << (compress ? ", compressed" : ""));
            // Runs of repeated bytes, so that long bodies compress.
            auto data = RandomBytes(length - 4, static_cast<uint32_t>(length));
            // In every stretch of 97 bytes the last 66 become 'r' and the first 31 stay random.
            // The body then shrinks when it is compressed but still leaves a payload that varies.
            for (std::size_t i = 0; i < data.size(); ++i)
                if (i % 97 > 30) data[i] = 'r';
            COSmartStream out;
            out.WriteBlob(data.data(), static_cast<uint32_t>(data.size()));
            // The stream is sealed twice with the same key, first without scrambling. That clear
            // payload is the input for the reference form, and it works for compressed bodies too
            // because scrambling is applied after compression.
            ASSERT_TRUE(out.Seal(false, compress, false, key));
            const auto clear = SealedBytes(out);
            ASSERT_TRUE(out.Seal(false, compress, true, key));
            const auto sealed = SealedBytes(out);
            // Whether the body was compressed is taken from the clear seal, not from the request,
            // since short bodies stay plain even when compression is asked for.
            EXPECT_EQ(sealed[4], (compress && clear[4] == kSealCompressed ? kSealCompressed : 0) | kSealScrambled);
            const std::vector<uint8_t> clearPayload(clear.begin() + kSealedHeaderSize, clear.end());
            EXPECT_BYTES(std::vector<uint8_t>(sealed.begin() + kSealedHeaderSize, sealed.end()),
                         ScrambledWordByWord(clearPayload, key));

            for (const std::size_t offset : {1, 3}) {
                // One or three filler bytes in front move the container to an odd address, so a
                // reader that relied on word alignment would be exercised here.
                std::vector<uint8_t> shifted(offset, 0xcc);
                shifted.insert(shifted.end(), sealed.begin(), sealed.end());
                CISmartStream in;
                ASSERT_TRUE(in.Open(shifted.data() + offset, sealed.size()));
                uint32_t back = 0xffffffff;
                const uint8_t* bytes = in.ReadBlob(nullptr, back);
                ASSERT_EQ(back, data.size());
                EXPECT_TRUE(std::equal(data.begin(), data.end(), bytes));
                EXPECT_TRUE(in.IsAtEnd());
            }
        }
    }
}

TEST(SealedContainer, ChecksumIsAdler32SeededWithZero) {
    COSmartStream out;
    out.WriteByte(1), out.WriteByte(2), out.WriteByte(3);
    ASSERT_TRUE(out.Seal(true, false, false, 1));
    // a = 1, 3, 6 and b = 1 + 3 + 6; the usual seed of 1 would give 0x000d0007.
    EXPECT_EQ(out.GetChecksum(), 0x000a0006u);
    EXPECT_EQ(out.GetSealedBuffer()[4], kSealChecksum);
    // Sealing the same content without the option must set the checksum back to 0, not leave the
    // value of the earlier seal.
    ASSERT_TRUE(out.Seal(false, false, false, 1));
    EXPECT_EQ(out.GetChecksum(), 0u);
}

// Key 0 asks Seal to choose a key itself. The chosen key is stored in the header, so the reader
// can undo the scramble without being told anything.
TEST(SealedContainer, KeyZeroDrawsFromTheTickCount) {
    plat::ManualClock clock;
    clock.ticks = 0x00012345;
    plat::SetClock(&clock);
    COSmartStream out;
    out.WriteDWord(0xcafe);
    const bool sealed = out.Seal(false, false, true, 0);
    // The clock is a local of this test, so it is taken out before the first assertion that could
    // leave the function. That is also why the result of Seal is kept in a variable and checked
    // afterwards.
    plat::SetClock(nullptr);
    ASSERT_TRUE(sealed);
    const uint8_t* h = out.GetSealedBuffer();
    // The first byte is widened before the shift, because a byte promotes to int and a value of
    // 0x80 or more moved up by 24 would not fit.
    const uint32_t key = uint32_t{h[8]} << 24 | h[9] << 16 | h[10] << 8 | h[11];
    EXPECT_EQ(key, 0x00012345u ^ quor::constants::kSealDefaultKeyMask);
    CISmartStream in;
    ASSERT_TRUE(in.Open(h, out.GetSealedLength()));
    EXPECT_EQ(in.ReadDWord(), 0xcafeu);
}

TEST(SealedContainer, WritesUnsealAndSealIfNotSealedReseals) {
    COSmartStream out;
    out.WriteByte(1);
    ASSERT_TRUE(out.Seal(false, false, false, 1));
    const auto first = SealedBytes(out);
    EXPECT_TRUE(out.SealIfNotSealed(false, false, false, 2));
    EXPECT_BYTES(SealedBytes(out), first);  // not sealed again: still key 1
    // A write after sealing drops the container but keeps the content. The new byte goes behind
    // the first one, and the next seal covers both.
    out.WriteByte(2);
    EXPECT_EQ(out.GetSealedBuffer(), nullptr);
    EXPECT_EQ(out.GetSealedLength(), 0u);
    EXPECT_TRUE(out.SealIfNotSealed(false, false, false, 2));
    CISmartStream in;
    ASSERT_TRUE(in.Open(out.GetSealedBuffer(), out.GetSealedLength()));
    EXPECT_EQ(in.ReadByte(), 1);
    EXPECT_EQ(in.ReadByte(), 2);
    EXPECT_TRUE(in.IsSignatureValid());
}

// A stream handing its container over seals it in its own buffer where it can: whichever way, the
// bytes behind the front room are exactly what Seal makes of the same content.
TEST(SealedContainer, SealAndReleaseGivesTheBytesOfSeal) {
    const auto large = RandomBytes(60000, 8);
    struct Case {
        const char* name;
        std::function<void(COSmartStream&)> write;
        // The order here is compress, scramble, checksum, while Seal and SealAndRelease take the
        // checksum first. The calls below pass the fields by name, so only the tables need care.
        bool compress, scramble, checksum;
    };
    // The bodies differ in how full the buffer is and whether it had to grow, from nothing at all
    // to one blob of 60000 bytes and 700 separate dwords. The last writer seals the stream itself
    // with key 77, and that seal must survive the different options of its case.
    const Case cases[] = {
        {"nothing written", [](COSmartStream&) {}, false, true, false},
        {"small body in a roomy buffer", [](COSmartStream& s) { s.WriteDWord(7), s.WriteByte(1); }, false, true, true},
        {"one large blob", [&](COSmartStream& s) { s.WriteBlob(large.data(), 60000); }, true, true, true},
        {"large blob unscrambled", [&](COSmartStream& s) { s.WriteBlob(large.data(), 60000); }, false, false, false},
        {"grown value by value", [](COSmartStream& s) { for (uint32_t i = 0; i < 700; ++i) s.WriteDWord(i * 2654435761u); },
         false, true, false},
        {"compressed", [](COSmartStream& s) { s.WriteString(std::u16string(3000, u'q')); }, true, true, true},
        {"sealed already by its writer",
         [](COSmartStream& s) { s.WriteWord(3), s.Seal(false, false, false, 77); }, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        COSmartStream reference;
        c.write(reference);
        // SealIfNotSealed is used so that the case already sealed by its writer keeps that
        // container as the reference. Seal would replace it with one made from the case's own
        // options.
        ASSERT_TRUE(reference.SealIfNotSealed(c.checksum, c.compress, c.scramble, 0x600df00d));

        constexpr std::size_t kFrontRoom = 3;
        COSmartStream out(kFrontRoom);
        c.write(out);
        StreamBuffer buffer;
        uint32_t length = 0;
        ASSERT_TRUE(out.SealAndRelease(c.checksum, c.compress, c.scramble, 0x600df00d, buffer, length));
        ASSERT_TRUE(buffer);
        // The released buffer still begins with the room asked for in the constructor, so the
        // container starts at offset 3. The returned length counts the container only.
        EXPECT_BYTES(std::vector<uint8_t>(buffer.get() + kFrontRoom, buffer.get() + kFrontRoom + length),
                     SealedBytes(reference));

        // Left as a new stream: what it writes next is sealed on its own, from signature 0.
        EXPECT_FALSE(out.IsSealed());
        out.WriteByte(9);
        ASSERT_TRUE(out.Seal(false, false, true, 1));
        COSmartStream fresh;
        fresh.WriteByte(9);
        ASSERT_TRUE(fresh.Seal(false, false, true, 1));
        // Equal bytes mean that neither content nor signature of the released container leaks into
        // the next one.
        EXPECT_BYTES(SealedBytes(out), SealedBytes(fresh));
    }
}

// A borrowed blob is read where it lies when the stream is sealed; whatever the blob's place and
// length, the fields around it and the seal options, the container is byte for byte the one of the
// same blob copied in.
TEST(SealedContainer, BorrowedBlobSealsToTheBytesOfACopiedOne) {
    const auto large = RandomBytes(70000, 9);
    // Starting one byte in leaves 69999 bytes for the cases to use; the longest blob taken from
    // here is 64000.
    const uint8_t* const bytes = large.data() + 1;  // no alignment to rely on
    using Blob = void (COSmartStream::*)(const void*, uint32_t);
    struct Case {
        const char* name;
        // The writer gets the blob method as a parameter, so one description of the fields runs
        // with the copying method and with the borrowing one, and the two streams cannot drift
        // apart.
        std::function<void(COSmartStream&, Blob)> write;
        bool compress = false, scramble = true, checksum = false;
    };
    const auto blobAfter = [&](uint32_t before, uint32_t length) {
        // The inner lambda captures by value because before and length are parameters that end
        // when blobAfter returns, while the writer is called much later. For blobAfter(1, 100) the
        // body is 1 + 4 + 100 + 2 = 107 bytes and the blob's bytes start at offset 5.
        return [=](COSmartStream& s, Blob blob) {
            for (uint32_t i = 0; i < before; ++i) s.WriteByte(uint8_t(i));
            (s.*blob)(bytes, length);
            s.WriteWord(0x5151);
        };
    };
    const Case cases[] = {
        {"bulk blob, the packet's only field", [&](COSmartStream& s, Blob blob) { (s.*blob)(bytes, 60000); }},
        {"blob off every block boundary", blobAfter(3, 60001)},
        {"blob ending on a block boundary", blobAfter(56, 4096)},
        {"blob shorter than two blocks", blobAfter(1, 100)},
        {"blob within one block", blobAfter(2, 7)},
        {"empty blob", blobAfter(2, 0)},
        {"null blob", [](COSmartStream& s, Blob blob) { (s.*blob)(nullptr, 9), s.WriteByte(1); }},
        {"more written behind it than the buffer holds",
         [&](COSmartStream& s, Blob blob) { (s.*blob)(bytes, 2000), s.WriteBlob(bytes, 64000); }},
        {"two borrowed blobs",
         [&](COSmartStream& s, Blob blob) { (s.*blob)(bytes, 3000), s.WriteDWord(1), (s.*blob)(bytes + 5, 9000); }},
        {"unscrambled", blobAfter(3, 30000), false, false},
        {"compressed", [](COSmartStream& s, Blob blob) {
             // A borrowed blob is read only when the stream is sealed, after this lambda has
             // returned. The bytes are static so that they still exist then; an ordinary local
             // would be gone.
             static const std::vector<uint8_t> zeros(5000);
             (s.*blob)(zeros.data(), 5000);
         }, true},
        {"with the checksum", blobAfter(3, 30000), false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        COSmartStream copied(kFrameHeaderSizeForTest);
        c.write(copied, &COSmartStream::WriteBlob);
        StreamBuffer reference;
        uint32_t referenceLength = 0;
        ASSERT_TRUE(copied.SealAndRelease(c.checksum, c.compress, c.scramble, 0x600df00d, reference, referenceLength));

        COSmartStream borrowed(kFrameHeaderSizeForTest);
        c.write(borrowed, &COSmartStream::WriteBorrowedBlob);
        StreamBuffer buffer;
        uint32_t length = 0;
        // The borrowed bytes are read during this call at the latest, so their owner has to keep
        // them alive and unchanged from the write up to here.
        ASSERT_TRUE(borrowed.SealAndRelease(c.checksum, c.compress, c.scramble, 0x600df00d, buffer, length));
        EXPECT_BYTES(std::vector<uint8_t>(buffer.get() + kFrameHeaderSizeForTest,
                                          buffer.get() + kFrameHeaderSizeForTest + length),
                     std::vector<uint8_t>(reference.get() + kFrameHeaderSizeForTest,
                                          reference.get() + kFrameHeaderSizeForTest + referenceLength));
    }
}

// A stream sealed in place of being handed over has its borrowed bytes copied in by then: a later
// change to them, or the stream sealed again, does not reach the container.
TEST(SealedContainer, BorrowedBlobIsTakenWhenSealedInPlace) {
    auto source = RandomBytes(20000, 10);
    COSmartStream copied;
    copied.WriteBlob(source.data(), 20000);
    ASSERT_TRUE(copied.Seal(false, false, true, 5));

    COSmartStream borrowed;
    borrowed.WriteBorrowedBlob(source.data(), 20000);
    ASSERT_TRUE(borrowed.Seal(false, false, true, 5));
    // Assigning the same size overwrites the vector in place, so the borrowed address stays valid
    // but now holds zeros. If the stream still read from there, the second seal would differ from
    // the copied one.
    source.assign(source.size(), 0);
    EXPECT_BYTES(SealedBytes(borrowed), SealedBytes(copied));
    ASSERT_TRUE(borrowed.Seal(false, false, true, 5));
    EXPECT_BYTES(SealedBytes(borrowed), SealedBytes(copied));
}

// A stream opened again may write over its own buffer, but not when the new container lies in it: a
// container carried in a blob of the stream itself.
TEST(SealedContainer, ReopeningReadsTheNewContainerEvenFromItsOwnBlob) {
    COSmartStream inner;
    for (uint32_t i = 0; i < 100; ++i) inner.WriteDWord(i * 3);
    ASSERT_TRUE(inner.Seal(false, false, false, 21));
    COSmartStream outer;
    outer.WriteDWord(0xabcdef01);
    // The inner container is 16 + 400 = 416 bytes, and the outer stream carries it as ordinary
    // blob content. The inner one is sealed unscrambled and the outer one scrambled, so opening
    // the outer one has real work to do on these bytes.
    outer.WriteBlob(inner.GetSealedBuffer(), inner.GetSealedLength());
    ASSERT_TRUE(outer.Seal(false, false, true, 22));

    CISmartStream in;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);  // the second round opens over the buffer the first one left
        ASSERT_TRUE(in.Open(outer.GetSealedBuffer(), outer.GetSealedLength()));
        EXPECT_EQ(in.ReadDWord(), 0xabcdef01u);
        uint32_t length = 0xffffffff;
        const uint8_t* carried = in.ReadBlob(nullptr, length);
        ASSERT_EQ(length, inner.GetSealedLength());
        // The pointer returned by ReadBlob lies in the reader's own contents, so input and output
        // of this Open may overlap. The old contents must not be overwritten before the new
        // container has been read out of them.
        ASSERT_TRUE(in.Open(carried, length));
        for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(in.ReadDWord(), i * 3) << i;
        EXPECT_TRUE(in.IsAtEnd());
        EXPECT_TRUE(in.IsSignatureValid());
    }
}

TEST(SealedContainer, StreamThatCannotBeCarriedRefusesToSeal) {
    // The blob's length field takes the missing four bytes, so the body is exactly
    // kMaxSmartPlainLength, the largest that still seals.
    const std::vector<uint8_t> big(kMaxSmartPlainLength - 4);
    COSmartStream out;
    out.WriteBlob(big.data(), static_cast<uint32_t>(big.size()));
    EXPECT_FALSE(out.HasFailed());
    EXPECT_TRUE(out.Seal(false, false, false, 1));
    EXPECT_EQ(out.GetSealedLength(), kMaxSealedLength);
    out.WriteByte(0);  // one byte past what 24 bits can describe
    EXPECT_TRUE(out.HasFailed());
    // The failure belongs to the stream, not to a single write: once it has failed, sealing is
    // refused, and the container that was valid a moment ago is no longer offered.
    EXPECT_FALSE(out.Seal(false, false, false, 1));
    EXPECT_EQ(out.GetSealedBuffer(), nullptr);
}

TEST(SealedContainer, ReaderKeepsConsumedLengthAndIgnoresWhatFollows) {
    COSmartStream out;
    out.WriteDWord(77);
    ASSERT_TRUE(out.Seal(false, false, true, 4));
    auto bytes = SealedBytes(out);
    bytes.insert(bytes.end(), {0xee, 0xee, 0xee});
    CISmartStream in;
    uint32_t consumed = 0;
    ASSERT_TRUE(in.Open(bytes.data(), &consumed, 0, bytes.size()));
    // The container is 16 + 4 = 20 bytes out of the 23 passed in. The consumed length lets a
    // caller go on with whatever follows in the same buffer.
    EXPECT_EQ(consumed, bytes.size() - 3);
    EXPECT_EQ(in.ReadDWord(), 77u);
    EXPECT_TRUE(in.IsAtEnd());
}

TEST(SealedContainer, HostileInputFailsAndKeepsThePreviousContents) {
    COSmartStream compressed;
    compressed.WriteString(std::u16string(1000, u'z'));
    ASSERT_TRUE(compressed.Seal(false, true, false, 1));
    ASSERT_EQ(compressed.GetSealedBuffer()[4], kSealCompressed);
    const auto good = SealedBytes(compressed);

    auto withPlainLength = [&](uint32_t plain) {
        // Rewrites only the plain length in bytes 5 to 7 of a copy. The true value is 2 + 2 * 1000
        // = 2002, so 0 and 100 are too small for what the payload inflates to.
        auto b = good;
        b[5] = static_cast<uint8_t>(plain >> 16), b[6] = static_cast<uint8_t>(plain >> 8);
        b[7] = static_cast<uint8_t>(plain);
        return b;
    };
    auto corruptDeflate = good;
    // The header is 16 bytes long, so index 20 is the fifth byte of the compressed payload and the
    // header itself stays intact.
    corruptDeflate[20] ^= 0xff;
    auto truncated = good;
    truncated.pop_back();

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Each entry breaks one rule: the mark, a rest length of either 0 or at least 12, a container
    // that lies within the available bytes, or a payload that inflates within its declared length.
    // In the last entry the lengths do agree, 12 + 2 = 14, and only the two bytes themselves are
    // not a deflate stream.
    const Case cases[] = {
        {"nothing", {}},
        {"fewer than 4 bytes", Hex("18 00 00")},
        {"wrong mark", Hex("19 00 00 00")},
        {"available below rest + 4", truncated},
        {"rest below 12", Hex("18 00 00 05 00 00 00 00 00")},
        {"rest far beyond the bytes", Hex("18 ff ff ff 00 00 00 00 00 00 00 00 00 00 00 00")},
        {"compressed with plain length 0", withPlainLength(0)},
        {"plain length below the inflated length", withPlainLength(100)},
        {"corrupt deflate", corruptDeflate},
        {"compressed flag over plain bytes", Hex("18 00000e 01 000002 00000000 00000000 41 41")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        COSmartStream previous;
        previous.WriteDWord(5150);
        CISmartStream in;
        // The reader starts with a valid body, so a failed Open has something to lose. The dword
        // read at the end of the round shows that the position and the signature also stayed as
        // they were.
        OpenSealed(previous, in);
        // An exact-size heap copy, so any read past the end is caught.
        auto* bytes = new uint8_t[c.bytes.size()];
        std::copy(c.bytes.begin(), c.bytes.end(), bytes);
        uint32_t consumed = 123;
        // The consumed length starts at 123 to show that failure writes 0 to it and does not just
        // leave it alone.
        EXPECT_FALSE(in.Open(c.bytes.empty() ? nullptr : bytes, &consumed, 0, c.bytes.size()));
        EXPECT_EQ(consumed, 0u);
        delete[] bytes;
        EXPECT_EQ(in.ReadDWord(), 5150u);
        EXPECT_TRUE(in.IsSignatureValid());
    }
    // A declared plain length far above what the payload can inflate to only costs what it can hold.
    auto oversized = withPlainLength(0xffffff);
    CISmartStream in;
    ASSERT_TRUE(in.Open(oversized.data(), oversized.size()));
    std::u16string back;
    EXPECT_TRUE(in.ReadString(back));
    // The plain length is an upper bound for the reader and not an exact promise: 0xffffff is
    // accepted for a payload of 2002 bytes, while 100 was refused above.
    EXPECT_EQ(back.size(), 1000u);
}

// An output stream built from an input takes over its whole body and its signature, so a container
// can be sealed again under other options without knowing its fields.
TEST(SealedContainer, OutputOverAnInputSealsTheSameContentAgain) {
    COSmartStream first;
    first.WriteDWord(204);
    first.WriteString(u"list", 64);
    ASSERT_TRUE(first.Seal(false, false, false, 3));
    CISmartStream opened;
    ASSERT_TRUE(opened.Open(first.GetSealedBuffer(), first.GetSealedLength()));
    EXPECT_EQ(opened.ReadDWord(), 204u);  // how far it was read does not matter

    COSmartStream again(opened);
    // The new seal uses other options and another key than the first, and the reader must still
    // find the same fields.
    ASSERT_TRUE(again.Seal(true, true, true, 0x55aa55aa));
    CISmartStream in;
    ASSERT_TRUE(in.Open(again.GetSealedBuffer(), again.GetSealedLength()));
    EXPECT_EQ(in.ReadDWord(), 204u);
    std::u16string s;
    EXPECT_TRUE(in.ReadString(s));
    EXPECT_EQ(s, u"list");
    EXPECT_TRUE(in.IsAtEnd());
    EXPECT_TRUE(in.IsSignatureValid());
    EXPECT_EQ(in.GetChecksum(), again.GetChecksum());

    // An empty input gives an empty output.
    CISmartStream empty;
    ASSERT_TRUE(empty.Open(Hex("18 00 00 00").data(), 4));
    COSmartStream none(empty);
    ASSERT_TRUE(none.Seal(false, false, true, 1));
    EXPECT_EQ(none.GetSealedLength(), kSealedHeaderSize);

    // It continues the writer's signature.
    COSmartStream extended(opened);
    extended.WriteByte(1);
    ASSERT_TRUE(extended.Seal(false, false, false, 1));
    ASSERT_TRUE(in.Open(extended.GetSealedBuffer(), extended.GetSealedLength()));
    in.ReadDWord();
    in.ReadString(s);
    EXPECT_EQ(in.ReadByte(), 1);
    // The reader starts from 0 and advances by a dword, a string and a byte. This is valid only if
    // the copied stream carried on from the first two fields and did not begin again at 0.
    EXPECT_TRUE(in.IsSignatureValid());
}

// The caller's limit: 0 leaves the container the whole buffer, any other value narrows the buffer and
// never widens it.
TEST(SealedContainer, OpenLimitZeroMeansTheWholeBuffer) {
    COSmartStream out;
    out.WriteDWord(0x600d);
    ASSERT_TRUE(out.Seal(false, false, true, 5));
    const auto sealed = SealedBytes(out);  // 20 bytes
    auto withTail = sealed;
    withTail.insert(withTail.end(), {0xee, 0xee});
    struct Case {
        const char* name;
        std::size_t bufferSize;
        uint32_t limit;
        bool opens;
    };
    // The container is 20 bytes long and its tail adds two more. A limit of 20 fits exactly, 19 is
    // one too few, and a limit of 1000 cannot make up for a buffer of 19.
    const Case cases[] = {
        {"not limited", withTail.size(), 0, true},
        {"limited to the container", withTail.size(), 20, true},
        {"limited below the container", withTail.size(), 19, false},
        {"not limited, buffer too short", 19, 0, false},
        {"a limit above the buffer does not widen it", 19, 1000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An exact-size heap copy, so a read past the buffer is caught.
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[c.bufferSize]);
        std::copy_n(withTail.begin(), c.bufferSize, bytes.get());
        CISmartStream in;
        uint32_t consumed = 99;
        // The last argument of the span form is a limit, where 0 means none. In the pointer form
        // the same position holds the buffer's size, so 0 there means no bytes at all.
        EXPECT_EQ(in.Open(std::span<const uint8_t>(bytes.get(), c.bufferSize), &consumed, 0, c.limit), c.opens);
        EXPECT_EQ(consumed, c.opens ? 20u : 0u);
        if (c.opens) {
            EXPECT_EQ(in.ReadDWord(), 0x600du);
        }
    }
    // The pointer form's size is the buffer: 0 gives nothing to open.
    CISmartStream in;
    EXPECT_FALSE(in.Open(sealed.data(), nullptr, 0, 0));
}

TEST(SealedContainer, SealedTextRoundTripAndRefusals) {
    COSmartStream out;
    out.WriteString(u"text form", 64);
    out.WriteQWord(0x0102030405060708ull);
    EXPECT_EQ(out.GetSealedText(), u"") << "nothing while not sealed";
    ASSERT_TRUE(out.Seal(true, false, true, 0x0badcafe));
    const std::u16string text = out.GetSealedText();
    // Six bits go into each character, rounded up. The body is 20 + 8 = 28 bytes and the container
    // 44, so 352 bits need 59 characters, with two bits left over.
    ASSERT_EQ(text.size(), (out.GetSealedLength() * 8 + 5) / 6);
    // The mark 0x18 is 000110 00...: the first group is 6.
    EXPECT_EQ(text[0], char16_t(quor::constants::kSealedTextAlphabet[6]));
    for (char16_t c : text) EXPECT_NE(std::string_view(quor::constants::kSealedTextAlphabet).find(char(c)), std::string_view::npos);

    CISmartStream in;
    ASSERT_TRUE(in.OpenText(text));
    std::u16string s;
    EXPECT_TRUE(in.ReadString(s));
    EXPECT_EQ(s, u"text form");
    EXPECT_EQ(in.ReadQWord(), 0x0102030405060708ull);
    EXPECT_TRUE(in.IsAtEnd());
    EXPECT_TRUE(in.IsSignatureValid());
    EXPECT_EQ(in.GetChecksum(), out.GetChecksum());

    auto replaced = text;
    replaced[3] = u'+';  // not in the alphabet
    COSmartStream longer;
    longer.WriteDWord(1);
    ASSERT_TRUE(longer.Seal(false, false, false, 1));
    auto withExtraByte = SealedBytes(longer);
    // Unlike Open, the text form does not tolerate bytes after the container. These 21 bytes fill
    // exactly 28 characters, so the text is well formed and only the extra byte can be the reason
    // to refuse it.
    withExtraByte.push_back(0);
    const std::u16string cases[] = {
        u"",
        replaced,
        text.substr(0, 1),                    // a length that no byte count gives
        text + text.substr(0, 4),             // the container and three bytes more
        text.substr(0, text.size() - 3),      // a container cut short
        EncodeSixBitText(withExtraByte.data(), withExtraByte.size(), SixBitAlphabet{quor::constants::kSealedTextAlphabet}),
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(std::string(bad.begin(), bad.end()));
        CISmartStream previous;
        ASSERT_TRUE(previous.OpenText(text));
        EXPECT_FALSE(previous.OpenText(bad));
        // The string is the first field, so this read also shows that the failed call did not move
        // the position.
        EXPECT_TRUE(previous.ReadString(s)) << "the previous contents stay";
    }
}

// A placeholder reserves a field whose value is known only later, such as a count in front of a
// list. It records the kind as well as the place, and a patch through the wrong kind is refused
// without changing anything.
TEST(SmartStream, PlaceholdersArePatchedInPlace) {
    COSmartStream out;
    const SmartPlaceholder count = out.WriteDWordPlaceholder();
    const SmartPlaceholder flag = out.WriteBytePlaceholder();
    out.WriteString(u"ab", 8);
    const SmartPlaceholder word = out.WriteWordPlaceholder();
    ASSERT_TRUE(count.valid && flag.valid && word.valid);
    ASSERT_TRUE(out.Seal(false, false, false, 1));
    EXPECT_TRUE(out.PatchDWord(count, 0xa1b2c3d4));
    EXPECT_FALSE(out.IsSealed()) << "a patch unseals as a write does";
    EXPECT_TRUE(out.PatchByte(flag, 0x7f));
    EXPECT_TRUE(out.PatchWord(word, 0xbeef));
    EXPECT_FALSE(out.PatchWord(count, 1)) << "a placeholder of another kind";
    EXPECT_FALSE(out.PatchDWord(SmartPlaceholder{}, 1));
    EXPECT_BYTES(PlainBytes(out), Hex("d4 c3 b2 a1  7f  02 00 61 00 62 00  ef be"));

    // The signature is that of the kinds written, whatever was patched in.
    COSmartStream same;
    same.WriteDWord(0xa1b2c3d4), same.WriteByte(0x7f), same.WriteString(u"ab", 8), same.WriteWord(0xbeef);
    ASSERT_TRUE(same.Seal(false, false, false, 1));
    // PlainBytes left out sealed with the same options and key 1, so the two containers can be
    // compared whole, signature included.
    EXPECT_BYTES(SealedBytes(out), SealedBytes(same));

    // A stream that gave its bytes away holds no placeholder any more.
    StreamBuffer buffer;
    uint32_t length = 0;
    ASSERT_TRUE(out.SealAndRelease(false, false, false, 1, buffer, length));
    // The position once recorded would now lie in a buffer that belongs to someone else, or in a
    // new body where it means nothing, so the patch has to be refused.
    EXPECT_FALSE(out.PatchDWord(count, 5));
}

}  // namespace

namespace {

class SealedFile : public qtest::IsolatedTest {
protected:
    std::string path() const { return root() + "/data/friends.dat"; }

    // A valid file's bytes: "ssi3", the checksum, a scrambled and compressed container.
    std::vector<uint8_t> WriteGood() {
        COSmartStream out;
        out.WriteDWord(204);
        out.WriteString(std::u16string(1500, u'f'));
        // Key 0 draws the key from the tick count, so the file's bytes differ between runs. Tests
        // that use them must compute what they expect from the bytes themselves.
        EXPECT_TRUE(out.Seal(true, true, true, 0));
        EXPECT_TRUE(WriteSealedFile(path(), out));
        std::vector<uint8_t> bytes;
        EXPECT_EQ(plat::ReadWholeFile(path(), bytes, 1 << 20), plat::FileResult::Ok);
        return bytes;
    }
};

TEST_F(SealedFile, RoundTrip) {
    const auto bytes = WriteGood();
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_BYTES(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), Hex("73 73 69 33"));
    std::vector<uint8_t> sum;
    // The file has a checksum of its own: Adler-32 seeded with 0 over the stored container, from
    // offset 8 to the end. It is kept little-endian, in contrast to the container's header.
    qtest::PutU32(sum, static_cast<uint32_t>(adler32(0, bytes.data() + 8, static_cast<uInt>(bytes.size() - 8))));
    EXPECT_BYTES(std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 8), sum);
    struct stat st {};
    ASSERT_EQ(::stat(path().c_str(), &st), 0);
    // The file must be readable and writable for its owner and closed to everyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    CISmartStream in;
    ASSERT_TRUE(ReadSealedFile(path(), in));
    EXPECT_EQ(in.ReadDWord(), 204u);
    std::u16string s;
    EXPECT_TRUE(in.ReadString(s));
    EXPECT_EQ(s.size(), 1500u);
    EXPECT_TRUE(in.IsAtEnd());
    EXPECT_TRUE(in.IsSignatureValid());
}

TEST_F(SealedFile, UnsealedStreamIsNotWritten) {
    COSmartStream out;
    out.WriteByte(1);
    EXPECT_FALSE(WriteSealedFile(path(), out));
    // The refusal must come before anything is created; an empty or partial file would be found by
    // the next read.
    EXPECT_FALSE(plat::FileExists(path()));
}

TEST_F(SealedFile, MissingOrDamagedFilesReadFalse) {
    const auto good = WriteGood();
    // A container that passes the file checksum but claims more bytes than the file holds.
    std::vector<uint8_t> overlong = Hex("73 73 69 33 00 00 00 00 18 00 00 40 00 00 00 00");
    // The literal has 16 bytes and the rest of the container is filled with zeros. Its rest length
    // 0x40 claims 64 + 4 = 68 bytes, but only 16 are there.
    overlong.resize(8 + 16);
    const uint32_t sum = static_cast<uint32_t>(adler32(0, overlong.data() + 8, 16));
    // The checksum is made to match, so this file gets past the file's own check and has to be
    // refused when the container is opened.
    overlong[4] = static_cast<uint8_t>(sum), overlong[5] = static_cast<uint8_t>(sum >> 8);
    overlong[6] = static_cast<uint8_t>(sum >> 16), overlong[7] = static_cast<uint8_t>(sum >> 24);

    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const Case cases[] = {
        {"flipped magic", [](auto& b) { b[0] ^= 1; }},
        {"flipped checksum", [](auto& b) { b[5] ^= 1; }},
        {"flipped container byte", [](auto& b) { b[30] ^= 0x40; }},
        {"flipped last byte", [](auto& b) { b.back() ^= 0x80; }},
        {"truncated by one", [](auto& b) { b.pop_back(); }},
        {"header only", [](auto& b) { b.resize(8); }},
        {"shorter than the header", [](auto& b) { b.resize(5); }},
        {"empty", [](auto& b) { b.clear(); }},
        {"container that does not open", [&](auto& b) { b = overlong; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = good;
        c.damage(bytes);
        ASSERT_TRUE(plat::WriteFileAtomic(path(), bytes));
        CISmartStream in;
        EXPECT_FALSE(ReadSealedFile(path(), in));
    }
    CISmartStream in;
    EXPECT_FALSE(ReadSealedFile(root() + "/missing.dat", in));
}

// Containers stored back to back are read one by one through a file handle.
TEST_F(SealedFile, ReadFromAFileHandleTakesOneContainerAtATime) {
    std::vector<uint8_t> file;
    for (uint32_t i = 1; i <= 2; ++i) {
        COSmartStream out;
        out.WriteDWord(i);
        out.WriteBlob(std::vector<uint8_t>(70000, uint8_t(i)).data(), 70000);  // more than one piece
        // Only the second container asks for compression, so the handle is read through both a
        // long payload and a short one, and the length of the first can be stated exactly.
        ASSERT_TRUE(out.Seal(true, i == 2, true, i));
        const auto sealed = SealedBytes(out);
        file.insert(file.end(), sealed.begin(), sealed.end());
    }
    const std::size_t firstLength = 16 + 4 + 4 + 70000;
    ASSERT_TRUE(plat::WriteFileAtomic(path(), file));

    plat::InputFile handle;
    ASSERT_TRUE(handle.Open(path()));
    for (uint32_t i = 1; i <= 2; ++i) {
        CISmartStream in;
        uint32_t consumed = 0;
        ASSERT_TRUE(in.ReadFrom(handle, &consumed)) << i;
        if (i == 1) {
            // A correct length here also means that the handle stands at the first byte of the
            // second container, which the next round relies on.
            EXPECT_EQ(consumed, firstLength);
        }
        EXPECT_EQ(in.ReadDWord(), i);
        uint32_t length = 0xffffffff;
        const uint8_t* blob = in.ReadBlob(nullptr, length);
        ASSERT_EQ(length, 70000u);
        EXPECT_EQ(blob[69999], i);
        EXPECT_TRUE(in.IsAtEnd());
        EXPECT_TRUE(in.IsSignatureValid());
    }
    CISmartStream in;
    EXPECT_FALSE(in.ReadFrom(handle)) << "at the end of the file";

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The first container is 70024 bytes long, so 66000 end inside its payload. The second entry
    // declares 0xffffff bytes behind its head while the file holds four. All of them must fail
    // with nothing reported as consumed.
    const Case cases[] = {
        {"cut short in its second piece", std::vector<uint8_t>(file.begin(), file.begin() + 66000)},
        {"a head declaring far more than the file", Hex("18 ff ff ff 00 00 00 00")},
        {"a wrong mark", Hex("19 00 00 00")},
        {"shorter than a head", Hex("18 00")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(plat::WriteFileAtomic(path(), c.bytes));
        ASSERT_TRUE(handle.Open(path()));
        uint32_t consumed = 7;
        EXPECT_FALSE(in.ReadFrom(handle, &consumed));
        EXPECT_EQ(consumed, 0u);
    }
}

TEST(SmartStream, ACompressedBodyOpensOnlyWithinItsBoundAndALargeBufferIsLetGo) {
    const auto sealed = [](uint32_t zeros) {
        const std::vector<uint8_t> plain(zeros);
        COSmartStream out;
        out.WriteBlob(plain.data(), zeros);
        EXPECT_TRUE(out.Seal(false, true, true, 0));
        return std::vector<uint8_t>(out.GetSealedBuffer(), out.GetSealedBuffer() + out.GetSealedLength());
    };
    const std::vector<uint8_t> small = sealed(2000), large = sealed(1 << 20);
    // The sealed size says nothing about the size of the body: this one takes under 16384 bytes
    // but opens to more than a megabyte. That is why OpenBody needs a bound of its own.
    ASSERT_LT(large.size(), 16384u) << "a megabyte of zeros seals small";
    CISmartStream in;
    // The bound applies to the whole plain body, so the blob's length field counts: 2000 + 4 =
    // 2004 is just enough.
    ASSERT_EQ(in.OpenBody(small, 2004), CISmartStream::BodyOpen::Opened);
    const std::size_t smallCapacity = in.BufferCapacity();
    // Past the bound by a byte: refused before anything is allocated, the contents kept.
    EXPECT_EQ(in.OpenBody(large, (1 << 20) + 3), CISmartStream::BodyOpen::TooLarge);
    EXPECT_EQ(in.BufferCapacity(), smallCapacity);
    EXPECT_EQ(in.RemainingLength(), 2004u);
    // A rest length of 5 is neither 0 nor at least 12, so the container is malformed. With the
    // bound at its maximum, the answer must be Failed and not TooLarge.
    EXPECT_EQ(in.OpenBody(std::vector<uint8_t>{0x18, 0, 0, 5}, SIZE_MAX), CISmartStream::BodyOpen::Failed);
    // Within it, opened; the large buffer goes when asked, a small one stays for the next body.
    ASSERT_EQ(in.OpenBody(large, (1 << 20) + 4), CISmartStream::BodyOpen::Opened);
    EXPECT_EQ(in.RemainingLength(), (1u << 20) + 4);
    in.ReleaseLargeBuffer(65536);
    // Letting the buffer go also drops the contents, so the reader is at its end afterwards.
    // Pointers obtained from ReadBlob must not be used after this call.
    EXPECT_EQ(in.BufferCapacity(), 0u);
    EXPECT_TRUE(in.IsAtEnd());
    ASSERT_EQ(in.OpenBody(small, 2004), CISmartStream::BodyOpen::Opened);
    // The small body's buffer is under 65536, so the same call changes nothing and the contents
    // stay readable.
    in.ReleaseLargeBuffer(65536);
    EXPECT_EQ(in.RemainingLength(), 2004u);
}

}  // namespace
