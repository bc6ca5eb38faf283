/*
 * Keeps registry keys and values in one binary file per hive, below the platform's Registry
 * folder. A RegKey names a hive and a path, and each access looks the key up again in a whole hive
 * image. Reads go through LoadHive without the writer lock. Changes go through Modify, which takes
 * the lock, rereads the file, runs a callback on the image and stores the result atomically. While
 * a RegReadOnce stands, reads are served from a copy shared by the whole process, which loads from
 * the file and successful stores keep up to date.
 */
#include "platform/registry.h"

#include <dirent.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>

#include "platform/file_io.h"
#include "platform/file_lock.h"
#include "platform/known_folders.h"
#include "platform/text.h"

namespace plat {
namespace {

constexpr char kMagic[4] = {'Q', 'R', 'E', 'G'};
constexpr uint32_t kFormatVersion = 1;

// Folds A to Z and leaves the bytes of multi-byte UTF-8 characters alone, so names that differ in
// the case of an accented letter are different names.
char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string Fold(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = FoldAscii(c);
    return out;
}

bool SameName(std::string_view a, std::string_view b) {
    // Folding keeps the length, so names of different lengths cannot match.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
}

// "\"-joined non-empty components as UTF-8; nothing when a component is too long.
std::optional<std::string> NormalizeKeyPath(std::u16string_view path) {
    std::string out;
    std::size_t start = 0;
    // Runs one step past the end, so that the last component is closed like one followed by a
    // separator. "\A\\B\" becomes "A\B".
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != u'\\') continue;
        if (i > start) {
            // The limit counts UTF-16 units, before the conversion to UTF-8 changes the length.
            if (i - start > kMaxRegKeyNameUnits) return std::nullopt;
            if (!out.empty()) out += '\\';
            out += Utf16ToUtf8(path.substr(start, i - start));
        }
        start = i + 1;
    }
    return out;
}

// Empty when the folder is refused (see PlatformFolder), which makes every access fail.
std::string HiveBase(RegHive hive) {
    const std::string folder = PlatformFolder("Registry");
    if (folder.empty()) return folder;
    return folder + (hive == RegHive::LocalMachine ? "/LocalMachine" : "/CurrentUser");
}

// Missing counts as an empty hive: reads find nothing and the first writer creates the file.
// Failed stops a writer, which would otherwise replace an unreadable hive with a nearly empty one.
enum class LoadResult { Ok, Missing, Failed };

// The hives read while a RegReadOnce stands, by file path (the platform root may change between
// scopes), with what the read found.
struct HeldHive {
    std::string file;
    // Kept with the image, so a missing or unreadable file is also remembered and not tried again
    // within the scope.
    LoadResult result;
    RegHiveImage image;
};
struct HeldHives {
    std::mutex mutex;  // all below
    // Standing RegReadOnce objects in the whole process, across threads.
    int scopes = 0;
    std::vector<HeldHive> hives;
};

HeldHives& Held() {
    static HeldHives* held = new HeldHives;  // never destroyed: a thread may read the registry at exit
    return *held;
}

// Keeps what the file holds now for the standing scopes, when any stands.
void Hold(const std::string& file, LoadResult result, const RegHiveImage& image) {
    HeldHives& held = Held();
    const std::lock_guard lock(held.mutex);
    // The list is cleared when the last scope ends; an entry added without a scope would stay and
    // be served to later reads as stale data.
    if (held.scopes == 0) return;
    for (HeldHive& hive : held.hives) {
        if (hive.file != file) continue;
        hive.result = result;
        hive.image = image;
        return;
    }
    held.hives.push_back({file, result, image});
}

// Copies the image out under the mutex, so the caller may change its copy freely. Empty when the
// file is not held, which differs from a held result of Missing or Failed.
std::optional<LoadResult> FindHeld(const std::string& file, RegHiveImage& image) {
    HeldHives& held = Held();
    const std::lock_guard lock(held.mutex);
    for (const HeldHive& hive : held.hives) {
        if (hive.file != file) continue;
        image = hive.image;
        return hive.result;
    }
    return std::nullopt;
}

