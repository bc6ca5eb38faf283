// The file version of our binaries. ELF files have no version resources, so every binary that
// links this file carries its four-part build version in an ELF note of its own: name "Quor",
// type 1, and a descriptor of two u32 (little-endian) that are the two file version words of a
// Windows version resource: major << 16 | minor, then patch << 16 | tweak.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace plat {

inline constexpr uint32_t kVersionNoteType = 1;

// The version this binary was built with, in the form ReadVersionNote gives.
uint64_t BuiltVersion();

// The file's version as (major << 48) | (minor << 32) | (patch << 16) | tweak; 0 when the file is
// missing, not a little-endian ELF file, or carries no version note.
uint64_t ReadVersionNote(const std::string& path);

// The decoder behind ReadVersionNote, over an image of `size` bytes read through `readAt`, which
// fills `length` bytes at `offset` (never beyond `size`) or returns false. Reads only inside the
// image and at most kMaxNoteSegmentBytes of each note segment.
using ReadAt = std::function<bool(uint64_t offset, void* out, std::size_t length)>;
inline constexpr std::size_t kMaxNoteSegmentBytes = 1u << 20;
uint64_t FindVersionNote(uint64_t size, const ReadAt& readAt);

}  // namespace plat
