// Whole-file reads and atomic whole-file writes, file times. Files this system creates are owner-only.
// Reads open without blocking and refuse anything that is not a regular file, so a FIFO or a device
// put at a path cannot hang or feed a reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

inline constexpr unsigned kOwnerFileMode = 0600;
inline constexpr unsigned kOwnerFolderMode = 0700;

enum class FileResult { Ok, NotFound, TooLarge, Failed };

// Opens a regular file for reading (descriptor >= 0, close-on-exec, blocking reads); -1 for a missing
// path (NotFound), a FIFO, device, socket or folder, or any other failure (Failed).
int OpenRegularFile(const std::string& path, FileResult* why = nullptr);

// Reads the whole file into `out`; refuses (TooLarge) a file above `maxBytes` without reading it.
FileResult ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::size_t maxBytes);

// Writes `size` bytes to a temporary file beside `path` (mode `mode`), flushes it and renames it over
// `path`, so readers see the old or the new contents, never a mix. Creates missing parent folders (0700).
bool WriteFileAtomic(const std::string& path, const void* data, std::size_t size, unsigned mode = kOwnerFileMode);
inline bool WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes,
                            unsigned mode = kOwnerFileMode) {
    return WriteFileAtomic(path, bytes.data(), bytes.size(), mode);
}

// The same, with the temporary named "<stem>XXXXXX" in `path`'s folder (six random letters or
// digits), for a writer whose folder holds files of other owners: no file of theirs shares a name
// with its temporaries, so RemoveOwnTemporaries can find what a killed write left.
bool WriteFileAtomicVia(const std::string& path, const std::string& temporaryStem, const void* data,
                        std::size_t size, unsigned mode = kOwnerFileMode);
// Whether `name` is of the form of those temporaries: exactly `temporaryStem` and six letters or digits.
bool IsOwnTemporaryName(std::string_view name, std::string_view temporaryStem);
// Removes from `folder` what WriteFileAtomicVia with `temporaryStem` leaves when killed: regular
// files of this user, mode `mode`, named exactly the stem and six letters or digits.
void RemoveOwnTemporaries(const std::string& folder, const std::string& temporaryStem,
                          unsigned mode = kOwnerFileMode);

// Windows file times: 100 ns units since 1601-01-01 UTC.
inline constexpr uint64_t kFileTimeOfUnixEpoch = 116444736000000000ULL;

// Sets the last-access and last-write times of the file (0 leaves that time as it is). Linux keeps
// a file's birth time itself, so `creation` is accepted and not applied. False when the path is not
// a regular file or the times cannot be set.
bool SetFileTimes(const std::string& path, uint64_t creation, uint64_t lastAccess, uint64_t lastWrite);

bool FileExists(const std::string& path);
// Renames `from` to `to` only when nothing is at `to`; false, nothing changed, otherwise.
bool RenameNoReplace(const std::string& from, const std::string& to);
bool RemoveFile(const std::string& path);

}  // namespace plat
