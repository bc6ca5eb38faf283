/*
 * Embeds the build version in the binary as an ELF note and reads such a note back from any ELF
 * file. ReadVersionNote opens the file and hands FindVersionNote a reader bound to its size; that
 * one checks the ELF header, goes through the program headers and loads each acceptable note
 * segment for ScanNotes to search. The first match wins. Offsets and sizes taken from the image
 * are compared with what is left before they are used, and 0 stands for every kind of failure.
 */
#include "platform/version_note.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/file_io.h"

// Two steps are needed because # does not expand its operand: the outer macro expands the version
// macro to its number, the inner one quotes that number.
#define QUOR_NOTE_STR2(x) #x
#define QUOR_NOTE_STR(x) QUOR_NOTE_STR2(x)

// The note itself, in assembly so that no compiler instrumentation pads or moves it. Allocated
// (flag "a"), so the linker puts it into a PT_NOTE segment of every binary that links this file.
asm(".pushsection .note.quor.version,\"a\",%note\n"
    ".balign 4\n"
    ".long 5\n"  // name size, "Quor" and its terminator
    ".long 8\n"  // descriptor size
    ".long 1\n"  // kVersionNoteType
    ".asciz \"Quor\"\n"
    ".balign 4\n"
    ".long (" QUOR_NOTE_STR(QUOR_VERSION_MAJOR) " << 16) | " QUOR_NOTE_STR(QUOR_VERSION_MINOR) "\n"
    ".long (" QUOR_NOTE_STR(QUOR_VERSION_PATCH) " << 16) | " QUOR_NOTE_STR(QUOR_VERSION_TWEAK) "\n"
    ".popsection\n");

namespace plat {
namespace {

constexpr uint32_t kPtNote = 4;
constexpr char kNoteName[] = "Quor";  // with its terminator, 5 bytes

uint64_t Le(const uint8_t* p, std::size_t n) {
    uint64_t v = 0;
    // Starts at the highest byte, so the bytes 02 01 give 0x01 first and then 0x0102.
    for (std::size_t i = n; i-- > 0;) v = v << 8 | p[i];
    return v;
}

// Walks the notes of one segment; 0 when none of them is ours.
uint64_t ScanNotes(const std::vector<uint8_t>& seg, uint64_t align) {
    // Rounds up to the alignment: a name of 5 bytes takes (5 + 3) / 4 * 4 = 8.
    const auto padded = [align](uint64_t n) { return (n + align - 1) / align * align; };
    std::size_t pos = 0;
    // pos never passes seg.size(), so the subtraction cannot wrap; 12 bytes are the three size and
    // type words before each name.
    while (seg.size() - pos >= 12) {
        const uint64_t nameSize = Le(&seg[pos], 4), descSize = Le(&seg[pos + 4], 4), type = Le(&seg[pos + 8], 4);
        pos += 12;
        const uint64_t left = seg.size() - pos;
        // The name is tested first, so that the subtraction in the second test cannot wrap. Both
        // sizes come from 32-bit fields, so rounding them up in 64 bits cannot overflow.
        if (padded(nameSize) > left || padded(descSize) > left - padded(nameSize)) return 0;
        const uint8_t* name = &seg[pos];
        const uint8_t* desc = name + padded(nameSize);
        if (type == kVersionNoteType && nameSize == sizeof kNoteName && descSize == 8 &&
            std::memcmp(name, kNoteName, sizeof kNoteName) == 0) {
            // The first word goes on top: 0x00010002 and 0x00030004 give 0x0001000200030004, the
            // layout BuiltVersion uses.
            return Le(desc, 4) << 32 | Le(desc + 4, 4);
        }
        pos += static_cast<std::size_t>(padded(nameSize) + padded(descSize));
    }
    return 0;
}

}  // namespace

uint64_t BuiltVersion() {
    return static_cast<uint64_t>(QUOR_VERSION_MAJOR) << 48 | static_cast<uint64_t>(QUOR_VERSION_MINOR) << 32 |
           static_cast<uint64_t>(QUOR_VERSION_PATCH) << 16 | static_cast<uint64_t>(QUOR_VERSION_TWEAK);
}

uint64_t FindVersionNote(uint64_t size, const ReadAt& readAt) {
    uint8_t header[64] = {};
    // A 32-bit header has 52 bytes and a 64-bit one 64, so a file between the two is read only as
    // far as the shorter header.
    if (size < 52 || !readAt(0, header, size < sizeof header ? 52 : sizeof header)) return 0;
    if (std::memcmp(header, "\x7f" "ELF", 4) != 0 || header[5] != 1) return 0;  // little-endian only
    const bool wide = header[4] == 2;
    if (!wide && header[4] != 1) return 0;
    if (wide && size < 64) return 0;
    const uint64_t phoff = wide ? Le(header + 0x20, 8) : Le(header + 0x1C, 4);
    const uint64_t phentsize = Le(header + (wide ? 0x36 : 0x2A), 2);
    const uint64_t phnum = Le(header + (wide ? 0x38 : 0x2C), 2);
    // Entries must hold at least the bytes read below. Count and entry size are 16-bit fields, so
    // their product cannot overflow.
    if (phentsize < (wide ? 56u : 32u) || phoff > size || phnum * phentsize > size - phoff) return 0;
    for (uint64_t i = 0; i < phnum; ++i) {
        uint8_t ph[56] = {};
        if (!readAt(phoff + i * phentsize, ph, wide ? 56 : 32)) return 0;
        if (Le(ph, 4) != kPtNote) continue;
        const uint64_t offset = wide ? Le(ph + 0x08, 8) : Le(ph + 0x04, 4);
        const uint64_t length = wide ? Le(ph + 0x20, 8) : Le(ph + 0x10, 4);
        const uint64_t align = (wide ? Le(ph + 0x30, 8) : Le(ph + 0x1C, 4)) == 8 ? 8 : 4;
        // An unusable segment is passed over, not fatal: a later one may still hold the note.
        if (offset > size || length > size - offset || length > kMaxNoteSegmentBytes || length < 12) continue;
        std::vector<uint8_t> seg(static_cast<std::size_t>(length));
        if (!readAt(offset, seg.data(), seg.size())) return 0;
        if (const uint64_t version = ScanNotes(seg, align)) return version;
    }
    return 0;
}

uint64_t ReadVersionNote(const std::string& path) {
    const int fd = OpenRegularFile(path);
    if (fd < 0) return 0;
    struct stat st {};
    uint64_t version = 0;
    if (::fstat(fd, &st) == 0) {
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        version = FindVersionNote(size, [fd, size](uint64_t offset, void* out, std::size_t length) {
            if (offset > size || length > size - offset) return false;
            auto* p = static_cast<uint8_t*>(out);
            while (length > 0) {
                const ssize_t r = ::pread(fd, p, length, static_cast<off_t>(offset));
                // pread gives 0 when the file has shrunk since fstat, which ends the read as a
                // failure.
                if (r <= 0) return false;
                p += r;
                offset += static_cast<uint64_t>(r);
                length -= static_cast<std::size_t>(r);
            }
            return true;
        });
    }
    ::close(fd);
    return version;
}

}  // namespace plat
