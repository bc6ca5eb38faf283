// Profile (ini) files read and written as the Windows profile functions do.
//
// Reading: lines end at LF (a CR before it is dropped); blanks (space, tab) around a line, a key
// and a value are ignored; "[name]" opens a section; "key=value" (split at the first "=") is a
// key; lines starting with ";" and lines without "=" carry nothing. Section and key names compare
// case-insensitively (ASCII). When a name occurs twice, the first occurrence counts. A value
// enclosed in a matching pair of double or single quotes loses them. The file is UTF-8 (a leading
// byte-order mark is skipped) or UTF-16LE when it begins with the UTF-16LE byte-order mark.
//
// Writing replaces the first occurrence of the key in the first occurrence of the section, or
// adds the key at the end of the section, or the section at the end of the file, and keeps every
// other line, the encoding and the line ends of the file. The file is replaced atomically, where a
// link points when the path is a link, keeping its mode; writers of one file in any process of the
// user take turns (platform/file_lock.h), so concurrent writes of different keys all survive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Files above this size read as missing and are never rewritten.
inline constexpr std::size_t kMaxIniFileBytes = 16u << 20;
inline constexpr int kIniLockWaitMs = 10000;  // bound on the wait for another writer

// A parsed profile text; lookups return views into the text it was parsed from.
class IniDocument {
public:
    // Reads `text` to its end; any text parses.
    static IniDocument Parse(std::u16string_view text);

    std::optional<std::u16string_view> Find(std::u16string_view section, std::u16string_view key) const;

private:
    struct Entry {
        std::size_t section;  // index into sections_
        std::u16string_view key, value;
    };
    std::vector<std::u16string_view> sections_;
    std::vector<Entry> entries_;
};

// GetPrivateProfileStringW: the value, else `defaultValue` without its trailing blanks, cut to
// what a buffer of `bufferUnits` units holds beside its terminator (bufferUnits - 1 units).
std::u16string GetPrivateProfileString(std::u16string_view section, std::u16string_view key,
                                       std::u16string_view defaultValue, std::size_t bufferUnits,
                                       const std::string& path);

// GetPrivateProfileIntW: `defaultValue` when the key is missing or empty; otherwise the decimal
// number at the start of the value with an optional "-", kept modulo 2^32 as the Windows call
// keeps it ("70000" gives 70000, "12ab" gives 12, "ab" gives 0, "-1" gives 0xFFFFFFFF).
uint32_t GetPrivateProfileInt(std::u16string_view section, std::u16string_view key, int32_t defaultValue,
                              const std::string& path);

// `text` with `key` set to `value` in `section`, as the writer below changes a file. Nothing for a
// section, key or value that would change the text's structure: a line end in any of them, "]" in
// the section, "=" in the key or a key that begins with "[" or ";", an empty section or key.
std::optional<std::u16string> SetProfileValue(std::u16string text, std::u16string_view section,
                                              std::u16string_view key, std::u16string_view value);

// WritePrivateProfileStringW with a value: creates the file and the section as needed; false for
// what SetProfileValue refuses, and for a file that cannot be read whole or written.
bool WritePrivateProfileString(std::u16string_view section, std::u16string_view key, std::u16string_view value,
                               const std::string& path);

// The narrow (UTF-8) forms; a buffer of `bufferBytes` bytes holds bufferBytes - 1 bytes, never
// half a character.
std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                    std::size_t bufferBytes, const std::string& path);
uint32_t GetPrivateProfileInt(std::string_view section, std::string_view key, int32_t defaultValue,
                              const std::string& path);
bool WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                               const std::string& path);

}  // namespace plat
