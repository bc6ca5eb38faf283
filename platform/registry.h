// The registry stand-in: the HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER trees of keys holding string
// (REG_SZ) and u32 (REG_DWORD) values, kept in one file per hive under the platform root
// (<root>/Registry/LocalMachine.hive and CurrentUser.hive).
//
// Key paths are components separated by "\" (empty components are skipped; "" is the hive's root
// key); key and value names compare case-insensitively (ASCII) and keep the spelling they were
// created with; the value name "" is the key's default value. Every change is a read-modify-write
// of the hive file under the fair writer lock <hive>.lock (platform/file_lock.h), and the file is
// replaced atomically, so readers (who take no lock) see a whole hive, concurrent writers of any
// process lose nothing and are served in turn; temporaries of a writer that died mid-write are
// removed by the next writer. The Registry folder is refused when it is not ours alone.
//
// Hive file, little-endian: "QREG", u32 format version 1, u32 key count, then per key: u32 length
// and the UTF-8 path, u32 value count, then per value: u32 length and the UTF-8 name, u32 type
// (1 string, 4 u32), u32 length and the data (UTF-8 text, or the 4 bytes of the u32).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

enum class RegHive : uint8_t { LocalMachine, CurrentUser };
enum class RegType : uint32_t { String = 1, U32 = 4 };
enum class RegResult {
    Ok,
    NotFound,    // no such key (or it was deleted) or no such value
    WrongType,   // the value exists with the other type
    HasSubkeys,  // a key with subkeys is not deleted
    Invalid,     // a name too long, or the root key given to delete
    Failed,      // the hive file could not be read, locked or written, or is damaged
};

inline constexpr std::size_t kMaxRegKeyNameUnits = 255;     // one component of a key path
inline constexpr std::size_t kMaxRegValueNameUnits = 16383;
inline constexpr std::size_t kMaxRegHiveBytes = 64u << 20;  // larger hive files are refused
inline constexpr int kRegLockWaitMs = 10000;                // bound on the wait for another writer

// An open key: which hive and path. It holds no file; each operation reads the hive anew (but see
// RegReadOnce), so a key deleted after it was opened reports NotFound.
class RegKey {
public:
    // The key when it exists.
    static std::optional<RegKey> Open(RegHive hive, std::u16string_view path);
    // The key, created with its missing parents when absent; nothing when the path is invalid or
    // the hive cannot be written.
    static std::optional<RegKey> Create(RegHive hive, std::u16string_view path);

    RegResult ReadString(std::u16string_view name, std::u16string& out) const;
    RegResult ReadU32(std::u16string_view name, uint32_t& out) const;
    RegResult WriteString(std::u16string_view name, std::u16string_view value) const;
    RegResult WriteU32(std::u16string_view name, uint32_t value) const;
    RegResult DeleteValue(std::u16string_view name) const;

    RegHive hive() const { return hive_; }
    const std::string& path() const { return path_; }  // UTF-8, normalized

private:
    RegKey(RegHive hive, std::string path) : hive_(hive), path_(std::move(path)) {}
    RegHive hive_;
    std::string path_;
};

// While one stands, this process reads each hive file once and then answers reads from what it
// read, kept up to date by this process's own writes (which still read the file under the writer
// lock): a program's start reads a dozen values within milliseconds, and the hive as it stood at
// the first of them is one that all of them could have read. Once the last scope ends, every read
// goes to the file again.
class RegReadOnce {
public:
    RegReadOnce();
    ~RegReadOnce();
    RegReadOnce(const RegReadOnce&) = delete;
    RegReadOnce& operator=(const RegReadOnce&) = delete;
};

// Deletes a key that has no subkeys, with its values.
RegResult RegDeleteKey(RegHive hive, std::u16string_view path);

// The hive file's contents, exposed for the store's tests and its fuzz target.
struct RegHiveImage {
    struct Value {
        std::string name;  // UTF-8
        RegType type = RegType::String;
        std::string data;  // UTF-8 text, or the 4 little-endian bytes of the u32
    };
    struct Key {
        std::string path;  // UTF-8
        std::vector<Value> values;
    };
    std::vector<Key> keys;
};

// Reads exactly `size` bytes at `data`; false for anything but a whole, well-formed hive with no
// key twice (names compared as the store compares them).
bool DecodeRegHive(const uint8_t* data, std::size_t size, RegHiveImage& out);
std::vector<uint8_t> EncodeRegHive(const RegHiveImage& image);

}  // namespace plat
