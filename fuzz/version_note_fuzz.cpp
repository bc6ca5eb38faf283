// Version notes are read from any file a caller names: the ELF walk stays inside the image, and what
// it finds is really there. Two properties:
// - a version found in the input is the descriptor of a "Quor" note of type 1 that the input holds;
// - round trip: the version the input's first 8 bytes spell, put in a note of an ELF image (32- or
//   64-bit, after a note segment made of the rest of the input), is found again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/version_note.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

uint64_t Find(const std::vector<uint8_t>& image) {
    return plat::FindVersionNote(image.size(), [&image](uint64_t offset, void* out, std::size_t n) {
        if (offset > image.size() || n > image.size() - offset) return false;
        std::memcpy(out, image.data() + offset, n);
        return true;
    });
}

void PutLe(std::vector<uint8_t>& out, std::size_t at, uint64_t v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Header (name size 5, descriptor size 8, type 1), "Quor" and its terminator padded to 8, descriptor.
std::vector<uint8_t> OurNote(uint64_t version) {
    std::vector<uint8_t> note(28, 0);
    PutLe(note, 0, 5, 4);
    PutLe(note, 4, 8, 4);
    PutLe(note, 8, plat::kVersionNoteType, 4);
    std::memcpy(&note[12], "Quor", 5);
    PutLe(note, 20, version >> 32, 4);
    PutLe(note, 24, version & 0xFFFFFFFFu, 4);
    return note;
}

bool HoldsNote(const uint8_t* data, std::size_t size, uint64_t version) {
    const std::vector<uint8_t> note = OurNote(version);
    for (std::size_t at = 0; at + note.size() <= size; ++at) {
        // The three padding bytes after the name may hold anything.
        if (std::memcmp(data + at, note.data(), 17) == 0 && std::memcmp(data + at + 20, &note[20], 8) == 0) return true;
    }
    return false;
}

// An ELF image with two note segments: `other` (any bytes), then `note`.
std::vector<uint8_t> Image(bool wide, const std::vector<uint8_t>& other, const std::vector<uint8_t>& note) {
    const std::size_t ehsize = wide ? 64 : 52, phsize = wide ? 56 : 32;
    std::vector<uint8_t> out(ehsize + 2 * phsize, 0);
    std::memcpy(out.data(), "\x7f" "ELF", 4);
    out[4] = wide ? 2 : 1;
    out[5] = 1;
    PutLe(out, wide ? 0x20 : 0x1C, ehsize, wide ? 8 : 4);
    PutLe(out, wide ? 0x36 : 0x2A, phsize, 2);
    PutLe(out, wide ? 0x38 : 0x2C, 2, 2);
    std::size_t at = out.size();
    const std::vector<uint8_t>* segments[] = {&other, &note};
    for (std::size_t i = 0; i < 2; ++i) {
        const std::size_t ph = ehsize + i * phsize;
        out[ph] = 4;  // PT_NOTE
        PutLe(out, ph + (wide ? 0x08 : 0x04), at, wide ? 8 : 4);
        PutLe(out, ph + (wide ? 0x20 : 0x10), segments[i]->size(), wide ? 8 : 4);
        out[ph + (wide ? 0x30 : 0x1C)] = 4;
        at += segments[i]->size();
    }
    for (const auto* seg : segments) out.insert(out.end(), seg->begin(), seg->end());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> input(data, data + size);  // exactly its size, so a read past it is seen
    if (const uint64_t found = Find(input)) Check(HoldsNote(data, size, found));

    if (size < 9) return 0;
    uint64_t version = 0;
    std::memcpy(&version, data, 8);
    const bool wide = data[8] & 1;
    // The other segment may hold a note of ours too; then the first one found counts.
    std::vector<uint8_t> other(data + 9, data + size);
    other.resize(other.size() / 4 * 4);
    const uint64_t expected = Find(Image(wide, other, {}));
    const uint64_t back = Find(Image(wide, other, OurNote(version)));
    Check(back == (expected ? expected : version));
    return 0;
}
