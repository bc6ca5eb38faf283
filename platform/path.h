// Path helpers on UTF-16 paths, with the results the Windows shell path functions give, laid onto
// this platform: "/" and "\" both separate components, and what these functions build uses "/".
// Results are limited to kMaxPath - 1 units, the size of the callers' path buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

inline constexpr std::size_t kMaxPath = 260;

constexpr bool IsPathSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// Joins `more` to `path` with one separator (separators that end `path` or begin `more` are not
// doubled). False, with `path` unchanged, when the result would not fit in kMaxPath - 1 units.
bool PathAppend(std::u16string& path, std::u16string_view more);

// Removes the last component and the separator before it: "/a/b" -> "/a", "/a" -> "/", "a" -> "".
// True when something was removed.
bool PathRemoveFileSpec(std::u16string& path);

// Separators become "/", runs of them one; "." components go, ".." removes the component before
// it and never climbs above the start. Nothing when the result would not fit.
std::optional<std::u16string> PathCanonicalize(std::u16string_view path);

// True when the text begins with a URL scheme: a letter, then letters, digits, "+", "-" or ".",
// at least two in all (so "C:" is a drive, not a scheme), then ":".
bool PathIsURL(std::u16string_view text);

// The absolute form of `path` (relative to the current folder), canonicalized as above but of
// any length; "" when the current folder cannot be read.
std::u16string FullPathName(std::u16string_view path);

// The non-empty components between separators, in order.
std::vector<std::u16string_view> SplitPath(std::u16string_view path);

// The text after the last separator (the whole text when there is none).
std::u16string_view PathFileName(std::u16string_view path);

// Size and times of a file from its directory entry. Times are FILETIME values (100 ns units since
// 1601-01-01 UTC); the creation time is the birth time where the file system records one, else
// the last-write time.
struct FileInfo {
    uint64_t size = 0;
    uint64_t creationTime = 0;
    uint64_t lastAccessTime = 0;
    uint64_t lastWriteTime = 0;
};
std::optional<FileInfo> GetFileInfo(const std::string& path);

// Unix seconds and nanoseconds as a FILETIME value.
constexpr uint64_t ToFileTime(int64_t unixSeconds, uint32_t nanoseconds) {
    constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
    return static_cast<uint64_t>(unixSeconds + kSecondsFrom1601To1970) * 10000000u + nanoseconds / 100u;
}

}  // namespace plat
