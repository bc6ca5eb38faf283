/*
 * Checks the wire form of compact lengths, fields and sections against literal bytes, and the
 * readers against whole, cut, overlong and nested input. Writer tests encode into a stream and
 * compare its payload; reader tests attach literal bytes or rewind what they just wrote. Writers
 * and decoders share the stream's one position, so the order of calls and the closing braces that
 * end a section are part of what is tested. Positions count from the start of the frame, where the
 * payload begins at 8.
 */
#include "serial/section.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/golden.h"
#include "serial/stream_testing.h"

namespace {

using qtest::Attach;
using qtest::Hex;
using qtest::PayloadOf;

// Values sit on both sides of each change of form: 0x3F is the last to fit one byte, 0x40 the
// first to take two. The low two bits name the form, so 0x3FFF travels as 0x3FFF << 2 | 1 =
// 0xFFFD, low byte first: FD FF.
TEST(CompactLength, EncodesAndDecodesAtEveryBoundary) {
    struct Case {
        uint32_t value;
        const char* bytes;
    } cases[] = {
        {0, "00"},          {2, "08"},          {0x3F, "FC"},
        {0x40, "01 01"},    {0x3FFF, "FD FF"},  {0x4000, "02 00 01 00"},
        {0x8000, "02 00 02 00"},                {0x3FFFFFFF, "FE FF FF FF"},
        {0x40000000, "03 00 00 00 40"},         {0xFFFFFFFF, "03 FF FF FF FF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        uint8_t out[kMaxCompactLengthSize];
        const size_t size = EncodeCompactLength(c.value, out);
        EXPECT_BYTES(std::vector<uint8_t>(out, out + size), Hex(c.bytes));

        CZTSimpleStream stream;
        CZTStreamWriter(stream).EncodeLength(c.value);
        EXPECT_BYTES(PayloadOf(stream), Hex(c.bytes));
        // Writing left the position at the end; reading has to start again at the payload's first
        // byte.
        stream.Rewind(false);
        CZTSimpleStreamDecoder decoder(stream);
        EXPECT_EQ(decoder.DecodeLength(), c.value);
        // The reader must consume the whole form, or the next field would start inside this one.
        EXPECT_EQ(stream.GetPosition(), stream.PayloadEnd());
    }
}

// Lengths in a longer form than their value needs are still read, so 01 00 is a two-byte 0. A form
// with bytes missing gives size 0, which sets it apart from a real length of 0.
TEST(CompactLength, AcceptsAnyFormAndRefusesCutForms) {
    struct Case {
        const char* bytes;
        size_t size;  // 0: incomplete
        uint32_t value;
    } cases[] = {
        {"01 00", 2, 0},
        {"02 00 00 00", 4, 0},
        {"03 05 00 00 00", 5, 5},
        {"FF 01 00 00 00", 5, 1},  // the 5-byte form ignores the first byte's upper bits
        {"08 FF", 1, 2},           // the 1-byte form reads only its byte
        {"", 0, 0},
        {"01", 0, 0},
        {"02 00 00", 0, 0},
        {"03 00 00 00", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::vector<uint8_t> bytes = Hex(c.bytes);  // exactly sized, so ASan sees overreads
        uint32_t value = 0xDEAD;
        EXPECT_EQ(DecodeCompactLength(bytes.data(), bytes.size(), value), c.size);
        // The value means something only when a size came back.
        if (c.size) { EXPECT_EQ(value, c.value); }

        CZTSimpleStream stream;
        Attach(stream, bytes);
        CZTSimpleStreamDecoder decoder(stream);
        // For a cut form the expected value and size are both 0, so these two checks also say that
        // DecodeLength returns 0 and leaves the position at 8.
        EXPECT_EQ(decoder.DecodeLength(), c.value);
        EXPECT_EQ(stream.GetPosition(), 8 + c.size);
    }
}

// The fields add up to 39 bytes: integers 1 + 2 + 4 + 8 + 8 = 23, wide texts 5 + 1 + 1, narrow
// texts 3 + 1, blobs 4 + 1. The header's length word is therefore 27 in hex, without the 8 header
// bytes themselves.
TEST(SectionWriter, WritesEveryFieldKind) {
    CZTSimpleStream stream;
    {
        CZTSerializableEncoder section(stream, {SectionTag('f', 'o'), 1, 1});
        section.EncodeU8(uint8_t(300));  // 32-bit fields that travel as u8 keep their low byte
        section.EncodeU16(0x1234);
        section.EncodeU32(0x89ABCDEF);
        section.EncodeU64(0x0102030405060708);
        // Sign-extended from 32 bits: -99 is 9D followed by seven FF bytes, where zero extension
        // would end in four 00 bytes.
        section.EncodeInt64(-99);
        section.EncodeStringW(u"AB");
        section.EncodeStringW(static_cast<const char16_t*>(nullptr));
        section.EncodeStringW(u"");
        section.EncodeStringA("\xC3\xA9");  // é in the ANSI code page (UTF-8 here)
        section.EncodeStringA(nullptr);
        section.EncodeBinary("\x01\x02\x03", 3);
        section.EncodeBinary(nullptr, 0);
        // Closing by hand returns the patched length; the destructor then finds the section closed
        // and changes nothing.
        EXPECT_EQ(section.Close(), 39u);
    }
    EXPECT_BYTES(PayloadOf(stream), Hex("01 01 6F 66  27 00 00 00"
                                        "2C  34 12  EF CD AB 89  08 07 06 05 04 03 02 01"
                                        "9D FF FF FF FF FF FF FF"
                                        "08 41 00 42 00  00  00  04 E9 00  00"
                                        "0C 01 02 03  00"));
}

// A header given only a tag takes version 1 and layout 1. The packed word is little-endian, which
// reverses the letters: 'g', 'c' packs to 0x67630101 and travels as 01 01 63 67.
TEST(SectionWriter, MatchesKnownSections) {
    struct Case {
        const char* name;
        SectionHeader header;
        std::vector<uint32_t> u32s;
        const char* bytes;
    } cases[] = {
        {"game code", {SectionTag('g', 'c')}, {0x00010002}, "01 01 63 67 04 00 00 00 02 00 01 00"},
        {"event 0xB001", {SectionTag('e', 'o')}, {0x10000, 1}, "01 01 6F 65 08 00 00 00 00 00 01 00 01 00 00 00"},
        {"event 0x1001", {SectionTag('e', 'o')}, {uint32_t(-99)}, "01 01 6F 65 04 00 00 00 9D FF FF FF"},
        {"event 0x1015", {SectionTag('e', 'o')}, {}, "01 01 6F 65 00 00 00 00"},
        {"empty friend list", {SectionTag('F', 'l')}, {0}, "01 01 6C 46 04 00 00 00 00 00 00 00"},
        {"call request key", {SectionTag('f', 'o')}, {0x12}, "01 01 6F 66 04 00 00 00 12 00 00 00"},
        {"user info v3", {SectionTag('u', 'i'), 3}, {}, "01 03 69 75 00 00 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZTSimpleStream stream;
        {
            // The section closes at the end of this block. Compared any earlier, the payload would
            // still hold the zero length the constructor wrote.
            CZTSerializableEncoder section(stream, c.header);
            for (uint32_t v : c.u32s) section.EncodeU32(v);
        }
        EXPECT_BYTES(PayloadOf(stream), Hex(c.bytes));
    }
}

// The outer length covers the inner section with its header: 4 for the count, 8 + 4 for the item
// and 1 for the last byte make 17, or 11 in hex. Close measures up to the current position, so an
// outer section closed too early would leave out whatever the inner one wrote later.
TEST(SectionWriter, ClosesNestedSectionsInnerFirst) {
    CZTSimpleStream stream;
    {
        CZTSerializableEncoder list(stream, {SectionTag('F', 'l')});
        list.EncodeU32(1);
        {
            CZTSerializableEncoder item(stream, {SectionTag('u', 'i'), 3});
            item.EncodeU32(7);
        }
        // Written after the inner section ended: patching a length must leave the position at the
        // end of the payload.
        list.EncodeU8(0xEE);
    }
    EXPECT_BYTES(PayloadOf(stream),
                 Hex("01 01 6C 46 11 00 00 00  01 00 00 00  01 03 69 75 04 00 00 00 07 00 00 00  EE"));
}

// Failure belongs to the stream and not to one section, so a write that fails in the inner section
// makes both Close calls return nullopt, although the outer section's own fields are small.
TEST(SectionWriter, ReportsAWriteWithoutRoomAsFailure) {
    CZTSimpleStream stream;
    const uint8_t small[4] = {1, 2, 3, 4};
    std::optional<uint32_t> inner;
    std::optional<uint32_t> outer;
    {
        CZTSerializableEncoder outerSection(stream, {SectionTag('f', 'o')});
        outerSection.EncodeU32(1);
        {
            CZTSerializableEncoder innerSection(stream, {SectionTag('u', 'i')});
            // No frame holds this many bytes: the room is refused before any byte is read.
            innerSection.EncodeBinary(small, 0xFFFFFFF0);
            innerSection.EncodeU32(2);  // later writes must not revive the stream
            inner = innerSection.Close();
        }
        outerSection.EncodeU32(3);
        outer = outerSection.Close();
    }
    EXPECT_EQ(inner, std::nullopt);
    EXPECT_EQ(outer, std::nullopt);
    EXPECT_TRUE(stream.HasFailed());
    EXPECT_FALSE(stream.IsValid());
    // A failed stream yields no frame, so a payload with a field missing cannot be taken for a
    // complete one.
    EXPECT_EQ(stream.Encrypt(0), 0);
    EXPECT_EQ(stream.GetFrame(), nullptr);
    EXPECT_EQ(stream.GetFrameSize(), 0u);

    stream.Clear();  // a new encode starts afresh
    {
        CZTSerializableEncoder section(stream, {SectionTag('f', 'o')});
        section.EncodeU32(0x12);
        EXPECT_EQ(section.Close(), 4u);
    }
    EXPECT_BYTES(PayloadOf(stream), Hex("01 01 6F 66 04 00 00 00 12 00 00 00"));
}

// Narrow text always travels as UTF-16, whatever its code page. The three bytes E4 B8 AD are one
// unit, 0x4E2D, so the length byte is 1 << 2 = 04 and the unit follows as 2D 4E. An unknown page
// still writes a length, 0, which keeps the fields behind it in place.
TEST(SectionWriter, ConvertsNarrowTextThroughTheStreamCodePage) {
    struct Case {
        uint32_t codePage;
        const char* text;
        const char* bytes;
    } cases[] = {
        {0, "\xE4\xB8\xAD", "04 2D 4E"},        // UTF-8 中
        {65001, "A\xC3\xA9", "08 41 00 E9 00"},
        {1252, "\xE9\x80", "08 E9 00 AC 20"},   // é €
        {54321, "abc", "00"},                   // a code page this system does not know
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        CZTSimpleStream stream;
        // The writer asks the stream for the code page at each conversion, so it has to be set
        // before the text is written.
        stream.SetCodePage(c.codePage);
        CZTStreamWriter(stream).EncodeStringA(c.text);
        EXPECT_BYTES(PayloadOf(stream), Hex(c.bytes));
    }
}

// ---- reading ----

TEST(SectionReader, AcceptsByTagAndSkipsUnknownFields) {
    // The two sections differ in version and layout but share a tag, which is all the decoder
    // compares.
    CZTSimpleStream stream;
    // An "fo" section with two u32 fields, then a second section.
    Attach(stream, Hex("01 07 6F 66 08 00 00 00 11 00 00 00 22 00 00 00  02 01 6F 66 04 00 00 00 33 00 00 00"));
    {
        CZTSerializableDecoder mismatch(stream, SectionTag('e', 'o'));
        EXPECT_FALSE(mismatch.IsAccepted());
        EXPECT_EQ(stream.GetPosition(), 8u);  // back at the section's first byte
    }
    EXPECT_EQ(stream.GetPosition(), 8u);
    {
        CZTSerializableDecoder section(stream, SectionTag('f', 'o'));
        ASSERT_TRUE(section.IsAccepted());  // version 7 is not checked
        EXPECT_EQ(section.GetLayout(), 1);
        EXPECT_EQ(section.DecodeU32(), 0x11u);  // the reader knows one field of two
    }
    // The decoder's end skipped the unread 0x22: 8 header bytes and 8 body bytes lie behind the
    // position, although only one field was read.
    EXPECT_EQ(stream.GetPosition(), 8u + 16);
    {
        CZTSerializableDecoder section(stream, SectionTag('f', 'o'));
        ASSERT_TRUE(section.IsAccepted());
        EXPECT_EQ(section.GetLayout(), 2);
        EXPECT_EQ(section.DecodeU32(), 0x33u);
        // Fields the section does not have read as 0 or empty, and nothing moves.
        char16_t text[4] = u"abc";
        EXPECT_EQ(section.DecodeU32(), 0u);
        EXPECT_EQ(section.DecodeU8(), 0u);
        // With nothing left the length reads as 0, which counts as an empty text and clears the
        // buffer. A text whose units are cut off leaves the buffer alone instead.
        EXPECT_EQ(std::u16string(section.DecodeStringW(text, 4)), u"");
        EXPECT_EQ(std::u16string(section.DecodeAllocStringW()), u"");
        EXPECT_EQ(stream.GetPosition(), stream.PayloadEnd());
    }
}

// The payload holds enough bytes for the first read, but the section does not, and the nearer
// bound decides.
TEST(SectionReader, KeepsEveryReadInsideTheSection) {
    CZTSimpleStream stream;
    // Body of 3 bytes; the payload goes on behind it.
    Attach(stream, Hex("01 01 6F 66 03 00 00 00 AA BB CC  DD EE FF 00"));
    CZTSerializableDecoder section(stream, SectionTag('f', 'o'));
    ASSERT_TRUE(section.IsAccepted());
    EXPECT_EQ(section.DecodeU32(), 0u);
    // 8 for the start of the payload and 8 for the section header: the refused u32 moved nothing.
    EXPECT_EQ(stream.GetPosition(), 16u);
    // A refused read does not end the section; a smaller field can still be taken from the same
    // place.
    EXPECT_EQ(section.DecodeU16(), 0xBBAAu);
    EXPECT_EQ(section.DecodeU16(), 0u);
    EXPECT_EQ(section.DecodeU8(), 0xCCu);
    EXPECT_EQ(section.Remaining(), 0u);
}

// The length byte 28 is 0x28 >> 2 = 10 units, or 20 bytes, with 4 there. In 32 bits, 2^31 units
// would double to 0 bytes and 2^31 + 1 to 2, and both would seem to fit.
TEST(SectionReader, TextsAndBlobsThatRunPastTheBoundConsumeOnlyTheirLength) {
    struct Case {
        const char* name;
        const char* body;  // the section body; the payload ends with it
        uint32_t consumed;
    } cases[] = {
        {"10 units, 2 there", "28 41 00 42 00", 1},
        {"2^31 units: twice the count wraps 32 bits", "03 00 00 00 80 41 00", 5},
        {"2^31 + 1 units", "03 01 00 00 80 41 00 42 00", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> payload = Hex("01 01 6F 66");
        const std::vector<uint8_t> body = Hex(c.body);
        qtest::PutU32(payload, uint32_t(body.size()));
        payload.insert(payload.end(), body.begin(), body.end());
        // Each kind of read moves the position, so each gets a fresh stream over the same payload.
        for (int read = 0; read < 4; ++read) {
            CZTSimpleStream stream;
            Attach(stream, payload);
            CZTSerializableDecoder section(stream, SectionTag('f', 'o'));
            char16_t text[4] = u"abc";
            char narrow[4] = "xyz";
            uint8_t blob[4] = {9, 9, 9, 9};
            switch (read) {
                // The readers differ in what they leave behind: this one does not touch its
                // buffer, while the narrow one below converts the empty text it was given and so
                // overwrites "xyz".
                case 0: EXPECT_EQ(std::u16string(section.DecodeStringW(text, 4)), u"abc"); break;
                case 1: EXPECT_EQ(std::u16string(section.DecodeAllocStringW()), u""); break;
                case 2: EXPECT_STREQ(section.DecodeStringA(narrow, 4), ""); break;
                case 3:
                    EXPECT_EQ(section.DecodeBinary(blob, 4), 0u);
                    EXPECT_BYTES(blob, Hex("09 09 09 09"));
                    break;
            }
            // 8 to the payload, 8 for the section header, then the length alone.
            EXPECT_EQ(stream.GetPosition(), 16 + c.consumed);
        }
    }
}

TEST(SectionReader, CutsLongTextsToTheBufferAndMovesOverAllOfThem) {
    std::u16string forty;
    for (int i = 0; i < 40; ++i) forty.push_back(char16_t(u'a' + i % 26));
    CZTSimpleStream stream;
    CZTStreamWriter writer(stream);
    writer.EncodeStringW(forty);
    writer.EncodeBinary("0123456789", 10);
    writer.EncodeStringW(u"end");
    stream.Rewind(false);

    CZTSimpleStreamDecoder decoder(stream);
    char16_t buffer[32];
    // One of the 32 places is for the terminator, so 31 units are kept.
    EXPECT_EQ(std::u16string(decoder.DecodeStringW(buffer, 32)), forty.substr(0, 31));
    // All 40 units are passed, not just the 31 kept: one length byte, as 40 is below 0x40, and 80
    // bytes of text.
    EXPECT_EQ(stream.GetPosition(), 8u + 1 + 80);
    char bytes[4] = {};
    EXPECT_EQ(decoder.DecodeBinary(bytes, 4), 4u);
    EXPECT_EQ(std::string(bytes, 4), "0123");
    // Reading "end" here shows that the blob's last six bytes were skipped as well.
    EXPECT_EQ(std::u16string(decoder.DecodeAllocStringW()), u"end");

    // Capacity 0 and maximum 0 store nothing (never "everything") and still move over the field.
    stream.Rewind(false);
    char16_t untouched[1] = {u'x'};
    // The decoder made before the rewind can go on, because the position is kept in the stream and
    // not in the decoder.
    decoder.DecodeStringW(untouched, 0);
    EXPECT_EQ(untouched[0], u'x');
    EXPECT_EQ(decoder.DecodeBinary(nullptr, 0), 0u);
    char narrow[1] = {'x'};
    // The buffer comes back even with size 0; null would mean that there was no text.
    EXPECT_EQ(decoder.DecodeStringA(narrow, 0), narrow);
    EXPECT_EQ(narrow[0], 'x');
    EXPECT_EQ(stream.GetPosition(), stream.PayloadEnd());
}

// The sizes are in bytes and include the terminator. Size 3 leaves 2 bytes for "h" and the
// two-byte é, so only "h" stays; size 4 holds both. Either way the position moves over the whole
// text, and the next read starts at the next one.
TEST(SectionReader, ConvertsNarrowTextsWholeOrCutAtACharacter) {
    CZTSimpleStream stream;
    CZTStreamWriter writer(stream);
    writer.EncodeStringW(u"h\u00e9llo");
    writer.EncodeStringW(u"\u4e2d\u6587\u5b57");  // 3 units, 9 bytes in UTF-8
    writer.EncodeStringW(u"h\u00e9llo");
    writer.EncodeStringW(u"\u00e9\u20ac");
    stream.Rewind(false);

    CZTSimpleStreamDecoder decoder(stream);
    char cut[3];
    EXPECT_STREQ(decoder.DecodeStringA(cut, 3), "h");  // é does not fit whole in 2 bytes
    // Three units become nine bytes, so the decoder has to size this buffer from the converted
    // text and not from the unit count.
    EXPECT_STREQ(decoder.DecodeAllocStringA(), "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97");
    char fits[4];
    EXPECT_STREQ(decoder.DecodeStringA(fits, 4), "h\xC3\xA9");
    // Takes effect from the next conversion, in a decoder that already exists: é and € are now one
    // byte each.
    stream.SetCodePage(1252);
    EXPECT_STREQ(decoder.DecodeAllocStringA(), "\xE9\x80");
}

// A plain decoder tells a missing text from an empty one, by null or by an untouched buffer. A
// section decoder does not: its fields may be absent, and absent reads as empty.
TEST(SectionReader, SimpleAndSectionReadersDifferOnMissingTexts) {
    CZTSimpleStream stream;
    stream.Clear();  // not valid: nothing can be read
    char16_t text[4] = u"abc";
    {
        CZTSimpleStreamDecoder simple(stream);
        EXPECT_EQ(std::u16string(simple.DecodeStringW(text, 4)), u"abc");
        EXPECT_EQ(simple.DecodeAllocStringW(), nullptr);
        EXPECT_EQ(simple.DecodeAllocStringA(), nullptr);
        EXPECT_EQ(simple.DecodeU32(), 0u);
    }
    CZTSerializableDecoder section(stream, SectionTag('f', 'o'));
    // Not accepted, yet the section rules still hold below: they come with the kind of decoder,
    // not with a matching tag.
    EXPECT_FALSE(section.IsAccepted());
    // The buffer still held "abc" from the read above, so it was this call that emptied it.
    EXPECT_EQ(std::u16string(section.DecodeStringW(text, 4)), u"");
    EXPECT_EQ(std::u16string(section.DecodeAllocStringW()), u"");
}

// The body starts at 16, and 16 + 0xFFFFFFF0 is 2^32, which is 0 in 32 bits. The section end is
// therefore kept in 64 bits; wrapped, it would lie before the position and the four bytes that are
// there could not be read.
TEST(SectionReader, EndsASectionThatClaimsTooMuchAtThePayloadEnd) {
    struct Case {
        const char* length;
    } cases[] = {{"10 00 00 00"}, {"F0 FF FF FF"}, {"FF FF FF FF"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<uint8_t> payload = Hex("01 01 6F 66");
        const std::vector<uint8_t> length = Hex(c.length);
        payload.insert(payload.end(), length.begin(), length.end());
        qtest::PutU32(payload, 0x55);
        CZTSimpleStream stream;
        Attach(stream, payload);
        {
            CZTSerializableDecoder section(stream, SectionTag('f', 'o'));
            ASSERT_TRUE(section.IsAccepted());
            // The smaller of section end and payload end counts, so four bytes remain whatever the
            // header claims.
            EXPECT_EQ(section.Remaining(), 4u);
            EXPECT_EQ(section.DecodeU32(), 0x55u);
            EXPECT_EQ(section.DecodeU32(), 0u);
        }
        // The destructor goes to the same smaller bound, never to the claimed end.
        EXPECT_EQ(stream.GetPosition(), stream.PayloadEnd());
    }
}

// The outer header has layout 2 and the item layout 1. The decoder only reports the layout; the
// nested section is read the same way under either.
TEST(SectionReader, ReadsNestedSectionsAndTheirLayout) {
    CZTSimpleStream stream;
    Attach(stream, Hex("02 01 6C 46 11 00 00 00  01 00 00 00  01 03 69 75 04 00 00 00 07 00 00 00  EE"));
    CZTSerializableDecoder list(stream, SectionTag('F', 'l'));
    ASSERT_TRUE(list.IsAccepted());
    EXPECT_EQ(list.GetLayout(), 2);
    EXPECT_EQ(list.DecodeU32(), 1u);
    {
        // A refused tag puts the position back at the item's header, so a caller can try one tag
        // after another.
        CZTSerializableDecoder wrong(stream, SectionTag('a', 'i'));
        EXPECT_FALSE(wrong.IsAccepted());
    }
    {
        CZTSerializableDecoder item(stream, SectionTag('u', 'i'));
        ASSERT_TRUE(item.IsAccepted());
        EXPECT_EQ(item.GetSectionLength(), 4u);
        EXPECT_EQ(item.DecodeU32(), 7u);
    }
    // The item's end left the position on the byte behind it, and the list carries on there within
    // its own bound.
    EXPECT_EQ(list.DecodeU8(), 0xEEu);
}

// Texts and blobs are copied in steps whose sizes depend on the field's length: every length up to
// past the longest short copy, into buffers of exactly the field's size so that ASan sees any
// overrun, with a field after them that must stay whole.
TEST(SectionReader, ReadsBackTextsAndBlobsOfEveryShortLength) {
    // Blobs are copied as n bytes and texts as 2n, so blobs alone reach the odd sizes. Lengths up
    // to 140 pass both the change to a plain copy above 128 bytes and the change to a two-byte
    // length at 64.
    std::vector<uint32_t> lengths;
    for (uint32_t n = 0; n <= 140; ++n) lengths.push_back(n);
    lengths.push_back(1000);
    for (const uint32_t n : lengths) {
        SCOPED_TRACE(n);
        std::u16string text;
        std::vector<uint8_t> blob;
        for (uint32_t i = 0; i < n; ++i) {
            // No unit may be 0, since the text is written up to its first terminator; these run
            // from 0x100 upwards.
            text.push_back(char16_t(0x100 + i * 7));
            // The bytes repeat only after 256 steps, so a sixteen-byte step copied to or from the
            // wrong place shows.
            blob.push_back(uint8_t(i * 13 + 5));
        }
        CZTSimpleStream stream;
        {
            CZTSerializableEncoder section(stream, {SectionTag('l', 'n')});
            section.EncodeStringW(text.c_str());
            section.EncodeBinary(blob.data(), blob.size());
            section.EncodeU32(0xA5A5A5A5);
        }
        stream.Rewind(false);
        CZTSerializableDecoder section(stream, SectionTag('l', 'n'));
        ASSERT_TRUE(section.IsAccepted());
        // Room for the terminator too, so nothing is cut; the x filling shows whether it was
        // written.
        std::vector<char16_t> units(n + 1, u'x');
        section.DecodeStringW(units.data(), n + 1);
        EXPECT_EQ(std::u16string(units.data(), n), text);
        EXPECT_EQ(units[n], 0);
        std::vector<uint8_t> bytes(n, 0xEE);
        // For n = 0 the pointer may be null, which is fine because an empty blob returns before
        // any copy.
        EXPECT_EQ(section.DecodeBinary(bytes.data(), n), n);
        EXPECT_EQ(bytes, blob);
        // Comes out whole only if both fields before it were consumed to the byte.
        EXPECT_EQ(section.DecodeU32(), 0xA5A5A5A5u);
    }
}

TEST(SectionReader, ReadsEveryFieldKindBack) {
    CZTSimpleStream stream;
    {
        CZTSerializableEncoder section(stream, {SectionTag('f', 'o')});
        section.EncodeU8(0xFE);
        section.EncodeU16(0xBEEF);
        section.EncodeU32(0xCAFEBABE);
        section.EncodeU64(0xFFEEDDCCBBAA9988);
        section.EncodeInt64(-2);
        // The last character lies outside the 16-bit range and takes two units, so the length
        // counts 7.
        section.EncodeStringW(u"wide \U0001F600");
        section.EncodeStringA("narrow");
        // The size is passed along because a blob may hold zero bytes, here as its first.
        section.EncodeBinary("\x00\x01", 2);
    }
    stream.Rewind(false);
    CZTSerializableDecoder section(stream, SectionTag('f', 'o'));
    ASSERT_TRUE(section.IsAccepted());
    EXPECT_EQ(section.DecodeU8(), 0xFEu);
    EXPECT_EQ(section.DecodeU16(), 0xBEEFu);
    EXPECT_EQ(section.DecodeU32(), 0xCAFEBABEu);
    EXPECT_EQ(section.DecodeU64(), 0xFFEEDDCCBBAA9988u);
    // The sign survives because the writer extended it over all 8 bytes.
    EXPECT_EQ(section.DecodeInt64(), -2);
    EXPECT_EQ(std::u16string(section.DecodeAllocString()), u"wide \U0001F600");
    char narrow[16];
    EXPECT_STREQ(section.DecodeStringA(narrow, 16), "narrow");
    uint8_t blob[8] = {};
    // The result is the blob's own size when the buffer is larger; the rest of the buffer is not
    // written.
    EXPECT_EQ(section.DecodeBinary(blob, 8), 2u);
    EXPECT_EQ(blob[1], 1);
    // Nothing is left over, so the readers took exactly what the writers put in.
    EXPECT_EQ(section.Remaining(), 0u);
}

}  // namespace