// `fresh`: from the file even while a scope stands (a writer, under the writer lock, must change
// what the file holds, not an older copy).
LoadResult LoadHive(RegHive hive, RegHiveImage& image, bool fresh = false) {
    image.keys.clear();
    const std::string base = HiveBase(hive);
    if (base.empty()) return LoadResult::Failed;
    const std::string file = base + ".hive";
    if (!fresh) {
        if (const auto held = FindHeld(file, image)) return *held;
    }
    std::vector<uint8_t> bytes;
    LoadResult result = LoadResult::Failed;
    switch (ReadWholeFile(file, bytes, kMaxRegHiveBytes)) {
        case FileResult::Ok:
            result = DecodeRegHive(bytes.data(), bytes.size(), image) ? LoadResult::Ok : LoadResult::Failed;
            break;
        case FileResult::NotFound: result = LoadResult::Missing; break;
        default: break;
    }
    // A decode that fails midway leaves the keys read so far. They are dropped, so that no partial
    // hive is held or seen.
    if (result == LoadResult::Failed) image.keys.clear();
    // A fresh load updates the held copy too, so readers in a scope may see newer content after a
    // writer has run.
    Hold(file, result, image);
    return result;
}

// Refuses an image above the size that LoadHive accepts, since such a file could not be read back.
// The held copy changes after the write has succeeded, so a failed store leaves it as it was.
bool StoreHive(RegHive hive, const RegHiveImage& image) {
    const std::string base = HiveBase(hive);
    const std::vector<uint8_t> bytes = EncodeRegHive(image);
    if (base.empty() || bytes.size() > kMaxRegHiveBytes || !WriteFileAtomic(base + ".hive", bytes)) return false;
    Hold(base + ".hive", LoadResult::Ok, image);
    return true;
}

// Temporaries of the atomic hive write ("<hive>.hive.XXXXXX"): under the writer lock, any that exist
// were left by a writer that died mid-write.
void RemoveStaleTemporaries(const std::string& base) {
    const std::string folder = ParentFolder(base);
    // The + 1 skips the slash: a base ending in "/CurrentUser" gives the prefix
    // "CurrentUser.hive.".
    const std::string prefix = base.substr(folder.size() + 1) + ".hive.";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        // The exact length keeps the hive itself, its lock file and longer names out of the match.
        if (name.size() == prefix.size() + 6 && name.starts_with(prefix)) ::unlinkat(::dirfd(dir), e->d_name, 0);
    }
    ::closedir(dir);
}

// The pointer goes into image.keys and is valid until that vector changes.
RegHiveImage::Key* FindKey(RegHiveImage& image, std::string_view path) {
    for (auto& key : image.keys) {
        if (SameName(key.path, path)) return &key;
    }
    return nullptr;
}

RegHiveImage::Value* FindValue(RegHiveImage::Key& key, std::string_view name) {
    for (auto& value : key.values) {
        if (SameName(value.name, name)) return &value;
    }
    return nullptr;
}

// Runs `change` on the hive under the writer lock and stores the hive when it returns Ok.
template <class F>
RegResult Modify(RegHive hive, F&& change) {
    const std::string base = HiveBase(hive);
    if (base.empty()) return RegResult::Failed;
    // The lock is held until return, so reading, changing and storing form one step for other
    // writers. Without it, two writers could load the same content and the later store would undo
    // the earlier change.
    FileLock lock(base + ".lock", kRegLockWaitMs);
    if (!lock.held()) return RegResult::Failed;
    RemoveStaleTemporaries(base);
    RegHiveImage image;
    if (LoadHive(hive, image, true) == LoadResult::Failed) return RegResult::Failed;
    // A callback that altered nothing clears this to save the rewrite. It starts as true, so a
    // callback that ignores it has its Ok stored.
    bool changed = true;
    const RegResult r = change(image, changed);
    if (r != RegResult::Ok || !changed) return r;
    return StoreHive(hive, image) ? RegResult::Ok : RegResult::Failed;
}

RegResult ReadValue(RegHive hive, const std::string& path, std::u16string_view name, RegType type,
                    std::string& data) {
    if (name.size() > kMaxRegValueNameUnits) return RegResult::Invalid;
    RegHiveImage image;
    const LoadResult loaded = LoadHive(hive, image);
    if (loaded == LoadResult::Failed) return RegResult::Failed;
    // A missing hive arrives here as an empty image and gives NotFound.
    RegHiveImage::Key* key = FindKey(image, path);
    if (!key) return RegResult::NotFound;
    RegHiveImage::Value* value = FindValue(*key, Utf16ToUtf8(name));
    if (!value) return RegResult::NotFound;
    if (value->type != type) return RegResult::WrongType;
    // The image is this call's own copy, so its data can be moved out.
    data = std::move(value->data);
    return RegResult::Ok;
}

