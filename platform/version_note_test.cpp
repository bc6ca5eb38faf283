/*
 * Checks the note decoder on ELF images built in memory, then on the running test binary. Note
 * lays out a single note, ElfWithNotes wraps segments of notes into a 32-bit or 64-bit image, and
 * Find runs the decoder over it with a bounds-checked reader. The damage cases start from an image
 * that is first shown to decode, so a result of 0 comes from the one change made to it.
 */
#include "platform/version_note.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>
#include <vector>

#include "platform/testing/golden.h"

namespace {

// A minimal little-endian ELF image: header, one program header per note segment, the segments.
std::vector<uint8_t> ElfWithNotes(bool wide, const std::vector<std::vector<uint8_t>>& segments) {
    const std::size_t ehsize = wide ? 64 : 52, phsize = wide ? 56 : 32;
    std::vector<uint8_t> out(ehsize, 0);
    std::memcpy(out.data(), "\x7f" "ELF", 4);
    out[4] = wide ? 2 : 1;
    out[5] = 1;
    const auto put = [&out](std::size_t at, uint64_t v, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // The program headers follow the ELF header directly, so their offset equals the header's
    // size.
    put(wide ? 0x20 : 0x1C, ehsize, wide ? 8 : 4);
    put(wide ? 0x36 : 0x2A, phsize, 2);
    put(wide ? 0x38 : 0x2C, segments.size(), 2);
    // Segment data starts behind all program headers: with one segment in a 64-bit image, at 64 +
    // 56 = 120.
    uint64_t dataAt = ehsize + phsize * segments.size();
    for (const auto& seg : segments) {
        std::vector<uint8_t> ph(phsize, 0);
        ph[0] = 4;  // PT_NOTE
        for (std::size_t i = 0; i < (wide ? 8u : 4u); ++i) {
            ph[(wide ? 0x08 : 0x04) + i] = static_cast<uint8_t>(dataAt >> (8 * i));
            ph[(wide ? 0x20 : 0x10) + i] = static_cast<uint8_t>(seg.size() >> (8 * i));
        }
        ph[wide ? 0x30 : 0x1C] = 4;
        out.insert(out.end(), ph.begin(), ph.end());
        dataAt += seg.size();
    }
    for (const auto& seg : segments) out.insert(out.end(), seg.begin(), seg.end());
    return out;
}

// The size fields hold the unpadded lengths while the bytes are padded to 4. "Quor" with 8
// descriptor bytes gives 12 + 5 = 17, padded to 20, then 28 in all.
std::vector<uint8_t> Note(const char* name, uint32_t type, std::vector<uint8_t> desc) {
    std::vector<uint8_t> out;
    const std::size_t nameSize = std::strlen(name) + 1;
    qtest::PutU32(out, static_cast<uint32_t>(nameSize));
    qtest::PutU32(out, static_cast<uint32_t>(desc.size()));
    qtest::PutU32(out, type);
    out.insert(out.end(), name, name + nameSize);
    out.resize((out.size() + 3) / 4 * 4, 0);
    out.insert(out.end(), desc.begin(), desc.end());
    out.resize((out.size() + 3) / 4 * 4, 0);
    return out;
}

std::vector<uint8_t> VersionDesc(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    std::vector<uint8_t> out;
    qtest::PutU32(out, static_cast<uint32_t>(a) << 16 | b);
    qtest::PutU32(out, static_cast<uint32_t>(c) << 16 | d);
    return out;
}

uint64_t Find(const std::vector<uint8_t>& image) {
    return plat::FindVersionNote(image.size(), [&image](uint64_t offset, void* out, std::size_t n) {
        // Keeps the reader's contract: a range that leaves the image is refused, not shortened.
        if (offset > image.size() || n > image.size() - offset) return false;
        std::memcpy(out, image.data() + offset, n);
        return true;
    });
}

TEST(VersionNote, FindsOurNoteBesideOthers) {
    const auto build = Note("GNU", 3, std::vector<uint8_t>(20, 0xAB));
    for (bool wide : {true, false}) {
        std::vector<uint8_t> seg = build;
        const auto ours = Note("Quor", 1, VersionDesc(2, 0, 0, 0));
        seg.insert(seg.end(), ours.begin(), ours.end());
        // Both notes share a segment here, so the decoder has to step over the first one's padded
        // 20-byte descriptor; the next case puts them into separate segments.
        EXPECT_EQ(Find(ElfWithNotes(wide, {seg})), 0x0002000000000000u) << wide;
        // Highest fields stay unsigned: 1.65535.65535.65535 is below 2.0.0.0.
        const uint64_t high = Find(ElfWithNotes(wide, {build, Note("Quor", 1, VersionDesc(1, 65535, 65535, 65535))}));
        EXPECT_EQ(high, 0x0001FFFFFFFFFFFFu);
        EXPECT_LT(high, 0x0002000000000000u);
    }
}

TEST(VersionNote, IgnoresLookAlikesAndDamage) {
    const auto ours = Note("Quor", 1, VersionDesc(1, 2, 3, 4));
    ASSERT_EQ(Find(ElfWithNotes(true, {ours})), 0x0001000200030004u);
    EXPECT_EQ(Find(ElfWithNotes(true, {Note("Quor", 2, VersionDesc(1, 2, 3, 4))})), 0u);      // other type
    EXPECT_EQ(Find(ElfWithNotes(true, {Note("Quo", 1, VersionDesc(1, 2, 3, 4))})), 0u);       // other name
    EXPECT_EQ(Find(ElfWithNotes(true, {Note("Quor", 1, std::vector<uint8_t>(4, 1))})), 0u);  // short desc
    EXPECT_EQ(Find(ElfWithNotes(true, {})), 0u);

    auto image = ElfWithNotes(true, {ours});
    // Even the longest cut lacks the last descriptor byte, so the segment's recorded length no
    // longer fits the image and is passed over. Shorter cuts already fail on the program header
    // table or the ELF header.
    for (std::size_t cut = 0; cut < image.size(); ++cut) {
        EXPECT_EQ(Find(std::vector<uint8_t>(image.begin(), image.begin() + static_cast<long>(cut))), 0u) << cut;
    }
    auto bigEndian = image;
    bigEndian[5] = 2;
    EXPECT_EQ(Find(bigEndian), 0u);
    auto hugeName = image;
    // The note starts at 64 + 56 = 120 with its name size, whose lowest and highest bytes are set,
    // making it 0xFF0000FF.
    hugeName[64 + 56] = 0xFF;  // name size of the note far beyond its segment
    hugeName[64 + 56 + 3] = 0xFF;
    EXPECT_EQ(Find(hugeName), 0u);
}

TEST(VersionNote, ThisBinaryCarriesItsBuildVersion) {
    // 0 also means that no note was found, so without this check the comparison below could pass
    // on a missing note.
    EXPECT_NE(plat::BuiltVersion(), 0u);
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    ASSERT_GT(n, 0);
    // readlink writes no terminator, so the string is built from the returned length.
    EXPECT_EQ(plat::ReadVersionNote(std::string(buf, static_cast<std::size_t>(n))), plat::BuiltVersion());
    EXPECT_EQ(plat::ReadVersionNote("/nonexistent/file"), 0u);
}

}  // namespace
