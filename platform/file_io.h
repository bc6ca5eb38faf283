// Whole-file reads and atomic whole-file writes. Files this system creates are owner-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

inline constexpr unsigned kOwnerFileMode = 0600;
inline constexpr unsigned kOwnerFolderMode = 0700;

enum class FileResult { Ok, NotFound, TooLarge, Failed };

// Reads the whole file into `out`; refuses (TooLarge) a file above `maxBytes` without reading it.
FileResult ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::size_t maxBytes);

// Writes `size` bytes to a temporary file beside `path` (mode 0600), flushes it and renames it over
// `path`, so readers see the old or the new contents, never a mix. Creates missing parent folders (0700).
bool WriteFileAtomic(const std::string& path, const void* data, std::size_t size);
inline bool WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes) {
    return WriteFileAtomic(path, bytes.data(), bytes.size());
}

bool FileExists(const std::string& path);
bool RemoveFile(const std::string& path);

}  // namespace plat