RegResult WriteValue(RegHive hive, const std::string& path, std::u16string_view name, RegType type,
                     std::string data) {
    if (name.size() > kMaxRegValueNameUnits) return RegResult::Invalid;
    const std::string name8 = Utf16ToUtf8(name);
    return Modify(hive, [&](RegHiveImage& image, bool&) {
        RegHiveImage::Key* key = FindKey(image, path);
        if (!key) return RegResult::NotFound;
        // An existing value takes the new type as well as the data, but keeps the spelling its
        // name was first stored with.
        if (RegHiveImage::Value* value = FindValue(*key, name8)) {
            value->type = type;
            value->data = std::move(data);
        } else {
            key->values.push_back({name8, type, std::move(data)});
        }
        return RegResult::Ok;
    });
}

// Little-endian reader over [p, end).
struct Reader {
    const uint8_t* p;
    const uint8_t* end;
    // Leaves `p` where it was when fewer than four bytes remain. Each byte is widened before the
    // shift, so a top byte of 0x80 or more does not overflow a signed int.
    bool U32(uint32_t& v) {
        if (end - p < 4) return false;
        v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
            static_cast<uint32_t>(p[3]) << 24;
        p += 4;
        return true;
    }
    bool Bytes(std::string& s) {
        uint32_t n = 0;
        // The length is compared with the bytes that remain; forming p + n first could point far
        // outside the buffer.
        if (!U32(n) || static_cast<std::size_t>(end - p) < n) return false;
        s.assign(reinterpret_cast<const char*>(p), n);
        p += n;
        return true;
    }
};

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutBytes(std::vector<uint8_t>& out, std::string_view s) {
    PutU32(out, static_cast<uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

}  // namespace

// Reads the layout EncodeRegHive writes: magic, format version and key count, then per key its
// path, value count and values, each a name, type and data. Texts and data carry a 32-bit length
// in front. After a failure `out` may hold some keys, so callers must go by the result.
bool DecodeRegHive(const uint8_t* data, std::size_t size, RegHiveImage& out) {
    out.keys.clear();
    Reader r{data, data + size};
    uint32_t version = 0, keyCount = 0;
    if (size < 4 || std::memcmp(data, kMagic, 4) != 0) return false;
    r.p += 4;
    if (!r.U32(version) || version != kFormatVersion || !r.U32(keyCount)) return false;
    std::set<std::string> seen;
    // The count from the file reserves no memory; one that is too large ends at the first read
    // past the data.
    for (uint32_t k = 0; k < keyCount; ++k) {
        RegHiveImage::Key key;
        uint32_t valueCount = 0;
        if (!r.Bytes(key.path) || !r.U32(valueCount)) return false;
        // Two paths equal but for case are refused, because FindKey would reach just the first of
        // them.
        if (!seen.insert(Fold(key.path)).second) return false;
        for (uint32_t v = 0; v < valueCount; ++v) {
            RegHiveImage::Value value;
            uint32_t type = 0;
            if (!r.Bytes(value.name) || !r.U32(type) || !r.Bytes(value.data)) return false;
            if (type == static_cast<uint32_t>(RegType::U32)) {
                // ReadU32 indexes four bytes without a check of its own and relies on this one.
                if (value.data.size() != 4) return false;
            } else if (type != static_cast<uint32_t>(RegType::String)) {
                return false;
            }
            value.type = static_cast<RegType>(type);
            key.values.push_back(std::move(value));
        }
        out.keys.push_back(std::move(key));
    }
    // Bytes left over mean that the counts do not match the content, so the whole hive is refused.
    if (r.p != r.end) {
        out.keys.clear();
        return false;
    }
    return true;
}

std::vector<uint8_t> EncodeRegHive(const RegHiveImage& image) {
    std::vector<uint8_t> out(kMagic, kMagic + 4);
    PutU32(out, kFormatVersion);
    PutU32(out, static_cast<uint32_t>(image.keys.size()));
    for (const auto& key : image.keys) {
        PutBytes(out, key.path);
        PutU32(out, static_cast<uint32_t>(key.values.size()));
        for (const auto& value : key.values) {
            PutBytes(out, value.name);
            PutU32(out, static_cast<uint32_t>(value.type));
            PutBytes(out, value.data);
        }
    }
    return out;
}

std::optional<RegKey> RegKey::Open(RegHive hive, std::u16string_view path) {
    auto normalized = NormalizeKeyPath(path);
    if (!normalized) return std::nullopt;
    RegHiveImage image;
    const LoadResult loaded = LoadHive(hive, image);
    if (loaded == LoadResult::Failed) return std::nullopt;
    // Opens even when the hive file is missing; reading a value from it then gives NotFound.
    if (normalized->empty()) return RegKey(hive, std::string());  // the root key always opens
    // This holds for the moment of opening. If the key is deleted later, reads and writes through
    // the RegKey return NotFound.
    if (!FindKey(image, *normalized)) return std::nullopt;
    return RegKey(hive, std::move(*normalized));
}

std::optional<RegKey> RegKey::Create(RegHive hive, std::u16string_view path) {
    auto normalized = NormalizeKeyPath(path);
    if (!normalized) return std::nullopt;
    const RegResult r = Modify(hive, [&](RegHiveImage& image, bool& changed) {
        changed = false;
        // The root key and every parent on the way exist as keys of their own.
        for (std::size_t end = 0;; ++end) {
            // For "A\B" the parts are "A" and then "A\B", where the search finds no further
            // separator and the loop ends. An empty path gives the single part "".
            end = normalized->find('\\', end);
            const std::string part = normalized->substr(0, end);
            if (!FindKey(image, part)) {
                image.keys.push_back({part, {}});
                changed = true;
            }
            if (end == std::string::npos) break;
        }
        return RegResult::Ok;
    });
    if (r != RegResult::Ok) return std::nullopt;
    return RegKey(hive, std::move(*normalized));
}

RegResult RegKey::ReadString(std::u16string_view name, std::u16string& out) const {
    std::string data;
    const RegResult r = ReadValue(hive_, path_, name, RegType::String, data);
    // `out` is left untouched unless the read succeeds.
    if (r == RegResult::Ok) out = Utf8ToUtf16(data);
    return r;
}

RegResult RegKey::ReadU32(std::u16string_view name, uint32_t& out) const {
    std::string data;
    const RegResult r = ReadValue(hive_, path_, name, RegType::U32, data);
    if (r == RegResult::Ok) {
        out = 0;
        // Starts from the highest byte: the bytes 01 02 00 00 give 0x0201, or 513. The cast to
        // uint8_t keeps a negative char from spreading its sign over the upper bits.
        for (int i = 3; i >= 0; --i) out = out << 8 | static_cast<uint8_t>(data[static_cast<std::size_t>(i)]);
    }
    return r;
}

RegResult RegKey::WriteString(std::u16string_view name, std::u16string_view value) const {
    return WriteValue(hive_, path_, name, RegType::String, Utf16ToUtf8(value));
}

RegResult RegKey::WriteU32(std::u16string_view name, uint32_t value) const {
    std::string data(4, '\0');
    // Lowest byte first whatever the machine's byte order, as ReadU32 expects.
    for (std::size_t i = 0; i < 4; ++i) data[i] = static_cast<char>(value >> (8 * i));
    return WriteValue(hive_, path_, name, RegType::U32, std::move(data));
}

RegResult RegKey::DeleteValue(std::u16string_view name) const {
    if (name.size() > kMaxRegValueNameUnits) return RegResult::Invalid;
    const std::string name8 = Utf16ToUtf8(name);
    return Modify(hive_, [&](RegHiveImage& image, bool&) {
        RegHiveImage::Key* key = FindKey(image, path_);
        if (!key) return RegResult::NotFound;
        RegHiveImage::Value* value = FindValue(*key, name8);
        if (!value) return RegResult::NotFound;
        // Turns the pointer from FindValue into an index, since erase needs an iterator.
        key->values.erase(key->values.begin() + (value - key->values.data()));
        return RegResult::Ok;
    });
}

RegReadOnce::RegReadOnce() {
    HeldHives& held = Held();
    const std::lock_guard lock(held.mutex);
    // Nothing is read here; each hive is loaded when first used.
    ++held.scopes;
}

RegReadOnce::~RegReadOnce() {
    HeldHives& held = Held();
    const std::lock_guard lock(held.mutex);
    // Scopes may nest or overlap between threads, so the copies go when the last one ends.
    if (--held.scopes == 0) held.hives.clear();
}

RegResult RegDeleteKey(RegHive hive, std::u16string_view path) {
    const auto normalized = NormalizeKeyPath(path);
    // The root key cannot be deleted.
    if (!normalized || normalized->empty()) return RegResult::Invalid;
    // The separator at the end makes "a\" match the subkey "A\B" but neither the sibling "AB" nor
    // the key "A" itself.
    const std::string prefix = Fold(*normalized) + '\\';
    return Modify(hive, [&](RegHiveImage& image, bool&) {
        RegHiveImage::Key* key = FindKey(image, *normalized);
        if (!key) return RegResult::NotFound;
        for (const auto& other : image.keys) {
            if (Fold(other.path).starts_with(prefix)) return RegResult::HasSubkeys;
        }
        // The key's values go with it; just subkeys prevent the deletion.
        image.keys.erase(image.keys.begin() + (key - image.keys.data()));
        return RegResult::Ok;
    });
}

}  // namespace plat
